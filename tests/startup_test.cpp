// Start-up of both programs in a hostile setting: standard descriptors the
// caller closed. Each case compares the whole output and the whole files
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "dialog.h"
#include "harness.h"
#include "screens.h"

namespace {

const dialog::Rec kLoaded = dialog::rec("a01", "张三");
const dialog::Rec kTyped = dialog::rec("b02", "李四");

struct stat stat_of(const Workdir& w, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(stat((w.path() + "/" + name).c_str(), &st), 0) << name;
  return st;
}

run_result set_password(const Workdir& w, const std::string& input,
                        std::vector<std::string> env = {},
                        std::vector<int> closed = {}) {
  run_options o;
  o.program = VELMORA_PASSWD_BIN;
  o.input = input;
  o.env = env;
  o.closed = closed;
  return w.run(o);
}

// velmora admits password at the first attempt and exits through the menu.
void expect_admits(const Workdir& w, const std::string& password,
                   std::vector<std::string> env = {}) {
  run_options o;
  o.input = password + "\n0\n";
  o.env = env;
  run_result r = w.run(o);
  screen want = screen::pipes();
  want.greeting().start(1).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A descriptor the caller closed is the null device for the whole run: the
// files the program opens never take its place, so the screen never lands
// in them, and the run itself goes on as usual. A kill at the menu leaves
// the lock file as the store left it, not overwritten by the screen.
TEST(Startup, ClosedStandardDescriptorsTakeNoFile) {
  struct {
    const char* name;
    std::vector<int> closed;
  } rows[] = {
      {"standard input", {0}},  {"standard output", {1}},
      {"standard error", {2}},  {"output and error", {1, 2}},
      {"all three", {0, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto closed = [&](int fd) {
      return std::find(row.closed.begin(), row.closed.end(), fd) !=
             row.closed.end();
    };
    Workdir w;
    w.put("student_data.txt", dialog::file({kLoaded}));
    run_options o;
    o.input = login("1\n" + dialog::answers(kTyped) + "0\n0\n");
    o.closed = row.closed;
    run_result r = w.run(o);
    // Without input the login meets its end at once.
    std::string out = closed(0) ? screen::pipes().greeting().bytes
                                : dialog::start(1) + dialog::saved_entry() +
                                      dialog::next() + dialog::bye();
    EXPECT_EQ(r.out, closed(1) ? "" : out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, closed(0) ? 1 : 0);
    std::vector<dialog::Rec> saved = {kLoaded};
    if (!closed(0)) saved.push_back(kTyped);
    EXPECT_EQ(w.data(), dialog::file(saved));
    EXPECT_EQ(w.get("student_data.txt.lock"), "");

    o.input = login();
    o.signal = SIGKILL;
    r = w.run(o);
    EXPECT_EQ(r.status, closed(0) ? 1 : 128 + SIGKILL);
    EXPECT_EQ(w.data(), dialog::file(saved));
    std::string lock = w.get("student_data.txt.lock");
    EXPECT_EQ(lock.find("请键入："), std::string::npos) << lock;
  }
}

TEST(Startup, PasswdWithClosedStandardDescriptors) {
  struct {
    const char* name;
    std::vector<int> closed;
    bool sets;  // whether the password gets set
  } rows[] = {
      {"standard output", {1}, true},     {"standard error", {2}, true},
      {"output and error", {1, 2}, true}, {"standard input", {0}, false},
      {"all three", {0, 1, 2}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", dialog::file({kLoaded}));
    std::string conf = w.get("velmora.conf");
    run_result r = set_password(w, "n3w-pass\nn3w-pass\n", {}, row.closed);
    EXPECT_EQ(r.status, row.sets ? 0 : 1);
    EXPECT_FALSE(w.exists("velmora.conf.tmp"));
    if (!row.sets) {
      EXPECT_EQ(w.get("velmora.conf"), conf);
      continue;
    }
    std::string now = w.get("velmora.conf");
    EXPECT_EQ(now.rfind("# test settings\naccess_password = $y$", 0), 0u)
        << now;
    EXPECT_EQ(stat_of(w, "velmora.conf").st_mode & 07777, 0600u);
    expect_admits(w, "n3w-pass");
  }
}

}  // namespace
