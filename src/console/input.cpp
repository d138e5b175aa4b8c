// The input side of the console, which console_init sets up with the
// output: the answer readers over one buffered standard input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input_internal.h"
#include "console/output_internal.h"
#include "console/record_text.h"
#include "console/token.h"
#include "platform/secret.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {

// The longest answer read whole: 64 KiB. Input is read ahead into one
// fixed buffer, with room for the byte that ends such an answer, so that
// no answer, however long, makes the program grow: a longer token is
// overlong.
constexpr size_t kMaxAnswer = 64 * 1024;
constexpr size_t kBufSize = kMaxAnswer + 1;
// What next_token returns for an overlong token.
constexpr size_t kOverlong = SIZE_MAX;

// Bytes read but not yet consumed are buf[pos..len); set by input_reset.
char buf[kBufSize];
size_t pos = 0;
size_t len = 0;
// Bytes consumed and dropped from the front of buf before buf[0].
size_t dropped = 0;
// Where more bytes come from: a descriptor, or a fixed block (fuzzing).
int fd = 0;
const char* block = nullptr;
size_t block_left = 0;
// Flushed before we block, so that prompts are on the screen.
FILE* echo_to = stdout;
// True once the source has nothing more to give.
bool ended = false;
// True when every read takes one byte; set by input_unbuffered.
bool one_byte = false;
// The encoding answers are typed in; set by input_reset.
encoding typed_in = encoding::utf8;
// True when the next answer is an overlong token: its bytes are consumed
// already, and it stands pending, as itself, until a reader takes it.
bool overlong = false;
// Whether answers come from a terminal and the dialogue goes to one, and
// whether the dialogue alone does; fixed for a run, so asked once, by
// input_reset (on Windows each question costs a round trip to the system).
bool interactive = false;
bool echo_interactive = false;

// Moves the unconsumed bytes to the front and wipes the rest, so that no
// consumed answer, a password least of all, stays behind in memory.
void compact() {
  size_t left = len - pos;
  memmove(buf, buf + pos, left);
  wipe_secret(buf + left, len - left);
  dropped += pos;
  pos = 0;
  len = left;
}

// Takes up to room bytes from the source into buf[len..]; 0 at its end.
size_t take_in(size_t room) {
  if (block != nullptr) {
    size_t n = std::min(room, block_left);
    memcpy(buf + len, block, n);
    block += n;
    block_left -= n;
    return n;
  }
  fflush(echo_to);
  return terminal_read(fd, buf + len, room);
}

// Appends more input to buf; false at end of input. Callers never look
// further ahead than buf holds, so there is always room after compact.
bool fill() {
  if (ended) return false;
  compact();
  size_t n = take_in(one_byte ? 1 : kBufSize - len);
  len += n;
  ended = n == 0;
  return !ended;
}

// The byte at pos + k, reading more as needed; -1 at end of input.
int peek(size_t k = 0) {
  while (pos + k >= len)
    if (!fill()) return -1;
  return static_cast<unsigned char>(buf[pos + k]);
}

// A NUL byte separates answers too: inside a field it would end the text
// early, and a field that starts with one would be written as an empty
// column, shifting every later column of its line in the file.
bool space(int c) { return is_space(c) || c == '\0'; }

// End of input: on a terminal the next shell prompt gets a line of its
// own instead of following ours.
[[noreturn]] void input_ended() {
  if (echo_interactive) fputc('\n', echo_to);
  throw input_closed{};
}

// Where the first line end in buf[from..to) is, or to.
size_t line_end_at(size_t from, size_t to) {
  const void* nl = memchr(buf + from, '\n', to - from);
  return nl == nullptr ? to : static_cast<const char*>(nl) - buf;
}

// Skips whitespace up to the next answer; throws when input has ended.
void skip_space() {
  for (;;) {
    while (pos < len && space(static_cast<unsigned char>(buf[pos]))) pos++;
    if (pos < len) return;
    if (!fill()) input_ended();
  }
}

