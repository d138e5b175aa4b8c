// Record text between the data file's encoding and the console's.
#include "console/record_text.h"

#include <cstdio>

#include "console/encoding.h"

namespace {

// The encoding of record text; set by record_text_in.
encoding records = encoding::gbk;

// One check of a typed answer: empty to let *value go on (as the check
// may have changed it), else the notice that refuses it.
using answer_check = std::string (*)(std::string* value, size_t size);

std::string typed_as_text(std::string* value, size_t) {
  std::string utf8;
  if (convert(*value, console_encoding(), encoding::utf8, false, &utf8) !=
      conversion::invalid)
    return "";
  // Backspace over a GBK character on a GBK terminal takes one byte of two.
  return std::string("输入内容含有不是") + encoding_name(console_encoding()) +
         "编码文字的字节（可能是删去了半个汉字），请重新输入！";
}

// The UTF-8 character at the start of s, which is valid UTF-8.
std::string first_character(const std::string& s) {
  auto b = static_cast<unsigned char>(s[0]);
  return s.substr(0, b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2);
}

// U+XXXX of the one UTF-8 character c.
std::string code_point(const std::string& c) {
  static constexpr unsigned kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
  unsigned long v = static_cast<unsigned char>(c[0]) & kLeadBits[c.size() - 1];
  for (size_t k = 1; k < c.size(); k++)
    v = (v << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04lX", v);
  return buf;
}

// The notice naming the first character of text (valid in the console's
// encoding) that the records' encoding has no code for.
std::string unmappable_notice(const std::string& text) {
  std::string utf8, out;
  convert(text, console_encoding(), encoding::utf8, false, &utf8);
  for (size_t k = 0; k < utf8.size();) {
    std::string c = first_character(utf8.substr(k));
    k += c.size();
    if (convert(c, encoding::utf8, records, false, &out) != conversion::ok)
      // Only a UTF-8 console types what GBK lacks, so c shows as it is.
      return "字符“" + c + "”（" + code_point(c) + "）无法存入" +
             encoding_name(records) + "编码的数据文件，请重新输入！";
  }
  return "";
}

std::string into_records(std::string* value, size_t) {
  if (console_encoding() == records) return "";
  std::string converted;
  switch (convert(*value, console_encoding(), records, false, &converted)) {
    case conversion::ok:
      *value = converted;
      return "";
    case conversion::unavailable:
      return std::string("无法把输入内容转换为") + encoding_name(records) +
             "编码，请重新输入！";
    default:  // valid already: a character the records' encoding lacks
      return unmappable_notice(*value);
  }
}

// The limit is on the bytes the file holds.
std::string fits(std::string* value, size_t size) {
  return value->size() < size ? "" : too_long_notice(size);
}

// The checks in the order they run; the first refusal is the one told.
constexpr answer_check kChecks[] = {typed_as_text, into_records, fits};

}  // namespace

void record_text_in(encoding e) { records = e; }

std::string record_text_shown(const char* text) {
  std::string shown;
  if (console_encoding() == records ||
      convert(text, records, console_encoding(), true, &shown) !=
          conversion::ok)
    return text;
  return shown;
}

std::string typed_record_text(const std::string& typed, size_t size,
                              std::string* value) {
  *value = typed;
  for (answer_check check : kChecks) {
    std::string notice = check(value, size);
    if (!notice.empty()) return notice;
  }
  return "";
}

std::string too_long_notice(size_t size) {
  return "输入内容过长（最多" + std::to_string(size - 1) +
         "个字节），请重新输入！";
}
