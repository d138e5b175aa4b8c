// How a line typed at a Windows console becomes answer bytes.
#ifndef VELMORA_PLATFORM_WINDOWS_CONSOLE_LINE_H_
#define VELMORA_PLATFORM_WINDOWS_CONSOLE_LINE_H_

#include <cstddef>

// Ctrl-Z: alone on a line, the end of input, as Windows' own programs
// take it.
constexpr char kEndOfInput = '\x1a';

// Trims the n bytes that one console read gave at line, in place: the
// "\r" of Enter's "\r\n" at its end is dropped (a second "\r" before it
// is the operator's and stays). Returns the length left, or 0 when the
// bytes begin a line (line_start) and hold only Ctrl-Z with its line end.
size_t console_line(char* line, size_t n, bool line_start);

#endif  // VELMORA_PLATFORM_WINDOWS_CONSOLE_LINE_H_
