// What the data file survives besides the faults of crash_test: a kill the
// moment a save is reported, signals at a prompt, files the program must
// not use, a second program in the same directory, a full table, and last
// lines without a line end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace {

constexpr const char kBusy[] = "数据文件正在被另一个程序使用，请稍后再试。\n";

std::string headcount(int n) {
  return "当前总人数：" + std::to_string(n) + "\n";
}

using script = std::vector<std::pair<std::string, std::string>>;

// The answers of one record typed on a pseudo-terminal one prompt at a
// time, the first after id_prompt (the entry's and the modification's
// differ).
script typed(const std::string& id_prompt, const std::string& id,
             const std::string& name, int total) {
  return {{id_prompt, id + "\n"},   {"姓名：", name + "\n"},
          {"基本工资：", "3000\n"}, {"职务工资：", "800\n"},
          {"津贴：", "200\n"},      {"医疗保险：", "150\n"},
          {"公积金：", "250\n"},    {"总工资：", std::to_string(total) + "\n"}};
}

TEST(RealKill, RecordShownSavedSurvivesSigkill) {
  SKIP_ON_WINDOWS("a POSIX signal on a pseudo-terminal");
  Workdir w;
  run_options o;
  o.pty = true;
  o.script = {{"密码", std::string(kPassword) + "\n"}, {"请键入：", "1\n"}};
  for (const auto& step : typed("ID号：", "E1", "Li", 4100))
    o.script.push_back(step);
  o.script.push_back({"保存成功！", ""});
  o.signal = SIGKILL;
  run_result r = w.run(o);
  ASSERT_EQ(r.status, 128 + SIGKILL) << r.out;
  r = w.run(login("0\n"));
  EXPECT_NE(r.out.find(headcount(1)), std::string::npos) << r.out;
  EXPECT_EQ(w.data(), staff_line("E1", "Li", 4100));
}

// A signal that ends the program at a prompt loses nothing reported saved.
TEST(Signals, EndingAtAPromptKeepsEverySave) {
  SKIP_ON_WINDOWS("POSIX signals on a pseudo-terminal");
  struct row {
    const char* where;
    script steps;      // after the login, up to the prompt
    std::string file;  // afterwards
    bool appended;     // whether an entry was saved
  };
  script entry = {{"请键入：", "1\n"}};
  for (const auto& step : typed("ID号：", "E2", "Wang", 5000))
    entry.push_back(step);
  script continued = entry;
  entry.push_back({"是否继续录入：", ""});
  continued.push_back({"是否继续录入：", "1\n"});
  continued.push_back({"ID号：", "E3\n"});
  continued.push_back({"姓名：", ""});
  script changed = {
      {"请键入：", "5\n"}, {"请键入：", "1\n"}, {"职工ID：", "E1\n"}};
  for (const auto& step : typed("修改后的职工ID：", "E1", "Zhao", 6000))
    changed.push_back(step);
  changed.push_back({"按回车键", ""});
  const row rows[] = {
      {"continue prompt after an entry", entry,
       staff_line("E1", "Li", 4100) + staff_line("E2", "Wang", 5000), true},
      {"halfway through the next entry", continued,
       staff_line("E1", "Li", 4100) + staff_line("E2", "Wang", 5000), true},
      {"pause after a modification", changed, staff_line("E1", "Zhao", 6000),
       false},
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const row& t : rows) {
      SCOPED_TRACE(std::string(t.where) + ", " + strsignal(sig));
      Workdir w;
      w.put("student_data.txt", staff_line("E1", "Li", 4100));
      run_options o;
      o.pty = true;
      o.script = {{"密码", std::string(kPassword) + "\n"}};
      o.script.insert(o.script.end(), t.steps.begin(), t.steps.end());
      o.signal = sig;
      run_result r = w.run(o);
      EXPECT_EQ(r.status, 128 + sig) << r.out;
      EXPECT_EQ(w.data(), t.file);
      // No append was in progress, so the lock file notes none.
      EXPECT_EQ(w.get("student_data.txt.lock"), t.appended ? kServedNote : "");
      r = w.run(login("0\n"));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(w.data(), t.file);
    }
  }
}

