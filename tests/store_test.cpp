// Saving records, in this process, in a fresh directory of its own. The
// model: a save either leaves the whole line durable in the file and says
// "保存成功！", or says it failed and leaves the file exactly as before; a
// rewrite replaces the file by the table in one rename. A lowered file-size
// limit (SIGXFSZ ignored) stands in for a full disk. Then, end to end, the
// lock and the data files the program refuses to use.
#include "store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "console/console.h"
#include "harness.h"
#include "platform/files.h"
#include "screens.h"

namespace {

// A record whose salary fields each name the field and the ID, so that a
// field written in the wrong column shows.
Rec fields(const char* id, const char* name, int total) {
  std::string i = id;
  return {i,       name,    "b" + i, "p" + i,
          "a" + i, "m" + i, "h" + i, std::to_string(total)};
}

staff_record record(const char* id, const char* name, int total) {
  return record_of(fields(id, name, total));
}

std::string line(const char* id, const char* name, int total) {
  return ::line(fields(id, name, total));
}

// text with its "\n" line ends made end.
std::string ended(const std::string& text, const std::string& end) {
  std::string s;
  for (char c : text) s += c == '\n' ? end : std::string(1, c);
  return s;
}

const std::string kOld = line("E01", "张三", 3500) + line("E02", "李四", 1900) +
                         line("E03", "王五", 0);

constexpr const char kChanged[] =
    "数据文件 student_data.txt 或锁文件 student_data.txt.lock "
    "已被其他程序移走、删除或替换，本次运行不能再保存，请退出后重新启动程序。"
    "\n";

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Windows build's store has its own in-process tests under Wine.
    SKIP_ON_WINDOWS("in-process, so the Linux build's store");
    dir_ = std::make_unique<temp_dir>("velmora-store");
    inside_ = std::make_unique<inside_dir>(dir_->path());
    getrlimit(RLIMIT_FSIZE, &limit_);
    xfsz_ = signal(SIGXFSZ, SIG_IGN);
    setlocale(LC_CTYPE, "C.UTF-8");
    out_ = open_memstream(&buf_, &len_);
    console_init(-1, out_, "", 0);  // no input; not a terminal
    store_reset();
  }

  void TearDown() override {
    if (!dir_) return;  // skipped
    store_close();
    setrlimit(RLIMIT_FSIZE, &limit_);
    signal(SIGXFSZ, xfsz_);
    console_init(STDIN_FILENO, stdout);
    fclose(out_);
    free(buf_);
    setlocale(LC_CTYPE, "C");
    inside_.reset();
    dir_.reset();
  }

  // Opens and loads the store; true when both worked.
  bool open_store() {
    std::string err;
    bool ok = store_lock(&err) && store_open(&err) && init(&err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }

  // What the store printed since the last call.
  std::string printed() {
    fflush(out_);
    std::string s(buf_ + seen_, len_ - seen_);
    seen_ = len_;
    return s;
  }

  // Lets files grow to n bytes at most.
  void limit_files(rlim_t n) {
    struct rlimit rl = {n, limit_.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
  }
  void unlimit_files() { setrlimit(RLIMIT_FSIZE, &limit_); }

  void put(const char* name, const std::string& bytes) const {
    dir_->put(name, bytes);
  }
  std::string get(const char* name) const { return dir_->get(name); }
  bool exists(const char* name) const { return dir_->exists(name); }
  // Every file in the directory with its bytes, in name order.
  std::string directory() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("."))
      files[e.path().filename()] = get(e.path().filename().c_str());
    std::string all;
    for (const auto& [name, bytes] : files) all += name + ":" + bytes + "\n";
    return all;
  }
  static mode_t mode_of(const char* name) {
    struct stat st {};
    stat(name, &st);
    return st.st_mode & 07777;
  }

 private:
  std::unique_ptr<temp_dir> dir_;       // the store's working directory
  std::unique_ptr<inside_dir> inside_;  // in it for the test's length
  struct rlimit limit_ {};
  void (*xfsz_)(int) = SIG_DFL;
  FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0, seen_ = 0;
};

