// The operator's terminal as this platform gives it: the standard streams,
// colours, the screen clear, answer bytes, the password echo, and the
// terminal put back as the run found it on every way out.
#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

#include <cstddef>
#include <cstdio>

// The three text colours of the dialogue.
enum class hue { red, green, light };

// Readies the standard streams before any output, so that bytes pass
// unchanged and a multi-byte character leaves in one write: on Windows
// binary mode on all three, and stdout and stderr buffered when they are
// a console or another character device such as NUL, which the C runtime
// would write a byte at a time (whoever writes to stderr flushes it);
// nothing on POSIX. Safe to call more than once.
void terminal_prepare();

// True when out shows colours and screen clears: on POSIX a terminal
// whose TERM is not "dumb", on Windows a console.
bool terminal_is_screen(FILE* out);

// True when descriptor fd is a terminal (a console) that a person types at.
bool terminal_is_interactive(int fd);

// Program texts reach the screen out in UTF-8 (utf8) or else GBK. Windows
// sets a console's input and output code pages to match, and puts the
// old ones back on every way out; POSIX leaves that to the terminal.
void terminal_use_encoding(FILE* out, bool utf8);

// Writes the text colour h to the screen out; from the first colour on,
// every way out gives the screen its own colours back.
void terminal_colour(FILE* out, hue h);

// Blanks the whole screen out, scrollback included, and homes the cursor.
void terminal_clear(FILE* out);

// Reads up to n answer bytes from descriptor fd into buf, retrying an
// interrupted read; 0 at the end of input or on an error. On a Windows
// console the line is read as typed, in UTF-16, and handed out in the code
// page terminal_use_encoding chose; the "\r" of Enter's "\r\n" is dropped
// and a line holding only Ctrl-Z is the end of input.
size_t terminal_read(int fd, char* buf, size_t n);

// Turns the echo of standard input off when it is a terminal, until
// terminal_echo_restore; true when it is off now. Every way out restores
// it first: an ending signal or, on Windows, Ctrl-C, Ctrl-Break and the
// closed window. On POSIX Ctrl-Z gives the shell its echo, and once
// continued, the echo is off again before anything more is read.
bool terminal_echo_off();
// True while terminal_echo_off is in force.
bool terminal_echo_is_off();
// Gives the terminal its echo back; safe to call any number of times.
void terminal_echo_restore();

// Puts the terminal back as the run found it: echo on and, once colours
// were written, one reset after all other output (and on Windows the code
// pages). Idempotent; runs by itself at exit.
void terminal_finish();

// Waits until the operator presses Enter on the console, ends its input
// (Ctrl-Z) or presses Ctrl-C, which ends the program; keys pressed before
// the call do not count. Returns at once when standard input is no console.
void terminal_await_enter();

#endif  // VELMORA_PLATFORM_TERMINAL_H_
