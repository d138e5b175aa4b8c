// The output side of the console: colours, screen clear and program
// texts in the console's encoding.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/encoding.h"
#include "console/output_internal.h"
#include "console/record_text.h"
#include "platform/terminal.h"

namespace {

// The stream that dialogue output goes to; set by console_init.
FILE* out = stdout;
// True when out is a terminal that shows colours and screen clears.
bool terminal = false;
// True when the terminal also gets colours (NO_COLOR unset or empty).
bool colour = false;
// True when program texts stay UTF-8; otherwise they are converted to GBK.
bool utf8 = true;

// Converts a UTF-8 program text to the console's encoding: what GBK cannot
// show becomes "?", so that the rest stays readable. Kept as it is when the
// platform cannot convert at all.
std::string encode(const char* text) {
  std::string converted;
  if (utf8) return text;
  for (bool lossy : {false, true})
    if (convert(text, encoding::utf8, encoding::gbk, lossy, &converted) ==
        conversion::ok)
      return converted;
  return text;
}

void put_code(hue h) {
  if (colour) terminal_colour(out, h);
}

}  // namespace

void console_set_locale() { text_set_locale(); }

void output_init(FILE* o, bool block) {
  out = o;
  const char* no_colour = getenv("NO_COLOR");
  if (!block) terminal_prepare();
  terminal = !block && terminal_is_screen(o);
  colour = terminal && !(no_colour != nullptr && no_colour[0] != '\0');
  utf8 = console_encoding() == encoding::utf8;
  if (!block) terminal_use_encoding(o, utf8);
}

void RED() { put_code(hue::red); }
void GREEN() { put_code(hue::green); }
void LIGHT() { put_code(hue::light); }

void clear_screen() {
  if (terminal) terminal_clear(out);
}

void say(const char* text) {
  // A UTF-8 console shows program texts as they are: no copy to make.
  fputs(utf8 ? text : encode(text).c_str(), out);
}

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

void pad_shown(const char* value, int width, std::string* shown) {
  size_t start = shown->size();
  record_text_shown(value, shown);
  int used = utf8 ? text_columns(shown->c_str() + start)
                  : static_cast<int>(shown->size() - start);
  if (used < width) shown->append(static_cast<size_t>(width - used), ' ');
}

void put_padded(const char* value, int width) {
  std::string shown;
  pad_shown(value, width, &shown);
  put_shown(shown);
}

std::string shown_text(const char* text) { return encode(text); }

void put_shown(std::string_view text) {
  fwrite(text.data(), 1, text.size(), out);
}

std::string name_text(const std::string& name) {
  std::string text;
  if (utf8) return name;  // a program text already, byte for byte
  if (convert(name, encoding::gbk, encoding::utf8, true, &text) !=
      conversion::ok)
    return name;
  return text;
}

void say_error(const char* text) {
  fflush(out);
  fputs(encode(text).c_str(), stderr);
  fputc('\n', stderr);
  fflush(stderr);  // where the platform buffers it, before anything more
}

int fatal(const std::string& message) {
  say_error(message.c_str());
  return kExitFailure;
}

void say_error_around(const char* before, const char* raw, const char* after) {
  fflush(out);
  std::string line = encode(before) + raw + encode(after) + "\n";
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

// The colours' reset and the echo are the platform's terminal unit's to
// put back.
void console_finish() { terminal_finish(); }
