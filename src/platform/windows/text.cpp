// Text on Windows, which has neither iconv nor wcwidth nor a UTF-8
// mbrtowc: the encoding from the environment or the console's code page,
// GBK through code page 936, UTF-8 and its widths decoded here.
#include "platform/text.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/code_page.h"

// The C runtime's wide arguments, as its own start-up code takes them.
extern "C" {
struct velmora_startupinfo {
  int newmode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob,
                   velmora_startupinfo* info);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// What decode_one gives for a byte that begins no valid character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// One UTF-8 character at s (n > 0 bytes): its code point and *len, or
// kInvalid with *len 1; overlong forms and surrogates are invalid.
char32_t decode_utf8(const unsigned char* s, size_t n, size_t* len) {
  *len = 1;
  unsigned char b = s[0];
  if (b < 0x80) return b;
  size_t k = b >= 0xF0 && b <= 0xF4  ? 4
             : b >= 0xE0             ? 3
             : b >= 0xC2 && b < 0xE0 ? 2
                                     : 0;
  if (k == 0 || b >= 0xF5 || n < k) return kInvalid;
  char32_t c = b & (0x7F >> k);
  for (size_t i = 1; i < k; i++) {
    if ((s[i] & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (s[i] & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[k] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return kInvalid;
  *len = k;
  return c;
}

// One GBK character at s (n > 0 bytes), as decode_utf8: ASCII, "€" as
// the one byte 0x80 (as glibc has it too), or a lead and a trail byte.
char32_t decode_gbk(const unsigned char* s, size_t n, size_t* len) {
  *len = 1;
  if (s[0] < 0x80) return s[0];
  size_t k = s[0] == 0x80 ? 1 : 2;
  if (s[0] == 0xFF || n < k) return kInvalid;
  wchar_t w[2];
  int got = MultiByteToWideChar(
      code_page_of(encoding::gbk), MB_ERR_INVALID_CHARS,
      reinterpret_cast<const char*>(s), static_cast<int>(k), w, 2);
  if (got != 1) return kInvalid;
  *len = k;
  return w[0];
}

void append_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
    return;
  }
  int k = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  char bytes[4];
  for (int i = k - 1; i > 0; i--, c >>= 6)
    bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
  bytes[0] = static_cast<char>(kLead[k] | c);
  out->append(bytes, static_cast<size_t>(k));
}

// Appends c in GBK; false when GBK has no code for it.
bool append_gbk(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
    return true;
  }
  if (c > 0xFFFF) return false;  // GBK has nothing beyond the BMP
  wchar_t w = static_cast<wchar_t>(c);
  char bytes[4];
  BOOL defaulted = FALSE;
  int k = WideCharToMultiByte(code_page_of(encoding::gbk), WC_NO_BEST_FIT_CHARS,
                              &w, 1, bytes, sizeof bytes, nullptr, &defaulted);
  if (k <= 0 || defaulted) return false;
  out->append(bytes, static_cast<size_t>(k));
  return true;
}

// East Asian wide and fullwidth ranges, and the common zero-width ones.
struct span {
  char32_t first, last;
};
constexpr span kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD}};
constexpr span kZero[] = {{0x0300, 0x036F},
                          {0x200B, 0x200F},
                          {0x20D0, 0x20FF},
                          {0xFE00, 0xFE0F},
                          {0xFE20, 0xFE2F}};

template <size_t N>
bool within(const span (&table)[N], char32_t c) {
  for (const span& s : table)
    if (c >= s.first && c <= s.last) return true;
  return false;
}

int width(char32_t c) {
  if (within(kZero, c)) return 0;
  return within(kWide, c) ? 2 : 1;
}

}  // namespace

void text_set_locale() {}

encoding locale_encoding() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v != nullptr && v[0] != '\0')
      return names_utf8(v) ? encoding::utf8 : encoding::gbk;
  }
  return GetConsoleOutputCP() == CP_UTF8 ? encoding::utf8 : encoding::gbk;
}