// Everything in a directory but the lock file, which even a refused start
// may create and which must never be removed behind another program.
std::string snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (name == "student_data.txt.lock") continue;
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string s = name + " " + std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) s += fs::read_symlink(e.path()).string();
    if (S_ISREG(st.st_mode)) s += std::to_string(fs::file_size(e.path()));
    entries.push_back(s);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& s : entries) all += s + "\n";
  return all;
}

constexpr uid_t kNobody = 65534;

// Runs velmora as nobody: root would read and write past every permission.
// The settings file becomes nobody's, as a user's own settings are.
run_result run_unprivileged(const Workdir& w, const std::string& input) {
  run_options o;
  o.input = input;
  if (geteuid() == 0) {
    EXPECT_EQ(chown((w.path() + "/velmora.conf").c_str(), kNobody, kNobody), 0);
    o.program = "/usr/bin/setpriv";
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", VELMORA_BIN};
  }
  return w.run(o);
}

TEST(UnusableFile, RefusedWithAMessageAndNothingChanged) {
  SKIP_ON_WINDOWS("POSIX file modes, FIFOs, symbolic links and setpriv");
  Workdir elsewhere;
  const std::string target = elsewhere.path() + "/staff.txt";
  struct row {
    const char* name;
    std::function<void(const Workdir&)> make;
    std::string err;  // the whole of standard error
    // Standard output: the greeting, as most are refused after the login.
    std::string out = screen::pipes().greeting().bytes;
  };
  const row rows[] = {
      {"unreadable file",
       [](const Workdir& w) {
         w.put("student_data.txt", staff_line("E1", "Li", 4100));
         chmod((w.path() + "/student_data.txt").c_str(), 0);
       },
       "无法打开数据文件 student_data.txt：Permission denied\n"},
      {"read-only file",
       [](const Workdir& w) {
         w.put("student_data.txt", staff_line("E1", "Li", 4100));
         chmod((w.path() + "/student_data.txt").c_str(), 0444);
       },
       "无法打开数据文件 student_data.txt：Permission denied\n"},
      {"directory in its place",
       [](const Workdir& w) {
         mkdir((w.path() + "/student_data.txt").c_str(), 0777);
       },
       "无法打开数据文件 student_data.txt：Is a directory\n"},
      {"fifo in its place",
       [](const Workdir& w) {
         mkfifo((w.path() + "/student_data.txt").c_str(), 0666);
         chmod((w.path() + "/student_data.txt").c_str(), 0666);
       },
       "数据文件 student_data.txt 不是普通文件。\n"},
      {"read-only directory",
       [](const Workdir& w) { chmod(w.path().c_str(), 0555); },
       "无法打开锁文件 student_data.txt.lock：Permission denied\n",
       ""},  // refused before the greeting
      {"read-only directory holding the lock file",
       [](const Workdir& w) {
         w.put("student_data.txt.lock", "");
         ASSERT_EQ(chown((w.path() + "/student_data.txt.lock").c_str(),
                         geteuid() == 0 ? kNobody : geteuid(), -1),
                   0);
         chmod(w.path().c_str(), 0555);
       },
       "无法打开数据文件 student_data.txt：Permission denied\n",
       screen::pipes().greeting().line("FILE").bytes},
      {"lock file others may write",
       [](const Workdir& w) {
         w.put("student_data.txt.lock", "");
         chmod((w.path() + "/student_data.txt.lock").c_str(), 0666);
       },
       "锁文件 student_data.txt.lock "
       "可被所有者以外的用户修改，其内容不可信。请运行 chmod 600 "
       "student_data.txt.lock 后再启动。\n",
       ""},  // refused before the greeting
      {"symbolic link to a file elsewhere",
       [&target](const Workdir& w) {
         symlink(target.c_str(), (w.path() + "/student_data.txt").c_str());
       },
       "数据文件 student_data.txt 是符号链接，为安全起见不予使用。\n"},
      {"symbolic link to nothing",
       [](const Workdir& w) {
         symlink("missing.txt", (w.path() + "/student_data.txt").c_str());
       },
       "数据文件 student_data.txt 是符号链接，为安全起见不予使用。\n"},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.name);
    // Writable by anyone, so that only a refusal keeps it as it is.
    elsewhere.put("staff.txt", staff_line("E9", "Qian", 9000));
    chmod(target.c_str(), 0666);
    Workdir w;
    t.make(w);
    std::string before = snapshot(w.path());
    run_result r = run_unprivileged(
        w, login("1\n" + staff_answers("E2", "Wang", 5000) + "0\n0\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, t.err);
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(snapshot(w.path()), before);
    EXPECT_EQ(elsewhere.get("staff.txt"), staff_line("E9", "Qian", 9000));
    EXPECT_FALSE(elsewhere.exists("missing.txt"));
  }
}

// Everything in dir as another user could tell it apart: each name's
// type and mode, owner, number of names and bytes (or link target).
std::string state_of(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string s =
        e.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
        std::to_string(st.st_uid) + " " + std::to_string(st.st_nlink) + " ";
    if (S_ISLNK(st.st_mode)) s += fs::read_symlink(e.path()).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      s += std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries.push_back(s);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& s : entries) all += s + "\n";
  return all;
}

