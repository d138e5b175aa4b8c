// Record text between the data file's encoding and the console's.
#include "console/record_text.h"

#include <cstdio>

#include "console/encoding.h"
#include "console/record_check.h"

namespace {

// The encoding of record text, and the console's as the locale had it at
// the last record_text_in, which sets both: a listing shows thousands of
// texts, and the locale does not change during a run.
encoding records = encoding::gbk;
encoding console = encoding::gbk;
// Whether the data file reads an answer back; set by record_text_in.
bool (*read_back)(std::string_view) = nullptr;

// A control byte (the Left arrow key types "ESC [ D") would reach the
// terminal each time the record is shown, and could move the cursor or
// rewrite what the screen shows of other records.
std::string no_control_bytes_notice() {
  return "输入内容不能含有控制字符，请重新输入！";
}

// Backspace over a GBK character on a GBK terminal takes one byte of two.
std::string not_text_notice() {
  return std::string("输入内容含有不是") + encoding_name(console) +
         "编码文字的字节（可能是删去了半个汉字），请重新输入！";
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

// The notice naming the first character of typed that the records'
// encoding has no code for; only a UTF-8 console types what GBK lacks,
// so it shows as it is.
std::string unmappable_notice(const std::string& typed) {
  std::string c = first_unmappable(typed, console, records);
  return "字符“" + c + "”（" + code_point(c) + "）无法存入" +
         encoding_name(records) + "编码的数据文件，请重新输入！";
}

std::string unconverted_notice() {
  return std::string("无法把输入内容转换为") + encoding_name(records) +
         "编码，请重新输入！";
}

// The notice that refuses typed for fault f, in a field of size bytes.
std::string notice_of(record_fault f, const std::string& typed, size_t size) {
  switch (f) {
    case record_fault::control:
    case record_fault::c1_control:
      return no_control_bytes_notice();
    case record_fault::not_text:
      return not_text_notice();
    case record_fault::unmappable:
      return unmappable_notice(typed);
    case record_fault::unconverted:
      return unconverted_notice();
    case record_fault::too_long:
      return too_long_notice(size);
    default:
      return "";
  }
}

// GBK bytes that happen to be valid UTF-8 Chinese would have the next
// start read the whole file as UTF-8, or refuse it as mixed.
std::string misread_notice() {
  return std::string(
             "输入内容在 GBK 编码中恰好也是有效的 UTF-8 文字，"
             "存入后 velmora 会把数据文件当作 UTF-8 读取或无法载入（"
             "可设环境变量 ") +
         kFileEncodingVariable + "=gbk 后再存入），请重新输入！";
}

}  // namespace

void record_text_in(encoding e, bool (*reads_back)(std::string_view text)) {
  records = e;
  console = console_encoding();
  read_back = reads_back;
}

void record_text_shown(const char* text, std::string* shown) {
  std::string converted;
  if (console == records ||
      convert(text, records, console, true, &converted) != conversion::ok)
    shown->append(text);
  else
    shown->append(converted);
}

std::string typed_record_text(const std::string& typed, size_t size,
                              std::string* value, bool* for_keys) {
  record_fault f = check_record_text(typed, console, records, size, value);
  // No record holds what the file would not read back, so as a search key
  // it matches nothing.
  if (f == record_fault::none && read_back != nullptr && !read_back(*value)) {
    if (for_keys != nullptr) *for_keys = false;
    return misread_notice();
  }
  // A control stands for a search key too; any other refusal only says
  // that no record could hold the answer.
  if (f != record_fault::none && for_keys != nullptr)
    *for_keys = f == record_fault::control || f == record_fault::c1_control;
  return notice_of(f, typed, size);
}

std::string too_long_notice(size_t size) {
  return "输入内容过长（最多" + std::to_string(size - 1) +
         "个字节），请重新输入！";
}
