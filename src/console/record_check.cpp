// The checks and conversions that every record text passes.
#include "console/record_check.h"

#include <algorithm>

#include "console/token.h"

namespace {

// The UTF-8 character at the start of s, which is valid UTF-8.
std::string first_character(const std::string& s) {
  auto b = static_cast<unsigned char>(s[0]);
  return s.substr(0, b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2);
}

// A control byte would reach the terminal each time the record is shown;
// it is the same byte in either encoding, so this check comes first. A
// NUL byte would end the field there.
bool has_control(const std::string& text) {
  return control_byte_at(text) != std::string::npos ||
         text.find('\0') != std::string::npos;
}

record_fault converted(const std::string& text, encoding from, encoding to,
                       std::string* value) {
  if (from == to) return record_fault::none;
  conversion c = convert(text, from, to, false, value);
  if (c == conversion::ok) return record_fault::none;
  // Nothing unconverted may pass, whatever the platform could not do.
  bool named =
      c == conversion::unmappable && !first_unmappable(text, from, to).empty();
  return named ? record_fault::unmappable : record_fault::unconverted;
}

}  // namespace

record_fault check_record_text(const std::string& text, encoding from,
                               encoding to, size_t size, std::string* value) {
  *value = text;
  if (has_control(text)) return record_fault::control;
  // ASCII is valid text in either encoding, so only a conversion between
  // two can still fail; most answers are numbers and IDs.
  bool ascii = std::ranges::all_of(
      text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && check_text(text, from) == conversion::invalid)
    return record_fault::not_text;
  record_fault f = converted(text, from, to, value);
  if (f != record_fault::none) return f;
  // In a UTF-8 file a C1 control (U+009B is ESC [) is one as well.
  if (c1_control_at(*value, to) != std::string::npos)
    return record_fault::c1_control;
  // The limit is on the bytes the file holds.
  return value->size() < size ? record_fault::none : record_fault::too_long;
}

std::string first_unmappable(const std::string& text, encoding from,
                             encoding to) {
  std::string utf8, out;
  convert(text, from, encoding::utf8, false, &utf8);
  for (size_t k = 0; k < utf8.size();) {
    std::string c = first_character(utf8.substr(k));
    k += c.size();
    if (convert(c, encoding::utf8, to, false, &out) != conversion::ok) return c;
  }
  return "";
}