// Gives path, or the link itself when it is one, to nobody, as if nobody
// had made it.
void plant(const std::string& path) {
  ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

// Root runs velmora or velmora-passwd where nobody, another user of the
// machine, could put files: in a folder everyone may write (as /tmp), in
// nobody's own folder, or through links and hard links towards root's
// files elsewhere. The model: the kernel protects nothing
// (fs.protected_symlinks and fs.protected_regular may be 0), so the
// programs must refuse, before anything else, every data file, lock file
// or settings file that fails the ownership, mode and link rules. The
// invariant every row states: no write, cut, chmod or chown reaches a file
// refused, so that both folders, every name, owner, mode and byte in
// them, are afterwards as they were.
TEST(PlantedFile, RootUsesNoFileAnotherUserControls) {
  SKIP_ON_WINDOWS("POSIX owners, links and setpriv");
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  temp_dir elsewhere("velmora-root");  // root's own folder, mode 0700
  const std::string victim = elsewhere.file("records");
  const std::string kNotChanged = "访问密码未改变。";
  const std::string kLinkFix =
      "不予使用。请用普通文件（chmod 600）代替这个符号链接后再试。";
  const std::string kCopyFix =
      "还有别的名字（硬链接），写入它会同时改动别处的文件，不予使用。"
      "确认其内容无误后用副本代替它（cp -p X X.copy && mv X.copy X）再试。";
  auto copy_fix = [&](const std::string& shown, const std::string& name) {
    std::string m = shown + " " + kCopyFix;
    for (size_t at; (at = m.find(" X")) != std::string::npos;)
      m.replace(at + 1, 1, name);
    return m;
  };
  const std::string foreign =
      "属于用户 nobody，不是运行本程序的用户，也不是所在目录的所有者，"
      "不予使用。确认其内容无误后运行 chown root ";
  enum program { velmora, passwd };
  struct row {
    const char* name;
    program run;
    std::function<void(const Workdir&)> make;
    std::string err;  // the whole of standard error
    std::string out;  // the whole of standard output
  };
  const std::string greeting = screen::pipes().greeting().bytes;
  auto shared = [](const Workdir& w) { chmod(w.path().c_str(), 01777); };
  auto nobodys = [](const Workdir& w) {
    chmod(w.path().c_str(), 0755);
    plant(w.path());
  };
  auto conf_link = [](const Workdir& w, const std::string& to) {
    unlink((w.path() + "/velmora.conf").c_str());
    ASSERT_EQ(symlink(to.c_str(), (w.path() + "/velmora.conf").c_str()), 0);
  };
  // nobody's own settings file, with a password nobody knows.
  auto evil_conf = [](const Workdir& w) {
    w.put("evil.conf", w.get("velmora.conf"));
    plant(w.path() + "/evil.conf");
  };
  const row rows[] = {
      {"another user's data file in a folder everyone may write", velmora,
       [&](const Workdir& w) {
         shared(w);
         w.put("student_data.txt", "");
         plant(w.path() + "/student_data.txt");
       },
       "数据文件 student_data.txt " + foreign + "student_data.txt 再试。\n",
       greeting},
      {"a data file others may write in the other user's folder", velmora,
       [&](const Workdir& w) {
         nobodys(w);
         w.put("student_data.txt", "");
         chmod((w.path() + "/student_data.txt").c_str(), 0666);
         plant(w.path() + "/student_data.txt");
       },
       "数据文件 student_data.txt "
       "可被所有者以外的用户修改，其内容不可信。请运行 chmod 600 "
       "student_data.txt 后再启动。\n",
       greeting},
      {"data file hard-linked to a file of root's", velmora,
       [&](const Workdir& w) {
         nobodys(w);
         link(victim.c_str(), (w.path() + "/student_data.txt").c_str());
       },
       copy_fix("数据文件 student_data.txt", "student_data.txt") + "\n",
       greeting},
      {"lock file hard-linked to a file of root's", velmora,
       [&](const Workdir& w) {
         nobodys(w);
         unlink((w.path() + "/student_data.txt.lock").c_str());
         link(victim.c_str(), (w.path() + "/student_data.txt.lock").c_str());
       },
       copy_fix("锁文件 student_data.txt.lock", "student_data.txt.lock") + "\n",
       ""},  // refused before the greeting
      {"another user's settings file in a folder everyone may write", velmora,
       [&](const Workdir& w) {
         shared(w);
         plant(w.path() + "/velmora.conf");
       },
       "配置文件 velmora.conf " + foreign + "velmora.conf 再试。\n", ""},
      {"velmora-passwd and the same file", passwd,
       [&](const Workdir& w) {
         shared(w);
         plant(w.path() + "/velmora.conf");
       },
       "配置文件 velmora.conf " + foreign + "velmora.conf 再试。" +
           kNotChanged + "\n",
       ""},
      {"the other user's link in their folder to a file of root's", passwd,
       [&](const Workdir& w) {
         nobodys(w);
         conf_link(w, victim);
         plant(w.path() + "/velmora.conf");
       },
       "配置文件 velmora.conf 是指向 " + victim +
           " 的符号链接，链接和所指的文件属于不同的用户，" + kLinkFix +
           kNotChanged + "\n",
       ""},
      {"velmora and the same link", velmora,
       [&](const Workdir& w) {
         nobodys(w);
         conf_link(w, victim);
         plant(w.path() + "/velmora.conf");
       },
       "配置文件 velmora.conf 是指向 " + victim +
           " 的符号链接，链接和所指的文件属于不同的用户，" + kLinkFix + "\n",
       ""},
      {"the other user's link to their file in a folder everyone may write",
       passwd,
       [&](const Workdir& w) {
         shared(w);
         evil_conf(w);
         conf_link(w, "evil.conf");
         plant(w.path() + "/velmora.conf");
       },
       "配置文件 velmora.conf 是指向 evil.conf "
       "的符号链接，链接既不属于运行本程序的用户，也不属于链接所在目录的所有"
       "者，" +
           kLinkFix + kNotChanged + "\n",
       ""},
      {"root's own link in the other user's folder to that user's file", passwd,
       [&](const Workdir& w) {
         nobodys(w);
         evil_conf(w);
         conf_link(w, "evil.conf");
       },
       "配置文件 velmora.conf 是指向 evil.conf "
       "的符号链接，链接和所指的文件属于不同的用户，" +
           kLinkFix + kNotChanged + "\n",
       ""},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.name);
    // Root's own records elsewhere, which an entry here must not reach.
    elsewhere.put("records", staff_line("E9", "Qian", 9000));
    Workdir w;
    // Root's lock file, from an earlier run.
    w.put("student_data.txt.lock", "");
    t.make(w);
    const std::string before = state_of(w.path()),
                      victim_before = state_of(elsewhere.path());
    run_options o;
    o.program = t.run == velmora ? VELMORA_BIN : VELMORA_PASSWD_BIN;
    o.input = t.run == velmora
                  ? login("1\n" + staff_answers("E2", "Wang", 5000) + "0\n0\n")
                  : "n3w-pass\nn3w-pass\n";
    run_result r = w.run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, t.err);
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(state_of(w.path()), before);
    EXPECT_EQ(state_of(elsewhere.path()), victim_before);
  }
}

