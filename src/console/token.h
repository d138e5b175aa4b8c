// The rules that typed answers and the data file's columns share: what
// whitespace is, what a control byte is, and what a 32-bit whole number is.
#ifndef VELMORA_CONSOLE_TOKEN_H_
#define VELMORA_CONSOLE_TOKEN_H_

#include <string>
#include <string_view>

#include "platform/text.h"

// True for the ASCII whitespace bytes: space, \t, \n, \r, \v and \f. A
// NUL byte is none; each caller decides what it does with one.
inline bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// True for the bytes that a terminal acts on rather than shows and that
// are no whitespace: 0x01 to 0x08, 0x0E to 0x1F (ESC among them) and DEL.
// None of them is ever part of a GBK or UTF-8 character, whose every
// further byte is 0x40 or above (GBK, never 0x7F) or 0x80 or above.
inline bool is_control(int c) {
  return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Whether a and b are the same but for the case of ASCII letters, as the
// names of encodings are compared.
bool same_ignoring_case(std::string_view a, std::string_view b);

// Where s holds its first control byte, or std::string_view::npos.
size_t control_byte_at(std::string_view s);

// Where text s in encoding e holds its first C1 control (U+0080 to
// U+009F), or std::string_view::npos. A terminal in UTF-8 acts on these
// as on ESC and what follows (U+009B is ESC [). Only UTF-8 text holds
// them, as "\xC2\x80" to "\xC2\x9F": in GBK those bytes are a Chinese
// character, and GBK's 0x80 is the euro sign.
size_t c1_control_at(std::string_view s, encoding e);

// True when s is whole a 32-bit whole number: an optional sign, then one
// or more decimal digits, with a value from -2^31 to 2^31 - 1 (leading
// zeros allowed). *value gets it; false, with *value unchanged, for
// anything else ("", "+", "1.5", "3a", "2147483648").
bool parse_int32(std::string_view s, int* value);

// How many leading bytes of s, text in encoding e, spell a sign and
// digits: ASCII ones, or the full-width ones (U+FF10 to U+FF19, U+FF0B,
// U+FF0D) that a Chinese input method types in its full-width mode; at
// most one sign, first. *ascii gets the same number in ASCII ("\xA3\xB1"
// in GBK gives "1"). 0 when s does not begin so.
size_t number_prefix(std::string_view s, encoding e, std::string* ascii);

#endif  // VELMORA_CONSOLE_TOKEN_H_
