// Text on POSIX: the locale from setlocale and nl_langinfo, conversions
// through glibc's iconv, widths from wcwidth.
#include "platform/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// True when the environment names a UTF-8 locale that this machine lacks;
// set by text_set_locale.
bool named_utf8 = false;

// Conversions go through UTF-32, where every character is one unit wide:
// a fault on the way in is then a byte the source does not allow, one on
// the way out a character the target has no code for, and each is skipped
// whole.
constexpr const char kWide[] = "UTF-32LE";
constexpr size_t kUnit = 4;
// U+FFFD REPLACEMENT CHARACTER, as one UTF-32LE unit.
const std::string kWideReplacement("\xFD\xFF\x00\x00", kUnit);

// The locale name in force by the environment's own order of precedence.
const char* locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return "";
}

// The conversion from from to to, opened on first use and kept for the
// run, its state reset; (iconv_t)-1 when iconv lacks the pair. Opening one
// looks up glibc's tables and costs more than converting an answer, and
// every typed text is converted twice.
iconv_t conversion_of(const char* from, const char* to) {
  struct opened {
    std::string from, to;
    iconv_t cd;
  };
  // Never destroyed: the conversions stay reachable to the end.
  static std::vector<opened>& kept = *new std::vector<opened>;
  for (const opened& o : kept) {
    if (o.from != from || o.to != to) continue;
    iconv(o.cd, nullptr, nullptr, nullptr, nullptr);
    return o.cd;
  }
  iconv_t cd = iconv_open(to, from);
  if (cd != reinterpret_cast<iconv_t>(-1)) kept.push_back({from, to, cd});
  return cd;
}

// Converts text with iconv from from to to. At a fault: without lossy it
// stops with false; with lossy it appends replacement, skips skip bytes of
// the input and goes on. *opened tells whether iconv knows the pair.
bool run_iconv(const std::string& text, const char* from, const char* to,
               bool lossy, size_t skip, const std::string& replacement,
               std::string* out, bool* opened) {
  out->clear();
  iconv_t cd = conversion_of(from, to);
  *opened = cd != reinterpret_cast<iconv_t>(-1);
  if (!*opened) return false;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  bool ok = true;
  for (;;) {
    char chunk[4096];
    char* o = chunk;
    size_t o_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int why = errno;
    out->append(chunk, static_cast<size_t>(o - chunk));
    if (r != static_cast<size_t>(-1)) break;
    if (why == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
    if (!lossy || in_left < skip) {
      ok = false;
      break;
    }
    out->append(replacement);
    in += skip;
    in_left -= skip;
  }
  return ok;
}

}  // namespace

void text_set_locale() {
  if (setlocale(LC_CTYPE, "") != nullptr) return;
  const char* name = locale_name();
  named_utf8 = names_utf8(name);
  // Built into the C library: it keeps the widths of typed text right.
  if (named_utf8) setlocale(LC_CTYPE, "C.UTF-8");
}

encoding locale_encoding() {
  return strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? encoding::utf8
                                                    : encoding::gbk;
}

encoding console_encoding() {
  return named_utf8 ? encoding::utf8 : locale_encoding();
}

conversion convert(const std::string& text, encoding from, encoding to,
                   bool lossy, std::string* out) {
  std::string wide;
  bool opened;
  if (!run_iconv(text, encoding_name(from), kWide, lossy, 1, kWideReplacement,
                 &wide, &opened))
    return opened ? conversion::invalid : conversion::unavailable;
  if (!run_iconv(wide, kWide, encoding_name(to), lossy, kUnit, "?", out,
                 &opened))
    return opened ? conversion::unmappable : conversion::unavailable;
  return conversion::ok;
}

conversion check_text(const std::string& text, encoding e) {
  std::string wide;
  bool opened;
  if (run_iconv(text, encoding_name(e), kWide, false, 1, kWideReplacement,
                &wide, &opened))
    return conversion::ok;
  return opened ? conversion::invalid : conversion::unavailable;
}

conversion utf16_to_utf8(const std::string& bytes, bool big_endian,
                         std::string* out) {
  bool opened;
  if (run_iconv(bytes, big_endian ? "UTF-16BE" : "UTF-16LE", "UTF-8", false, 0,
                "", out, &opened))
    return conversion::ok;
  return opened ? conversion::invalid : conversion::unavailable;
}

char** text_arguments(int, char** argv, encoding) { return argv; }

std::string text_environment(const char* name, encoding) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

int text_columns(const char* s) {
  std::mbstate_t st{};
  int cols = 0;
  size_t n = strlen(s);
  while (n > 0) {
    // ASCII takes a column a byte without asking the locale: a listing
    // measures every field of every record, and most are digits. Eight
    // bytes at a time while none has its high bit set.
    for (uint64_t w; n >= 8; s += 8, n -= 8, cols += 8) {
      memcpy(&w, s, 8);
      if ((w & 0x8080808080808080) != 0) break;
    }
    for (; n > 0 && static_cast<unsigned char>(*s) < 0x80; s++, n--) cols++;
    if (n == 0) break;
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