// A velmora left running with its input held open, for a second one to
// meet in the same directory; env entries ("NAME=value") are added to its
// environment.
class Running {
 public:
  Running(const Workdir& w, const std::string& input,
          const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0), dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(w.path().c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      for (const std::string& e : env)
        if (putenv(strdup(e.c_str())) != 0) _exit(126);
      std::vector<std::string> cmd = command(VELMORA_BIN);
      std::vector<char*> argv;
      for (std::string& a : cmd) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]), close(out[1]);
    in_ = in[1], out_ = out[0];
    type(input);
  }
  ~Running() {
    if (pid_ > 0) finish();
  }

  // Waits (ten seconds at most) until the output shows text.
  bool shows(const std::string& text) {
    for (int waited = 0; out_seen_.find(text) == std::string::npos;) {
      struct pollfd p = {out_, POLLIN, 0};
      if (waited > 10000) return false;
      if (poll(&p, 1, 100) <= 0) {
        waited += 100;
        continue;
      }
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      out_seen_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  // Types more input.
  void type(const std::string& input) {
    if (write(in_, input.data(), input.size()) !=
        static_cast<ssize_t>(input.size()))
      abort();
  }

  // Ends the input and returns the exit status.
  int finish() {
    close(in_);
    char chunk[4096];
    for (ssize_t n; (n = read(out_, chunk, sizeof chunk)) > 0;)
      out_seen_.append(chunk, static_cast<size_t>(n));
    close(out_);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // Everything it printed; whole once finished.
  const std::string& output() const { return out_seen_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string out_seen_;
};

// With the lock file replaced between its open and its flock, the first
// program would hold a lock that keeps nobody out.
const std::vector<std::string> kLockReplacedAtStart = {
    std::string("LD_PRELOAD=") + VELMORA_FAULTFS_PRELOAD,
    "VELMORA_SWAP_LOCK=1"};

TEST(SecondProgram, RefusedWhileTheFirstRuns) {
  struct row {
    const char* when;
    std::string answers;                // of the first program
    std::string shown;                  // by the first, once it waits
    std::string file;                   // as the first leaves it
    std::vector<std::string> env = {};  // of the first
  };
  const row rows[] = {
      {"at the menu", "", "请键入：", staff_line("E1", "Li", 4100)},
      {"at the menu, its lock file replaced as it started", "", "请键入：",
       staff_line("E1", "Li", 4100), kLockReplacedAtStart},
      {"after an entry", "1\n" + staff_answers("E2", "Wang", 5000),
       "是否继续录入：",
       staff_line("E1", "Li", 4100) + staff_line("E2", "Wang", 5000)},
      {"after a modification", "5\n1\nE1\n" + staff_answers("E1", "Zhao", 6000),
       "数据修改完成！", staff_line("E1", "Zhao", 6000)},
  };
  for (const row& t : rows) {
    if (!t.env.empty() && windows_skips_row(t.when, "the LD_PRELOAD shim"))
      continue;
    SCOPED_TRACE(t.when);
    Workdir w;
    w.put("student_data.txt", staff_line("E1", "Li", 4100));
    Running first(w, login(t.answers), t.env);
    ASSERT_TRUE(first.shows(t.shown));
    run_result second = w.run(login("1\n" + staff_answers("E3", "Sun", 7000)));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, kBusy);
    EXPECT_EQ(w.data(), t.file);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(w.data(), t.file);
    run_result third = w.run(login("0\n"));
    EXPECT_EQ(third.status, 0) << third.err;
  }
}

// Another program moves the data file away, or removes the lock file and
// then runs beside the first: the first's next save fails with a notice,
// and nothing it does afterwards, its exit included, writes anything.
TEST(ChangedByAnotherProgram, LaterSavesFailAndWriteNothing) {
  struct row {
    const char* name;
    std::function<void(const Workdir&)> meddle;
    std::string data, old;  // student_data.txt and old.txt afterwards
  };
  const std::string e1 = staff_line("E1", "Li", 4100);
  const row rows[] = {
      {"data file moved",
       [](const Workdir& w) {
         rename((w.path() + "/student_data.txt").c_str(),
                (w.path() + "/old.txt").c_str());
       },
       "", e1},
      {"lock file removed, and a second program saves",
       [](const Workdir& w) {
         unlink((w.path() + "/student_data.txt.lock").c_str());
         run_result r =
             w.run(login("1\n" + staff_answers("E3", "Sun", 7000) + "0\n0\n"));
         EXPECT_EQ(r.status, 0) << r.err;
       },
       e1 + staff_line("E3", "Sun", 7000), ""},
  };
  for (const row& t : rows) {
    if (windows_skips_row(t.name,
                          "Windows lets no program move or remove a file "
                          "Velmora holds open; only Wine's Linux side can"))
      continue;
    SCOPED_TRACE(t.name);
    Workdir w;
    w.put("student_data.txt", e1);
    Running first(w, login());
    ASSERT_TRUE(first.shows("请键入："));
    t.meddle(w);
    first.type("1\n" + staff_answers("E2", "Wang", 5000) + "0\n0\n");
    EXPECT_EQ(first.finish(), 0);
    using namespace dialog;
    EXPECT_EQ(first.output(),
              start(1) + entry_head() + all(kEntryPrompts) + kSaveFailed +
                  "数据文件 student_data.txt 或锁文件 student_data.txt.lock "
                  "已被其他程序移走、删除或替换，本次运行不能再保存，请退出后"
                  "重新启动程序。\n" +
                  more_entry() + next() + bye());
    EXPECT_EQ(w.exists("student_data.txt"), !t.data.empty());
    EXPECT_EQ(w.data(), t.data);
    EXPECT_EQ(w.get("old.txt"), t.old);
  }
}

// With all 1000 slots taken, entry is refused, and an answer that is not a
// number at its continue prompt must not keep it refusing for ever.
TEST(FullTable, EntryRefusedAndTheDialogueGoesOn) {
  std::string table;
  for (int k = 0; k < 1000; k++)
    table += staff_line("E" + std::to_string(k), "N", 1000);
  Workdir w;
  w.put("student_data.txt", table);
  run_result r = w.run(login("1\nE2000\nLi\n0\n0\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("职工人数已达上限（1000人），无法继续录入！"),
            std::string::npos);
  EXPECT_NE(r.out.find("欢迎再次使用"), std::string::npos);
  EXPECT_TRUE(w.data() == table);
}

// A file written or edited by hand may end without a line end; its last
// record loads, and the next save puts the line end in before its line.
// So it does however the run before ended, away from an append.
TEST(LastLineWithoutLineEnd, LoadsAndTheNextSaveCompletesIt) {
  struct row {
    const char* name;
    bool first_run;  // whether a run saves E1 before the hand edit
    int signal;      // that ends it at the continue prompt; 0: it exits
  };
  const row rows[] = {
      {"written by hand", false, 0},
      {"edited by hand after a save", true, 0},
      {"edited by hand after a run ended by SIGHUP", true, SIGHUP},
      {"edited by hand after a run ended by SIGKILL", true, SIGKILL},
  };
  const std::string entry = "1\n" + staff_answers("E1", "Li", 4100);
  for (const row& t : rows) {
    if (t.signal != 0 && windows_skips_row(t.name, "POSIX signals on a pty"))
      continue;
    SCOPED_TRACE(t.name);
    Workdir w;
    std::string hand = staff_line("E1", "Li", 4100);
    if (t.first_run) {
      run_options o;
      o.input = login(entry + "0\n0\n");
      if (t.signal != 0) {
        o.pty = true;
        o.script = {{"密码", std::string(kPassword) + "\n"},
                    {"请键入：", entry},
                    {"是否继续录入：", ""}};
        o.signal = t.signal;
      }
      w.run(o);
      ASSERT_EQ(w.data(), hand);
    }
    hand.resize(hand.size() - target().line_end.size());
    w.put("student_data.txt", hand);
    run_result r =
        w.run(login("1\n" + staff_answers("E2", "Wang", 5000) + "0\n0\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(headcount(1)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("未保存完整"), std::string::npos) << r.out;
    EXPECT_EQ(w.data(),
              hand + target().line_end + staff_line("E2", "Wang", 5000));
  }
}

}  // namespace
