// The 32-bit whole number of answers and of the data file's totals.
#include "console/token.h"

#include <climits>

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
