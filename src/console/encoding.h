// The names of the console's two encodings, GBK and UTF-8; the platform's
// text unit tells which one the locale asks for and converts between them.
#ifndef VELMORA_CONSOLE_ENCODING_H_
#define VELMORA_CONSOLE_ENCODING_H_

#include <string>

#include "platform/text.h"

// Reads an encoding's name: "gbk", "utf-8" or "utf8", in any letter case.
// False, with *e unchanged, for any other name.
bool encoding_named(const std::string& name, encoding* e);

// The encoding's name as iconv and the program's texts give it: "GBK" or
// "UTF-8".
const char* encoding_name(encoding e);

#endif  // VELMORA_CONSOLE_ENCODING_H_
