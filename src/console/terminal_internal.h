// The terminal's state that the output and the readers change, put back
// by the terminal unit on every way out.
#ifndef VELMORA_CONSOLE_TERMINAL_INTERNAL_H_
#define VELMORA_CONSOLE_TERMINAL_INTERNAL_H_

#include <cstdio>

// Called before a colour is written to out: from then on the colours are
// reset on every way out (console_finish, a signal that ends us).
void terminal_coloured(FILE* out);

// Turns the echo of standard input off when it is a terminal; echo_off
// without the check that the answers come from it.
void terminal_echo_off();

#endif  // VELMORA_CONSOLE_TERMINAL_INTERNAL_H_
