// The answer readers over one shared, buffered standard input.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "console/console.h"
#include "console/input_internal.h"

namespace {

// Bytes read but not yet consumed are buf[pos..]; set by input_reset.
std::string buf;
size_t pos = 0;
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

// Appends more input to buf; false at end of input.
bool fill() {
  if (ended) return false;
  // Forget what is consumed, so a long session through a pipe does not
  // keep all of its input.
  dropped += pos;
  buf.erase(0, pos);
  pos = 0;
  if (block != nullptr) {
    buf.append(block, block_left);
    block_left = 0;
    ended = true;
    return !buf.empty() && pos < buf.size();
  }
  fflush(echo_to);
  char chunk[4096];
  ssize_t n;
  do n = read(fd, chunk, sizeof chunk);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ended = true;
    return false;
  }
  buf.append(chunk, static_cast<size_t>(n));
  return true;
}

// The byte at pos + k, reading more as needed; -1 at end of input.
int peek(size_t k = 0) {
  while (pos + k >= buf.size())
    if (!fill()) return -1;
  return static_cast<unsigned char>(buf[pos + k]);
}

// A NUL byte separates answers too: inside a field it would end the text
// early, and a field that starts with one would be written as an empty
// column, shifting every later column of its line in the file.
bool space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f' || c == '\0';
}
bool digit(int c) { return c >= '0' && c <= '9'; }

// Skips whitespace up to the next answer; throws when input has ended.
void skip_space() {
  int c;
  while (space(c = peek())) pos++;
  if (c < 0) throw input_closed{};
}

}  // namespace

void input_reset(int in_fd, const char* data, size_t n, FILE* out) {
  buf.clear();
  pos = 0;
  dropped = 0;
  fd = in_fd;
  block = data;
  block_left = n;
  echo_to = out;
  ended = false;
}

size_t input_consumed() { return dropped + pos; }

bool input_is_block() { return block != nullptr; }

bool read_text(char* dst, size_t size) {
  skip_space();
  size_t len = 0;
  for (int c; (c = peek()) >= 0 && !space(c); pos++, len++)
    if (len + 1 < size) dst[len] = static_cast<char>(c);
  bool fits = len + 1 <= size;
  dst[fits ? len : 0] = '\0';
  return fits;
}

bool read_number(int* value) {
  skip_space();
  size_t k = 0;
  bool minus = peek() == '-';
  if (peek() == '+' || minus) k++;
  if (!digit(peek(k))) return false;
  long long v = 0;
  for (; digit(peek(k)); k++) {
    v = v * 10 + (peek(k) - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (minus) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  pos += k;
  *value = static_cast<int>(v);
  return true;
}

void ask_text(const char* prompt, char* field, size_t size) {
  for (;;) {
    say(prompt);
    if (read_text(field, size)) return;
    sayf("输入内容过长（最多%zu个字节），请重新输入！\n", size - 1);
  }
}

// Reads a numeric answer only when the whole token is one: "1.5" or "3a"
// give nothing, stay pending whole and return false.
static bool read_whole_number(int* value) {
  skip_space();
  size_t k = 0;
  if (peek() == '+' || peek() == '-') k++;
  if (!digit(peek(k))) return false;
  while (digit(peek(k))) k++;
  int c = peek(k);
  if (c >= 0 && !space(c)) return false;
  return read_number(value);
}

void ask_number(const char* prompt, int* value) {
  for (;;) {
    say(prompt);
    if (read_whole_number(value)) return;
    drop_token();
    say_line("总工资必须是整数，请重新输入！");
  }
}

void drop_token() {
  skip_space();
  while (peek() >= 0 && !space(peek())) pos++;
}

void pause_for_enter() {
  if (block != nullptr || !isatty(fd) || !isatty(fileno(echo_to))) return;
  // Only what is already typed counts: the rest of the current line.
  size_t end = pos;
  for (; end < buf.size() && buf[end] != '\n'; end++)
    if (!space(static_cast<unsigned char>(buf[end]))) return;
  pos = end < buf.size() ? end + 1 : end;
  LIGHT();
  say("按回车键返回主菜单……");
  GREEN();
  int c;
  while ((c = peek()) >= 0 && c != '\n') pos++;
  if (c < 0) throw input_closed{};
  pos++;
}
