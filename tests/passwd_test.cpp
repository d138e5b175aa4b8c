// velmora-passwd: sets access_password to the hash of a new password,
// keeping the settings file's other lines, or refuses and changes nothing.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace {

const std::string kPrompts = "请输入新的访问密码：请再次输入新的访问密码：";

run_result set_password(const Workdir& w, const std::string& input,
                        std::vector<std::string> env = {}) {
  run_options o;
  o.program = VELMORA_PASSWD_BIN;
  o.input = input;
  o.env = env;
  return w.run(o);
}

mode_t mode_of(const Workdir& w, const std::string& name) {
  struct stat st {};
  stat((w.path() + "/" + name).c_str(), &st);
  return st.st_mode & 07777;
}

// Whether velmora run with env admits password (and not kPassword).
void expect_admits(const Workdir& w, const std::string& password,
                   std::vector<std::string> env = {}) {
  run_options o;
  o.input = login(password + "\n0\n");
  o.env = env;
  run_result r = w.run(o);
  screen want = screen::pipes();
  want.greeting().retry().start(0, true).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Passwd, SetsTheHashAndKeepsTheOtherLines) {
  for (std::string password : {"n3w-pass", "fourteen-bytes"}) {
    SCOPED_TRACE(password);
    Workdir w;
    std::string conf = w.get("velmora.conf");
    size_t value = conf.find("access_password");
    w.put("velmora.conf", "# before\n" + conf + "other = 1\n");
    // A file others may read is no reason to keep the old hash: the new
    // file is private.
    if (target().posix_files) chmod((w.path() + "/velmora.conf").c_str(), 0644);
    run_result r = set_password(w, password + "\n" + password + "\n");
    EXPECT_EQ(r.out, kPrompts + "访问密码已设置。\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string now = w.get("velmora.conf");
    EXPECT_EQ(now.substr(0, 9 + value), "# before\n" + conf.substr(0, value));
    EXPECT_NE(now.find("\naccess_password = $y$"), std::string::npos) << now;
    EXPECT_EQ(now.substr(now.size() - 10), "other = 1\n");
    EXPECT_EQ(now.find(password), std::string::npos);
    if (target().posix_files) {
      EXPECT_EQ(mode_of(w, "velmora.conf"), 0600u);
    }
    EXPECT_FALSE(w.exists("velmora.conf.tmp"));
    expect_admits(w, password);
  }
}

// Mend: a byte order mark that begins the settings file begins it still
// after the change, and the line it stood before keeps its place.
TEST(Passwd, KeepsAByteOrderMark) {
  Workdir w;
  const std::string mark = "\xEF\xBB\xBF";
  std::string conf = w.get("velmora.conf");
  conf = conf.substr(conf.find("access_password"));
  w.put("velmora.conf", mark + conf + "other = 1\n");
  run_result r = set_password(w, "n3w-pass\nn3w-pass\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string now = w.get("velmora.conf");
  const std::string head = mark + "access_password = $y$";
  EXPECT_EQ(now.substr(0, head.size()), head);
  // The one line replaced, not a second one added.
  EXPECT_EQ(now.find("access_password", head.size()), std::string::npos);
  EXPECT_EQ(now.find(mark, 3), std::string::npos);
  EXPECT_EQ(now.substr(now.size() - 10), "other = 1\n");
  expect_admits(w, "n3w-pass");
}

TEST(Passwd, CreatesTheFileVelmoraConfigNames) {
  Workdir w;
  unlink((w.path() + "/velmora.conf").c_str());
  std::vector<std::string> env = {"VELMORA_CONFIG=private.conf"};
  run_result r = set_password(w, "s3cret\ns3cret\n", env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(w.exists("velmora.conf"));
  if (target().posix_files) {
    EXPECT_EQ(mode_of(w, "private.conf"), 0600u);
  }
  expect_admits(w, "s3cret", env);
}

TEST(Passwd, RefusesAndChangesNothing) {
  // A pipe is read a byte at a time, and under Wine each read is a round
  // trip to its server: there a line of 64 KiB stands for the megabyte.
  const size_t long_line = target().windows ? 1 << 16 : 1 << 20;
  struct {
    const char* name;
    std::string input;
    std::string out;
  } rows[] = {
      {"mismatch", "abc\nabd\n", kPrompts},
      {"empty", "\n\n", kPrompts},
      {"15 bytes", "fifteen-bytes15\nfifteen-bytes15\n", kPrompts},
      {"space inside", "ab cd\nab cd\n", kPrompts},
      {"tab inside", "ab\tcd\nab\tcd\n", kPrompts},
      {"NUL inside", std::string("ab\0cd\nab\0cd\n", 12), kPrompts},
      {"a line of a megabyte", std::string(long_line, 'x') + "\nx\n", kPrompts},
      {"no second line", "abc\n", kPrompts},
      {"no input", "", "请输入新的访问密码："},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    std::string conf = w.get("velmora.conf");
    run_result r = set_password(w, row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_NE(r.err.find("访问密码未改变"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(w.get("velmora.conf"), conf);
  }
}

// From a pipe or a file velmora-passwd reads its two lines and not a byte
// more: the rest is for the program that runs after it.
TEST(Passwd, LeavesTheRestOfItsInputForTheNextProgram) {
  const std::string passwd = VELMORA_PASSWD_BIN, rest = "pw\n0\nno line end";
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "pipe");
    Workdir w;
    run_options o;
    o.program = "/bin/sh";
    if (from_file) {
      w.put("answers", "pw\npw\n" + rest);
      o.args = {"-c", "{ " + passwd + "; cat; } < answers"};
    } else {
      o.input = "pw\npw\n" + rest;
      o.args = {"-c", passwd + "; cat"};
    }
    run_result r = w.run(o);
    EXPECT_EQ(r.out, kPrompts + "访问密码已设置。\n" + rest);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// What make run does on a first run: velmora-passwd, then velmora, both
// answered from one pipe.
TEST(Passwd, ThenVelmoraFromOnePipe) {
  Workdir w;
  run_options o;
  o.program = "/bin/sh";
  o.args = {"-c", std::string(VELMORA_PASSWD_BIN) + " && " + VELMORA_BIN};
  o.input = "s3cret\ns3cret\ns3cret\n0\n";
  run_result r = w.run(o);
  screen want = screen::pipes();
  want.text(kPrompts).line("访问密码已设置。");
  want.greeting().start(0, true).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Passwd, NotEchoedOnATerminal) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  run_options o;
  o.program = VELMORA_PASSWD_BIN;
  o.pty = true;
  o.script = {{"请输入新的访问密码：", "abc\n"},
              {"请再次输入新的访问密码：", "abc\n"}};
  run_result r = w.run(o);
  EXPECT_EQ(r.out,
            "请输入新的访问密码：\r\n请再次输入新的访问密码：\r\n访问密码已设置"
            "。\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.echo_on);
}

// The access_password value of a settings file; empty when it does not
// hold exactly one such line.
std::string hash_in(const std::string& conf) {
  std::string found, line;
  int lines = 0;
  std::istringstream in(conf);
  while (std::getline(in, line))
    if (line.rfind("access_password = ", 0) == 0) {
      found = line.substr(18);
      lines++;
    }
  return lines == 1 ? found : "";
}

bool hashes_to(const std::string& password, const std::string& hash) {
  crypt_data data{};
  const char* h = crypt_r(password.c_str(), hash.c_str(), &data);
  return h != nullptr && hash == h;
}

// Two velmora-passwd runs at once in one folder take turns: each says
// truthfully that its password was set, the one in force is one of
// theirs, the file is always whole, and no temporary file is left.
TEST(Passwd, TwoRunsAtOnceTakeTurnsAndTellTheTruth) {
  // Each pair under Wine costs seconds; a few still meet there.
  const int pairs = target().windows ? 4 : 30;
  Workdir w;
  w.put("velmora.conf", "# kept\n" + w.get("velmora.conf") + "other = 1\n");
  for (int k = 0; k < pairs; k++) {
    SCOPED_TRACE("pair " + std::to_string(k));
    const std::string a = "first-" + std::to_string(k),
                      b = "second-" + std::to_string(k);
    run_options oa, ob;
    oa.program = ob.program = VELMORA_PASSWD_BIN;
    auto first = w.start(oa);
    auto second = w.start(ob);
    first->type(a + "\n" + a + "\n");
    second->type(b + "\n" + b + "\n");
    run_result ra = first->wait(), rb = second->wait();
    EXPECT_EQ(ra.out, kPrompts + "访问密码已设置。\n");
    EXPECT_EQ(rb.out, kPrompts + "访问密码已设置。\n");
    EXPECT_EQ(ra.err + rb.err, "");
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(rb.status, 0);
    std::string conf = w.get("velmora.conf"), hash = hash_in(conf);
    EXPECT_EQ(conf.rfind("# kept\n# test settings\naccess_password = ", 0), 0u)
        << conf;
    EXPECT_EQ(conf.substr(conf.size() - 10), "other = 1\n");
    EXPECT_TRUE(hashes_to(a, hash) || hashes_to(b, hash)) << conf;
    EXPECT_EQ(w.names(), std::set<std::string>{"velmora.conf"});
  }
}

// The new file is in place when the sync of its folder fails: the sync is
// tried again, and when it keeps failing, velmora-passwd says that the
// password is set but may not survive a power loss, with status 0, since
// the new password is the one in force.
TEST(Passwd, FolderSyncFailingAfterTheRenameStillTellsTheTruth) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  struct {
    const char* name;
    int failures;  // calls failed in a row from the folder's first fsync
    std::string said;
  } rows[] = {
      {"fails once", 2, "访问密码已设置。\n"},
      {"keeps failing", 100,
       "访问密码已设置，但配置文件 velmora.conf "
       "所在的目录未能同步到磁盘，断电后可能恢复为原来的密码。\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    auto run_with = [&](long at, int times) {
      unlink((w.path() + "/faultfs.log").c_str());
      run_options o;
      o.program = VELMORA_PASSWD_BIN;
      o.input = "n3w-pass\nn3w-pass\n";
      o.env = {std::string("LD_PRELOAD=") + VELMORA_FAULTFS_PRELOAD,
               "VELMORA_FAULT=eio", "VELMORA_FAULT_AT=" + std::to_string(at),
               "VELMORA_FAULT_TIMES=" + std::to_string(times),
               "VELMORA_FAULT_LOG=" + w.path() + "/faultfs.log"};
      return w.run(o);
    };
    // Where the folder's fsync comes among the counted calls.
    run_with(0, 0);
    std::istringstream log(w.get("faultfs.log"));
    long at = 0, n = 0;
    for (std::string op, file, bytes; log >> op >> file >> bytes;)
      if (++n > 0 && at == 0 && op == "fsync" && file == "dir") at = n;
    ASSERT_GT(at, 0) << w.get("faultfs.log");
    unlink((w.path() + "/faultfs.log").c_str());
    std::string before = w.get("velmora.conf");
    run_result r = run_with(at, row.failures);
    unlink((w.path() + "/faultfs.log").c_str());
    EXPECT_EQ(r.out, kPrompts + row.said);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(w.get("velmora.conf"), before);
    expect_admits(w, "n3w-pass");
  }
}

}  // namespace

// make run at a terminal asks again for a password whose confirmation was
// mistyped, up to three times in all, and starts velmora once one is set;
// input from elsewhere gets one try.
TEST(Passwd, MakeRunAsksAgainAfterAMistypedConfirmation) {
  SKIP_ON_WINDOWS("make run is the Linux build's front door");
  const std::string run_sh = VELMORA_SOURCE_DIR "/scripts/run.sh";
  const std::string bin =
      std::string(VELMORA_BIN).substr(0, std::string(VELMORA_BIN).rfind('/'));
  const std::string kMismatch = "两次输入的密码不一致，访问密码未改变。";
  using script = std::vector<std::pair<std::string, std::string>>;
  auto typed = [](const std::string& first, const std::string& second) {
    return script{{"请输入新的访问密码：", first + "\n"},
                  {"请再次输入新的访问密码：", second + "\n"}};
  };
  auto then = [](script a, const script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const script mistyped = typed("n3w", "n3x");
  const script set = then(typed("n3w", "n3w"),
                          {{"请输入正确密码", "n3w\n"}, {"请键入：", "0\n"}});
  struct {
    const char* name;
    bool pty;
    script steps;       // with pty
    std::string input;  // through pipes
    int mismatches;
    bool started;  // whether velmora ran
  } rows[] = {
      {"once, then set", true, then(mistyped, set), "", 1, true},
      {"twice, then set", true, then(then(mistyped, mistyped), set), "", 2,
       true},
      {"three times", true, then(then(mistyped, mistyped), mistyped), "", 3,
       false},
      {"through a pipe", false, {}, "n3w\nn3x\nn3w\nn3w\nn3w\n0\n", 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("velmora.conf", "");
    run_options o;
    o.program = "/bin/sh";
    o.args = {run_sh, bin};
    o.pty = row.pty;
    o.script = row.steps;
    o.input = row.input;
    run_result r = w.run(o);
    std::string all = r.out + r.err;
    int mismatches = 0;
    for (size_t at = 0; (at = all.find(kMismatch, at)) != std::string::npos;
         at++)
      mismatches++;
    EXPECT_EQ(mismatches, row.mismatches) << all;
    EXPECT_EQ(all.find("请键入：") != std::string::npos, row.started) << all;
    EXPECT_EQ(r.status, row.started ? 0 : 1) << all;
  }
}
