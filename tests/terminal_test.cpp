// Runs on a pseudo-terminal: the colours and screen clears that only a
// terminal gets, the pause after the notice, and the password echo, which
// must be back on however the program ends. The terminal shows standard
// output and standard error together, with "\r\n" line ends and the echo
// of every answer typed while echo is on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "harness.h"
#include "screens.h"

namespace {

const std::string P = std::string(kPassword) + "\n";
// The first password prompt; the banner above it also speaks of a 密码,
// and an answer typed before the prompt would still be echoed.
constexpr const char kPrompt[] = "请输入正确密码     ";

TEST(Terminal, ControlSequencesFollowTermAndNoColor) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  struct {
    const char* name;
    std::vector<std::string> env;
    bool colour, clear;
  } rows[] = {
      {"xterm", {}, true, true},
      {"TERM=dumb", {"TERM=dumb"}, false, false},
      {"NO_COLOR=1", {"NO_COLOR=1"}, false, true},
      {"empty NO_COLOR", {"NO_COLOR="}, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    run_options o;
    o.pty = true;
    o.env = row.env;
    o.script = {{kPrompt, P}, {"请键入：", "0\n"}};
    run_result r = w.run(o);
    // Green at the start, grey after the farewell.
    screen want = screen::terminal(row.colour, row.clear);
    want.greeting().password().start(0, true).answer("0\n").farewell();
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.echo_on);
  }
}

TEST(Terminal, RefusalLeavesGreen) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  run_options o;
  o.pty = true;
  o.script = {{kPrompt, "a\n"}, {"重新输入", "b\n"}, {"重新输入", "c\n"}};
  run_result r = w.run(o);
  screen want = screen::terminal();
  want.greeting().password().retry().password().retry().password().refused();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.echo_on);
  EXPECT_FALSE(w.exists("student_data.txt"));
}

TEST(Terminal, NoticeWaitsForEnterUnlessMoreIsTyped) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  run_options o;
  o.pty = true;
  o.script = {
      {kPrompt, P}, {"请键入：", "7\n"}, {"……", "\n"}, {"请键入：", "-1 0\n"}};
  run_result r = w.run(o);
  screen want = screen::terminal();
  want.greeting().password().start(0, true);
  want.answer("7\n").wrong().pause().next();
  want.answer("-1 0\n").wrong().next().cls().farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 0);
}

TEST(Terminal, EndOfInputAtEachPrompt) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> script;
    std::function<void(screen&)> expect;
    int status;  // 1 while the login has not admitted the operator
  } rows[] = {
      {"password", {{kPrompt, ""}}, [](screen& s) { s.greeting(); }, 1},
      {"later password",
       {{kPrompt, "x\n"}, {"重新输入", ""}},
       [](screen& s) { s.greeting().password().retry(); },
       1},
      {"menu",
       {{kPrompt, P}, {"请键入：", ""}},
       [](screen& s) { s.greeting().password().start(0, true); },
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    run_options o;
    o.pty = true;
    o.script = row.script;
    run_result r = w.run(o);
    screen want = screen::terminal();
    row.expect(want);
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(r.echo_on);
  }
}

// A signal at a password prompt, echo off, gives the echo back and then
// ends the program as the signal would have.
TEST(Terminal, SignalAtPasswordPromptRestoresEcho) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool later : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) +
                   (later ? ", third prompt" : ""));
      Workdir w;
      run_options o;
      o.pty = true;
      o.script = {{kPrompt, ""}};
      if (later)
        o.script = {{kPrompt, "a\n"}, {"重新输入", "b\n"}, {"重新输入", ""}};
      o.signal = sig;
      run_result r = w.run(o);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_TRUE(r.echo_on);
      EXPECT_FALSE(w.exists("student_data.txt"));
    }
  }
}

}  // namespace