TEST_F(Store, NewRecordIsAppendedAsOneLine) {
  const std::string no_end = kOld.substr(0, kOld.size() - 1);
  struct {
    const char* name;
    bool file;               // whether there is a data file before
    std::string before;      // its bytes
    std::string note;        // in the lock file before
    std::string opening;     // what opening and loading print
    std::string kept;        // what the save appends to
    std::string end = "\n";  // the line end of the lines it appends
  } rows[] = {
      {"new file", false, "", "", "FILE\n", ""},
      {"line end last", true, kOld, "", "", kOld},
      {"no line end last", true, no_end, "", "", no_end + "\n"},
      {"CRLF", true, "E01 张三 b p a m h 1\r\n", "", "",
       "E01 张三 b p a m h 1\r\n", "\r\n"},
      {"torn last line", true, kOld + "E04\t\t赵",
       "append at " + std::to_string(kOld.size()) + "\n",
       "数据文件末尾有一条未保存完整的记录，已略去。\n", kOld},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    store_close();
    store_reset();
    unlink(kDataFile);
    if (row.file) put(kDataFile, row.before);
    put(kLockFile, row.note);
    if (!open_store()) continue;
    EXPECT_EQ(printed(), row.opening);
    EXPECT_TRUE(file_save(i_entry, record("N1", "赵六", 2500)));
    EXPECT_TRUE(file_save(i_entry, record("N2", "钱七", -1)));
    EXPECT_EQ(printed(), "保存成功！保存成功！");
    EXPECT_EQ(get(kDataFile), row.kept +
                                  ended(line("N1", "赵六", 2500), row.end) +
                                  ended(line("N2", "钱七", -1), row.end));
    // Between saves nothing is in progress, so the lock file notes nothing:
    // the note is blanked in place, not cut away.
    EXPECT_EQ(get(kLockFile), kServedNote);
    if (!row.file) {
      EXPECT_EQ(mode_of(kDataFile), 0600u);
    }
  }
}

TEST_F(Store, RecordsComeBackAsSaved) {
  ASSERT_TRUE(open_store());
  const staff_record saved[] = {record("N1", "赵六", INT_MIN),
                                record("N2", "钱七", -2500),
                                record("N3", "孙八", INT_MAX)};
  for (const staff_record& r : saved) {
    ASSERT_TRUE(file_save(i_entry, r));
  }
  store_close();
  store_reset();
  ASSERT_TRUE(open_store());
  ASSERT_EQ(i_entry, 3);
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(memcmp(&DATA[k], &saved[k], sizeof saved[k]), 0) << k;
}

// An ID may itself begin with the bytes of a byte order mark; as the
// file's first record, appended to an empty file or rewritten there, it
// must not lose them to the mark the loader skips at the very start.
TEST_F(Store, FirstIdThatBeginsWithAByteOrderMarkComesBackWhole) {
  const staff_record marked = record(
      "\xEF\xBB\xBF"
      "E1",
      "张三", 3500);
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten" : "appended");
    // a fresh data file each time
    store_reset();
    remove(kDataFile);
    ASSERT_TRUE(open_store());
    ASSERT_TRUE(file_save(i_entry, rewrite ? record("E0", "李四", 1) : marked));
    if (rewrite) {
      ASSERT_TRUE(file_save(0, marked));
    }
    store_close();
    EXPECT_EQ(get(kDataFile), "\xEF\xBB\xBF" + line("\xEF\xBB\xBF"
                                                    "E1",
                                                    "张三", 3500));
    store_reset();
    ASSERT_TRUE(open_store());
    ASSERT_EQ(i_entry, 1);
    EXPECT_EQ(memcmp(&DATA[0], &marked, sizeof marked), 0);
    store_close();
  }
}

