// The 32-bit whole number of answers and of the data file's totals.
#include "console/token.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

bool parse_int32(std::string_view s, int* value) {
  bool minus = !s.empty() && s[0] == '-';
  size_t k = minus || (!s.empty() && s[0] == '+') ? 1 : 0;
  if (k == s.size()) return false;
  long long v = 0;
  for (; k < s.size(); k++) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
    // Past any 32-bit value already: more digits only grow it.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (minus) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

size_t control_byte_at(std::string_view s) {
  // A load asks this of every byte of every column: eight bytes at a time
  // while none is below 0x20 or DEL, where every control byte is.
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t k = 0;
  for (; k + 8 <= s.size(); k += 8) {
    uint64_t w, del;
    memcpy(&w, s.data() + k, 8);
    del = w ^ (0x7F * kOnes);
    if ((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHigh) break;
  }
  for (; k < s.size(); k++)
    if (is_control(static_cast<unsigned char>(s[k]))) return k;
  return std::string_view::npos;
}

size_t c1_control_at(std::string_view s, encoding e) {
  if (e != encoding::utf8) return std::string_view::npos;
  for (size_t k = s.find('\xC2'); k != std::string_view::npos;
       k = s.find('\xC2', k + 1)) {
    auto next = k + 1 < s.size() ? static_cast<unsigned char>(s[k + 1]) : 0;
    if (next >= 0x80 && next <= 0x9F) return k;
  }
  return std::string_view::npos;
}

namespace {

// The full-width forms of "+", "-" and "0" in each encoding; the other
// digits follow "0" in both, in the last byte.
struct full_width {
  std::string_view plus, minus, zero;
};
constexpr full_width kGbkForms = {"\xA3\xAB", "\xA3\xAD", "\xA3\xB0"};
constexpr full_width kUtf8Forms = {"\xEF\xBC\x8B", "\xEF\xBC\x8D",
                                   "\xEF\xBC\x90"};

// The ASCII character that s begins with, or stands for in its full-width
// form; *len gets how many bytes that takes. '\0' for anything else.
char ascii_at(std::string_view s, const full_width& f, size_t* len) {
  *len = 1;
  if (s.empty()) return '\0';
  if (s[0] == '+' || s[0] == '-' || (s[0] >= '0' && s[0] <= '9')) return s[0];
  size_t n = f.zero.size();
  *len = n;
  if (s.substr(0, n) == f.plus) return '+';
  if (s.substr(0, n) == f.minus) return '-';
  if (s.size() < n || s.substr(0, n - 1) != f.zero.substr(0, n - 1))
    return '\0';
  int d = static_cast<unsigned char>(s[n - 1]) -
          static_cast<unsigned char>(f.zero[n - 1]);
  return d >= 0 && d <= 9 ? static_cast<char>('0' + d) : '\0';
}

}  // namespace

size_t number_prefix(std::string_view s, encoding e, std::string* ascii) {
  const full_width& f = e == encoding::gbk ? kGbkForms : kUtf8Forms;
  ascii->clear();
  size_t k = 0, len;
  for (char c; (c = ascii_at(s.substr(k), f, &len)) != '\0'; k += len) {
    bool sign = c == '+' || c == '-';
    if (sign && k > 0) break;
    *ascii += c;
  }
  return k;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::ranges::equal(
      a, b, [&](char x, char y) { return lower(x) == lower(y); });
}