encoding console_encoding() { return locale_encoding(); }

conversion convert(const std::string& text, encoding from, encoding to,
                   bool lossy, std::string* out) {
  out->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  while (n > 0) {
    size_t len;
    char32_t c = from == encoding::gbk ? decode_gbk(s, n, &len)
                                       : decode_utf8(s, n, &len);
    s += len;
    n -= len;
    if (c == kInvalid && !lossy) return conversion::invalid;
    if (c == kInvalid) c = kReplacement;
    if (to == encoding::utf8) {
      append_utf8(c, out);
    } else if (!append_gbk(c, out)) {
      if (!lossy) return conversion::unmappable;
      *out += '?';
    }
  }
  return conversion::ok;
}

conversion check_text(const std::string& text, encoding e) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t n = text.size(), len; n > 0; s += len, n -= len) {
    char32_t c =
        e == encoding::gbk ? decode_gbk(s, n, &len) : decode_utf8(s, n, &len);
    if (c == kInvalid) return conversion::invalid;
  }
  return conversion::ok;
}

conversion utf16_to_utf8(const std::string& bytes, bool big_endian,
                         std::string* out) {
  out->clear();
  if (bytes.size() % 2 != 0) return conversion::invalid;
  std::wstring units(bytes.size() / 2, L'\0');
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t k = 0; k < units.size(); k++)
    units[k] = static_cast<wchar_t>(big_endian ? b[2 * k] << 8 | b[2 * k + 1]
                                               : b[2 * k + 1] << 8 | b[2 * k]);
  if (units.empty()) return conversion::ok;
  int n = static_cast<int>(units.size());
  // A lone surrogate fails the call instead of becoming U+FFFD.
  int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), n,
                                nullptr, 0, nullptr, nullptr);
  if (len <= 0) return conversion::invalid;
  out->resize(static_cast<size_t>(len));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), n,
                      out->data(), len, nullptr, nullptr);
  return conversion::ok;
}

char** text_arguments(int argc, char** argv, encoding e) {
  int wargc = 0;
  wchar_t **wargv = nullptr, **wenv = nullptr;
  velmora_startupinfo info{0};
  if (__wgetmainargs(&wargc, &wargv, &wenv, 0, &info) != 0 || wargc != argc)
    return argv;
  UINT cp = code_page_of(e);
  static std::vector<std::string> args(static_cast<size_t>(argc));
  static std::vector<char*> pointers(static_cast<size_t>(argc) + 1, nullptr);
  for (int k = 0; k < argc; k++) {
    int n =
        WideCharToMultiByte(cp, 0, wargv[k], -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return argv;  // keep what the C runtime made of it
    args[k].resize(static_cast<size_t>(n));
    WideCharToMultiByte(cp, 0, wargv[k], -1, args[k].data(), n, nullptr,
                        nullptr);
    pointers[k] = args[k].data();
  }
  return pointers.data();
}

std::string text_environment(const char* name, encoding e) {
  std::wstring wname(name, name + strlen(name));  // names are ASCII
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  std::wstring value(n, L'\0');
  if (n <= 1 ||
      GetEnvironmentVariableW(wname.c_str(), value.data(), n) != n - 1)
    return std::string();
  UINT cp = code_page_of(e);
  int k = WideCharToMultiByte(cp, 0, value.c_str(), static_cast<int>(n - 1),
                              nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(k > 0 ? k : 0), '\0');
  if (k > 0)
    WideCharToMultiByte(cp, 0, value.c_str(), static_cast<int>(n - 1), s.data(),
                        k, nullptr, nullptr);
  return s;
}

int text_columns(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t n = strlen(s);
  int cols = 0;
  while (n > 0) {
    size_t len;
    char32_t c = decode_utf8(p, n, &len);
    cols += c == kInvalid ? 1 : width(c);
    p += len;
    n -= len;
  }
  return cols;
}
