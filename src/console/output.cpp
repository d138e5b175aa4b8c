// The output side of the console: colours, screen clear and program
// texts in the console's encoding.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/console.h"
#include "console/encoding.h"
#include "console/output_internal.h"
#include "console/terminal_internal.h"

namespace {

constexpr const char kRed[] = "\x1b[0;91m";   /* bright red */
constexpr const char kGreen[] = "\x1b[0;92m"; /* bright green */
constexpr const char kLight[] = "\x1b[0;90m"; /* grey */
/* home, blank the screen, drop the scrollback */
constexpr const char kClear[] = "\x1b[H\x1b[2J\x1b[3J";

// The stream that dialogue output goes to; set by console_init.
FILE* out = stdout;
// True when out is a terminal that understands control sequences.
bool terminal = false;
// True when the terminal also gets colours (NO_COLOR unset or empty).
bool colour = false;
// True when program texts stay UTF-8; otherwise they are converted to GBK.
bool utf8 = true;
// True when the environment names a UTF-8 locale that this machine lacks;
// set by console_set_locale.
bool named_utf8 = false;

// Converts a UTF-8 program text to the console's encoding. A text that
// cannot be converted is kept as it is rather than lost.
std::string encode(const char* text) {
  std::string converted;
  if (utf8 || convert(text, encoding::utf8, encoding::gbk, false, &converted) !=
                  conversion::ok)
    return text;
  return converted;
}

void put_code(const char* seq) {
  if (!colour) return;
  terminal_coloured(out);
  fputs(seq, out);
}

// The locale name in force by the environment's own order of precedence.
const char* locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return "";
}

// Terminal columns of typed bytes in a UTF-8 locale; a byte that is not
// valid UTF-8 counts as one column.
int columns(const char* s) {
  std::mbstate_t st{};
  int cols = 0;
  size_t n = strlen(s);
  while (n > 0) {
    wchar_t wc;
    size_t k = mbrtowc(&wc, s, n, &st);
    if (k == 0 || k > n) {  // invalid or incomplete: one byte, one column
      st = std::mbstate_t{};
      k = 1;
      cols += 1;
    } else {
      int w = wcwidth(wc);
      cols += w < 0 ? 1 : w;
    }
    s += k;
    n -= k;
  }
  return cols;
}

}  // namespace

void console_set_locale() {
  if (setlocale(LC_CTYPE, "") != nullptr) return;
  const char* name = locale_name();
  named_utf8 = strcasestr(name, "UTF-8") != nullptr ||
               strcasestr(name, "utf8") != nullptr;
  // Built into the C library: it keeps the widths of typed text right.
  if (named_utf8) setlocale(LC_CTYPE, "C.UTF-8");
}

void output_init(FILE* o, bool block) {
  out = o;
  const char* term = getenv("TERM");
  const char* no_colour = getenv("NO_COLOR");
  terminal = !block && isatty(fileno(o)) &&
             !(term != nullptr && strcmp(term, "dumb") == 0);
  colour = terminal && !(no_colour != nullptr && no_colour[0] != '\0');
  utf8 = named_utf8 || locale_encoding() == encoding::utf8;
}

void RED() { put_code(kRed); }
void GREEN() { put_code(kGreen); }
void LIGHT() { put_code(kLight); }

void clear_screen() {
  if (terminal) fputs(kClear, out);
}

void say(const char* text) { fputs(encode(text).c_str(), out); }

void say_line(const char* text) {
  say(text);
  fputc('\n', out);
}

void sayf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  say(buf);
}

void put_padded(const char* value, int width) {
  fputs(value, out);
  int used = utf8 ? columns(value) : static_cast<int>(strlen(value));
  for (; used < width; used++) fputc(' ', out);
}

void say_error(const char* text) {
  fflush(out);
  fputs(encode(text).c_str(), stderr);
  fputc('\n', stderr);
}

int fatal(const std::string& message) {
  say_error(message.c_str());
  return kExitFailure;
}

void say_error_around(const char* before, const char* raw, const char* after) {
  fflush(out);
  std::string line = encode(before) + raw + encode(after) + "\n";
  fputs(line.c_str(), stderr);
}
