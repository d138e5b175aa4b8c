// The two encodings a console of ours uses, GBK and UTF-8: which one the
// locale asks for, and converting text between them with iconv.
#ifndef VELMORA_CONSOLE_ENCODING_H_
#define VELMORA_CONSOLE_ENCODING_H_

#include <string>

enum class encoding { gbk, utf8 };

// The encoding of the console under the current LC_CTYPE (after
// setlocale): UTF-8 when the locale's codeset is UTF-8, GBK otherwise.
encoding locale_encoding();

// Reads an encoding's name: "gbk", "utf-8" or "utf8", in any letter case.
// False, with *e unchanged, for any other name.
bool encoding_named(const std::string& name, encoding* e);

// The encoding's name as iconv and the program's texts give it: "GBK" or
// "UTF-8".
const char* encoding_name(encoding e);

// How a conversion went.
enum class conversion {
  ok,           // every byte converted
  invalid,      // a byte or sequence that is not valid in the source encoding
  unmappable,   // a character the target encoding has no code for
  unavailable,  // iconv cannot convert between the two at all
};

// Converts text from one encoding to another into *out; with from == to
// it checks the text and copies it. Without lossy it stops at the first
// fault and reports it. With lossy it puts a replacement in place of each
// invalid byte and each unmappable character (U+FFFD in UTF-8, "?" in
// GBK) and reports ok. Either way unavailable when iconv lacks the pair.
conversion convert(const std::string& text, encoding from, encoding to,
                   bool lossy, std::string* out);

#endif  // VELMORA_CONSOLE_ENCODING_H_
