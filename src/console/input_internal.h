// What the answer readers let a harness see of their input buffer.
#ifndef VELMORA_CONSOLE_INPUT_INTERNAL_H_
#define VELMORA_CONSOLE_INPUT_INTERNAL_H_

#include <cstddef>

// Bytes of input consumed since console_init; lets a harness tell a
// dialogue that waits for answers from one that only prints.
size_t input_consumed();

// The whole input buffer, consumed bytes included, *size bytes long; lets
// a test check that no answer is left in it.
const char* input_buffer(size_t* size);

#endif  // VELMORA_CONSOLE_INPUT_INTERNAL_H_
