// The output side of the console, as console_init sets it up.
#ifndef VELMORA_CONSOLE_OUTPUT_INTERNAL_H_
#define VELMORA_CONSOLE_OUTPUT_INTERNAL_H_

#include <cstdio>

// Binds the program texts to out and decides once whether out gets
// colours and screen clears (never when the answers come from a memory
// block, which means no terminal) and which encoding the texts take.
void output_init(FILE* out, bool block);

#endif  // VELMORA_CONSOLE_OUTPUT_INTERNAL_H_
