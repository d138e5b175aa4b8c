// The operator's console: colours, screen clear, program texts in the
// console's encoding, the answer readers, the password echo, and the
// terminal put back on every way out.
#ifndef VELMORA_CONSOLE_CONSOLE_H_
#define VELMORA_CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/printf.h"

// Thrown by every reader when standard input has ended; the driver catches
// it and shuts down as after the exit command, without the farewell.
struct input_closed {};

// Takes the character type from the environment, as text_set_locale
// (platform/text.h) says.
void console_set_locale();

// Binds the console to input descriptor in_fd (or, when data is non-null,
// to the n bytes at data) and to the stream out. Decides once whether out
// gets colours and screen clears and which encoding program texts take:
// UTF-8 when the LC_CTYPE codeset is UTF-8 (or console_set_locale said
// so), GBK otherwise.
void console_init(int in_fd, FILE* out, const char* data = nullptr,
                  size_t n = 0);

// From now on every read of input takes one byte, so that what follows
// the last answer read stays unread for the next program.
void input_unbuffered();

// Puts the terminal back as the run found it: echo on, and, when any
// colour was written, one reset of the colours after all other output.
// Idempotent; runs by itself at exit, and a signal that ends the program
// does the same first.
void console_finish();

// Text colours; each does nothing when colours are off.
void RED();
void GREEN();
void LIGHT();

// Blanks the screen and homes the cursor; nothing when out is no terminal.
void clear_screen();

// Prints a program text (UTF-8 in the source) in the console's encoding.
void say(const char* text);
// The same, followed by a line feed.
void say_line(const char* text);
// Formats like printf (numbers only: the arguments are not converted),
// then prints the result as a program text.
void sayf(const char* fmt, ...) VELMORA_PRINTF(1, 2);
// Appends record text to *shown in the console's encoding (see
// record_text_shown), padded with spaces on the right to width (bytes in
// GBK, terminal columns in UTF-8); a longer value is appended whole.
void pad_shown(const char* value, int width, std::string* shown);
// Prints what pad_shown appends.
void put_padded(const char* value, int width);
// A program text in the console's encoding, as say prints it.
std::string shown_text(const char* text);
// Prints text already in the console's encoding (from shown_text and
// pad_shown) as it is.
void put_shown(std::string_view text);
// A file name ready to stand in a program text, whatever bytes it holds:
// name is in the encoding program texts take on the console (as typed, or
// as the environment gave it), the result in UTF-8 as program texts are,
// so that say, say_error and fatal show it on the console as it was named.
std::string name_text(const std::string& name);
// Program text converted for standard error, as a line of its own.
void say_error(const char* text);
// Exit status of a program that cannot go on.
constexpr int kExitFailure = 1;
// The one way a program gives up: says message (a program text) on
// standard error as say_error does and returns kExitFailure, for the
// caller to return from main or from the run.
int fatal(const std::string& message);
// The same as one line of two program texts with raw bytes between them,
// unchanged: what the user typed (an argument, a file name) keeps the
// encoding it was typed in.
void say_error_around(const char* before, const char* raw, const char* after);

// Every reader throws input_closed when input ends before its answer; on
// a terminal it first ends the line, so that the shell's prompt does not
// follow ours. An answer is a run of non-whitespace bytes, after any
// whitespace. One of up to 64 KiB (65,536 bytes) is read whole; no longer
// one is held in memory: it is consumed as it is read, and counts as too
// long for any field and as no number.

// Reads a text answer: skips whitespace, then takes the run of
// non-whitespace bytes. Stores it in buf (size bytes with the terminator)
// and returns true when it fits; a longer answer is consumed whole, buf
// gets the empty string and the result is false.
bool read_text(char* buf, size_t size);

// Reads a numeric answer: an optional sign and digits within 32 bits,
// the digits and signs ASCII or full-width (as a Chinese input method
// types them in the console's encoding). "3a" gives 3 and leaves "a";
// text that does not start a number, or digits out of range, stays
// pending whole, *value is unchanged, and the result is false.
bool read_number(int* value);

// The notice for an answer where a command's number belongs.
constexpr char kNoCommandNumber[] = "请正确键入命令前数字！";

// Reads a numeric answer whose whole token is a number, as ask_number
// takes it; what follows it stays pending. When the token is no number
// ("否", "n", "2x"), drops it with the rest of its line, shows
// kNoCommandNumber in red, and returns false, for the caller to show its
// prompt again: text typed at a choice never becomes the answer to the
// next prompt.
bool read_choice(int* value);

// Shows prompt in grey and reads the choice in green with read_choice,
// showing the prompt again until the answer is a number; returns it.
int ask_choice(const char* prompt);

// Reads the rest of the current line, whitespace and all, as one answer,
// and consumes its line end ("\n" or "\r\n"), or takes what comes before
// the end of input. Stores the first size - 1 bytes in buf with a
// terminator and returns the line's whole length. The line's bytes are
// wiped from the input buffer as they are consumed.
size_t read_line(char* buf, size_t size);

// Prints prompt inline and reads one line as read_line does, with the echo
// off on a terminal, then ends the screen line the echo would have ended.
// The echo is back afterwards, also when input has ended (input_closed
// still reaches the caller).
size_t ask_secret(const char* prompt, char* buf, size_t size);

// True when the n bytes at s hold whitespace or a NUL byte, either of
// which separates answers.
bool has_space(const char* s, size_t n);

// Prints prompt inline and reads a text answer into field (size bytes) as
// record text, in the data file's encoding (see typed_record_text): an
// answer that holds a control byte, is not text in the console's
// encoding, holds a character the file's encoding lacks, or is too long
// for field there, is refused with a notice and asked again.
void ask_text(const char* prompt, char* field, size_t size);

// Prints prompt inline and reads a search key into key (size bytes) as
// ask_text reads a field, to look up in record text. A key refused
// wherever it is typed (a control byte) is refused with its notice and
// asked again; any other that ask_text would refuse is one no record
// could hold: false, key empty, without a notice, so that it matches
// nothing.
bool ask_key(const char* prompt, char* key, size_t size);

// Prints prompt inline and reads a numeric answer into *value; an answer
// whose whole token is not a 32-bit whole number ("abc", "1.5", "3a",
// "2147483648") is dropped with a notice and asked again, so *value only
// ever gets what the operator typed.
void ask_number(const char* prompt, int* value);

// Drops the next whitespace-delimited token of pending input.
void drop_token();

// Drops what is left of the current line of input, its line end included;
// reads no further than that line.
void drop_line();

// When standard input and output are both terminals and nothing more is
// typed on the current line, asks for Enter and waits for it.
void pause_for_enter();

// When the console is a window of the program's own, which closes as the
// program ends (on Windows, one started by a double-click), says
// "按回车键关闭窗口……" and waits for Enter, the end of input or Ctrl-C,
// so that the last words can be read; nothing anywhere else (a command
// prompt, a script, a pipe, a file). Every program ends through it.
void hold_window();

// Turns the echo of standard input off when it is a terminal, until
// echo_restore. A signal that ends the program restores it first; Ctrl-Z
// restores it for the shell, and once the program is continued, echo is
// off again before anything more is read.
void echo_off();
// True while echo_off is in force.
bool echo_is_off();
// Gives the terminal its echo back; safe to call any number of times.
void echo_restore();

#endif  // VELMORA_CONSOLE_CONSOLE_H_