// Where the first separator in buf[from..to) is, or to. Eight bytes at a
// time while none is below 0x21, where every separator is: an answer of
// 64 KiB is otherwise a byte-by-byte walk.
size_t separator_at(size_t from, size_t to) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t k = from;
  for (;;) {
    for (uint64_t w; k + 8 <= to; k += 8) {
      memcpy(&w, buf + k, 8);
      if (((w - 0x21 * kOnes) & ~w & kHigh) != 0) break;
    }
    // A byte below 0x21 in the next eight, or the last few bytes.
    for (size_t stop = std::min(k + 8, to); k < stop; k++)
      if (space(static_cast<unsigned char>(buf[k]))) return k;
    if (k == to) return to;
  }
}

// Consumes the rest of a token, a buffer at a time.
void discard_token() {
  for (;;) {
    pos = separator_at(pos, len);
    if (pos < len || !fill()) return;
  }
}

// Skips whitespace; then the length of the next token, whole in buf[pos..]
// and not consumed, or kOverlong for a token too long for buf. Reads more
// only when what buf holds is all token, at most up to kMaxAnswer + 1
// bytes, which fit after compact.
size_t next_token() {
  if (overlong) return kOverlong;
  skip_space();
  for (size_t k = 0;;) {
    size_t end = separator_at(pos + k, std::min(len, pos + kMaxAnswer + 1));
    k = end - pos;
    if (k > kMaxAnswer) break;
    if (end < len || !fill()) return k;
  }
  discard_token();
  overlong = true;
  return kOverlong;
}

// Consumes the token next_token measured.
void take(size_t n) {
  if (n == kOverlong)
    overlong = false;
  else
    pos += n;
}

// Empties the buffer and reads from in_fd, or from the n bytes at data
// when data is non-null; out is flushed before every blocking read.
void input_reset(int in_fd, const char* data, size_t n, FILE* out) {
  wipe_secret(buf, len);
  pos = len = dropped = 0;
  fd = in_fd;
  block = data;
  block_left = n;
  echo_to = out;
  ended = one_byte = overlong = false;
  typed_in = console_encoding();
  echo_interactive = data == nullptr && terminal_is_interactive(fileno(out));
  interactive = echo_interactive && terminal_is_interactive(in_fd);
}

}  // namespace

void console_init(int in_fd, FILE* out, const char* data, size_t n) {
  output_init(out, data != nullptr);
  record_text_in(console_encoding(), nullptr);
  input_reset(in_fd, data, n, out);
}

// Answers from a memory block never reach the terminal on stdin.
void echo_off() {
  if (block == nullptr) terminal_echo_off();
}

bool echo_is_off() { return terminal_echo_is_off(); }

void echo_restore() { terminal_echo_restore(); }

size_t input_consumed() { return dropped + pos; }

const char* input_buffer(size_t* size) {
  *size = sizeof buf;
  return buf;
}

void input_unbuffered() { one_byte = true; }

bool read_text(char* dst, size_t size) {
  size_t n = next_token();
  bool fits = n < size;
  if (fits) memcpy(dst, buf + pos, n);
  dst[fits ? n : 0] = '\0';
  take(n);
  return fits;
}

bool read_number(int* value) {
  size_t n = next_token();
  if (n == kOverlong) return false;
  // The number is the sign and the digits that begin the token.
  std::string ascii;
  size_t k = number_prefix({buf + pos, n}, typed_in, &ascii);
  if (!parse_int32(ascii, value)) return false;
  pos += k;
  return true;
}

size_t read_line(char* dst, size_t size) {
  if (!overlong && peek() < 0) input_ended();
  size_t n = overlong ? kBufSize : 0;  // a pending overlong token begins it
  overlong = false;
  char last = '\0';
  for (;;) {
    size_t end = line_end_at(pos, len);
    size_t m = end - pos;
    if (n + 1 < size) memcpy(dst + n, buf + pos, std::min(m, size - 1 - n));
    if (m > 0) last = buf[end - 1];
    memset(buf + pos, 0, m);  // a password must not stay in the buffer
    n += m;
    pos = end;
    if (pos < len) {
      pos++;  // the line end
      break;
    }
    if (!fill()) break;
  }
  if (last == '\r') n--;  // a "\r\n" line end
  dst[std::min(n, size - 1)] = '\0';
  return n;
}

