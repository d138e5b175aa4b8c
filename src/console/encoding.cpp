// The names of GBK and UTF-8, and the data file's encoding setting.
#include "console/encoding.h"

#include <strings.h>

#include <cstdlib>

bool encoding_named(const std::string& name, encoding* e) {
  const char* n = name.c_str();
  if (strcasecmp(n, "gbk") == 0)
    *e = encoding::gbk;
  else if (strcasecmp(n, "utf-8") == 0 || strcasecmp(n, "utf8") == 0)
    *e = encoding::utf8;
  else
    return false;
  return true;
}

const char* encoding_name(encoding e) {
  return e == encoding::gbk ? "GBK" : "UTF-8";
}

bool file_encoding_setting(std::optional<encoding>* forced, std::string* err) {
  forced->reset();
  const char* v = getenv(kFileEncodingVariable);
  if (v == nullptr || v[0] == '\0') return true;
  encoding e;
  if (encoding_named(v, &e)) {
    *forced = e;
    return true;
  }
  *err = std::string("环境变量 ") + kFileEncodingVariable + " 的值 " + v +
         " 不是支持的编码（应为 gbk 或 utf-8）。";
  return false;
}
