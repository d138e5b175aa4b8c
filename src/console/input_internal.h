// What the console's units share: the input buffer, as console_init sets
// it up, and the terminal's state to put back.
#ifndef VELMORA_CONSOLE_INPUT_INTERNAL_H_
#define VELMORA_CONSOLE_INPUT_INTERNAL_H_

#include <cstddef>
#include <cstdio>

// Empties the buffer and reads from fd, or from the n bytes at data when
// data is non-null; out is flushed before every blocking read.
void input_reset(int fd, const char* data, size_t n, FILE* out);

// Bytes of input consumed since input_reset; lets a harness tell a dialogue
// that waits for answers from one that only prints.
size_t input_consumed();

// True when the console reads a memory block: there is no terminal then.
bool input_is_block();

// The whole input buffer, consumed bytes included, *size bytes long; lets
// a test check that no answer is left in it.
const char* input_buffer(size_t* size);

// Called before a colour is written to out: from then on the colours are
// reset on every way out (console_finish, a signal that ends us).
void terminal_coloured(FILE* out);

#endif  // VELMORA_CONSOLE_INPUT_INTERNAL_H_
