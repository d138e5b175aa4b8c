// Runs on a pseudo-terminal: the colours and screen clears that only a
// terminal gets, the pause after the notice, the encoding of the texts,
// and the terminal left as it was found however the program ends or
// stops: echo on, colours reset, the shell's prompt on a line of its own.
// The terminal shows standard output and standard error together, with
// "\r\n" line ends and the echo of every answer typed while echo is on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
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
    want.closed();
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(r.echo_on);
  }
}

// A signal that ends the program, at a password prompt (echo off) or at
// the menu, gives the echo back and resets the colours, and then ends the
// program as the signal would have.
TEST(Terminal, SignalThatEndsTheRunPutsTheTerminalBack) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> script;
    std::function<void(screen&)> expect;
  } places[] = {
      {"first prompt", {{kPrompt, ""}}, [](screen& s) { s.greeting(); }},
      {"third prompt",
       {{kPrompt, "a\n"}, {"重新输入", "b\n"}, {"重新输入", ""}},
       [](screen& s) { s.greeting().password().retry().password().retry(); }},
      {"menu",
       {{kPrompt, P}, {"请键入：", ""}},
       [](screen& s) { s.greeting().password().start(0, true); }},
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " at the " + place.name);
      Workdir w;
      run_options o;
      o.pty = true;
      o.script = place.script;
      o.signal = sig;
      run_result r = w.run(o);
      screen want = screen::terminal();
      place.expect(want);
      want.end();
      EXPECT_EQ(r.out, want.bytes);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_TRUE(r.echo_on);
      EXPECT_EQ(w.exists("student_data.txt"), place.name[0] == 'm');
    }
  }
}

// Ctrl-Z at a password prompt, in both programs, gives the shell its
// terminal back with echo; once continued, the echo is off again before
// the password is typed, so that it is never shown.
TEST(Terminal, StopAtPasswordPromptHidesThePasswordAfterwards) {
  SKIP_ON_WINDOWS("a pseudo-terminal and POSIX job control");
  const std::string stopped = "[stopped: echo on]\n";
  const std::string continued = "[continued: echo off]\n";
  struct {
    const char* name;
    std::string program;
    std::vector<std::pair<std::string, std::string>> script;
    std::function<void(screen&)> expect;
  } rows[] = {
      {"velmora",
       "",
       {{kPrompt, "\x1a"},
        {"[stopped", "fg\n"},
        {"[continued", P},
        {"请键入：", "0\n"}},
       [&](screen& s) {
         s.greeting().raw(stopped).typed("fg\n").raw(continued).password();
         s.start(0, true).answer("0\n").farewell();
       }},
      {"velmora-passwd",
       VELMORA_PASSWD_BIN,
       {{"新的访问密码：", "\x1a"},
        {"[stopped", "fg\n"},
        {"[continued", "s3cret\n"},
        {"再次输入新的访问密码：", "s3cret\n"}},
       [&](screen& s) {
         s.text("请输入新的访问密码：").raw(stopped).typed("fg\n");
         s.raw(continued).password().text("请再次输入新的访问密码：");
         s.password().line("访问密码已设置。");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    run_options o;
    o.pty = true;
    o.job_control = true;
    o.program = row.program;
    o.script = row.script;
    run_result r = w.run(o);
    screen want = screen::terminal();
    row.expect(want);
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.echo_on);
  }
}

// A start-up that fails leaves the terminal's colours as they were: reset
// at the very end when it wrote any, untouched when it wrote none.
TEST(Terminal, FailedStartResetsTheColoursItWrote) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  struct {
    const char* name;
    const char* conf;  // velmora.conf; nullptr to keep the usual one
    const char* data;  // student_data.txt; nullptr for none
    bool coloured;
  } rows[] = {
      {"no settings", "", nullptr, false},
      {"data file refused after the login", nullptr, "E01 only-two\n", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    if (row.conf != nullptr) w.put("velmora.conf", row.conf);
    if (row.data != nullptr) w.put("student_data.txt", row.data);
    run_options o;
    o.pty = true;
    o.script = {{kPrompt, P}};
    run_result r = w.run(o);
    EXPECT_EQ(r.status, 1);
    const std::string reset = "\x1b[0m";
    bool ends_reset =
        r.out.size() >= reset.size() &&
        r.out.compare(r.out.size() - reset.size(), reset.size(), reset) == 0;
    EXPECT_EQ(ends_reset, row.coloured) << r.out;
    EXPECT_EQ(r.out.find("\x1b[") == std::string::npos, !row.coloured) << r.out;
    EXPECT_EQ(r.out.find(reset), r.out.rfind(reset)) << r.out;  // only once
  }
}

// A locale the machine lacks: its name alone decides between UTF-8 and
// GBK texts, and nothing more is said about it.
TEST(Terminal, EncodingFromTheNameOfAMissingLocale) {
  SKIP_ON_WINDOWS("a pseudo-terminal; tests/windows/encoding_test.cpp has it");
  struct {
    std::vector<std::string> env;
    bool in_gbk;
  } rows[] = {
      {{"LC_ALL=xx_XX.UTF-8"}, false},
      {{"LC_CTYPE=xx_XX.utf8"}, false},
      {{"LANG=xx_XX.UTF-8"}, false},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=xx_XX.Utf-8"}, false},
      {{"LC_ALL=xx_XX.GB18030", "LANG=xx_XX.UTF-8"}, true},
      {{"LC_CTYPE=xx_XX.GBK", "LANG=xx_XX.UTF-8"}, true},
      {{"LANG=xx_XX"}, true},
      {{"LANG=C"}, true},
  };
  for (const auto& row : rows) {
    std::string name;
    for (const auto& e : row.env) name += e + " ";
    SCOPED_TRACE(name);
    Workdir w;
    run_options o;
    o.pty = true;
    o.locale = "";
    o.env = row.env;
    auto text = [&](const std::string& t) { return row.in_gbk ? gbk(t) : t; };
    o.script = {{text(kPrompt), P}, {text("请键入："), "0\n"}};
    run_result r = w.run(o);
    screen want = screen::terminal();
    want.in_gbk = row.in_gbk;
    want.greeting().password().start(0, true).answer("0\n").farewell();
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