TEST_F(Store, FailedSaveLeavesTheFileAsItWas) {
  const std::string no_end = kOld.substr(0, kOld.size() - 1);
  struct {
    const char* name;
    std::string before;
    size_t room;  // bytes the file may grow by
  } rows[] = {
      {"no room", kOld, 0},
      {"room for part of the line", kOld, 10},
      {"room for the added line end only", no_end, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    store_close();
    store_reset();
    put(kDataFile, row.before);
    if (!open_store()) continue;
    limit_files(row.before.size() + row.room);
    EXPECT_FALSE(file_save(i_entry, record("N1", "赵六", 2500)));
    EXPECT_EQ(printed(), dialog::kSaveFailed);
    EXPECT_EQ(get(kDataFile), row.before);
    EXPECT_EQ(i_entry, 3);  // only a durable record joins the table
    // Once there is room again, the same record is saved once, whole.
    unlimit_files();
    EXPECT_TRUE(file_save(i_entry, record("N1", "赵六", 2500)));
    EXPECT_EQ(get(kDataFile), kOld + line("N1", "赵六", 2500));
    printed();
  }
}

TEST_F(Store, RewriteReplacesTheFileByTheTable) {
  put(kDataFile, kOld + "E01 张三 old old old old old 1\n");
  chmod(kDataFile, 0640);
  // Root working on a clerk's file in the clerk's folder must leave it
  // theirs.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(kDataFile, 65534, 65534), 0);
    ASSERT_EQ(chown(".", 65534, 65534), 0);
  }
  struct stat was {};
  ASSERT_EQ(stat(kDataFile, &was), 0);
  ASSERT_TRUE(open_store());
  ASSERT_EQ(i_entry, 4);
  DATA[1] = record("E02", "李四", 2100);
  i_entry = 3;  // the table without the stale fourth record
  ASSERT_TRUE(file_rewrite(i_entry));
  const std::string table = line("E01", "张三", 3500) +
                            line("E02", "李四", 2100) + line("E03", "王五", 0);
  EXPECT_EQ(get(kDataFile), table);
  struct stat now {};
  ASSERT_EQ(stat(kDataFile, &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, was.st_uid);
  EXPECT_EQ(now.st_gid, was.st_gid);
  EXPECT_FALSE(exists(kTempFile));
  // Later saves go to the new file.
  EXPECT_TRUE(file_save(i_entry, record("N1", "赵六", 2500)));
  EXPECT_EQ(get(kDataFile), table + line("N1", "赵六", 2500));
  // Saving a changed record rewrites too.
  EXPECT_TRUE(file_save(0, record("E01", "张三", 3600)));
  EXPECT_EQ(printed(), "保存成功！保存成功！");
  EXPECT_EQ(get(kDataFile),
            line("E01", "张三", 3600) + line("E02", "李四", 2100) +
                line("E03", "王五", 0) + line("N1", "赵六", 2500));
  EXPECT_FALSE(exists(kTempFile));
}

// A file keeps the line ends it has, whichever system made it: appends
// and rewrites end their lines as its first line ends.
TEST_F(Store, SavesKeepTheLineEndsOfTheFile) {
  const std::string two = line("E01", "张三", 3500) + line("E02", "李四", 1900);
  struct {
    const char* name;
    std::string before;
    std::string end;  // of the lines saved
  } rows[] = {
      {"LF", two, "\n"},
      {"CRLF", ended(two, "\r\n"), "\r\n"},
      {"CRLF first, then LF",
       ended(line("E01", "张三", 3500), "\r\n") + line("E02", "李四", 1900),
       "\r\n"},
      {"LF first, then CRLF",
       line("E01", "张三", 3500) + ended(line("E02", "李四", 1900), "\r\n"),
       "\n"},
      {"CRLF, no line end last", ended(two, "\r\n").substr(0, two.size()),
       "\r\n"},
      {"no line end at all", two.substr(0, two.find('\n')), kLineEnd},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    store_close();
    store_reset();
    put(kDataFile, row.before);
    ASSERT_TRUE(open_store());
    std::string table = row.before;
    if (!table.ends_with('\n')) table += row.end;
    ASSERT_TRUE(file_save(i_entry, record("N1", "赵六", 2500)));
    table += ended(line("N1", "赵六", 2500), row.end);
    EXPECT_EQ(get(kDataFile), table);
    ASSERT_TRUE(file_save(0, record("E01", "张三", 3600)));
    // The rewrite ends every line alike, the first line's way.
    std::string lf;
    for (char c : table) lf += c == '\r' ? "" : std::string(1, c);
    lf.replace(lf.find("3500"), 4, "3600");
    EXPECT_EQ(get(kDataFile), ended(lf, row.end));
    EXPECT_EQ(printed(), "保存成功！保存成功！");
  }
}

TEST_F(Store, FailedRewriteLeavesTheOldFile) {
  put(kDataFile, kOld);
  ASSERT_TRUE(open_store());
  limit_files(kOld.size() - 1);
  EXPECT_FALSE(file_save(0, record("E01", "张三", 3600)));
  EXPECT_EQ(printed(), dialog::kSaveFailed);
  EXPECT_EQ(get(kDataFile), kOld);
  // The table keeps the record the file has.
  EXPECT_EQ(DATA[0].total_salary, 3500);
  EXPECT_FALSE(exists(kTempFile));
  unlimit_files();
  EXPECT_TRUE(file_save(0, record("E01", "张三", 3600)));
  EXPECT_EQ(get(kDataFile),
            line("E01", "张三", 3600) + kOld.substr(kOld.find("E02")));
}

// A run that ends by an exception skips store_close; the reset that
// starts the next in-process run must not leave it locked out by the
// descriptors of the one before.
TEST_F(Store, ResetReleasesTheFilesOfAnUnclosedRun) {
  put(kDataFile, kOld);
  ASSERT_TRUE(open_store());
  store_reset();
  ASSERT_TRUE(open_store());
  EXPECT_EQ(i_entry, 3);
}

// A restrictive umask must not leave files that the next start cannot
// open for writing.
TEST_F(Store, FilesAreCreatedPrivateWhateverTheUmask) {
  mode_t umask_was = umask(0277);
  bool opened = open_store();
  bool appended = opened && file_save(i_entry, record("N1", "赵六", 2500));
  bool rewritten = appended && file_rewrite(i_entry);
  umask(umask_was);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(mode_of(kLockFile), 0600u);
  EXPECT_EQ(mode_of(kDataFile), 0600u);
  EXPECT_EQ(get(kDataFile), line("N1", "赵六", 2500));
}

// Another program moves, removes or replaces the data file or the lock
// file during the run. The save at hand then fails with a notice, and so
// does every later one, the close included: nothing more is written, to
// the old file or to a new one.
TEST_F(Store, FilesChangedByAnotherProgramStopEverySave) {
  struct {
    const char* name;
    std::function<void()> meddle;
  } rows[] = {
      {"data file moved", [] { rename(kDataFile, "old.txt"); }},
      {"data file removed", [] { unlink(kDataFile); }},
      {"data file replaced",
       [this] {
         put("new.txt", kOld);
         rename("new.txt", kDataFile);
       }},
      {"lock file removed", [] { unlink(kLockFile); }},
      {"lock file replaced",
       [this] {
         put("new.lock", "");
         rename("new.lock", kLockFile);
       }},
  };
  for (const auto& row : rows) {
    for (bool entry_first : {true, false}) {
      SCOPED_TRACE(std::string(row.name) +
                   (entry_first ? ", entry first" : ", modification first"));
      store_close();
      store_reset();
      for (const char* f : {kDataFile, kLockFile, "old.txt"}) unlink(f);
      put(kDataFile, kOld);
      if (!open_store()) continue;
      row.meddle();
      const std::string before = directory();
      for (int save = 0; save < 2; save++) {
        if (entry_first == (save == 0)) {
          EXPECT_FALSE(file_save(i_entry, record("N1", "赵六", 2500)));
        } else {
          EXPECT_FALSE(file_save(0, record("E01", "张三", 3600)));
        }
      }
      store_close();
      EXPECT_EQ(printed(), dialog::kSaveFailed + kChanged +
                               dialog::kSaveFailed + kChanged);
      EXPECT_EQ(directory(), before);
    }
  }
}

TEST_F(Store, OpenRemovesAStaleTemporaryFile) {
  put(kDataFile, kOld);
  put(kTempFile, line("X9", "旧", 1));
  ASSERT_TRUE(open_store());
  EXPECT_FALSE(exists(kTempFile));
  EXPECT_EQ(i_entry, 3);
}

// End to end: a second program in the directory is turned away before it
// greets, so that nobody types a password for nothing.
TEST(DataFile, LockedDirectoryIsRefused) {
  SKIP_ON_WINDOWS("a Linux flock does not reach the Windows build's lock");
  Workdir w;
  w.put("student_data.txt", kOld);
  int fd = open((w.path() + "/student_data.txt.lock").c_str(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  run_result r = w.run(login("0\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "数据文件正在被另一个程序使用，请稍后再试。\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(w.data(), kOld);
  close(fd);
  // Free again: the program runs, and leaves the lock file in place.
  r = w.run(login("0\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(w.exists("student_data.txt.lock"));
}

}  // namespace
