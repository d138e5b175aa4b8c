// Text in the console's two encodings, GBK and UTF-8, as this platform
// tells, converts and measures it: glibc's locale and iconv on POSIX, the
// environment, the console's code page and Windows' own conversions there.
#ifndef VELMORA_PLATFORM_TEXT_H_
#define VELMORA_PLATFORM_TEXT_H_

#include <string>

enum class encoding { gbk, utf8 };

// The encoding's name as iconv and the program's texts give it: "GBK" or
// "UTF-8".
inline const char* encoding_name(encoding e) {
  return e == encoding::gbk ? "GBK" : "UTF-8";
}

// True when a locale's name says UTF-8 ("UTF-8" or "utf8", in any letter
// case), as both systems' locale variables may.
inline bool names_utf8(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s.find("utf-8") != std::string::npos ||
         s.find("utf8") != std::string::npos;
}

// How a conversion went.
enum class conversion {
  ok,           // every byte converted
  invalid,      // a byte or sequence that is not valid in the source encoding
  unmappable,   // a character the target encoding has no code for
  unavailable,  // the platform cannot convert between the two at all
};

// Takes the character type from the environment, as setlocale(LC_CTYPE,
// "") does. When the environment names a locale this machine lacks, the
// name decides: LC_ALL, else LC_CTYPE, else LANG (the first non-empty)
// saying UTF-8 or utf8, in any case, keeps program texts in UTF-8.
void text_set_locale();

// The encoding the environment asks for. POSIX: UTF-8 when the codeset
// of LC_CTYPE (after setlocale) is UTF-8, GBK otherwise. Windows: the first
// non-empty of LC_ALL, LC_CTYPE and LANG decides as its name says (UTF-8
// or utf8 in any case, else GBK); without one, the console's output code
// page does (65001 is UTF-8, anything else GBK).
encoding locale_encoding();

// The encoding program texts take on the console: locale_encoding, or
// UTF-8 when text_set_locale found a UTF-8 locale named but missing.
encoding console_encoding();

// Converts text from one encoding to another into *out; with from == to
// it checks the text and copies it. Without lossy it stops at the first
// fault and reports it. With lossy it puts a replacement in place of each
// invalid byte and each unmappable character (U+FFFD in UTF-8, "?" in
// GBK) and reports ok. Either way unavailable when the platform lacks the
// pair.
conversion convert(const std::string& text, encoding from, encoding to,
                   bool lossy, std::string* out);

// Whether text is valid in encoding e: invalid at the first byte or
// sequence that is not, unavailable when the platform cannot read e, else
// ok. The same as convert's verdict on the way in, without the way out.
conversion check_text(const std::string& text, encoding e);

// Converts UTF-16 text, little-endian or (with big_endian) big-endian and
// without a byte order mark, into UTF-8 in *out: what spreadsheets save
// as "Unicode text". invalid for an odd number of bytes or a surrogate
// without its pair; unavailable when the platform lacks the conversion.
conversion utf16_to_utf8(const std::string& bytes, bool big_endian,
                         std::string* out);

// The program's arguments in the encoding e that its texts take: on POSIX
// argv itself, bytes as typed; on Windows the command line's own UTF-16
// arguments converted to e, since the C runtime's argv has "?" for each
// character that the ANSI code page lacks. The result lives until exit.
char** text_arguments(int argc, char** argv, encoding e);

// The value of the environment variable name in the encoding e that the
// program's texts take, as text_arguments gives the arguments: on POSIX
// getenv's bytes; on Windows the environment's own UTF-16 converted to e,
// since the C runtime's getenv has "?" for each character that the ANSI
// code page lacks. Empty when it is unset or empty.
std::string text_environment(const char* name, encoding e);

// Terminal columns that the UTF-8 bytes s take; a byte that is not valid
// UTF-8, or a character of no known width, counts as one column.
int text_columns(const char* s);

#endif  // VELMORA_PLATFORM_TEXT_H_
