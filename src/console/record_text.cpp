// Record text between the data file's encoding and the console's.
#include "console/record_text.h"

#include <cstdio>

#include "console/encoding.h"
#include "console/token.h"

namespace {

// The encoding of record text; set by record_text_in.
encoding records = encoding::gbk;

// One check of a typed answer: empty to let *value go on (as the check
// may have changed it), else the notice that refuses it.
using answer_check = std::string (*)(std::string* value, size_t size);

// A control byte (the Left arrow key types "ESC [ D") would reach the
// terminal each time the record is shown, and could move the cursor or
// rewrite what the screen shows of other records. It is the same byte in
// either encoding, so this check comes first.
std::string no_control_bytes_notice() {
  return "输入内容不能含有控制字符，请重新输入！";
}

std::string no_control_bytes(std::string* value, size_t) {
  if (control_byte_at(*value) == std::string::npos) return "";
  return no_control_bytes_notice();
}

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
  conversion c =
      convert(*value, console_encoding(), records, false, &converted);
  if (c == conversion::ok) {
    *value = converted;
    return "";
  }
  std::string named =
      c == conversion::unmappable ? unmappable_notice(*value) : std::string();
  // Nothing unconverted may pass, whatever the platform could not do.
  return !named.empty() ? named
                        : std::string("无法把输入内容转换为") +
                              encoding_name(records) + "编码，请重新输入！";
}

// In a UTF-8 file a C1 control (U+009B is ESC [) is one as well; only a
// UTF-8 console can type one.
std::string no_c1_control(std::string* value, size_t) {
  if (c1_control_at(*value, records) == std::string::npos) return "";
  return no_control_bytes_notice();
}

// The limit is on the bytes the file holds.
std::string fits(std::string* value, size_t size) {
  return value->size() < size ? "" : too_long_notice(size);
}

// A check in the chain, and whether its refusal stands for a search key
// too. Any other refusal only says that no record could hold the answer.
struct answer_rule {
  answer_check check;
  bool for_keys;
};

// The checks in the order they run; the first refusal is the one told.
constexpr answer_rule kChecks[] = {{no_control_bytes, true},
                                   {typed_as_text, false},
                                   {into_records, false},
                                   {no_c1_control, true},
                                   {fits, false}};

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
                              std::string* value, bool* for_keys) {
  *value = typed;
  for (const answer_rule& rule : kChecks) {
    std::string notice = rule.check(value, size);
    if (notice.empty()) continue;
    if (for_keys != nullptr) *for_keys = rule.for_keys;
    return notice;
  }
  return "";
}

std::string too_long_notice(size_t size) {
  return "输入内容过长（最多" + std::to_string(size - 1) +
         "个字节），请重新输入！";
}
