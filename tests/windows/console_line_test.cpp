// A line typed at a Windows console, as the readers get it: Enter's "\r"
// dropped, everything else as typed, and Ctrl-Z alone on a line the end.
#include "platform/windows/console_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleLine, EnterBecomesALineFeedAndCtrlZAloneEnds) {
  const struct {
    std::string typed;
    bool line_start;
    std::string want;  // empty: the end of input
  } kCases[] = {
      {"Pa55\r\n", true, "Pa55\n"},
      {"\r\n", true, "\n"},
      {"a\r\r\n", true, "a\r\n"},
      {"a\rb\r\n", true, "a\rb\n"},
      {"\xd5\xc5\xc8\xfd\r\n", true, "\xd5\xc5\xc8\xfd\n"},
      {"no line end yet", true, "no line end yet"},
      {"\x1a\r\n", true, ""},
      {"\x1a\n", true, ""},
      {"\x1a", true, ""},
      // Ctrl-Z inside a line, or after a piece of a long one, is a byte.
      {"\x1a\r\n", false, "\x1a\n"},
      {"\x1a"
       "x\r\n",
       true, "\x1ax\n"},
      {"x\x1a\r\n", true, "x\x1a\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    std::string line = c.typed;
    size_t n = console_line(line.data(), line.size(), c.line_start);
    EXPECT_EQ(line.substr(0, n), c.want);
  }
}

}  // namespace