size_t ask_secret(const char* prompt, char* dst, size_t size) {
  echo_off();
  say(prompt);
  size_t n;
  try {
    n = read_line(dst, size);
  } catch (const input_closed&) {
    echo_restore();
    throw;
  }
  if (echo_is_off()) say("\n");  // the line end the echo would have shown
  echo_restore();
  return n;
}

bool has_space(const char* s, size_t n) {
  for (size_t k = 0; k < n; k++)
    if (space(static_cast<unsigned char>(s[k]))) return true;
  return false;
}

// Reads a text answer into field (size bytes) as record text; empty, or
// the notice that refuses it, field then unchanged. *for_keys as
// typed_record_text tells it.
static std::string read_record_text(char* field, size_t size, bool* for_keys) {
  *for_keys = false;
  // Room for what converts into fewer than size bytes: UTF-8's three
  // bytes of a Chinese character are two in GBK. One buffer for every
  // answer: a session types thousands.
  static std::vector<char> typed;
  typed.resize(2 * size);
  if (!read_text(typed.data(), typed.size())) return too_long_notice(size);
  std::string value;
  std::string notice = typed_record_text(typed.data(), size, &value, for_keys);
  if (notice.empty()) memcpy(field, value.c_str(), value.size() + 1);
  return notice;
}

void ask_text(const char* prompt, char* field, size_t size) {
  for (;;) {
    say(prompt);
    bool for_keys;
    std::string notice = read_record_text(field, size, &for_keys);
    if (notice.empty()) return;
    say_line(notice.c_str());
  }
}

bool ask_key(const char* prompt, char* key, size_t size) {
  for (;;) {
    say(prompt);
    bool for_keys;
    std::string notice = read_record_text(key, size, &for_keys);
    if (notice.empty()) return true;
    if (!for_keys) {
      key[0] = '\0';
      return false;
    }
    say_line(notice.c_str());
  }
}

// Reads a numeric answer only when the whole token is one: "1.5" or "3a"
// give nothing, stay pending whole and return false.
static bool read_whole_number(int* value) {
  size_t n = next_token();
  if (n == kOverlong) return false;
  std::string ascii;
  if (number_prefix({buf + pos, n}, typed_in, &ascii) != n ||
      !parse_int32(ascii, value))
    return false;
  pos += n;
  return true;
}

bool read_choice(int* value) {
  if (read_whole_number(value)) return true;
  drop_line();
  RED();
  say_line(kNoCommandNumber);
  GREEN();
  return false;
}

int ask_choice(const char* prompt) {
  int value;
  do {
    LIGHT();
    say(prompt);
    GREEN();
  } while (!read_choice(&value));
  return value;
}

void ask_number(const char* prompt, int* value) {
  for (;;) {
    say(prompt);
    if (read_whole_number(value)) return;
    drop_token();
    say_line("总工资必须是整数，请重新输入！");
  }
}

void drop_token() { take(next_token()); }

void drop_line() {
  overlong = false;  // consumed already
  for (;;) {
    pos = line_end_at(pos, len);
    if (pos < len) {
      pos++;
      return;
    }
    if (!fill()) return;
  }
}

void pause_for_enter() {
  if (!interactive) return;
  if (overlong) return;  // an answer is typed already
  // Only what is already typed counts: the rest of the current line.
  size_t end = pos;
  for (; end < len && buf[end] != '\n'; end++)
    if (!space(static_cast<unsigned char>(buf[end]))) return;
  pos = end < len ? end + 1 : end;
  LIGHT();
  say("按回车键返回主菜单……");
  GREEN();
  int c;
  while ((c = peek()) >= 0 && c != '\n') pos++;
  if (c < 0) input_ended();
  pos++;
}

void hold_window() {
  if (block != nullptr || !window_is_own()) return;
  echo_restore();
  LIGHT();
  say("按回车键关闭窗口……");
  fflush(echo_to);
  terminal_await_enter();
}
