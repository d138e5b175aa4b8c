// The names of the console's two encodings, GBK and UTF-8, and the setting
// that names the data file's; the platform's text unit tells which one the
// locale asks for and converts between them.
#ifndef VELMORA_CONSOLE_ENCODING_H_
#define VELMORA_CONSOLE_ENCODING_H_

#include <optional>
#include <string>

#include "platform/text.h"

// Reads an encoding's name: "gbk", "utf-8" or "utf8", in any letter case.
// False, with *e unchanged, for any other name.
bool encoding_named(const std::string& name, encoding* e);

// The variable that names the data file's encoding for the rare file
// whose bytes would decide it wrongly.
constexpr char kFileEncodingVariable[] = "VELMORA_FILE_ENCODING";

// Reads kFileEncodingVariable into *forced: the encoding it names (as
// encoding_named reads names), or nothing when it is unset or empty.
// False with *err set to the operator's message when it names another.
bool file_encoding_setting(std::optional<encoding>* forced, std::string* err);

#endif  // VELMORA_CONSOLE_ENCODING_H_
