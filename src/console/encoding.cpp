// The names of GBK and UTF-8, and the data file's encoding setting.
#include "console/encoding.h"

#include <cstdlib>

#include "console/token.h"

bool encoding_named(const std::string& name, encoding* e) {
  if (same_ignoring_case(name, "gbk"))
    *e = encoding::gbk;
  else if (same_ignoring_case(name, "utf-8") ||
           same_ignoring_case(name, "utf8"))
    *e = encoding::utf8;
  else
    return false;
  return true;
}

bool file_encoding_setting(std::optional<encoding>* forced, std::string* err) {
  // Cleared first, so an unset, empty or unknown setting leaves *forced without a value.
  forced->reset();
  const char* v = getenv(kFileEncodingVariable);
  if (v == nullptr || v[0] == '\0') return true;
  encoding e;
  // e has no value until encoding_named returns true, so it is read only then: "GBK" gives
  // encoding::gbk, while "latin1" goes on to the message.
  if (encoding_named(v, &e)) {
    *forced = e;
    return true;
  }
  *err = std::string("环境变量 ") + kFileEncodingVariable + " 的值 " + v +
         " 不是支持的编码（应为 gbk 或 utf-8）。";
  return false;
}
