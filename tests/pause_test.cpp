// Mend: the pause after commands 3 and 5 appears on a terminal only, and
// not when more answers are already typed on the same line. (Under pipes
// the whole-output comparisons of the other tests show it never appears.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace dialog;

namespace {

const std::string kPause = "按回车键返回主菜单……";
const std::string kFarewell = "谢谢您的支持,欢迎再次使用!";

// Line feeds as the terminal shows them.
std::string crlf(const std::string& s) {
  std::string r;
  for (char ch : s) r += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return r;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + what.size()))
    n++;
  return n;
}

struct Case {
  const char* label;
  // After the password: each pair waits for the text, then types.
  std::vector<std::pair<std::string, std::string>> script;
  int pauses;
};

TEST(Pause, OnlyOnATerminalAndOnlyWhenNothingMoreIsTyped) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  const std::vector<Case> cases = {
      {"after 3",
       {{"请键入：", "3\n"}, {kPause, "\n"}, {"请键入：", "0\n"}},
       1},
      {"after 3 with more typed", {{"请键入：", "3 0\n"}}, 0},
      {"after 3 twice",
       {{"请键入：", "3\n"},
        {kPause, "\n"},
        {"请键入：", "3\n"},
        {kPause, "\n"},
        {"请键入：", "0\n"}},
       2},
      {"after 5, not found",
       {{"请键入：", "5\n"},
        {"请键入：", "1\n"},
        {"职工ID：", "zz\n"},
        {kPause, "\n"},
        {"请键入：", "0\n"}},
       1},
      {"after 5, not found, more typed", {{"请键入：", "5 1 zz 0\n"}}, 0},
      {"after 5, changed",
       {{"请键入：", "5\n"},
        {"请键入：", "1\n"},
        {"职工ID：", "a01\n"},
        {"职工ID：", "a01 张三 1 2 3 4 5 2600\n"},
        {kPause, "\n"},
        {"请键入：", "0\n"}},
       1},
      {"after 5, other choice",
       {{"请键入：", "5\n"},
        {"请键入：", "9\n"},
        {kPause, "\n"},
        {"请键入：", "0\n"}},
       1},
      {"not after 1, 2 and 4",
       {{"请键入：", "1\n"},
        {"职工ID号：", "a01\n"},
        {"是否继续录入：", "0\n"},
        {"请键入：", "2\n"},
        {"按回车键。", "0\n"},
        {"请键入：", "4\n"},
        {"请键入：", "1\n"},
        {"职工ID： ", "a01\n"},
        {"请键入命令:", "0\n"},
        {"请键入：", "0\n"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir w;
    w.put("student_data.txt", file({rec("a01", "张三")}));
    run_options o;
    o.pty = true;
    o.script = {{"密码", std::string(kPassword) + "\n"}};
    o.script.insert(o.script.end(), c.script.begin(), c.script.end());
    run_result r = w.run(o);
    std::string shown = strip_controls(r.out);
    EXPECT_EQ(count(shown, kPause), static_cast<size_t>(c.pauses)) << shown;
    EXPECT_EQ(count(shown, kFarewell), 1u) << shown;  // left through 0
    EXPECT_EQ(r.status, 0);
    if (c.pauses > 0) {  // grey inline, then green again
      EXPECT_NE(r.out.find("\x1b[0;90m" + kPause + "\x1b[0;92m"),
                std::string::npos);
    }
  }
}

// The pause waits for Enter: what comes after it on the screen is the next
// menu, shown only once Enter is typed.
TEST(Pause, WaitsForEnter) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  w.put("student_data.txt", file({rec("a01", "张三", "2500")}));
  run_options o;
  o.pty = true;
  o.script = {{"密码", std::string(kPassword) + "\n"},
              {"请键入：", "3\n"},
              {kPause, "\n"},
              {"请键入：", "0\n"}};
  run_result r = w.run(o);
  std::string shown = strip_controls(r.out);
  size_t at = shown.find(crlf(bands(0, 1, 0)) + kPause);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find(kPause + "\r\n\r\n\r\n\t\t\t1.职工综合信息输入", at),
            std::string::npos)
      << shown;
}

}  // namespace
