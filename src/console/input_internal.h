// The console's shared input buffer, as console_init sets it up.
#ifndef VELMORA_CONSOLE_INPUT_INTERNAL_H_
#define VELMORA_CONSOLE_INPUT_INTERNAL_H_

#include <cstddef>
#include <cstdio>

// Empties the buffer and reads from fd, or from the n bytes at data when
// data is non-null; out is flushed before every blocking read.
void input_reset(int fd, const char* data, size_t n, FILE* out);

#endif  // VELMORA_CONSOLE_INPUT_INTERNAL_H_
