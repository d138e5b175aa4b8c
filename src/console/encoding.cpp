// GBK and UTF-8 text, converted through glibc's iconv.
#include "console/encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

namespace {

// Conversions go through UTF-32, where every character is one unit wide:
// a fault on the way in is then a byte the source does not allow, one on
// the way out a character the target has no code for, and each is skipped
// whole.
constexpr const char kWide[] = "UTF-32LE";
constexpr size_t kUnit = 4;
// U+FFFD REPLACEMENT CHARACTER, as one UTF-32LE unit.
const std::string kWideReplacement("\xFD\xFF\x00\x00", kUnit);

// Converts text with iconv from from to to. At a fault: without lossy it
// stops with false; with lossy it appends replacement, skips skip bytes of
// the input and goes on. *opened tells whether iconv knows the pair.
bool run_iconv(const std::string& text, const char* from, const char* to,
               bool lossy, size_t skip, const std::string& replacement,
               std::string* out, bool* opened) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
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
  iconv_close(cd);
  return ok;
}

}  // namespace

encoding locale_encoding() {
  return strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? encoding::utf8
                                                    : encoding::gbk;
}

bool encoding_named(const std::string& name, encoding* e) {
  const char* n = name.c_str();
  if (strcasecmp(n, "gbk") == 0)
    *e = encoding::gbk;
  else if (strcasecmp(n, "utf-8") == 0 || strcasecmp(n, "utf8") == 0)
    *e = encoding::utf8;
  else
    return false;
  return true;
}

const char* encoding_name(encoding e) {
  return e == encoding::gbk ? "GBK" : "UTF-8";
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
