// Start-up of both programs in a hostile setting: standard descriptors the
// caller closed, and a settings file that others may change, that is no
// regular file, or that is reached through a symbolic link. Whoever may
// write the settings file may set the password, so velmora trusts it only
// when no one but its owner may write it. Each case compares the whole
// output and the whole files afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace {

const Rec kLoaded = rec("a01", "张三");
const Rec kTyped = rec("b02", "李四");
const std::string kConfTail = "# kept\nother = 1\n";

struct stat stat_of(const Workdir& w, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(stat((w.path() + "/" + name).c_str(), &st), 0) << name;
  return st;
}

std::string link_target(const Workdir& w, const std::string& name) {
  char buf[PATH_MAX];
  ssize_t n = readlink((w.path() + "/" + name).c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

void make_link(const Workdir& w, const std::string& target,
               const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), (w.path() + "/" + name).c_str()), 0);
}

void set_mode(const Workdir& w, const std::string& name, mode_t mode) {
  ASSERT_EQ(chmod((w.path() + "/" + name).c_str(), mode), 0) << name;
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
  SKIP_ON_WINDOWS("POSIX descriptors closed at the start, and SIGKILL");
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
    w.put("student_data.txt", file({kLoaded}));
    run_options o;
    o.input = login("1\n" + answers(kTyped) + "0\n0\n");
    o.closed = row.closed;
    run_result r = w.run(o);
    // Without input the login meets its end at once.
    std::string out = closed(0) ? screen::pipes().greeting().bytes
                                : dialog::start(1) + dialog::saved_entry() +
                                      dialog::next() + dialog::bye();
    EXPECT_EQ(r.out, closed(1) ? "" : out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, closed(0) ? 1 : 0);
    std::vector<Rec> saved = {kLoaded};
    if (!closed(0)) saved.push_back(kTyped);
    EXPECT_EQ(w.data(), file(saved));
    EXPECT_EQ(w.get("student_data.txt.lock"), closed(0) ? "" : kServedNote);

    o.input = login();
    o.signal = SIGKILL;
    r = w.run(o);
    EXPECT_EQ(r.status, closed(0) ? 1 : 128 + SIGKILL);
    EXPECT_EQ(w.data(), file(saved));
    std::string lock = w.get("student_data.txt.lock");
    EXPECT_EQ(lock.find("请键入："), std::string::npos) << lock;
  }
}

