// The names of GBK and UTF-8.
#include "console/encoding.h"

#include <strings.h>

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
