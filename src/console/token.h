// The rules that typed answers and the data file's columns share: what
// whitespace is, and what a 32-bit whole number is.
#ifndef VELMORA_CONSOLE_TOKEN_H_
#define VELMORA_CONSOLE_TOKEN_H_

#include <string_view>

// True for the ASCII whitespace bytes: space, \t, \n, \r, \v and \f. A
// NUL byte is none; each caller decides what it does with one.
inline bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// True when s is whole a 32-bit whole number: an optional sign, then one
// or more decimal digits, with a value from -2^31 to 2^31 - 1 (leading
// zeros allowed). *value gets it; false, with *value unchanged, for
// anything else ("", "+", "1.5", "3a", "2147483648").
bool parse_int32(std::string_view s, int* value);

#endif  // VELMORA_CONSOLE_TOKEN_H_