TEST(Startup, PasswdWithClosedStandardDescriptors) {
  SKIP_ON_WINDOWS("POSIX descriptors closed at the start, and file modes");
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
    w.put("student_data.txt", file({kLoaded}));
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

// The settings hold the hash: velmora takes them only when nobody but
// their owner may change them, and nobody else may read them either.
// Wine turns the file's rights into Unix mode bits and back, Everyone from
// the "other" bits: the rows that show on Windows are those, as far as
// writing goes (reading is not judged there).
TEST(Settings, TrustedOnlyWhenNoOneButItsOwnerMayReadOrWriteIt) {
  const std::string kWrite = "可被所有者以外的用户修改，其中的访问密码不可信。";
  const std::string kRead =
      "可被所有者以外的用户读取，其中的访问密码散列值会泄露。";
  struct {
    const char* name;
    mode_t mode;          // of the file itself
    std::string refusal;  // the message's middle; empty when trusted
    bool linked = false;  // velmora.conf links to the file, real.conf
  } rows[] = {
      {"0600", 0600, ""},
      {"0400", 0400, ""},
      {"0700", 0700, ""},
      {"others may read", 0604, kRead},
      {"group may read", 0640, kRead},
      {"everyone may read", 0644, kRead},
      {"group may write", 0620, kWrite},
      {"others may write", 0602, kWrite},
      {"group may read and write", 0660, kWrite},
      {"everyone may write", 0666, kWrite},
      {"link to a file others may write", 0646, kWrite, true},
      {"link to a file others may read", 0604, kRead, true},
      {"link to a private file", 0600, "", true},
  };
  auto remedy = [](const std::string& conf) {
    return target().windows
               ? std::string(
                     "请运行同一文件夹中的 velmora-passwd.exe "
                     "重新设置访问密码，它会重写该文件，只让所有者修改。")
               : "请运行 chmod 600 " + conf + " 后再启动。";
  };
  for (const auto& row : rows) {
    if ((row.linked || (row.mode & 0020) != 0 || row.refusal == kRead) &&
        windows_skips_row(row.name,
                          "symbolic links, group writing and reading"))
      continue;
    for (auto [locale, in_gbk] : {std::pair{"C.UTF-8", false}, {"C", true}}) {
      SCOPED_TRACE(std::string(row.name) + " in " + locale);
      Workdir w;
      // Root's own folder, which nobody else may change.
      ASSERT_EQ(chmod(w.path().c_str(), 0755), 0);
      w.put("student_data.txt", file({kLoaded}));
      std::string conf = "velmora.conf";
      if (row.linked) {
        w.put("real.conf", w.get("velmora.conf"));
        unlink((w.path() + "/velmora.conf").c_str());
        make_link(w, "real.conf", "velmora.conf");
        conf = "real.conf";
      }
      set_mode(w, conf, row.mode);
      run_options o;
      o.input = login("0\n");
      o.locale = locale;
      run_result r = w.run(o);
      screen out = screen::pipes(in_gbk), err = screen::pipes(in_gbk);
      bool trusted = row.refusal.empty();
      if (trusted) {
        out.greeting().start(1).farewell();
      } else {
        err.line("配置文件 " + conf + " " + row.refusal + remedy(conf));
      }
      EXPECT_EQ(r.out, out.bytes);
      EXPECT_EQ(r.err, err.bytes);
      EXPECT_EQ(r.status, trusted ? 0 : 1);
      EXPECT_EQ(w.data(), file({kLoaded}));
      EXPECT_EQ(w.exists("student_data.txt.lock"), trusted);
    }
  }
}

// A data file and a lock file that others may write. Where file modes keep
// other users out, the lock file is refused before the greeting, touching
// nothing; on Windows only the settings' rights are judged, since the data
// files that earlier builds made carry their folder's rights, so both are
// used as they are.
TEST(Startup, RecordFilesOthersMayWrite) {
  Workdir w;
  ASSERT_EQ(chmod(w.path().c_str(), 0755), 0);
  w.put("student_data.txt", file({kLoaded}));
  w.put("student_data.txt.lock", "");
  set_mode(w, "student_data.txt", 0666);
  set_mode(w, "student_data.txt.lock", 0666);
  run_result r = w.run(login("0\n"));
  screen out = screen::pipes(), err = screen::pipes();
  if (target().windows)
    out.greeting().start(1).farewell();
  else
    err.line(
        "锁文件 student_data.txt.lock 可被所有者以外的用户修改，其内容不可信。"
        "请运行 chmod 600 student_data.txt.lock 后再启动。");
  EXPECT_EQ(r.out, out.bytes);
  EXPECT_EQ(r.err, err.bytes);
  EXPECT_EQ(r.status, target().windows ? 0 : 1);
  EXPECT_EQ(w.data(), file({kLoaded}));
}

// A FIFO would hold the start for ever waiting for a writer; a directory
// has no lines to read.
TEST(Settings, NoRegularFileIsRefusedAtOnce) {
  for (const char* kind : {"FIFO", "directory"}) {
    if (kind == std::string("FIFO") && windows_skips_row(kind, "a FIFO"))
      continue;
    SCOPED_TRACE(kind);
    Workdir w;
    std::string conf = w.path() + "/velmora.conf";
    unlink(conf.c_str());
    ASSERT_EQ(
        kind[0] == 'F' ? mkfifo(conf.c_str(), 0600) : mkdir(conf.c_str(), 0700),
        0);
    run_result r = w.run(login("0\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "无法读取配置文件 velmora.conf（不是普通文件）。" +
                         kHowToSet + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(w.exists("student_data.txt"));
  }
}

// velmora-passwd replaces the file a link leads to, beside that file, and
// leaves every link on the way as it was.
TEST(Settings, PasswdKeepsSymbolicLinks) {
  SKIP_ON_WINDOWS("POSIX symbolic links");
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string config;  // VELMORA_CONFIG; empty for unset
  } rows[] = {
      {"link beside its file", {{"velmora.conf", "sub/real.conf"}}, ""},
      {"chain of links",
       {{"velmora.conf", "hop.conf"}, {"hop.conf", "sub/real.conf"}},
       ""},
      {"VELMORA_CONFIG names a link",
       {{"my.conf", "sub/real.conf"}},
       "my.conf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    // Root's own folders, which nobody else may change.
    ASSERT_EQ(chmod(w.path().c_str(), 0755), 0);
    w.put("student_data.txt", file({kLoaded}));
    ASSERT_EQ(mkdir((w.path() + "/sub").c_str(), 0700), 0);
    w.put("sub/real.conf", w.get("velmora.conf") + kConfTail);
    set_mode(w, "sub/real.conf", 0400);
    unlink((w.path() + "/velmora.conf").c_str());
    for (const auto& [name, target] : row.links) make_link(w, target, name);
    std::vector<std::string> env;
    if (!row.config.empty()) env = {"VELMORA_CONFIG=" + row.config};
    run_result r = set_password(w, "n3w-pass\nn3w-pass\n", env);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const auto& [name, target] : row.links)
      EXPECT_EQ(link_target(w, name), target) << name;
    std::string now = w.get("sub/real.conf");
    EXPECT_EQ(now.rfind("# test settings\naccess_password = $y$", 0), 0u)
        << now;
    EXPECT_EQ(now.substr(now.size() - kConfTail.size()), kConfTail);
    EXPECT_EQ(stat_of(w, "sub/real.conf").st_mode & 07777, 0600u);
    EXPECT_FALSE(w.exists("sub/real.conf.tmp"));
    EXPECT_FALSE(w.exists(row.links[0].first + ".tmp"));
    expect_admits(w, "n3w-pass", env);
  }
}

TEST(Settings, PasswdRefusesALinkToNothing) {
  SKIP_ON_WINDOWS("POSIX symbolic links");
  Workdir w;
  unlink((w.path() + "/velmora.conf").c_str());
  make_link(w, "sub/real.conf", "velmora.conf");
  run_result r = set_password(w, "n3w-pass\nn3w-pass\n");
  EXPECT_EQ(r.err,
            "无法写入配置文件 "
            "velmora.conf（符号链接指向的文件不存在），访问密码未改变。\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(link_target(w, "velmora.conf"), "sub/real.conf");
  EXPECT_FALSE(w.exists("sub"));
  EXPECT_FALSE(w.exists("velmora.conf.tmp"));
}

// Root setting the password in a clerk's folder hands the file back to
// the clerk; a settings file of another user's in root's own folder is
// refused, since the new hash would be theirs to read; a file another
// user left at the old temporary name is neither used nor touched.
TEST(Settings, PasswdAsRootKeepsTheOwner) {
  SKIP_ON_WINDOWS("POSIX owners");
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root";
  }
  constexpr uid_t kNobody = 65534;
  struct {
    const char* name;
    bool clerks_folder;  // the folder belongs to nobody
    bool others_conf;    // velmora.conf belongs to nobody
    bool planted_tmp;    // nobody's file waits at velmora.conf.tmp
    uid_t owner;         // of velmora.conf afterwards
    bool sets;           // whether the password gets set
  } rows[] = {
      {"the clerk's settings file in the clerk's folder", true, true, false,
       kNobody, true},
      {"another user's settings file in root's folder", false, true, false,
       kNobody, false},
      {"another user's file at the temporary name", false, false, true, 0,
       true},
      {"root's own settings file in the clerk's folder", true, false, true, 0,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    std::string conf = w.path() + "/velmora.conf", tmp = conf + ".tmp";
    if (row.clerks_folder) {
      ASSERT_EQ(chown(w.path().c_str(), kNobody, kNobody), 0);
    }
    if (row.others_conf) {
      ASSERT_EQ(chown(conf.c_str(), kNobody, kNobody), 0);
    }
    if (row.planted_tmp) {
      w.put("velmora.conf.tmp", "planted\n");
      ASSERT_EQ(chown(tmp.c_str(), kNobody, kNobody), 0);
      set_mode(w, "velmora.conf.tmp", 0666);
    }
    std::string before = w.get("velmora.conf");
    run_result r = set_password(w, "n3w-pass\nn3w-pass\n");
    EXPECT_EQ(r.status, row.sets ? 0 : 1) << r.err;
    struct stat st = stat_of(w, "velmora.conf");
    EXPECT_EQ(st.st_uid, row.owner);
    EXPECT_EQ(st.st_gid, row.owner);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (row.sets) {
      EXPECT_NE(w.get("velmora.conf"), before);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(w.get("velmora.conf"), before);
      EXPECT_EQ(r.err,
                "配置文件 velmora.conf 属于用户 nobody，不是运行本程序的用户，"
                "也不是所在目录的所有者，不予使用。确认其内容无误后运行 chown "
                "root velmora.conf 再试。访问密码未改变。\n");
      EXPECT_EQ(r.out, "");  // refused before a password is asked for
    }
    EXPECT_EQ(w.get("velmora.conf").find("planted"), std::string::npos);
    if (row.planted_tmp) {
      EXPECT_EQ(w.get("velmora.conf.tmp"), "planted\n");
    }
  }
}

}  // namespace
