// The Windows file layer under Wine: what Windows does differently from
// POSIX (mandatory locks, no rename over an open file, no append mode of
// the C runtime) must still give the store the behaviour files.h promises,
// and the fault seam must strike exactly the call it is armed for.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "folder.h"
#include "platform/windows/fault.h"

namespace {

class Files : public Folder {
 protected:
  Files() : Folder({"data", "lock", "data.tmp"}) {}
  void SetUp() override {
    Folder::SetUp();
    fault_arm({});
  }
  void TearDown() override {
    fault_arm({});
    Folder::TearDown();
  }
};

std::string contents(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

os_file created(const char* name, std::string_view bytes) {
  os_file f = file_create_private(name, file_access::append);
  EXPECT_GE(f, 0) << last_error_text();
  EXPECT_TRUE(write_all(f, bytes)) << last_error_text();
  return f;
}

TEST_F(Files, OpenAndCreateReportTheErrorsTheStoreChecks) {
  errno = 0;
  EXPECT_EQ(file_open("data", file_access::append), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(last_error_text().empty());
  os_file f = created("data", "x\r\n");
  errno = 0;
  EXPECT_EQ(file_create_private("data", file_access::append), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(file_close(f));
  EXPECT_TRUE(file_remove("data"));
  EXPECT_TRUE(file_remove("data")) << "a missing file counts as removed";
}

// The reasons the operator reads are the C library's words, as on POSIX;
// a folder is refused for writing as one, and opens for reading, to be
// found no regular file.
TEST_F(Files, ReasonsAndFolders) {
  EXPECT_EQ(file_open("data", file_access::append), -1);
  EXPECT_EQ(last_error_text(), "No such file or directory");
  ASSERT_TRUE(CreateDirectoryA("data", nullptr));
  EXPECT_EQ(file_open("data", file_access::append), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(last_error_text(), "Is a directory");
  os_file f = file_open_read("data");
  ASSERT_GE(f, 0) << last_error_text();
  file_info info;
  ASSERT_TRUE(file_info_of(f, &info));
  EXPECT_FALSE(info.regular);
  EXPECT_TRUE(file_close(f));
  EXPECT_TRUE(RemoveDirectoryA("data"));
  f = created("data", "");
  fault_arm({fault_mode::error, 1, 1, 0, ERROR_NOT_READY});
  EXPECT_FALSE(write_all(f, "x"));
  EXPECT_NE(last_error_text().find("ready"), std::string::npos)
      << "Windows' words for what C cannot name: " << last_error_text();
  EXPECT_TRUE(file_close(f));
}

// Names are in the encoding of the program's texts, as its arguments
// are: the same Chinese name in UTF-8 and in GBK is the same file.
TEST_F(Files, NamesAreInTheTextsEncoding) {
  struct {
    const char* locale;
    const char* name;  // 数据
  } rows[] = {{"LC_ALL=C.UTF-8", "\xE6\x95\xB0\xE6\x8D\xAE"},
              {"LC_ALL=C", "\xCA\xFD\xBE\xDD"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    _putenv(row.locale);
    os_file f = file_create_private(row.name, file_access::append);
    ASSERT_GE(f, 0) << last_error_text();
    EXPECT_TRUE(file_close(f));
    EXPECT_NE(GetFileAttributesW(L"\u6570\u636E"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(file_remove(row.name));
    EXPECT_EQ(GetFileAttributesW(L"\u6570\u636E"), INVALID_FILE_ATTRIBUTES);
  }
  _putenv("LC_ALL=");
}

// Appends go to the end whatever was written or cut meanwhile; writes at
// an offset go where they are told; reads take the file from its start.
TEST_F(Files, AppendWriteAtCutAndReadAll) {
  os_file f = created("data", "one\r\n");
  ASSERT_TRUE(write_all_at(f, "ONE", 0));
  ASSERT_TRUE(write_all(f, "two\r\n"));
  ASSERT_TRUE(file_cut(f, 8));
  ASSERT_TRUE(write_all(f, "three\r\n"));
  ASSERT_TRUE(file_sync(f));
  std::string all, head;
  ASSERT_TRUE(read_all(f, &all));
  ASSERT_TRUE(read_all(f, &head, 4));
  EXPECT_EQ(all, "ONE\r\ntwothree\r\n");
  EXPECT_EQ(head, "ONE\r");
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(contents("data"), "ONE\r\ntwothree\r\n");
  EXPECT_STREQ(kLineEnd, "\r\n");
}

// Windows locks keep others from the locked bytes: the note at the start
// of the lock file must stay readable to the program that finds it busy.
TEST_F(Files, TheLockKeepsOutASecondOpenButNotItsReadOfTheNote) {
  os_file mine = file_create_private("lock", file_access::read_write);
  ASSERT_GE(mine, 0);
  bool busy = true;
  ASSERT_TRUE(file_lock(mine, &busy)) << last_error_text();
  EXPECT_FALSE(busy);
  ASSERT_TRUE(write_all_at(mine, "append at 42\n", 0));
  os_file other = file_open("lock", file_access::read_write);
  ASSERT_GE(other, 0);
  EXPECT_FALSE(file_lock(other, &busy));
  EXPECT_TRUE(busy);
  std::string note;
  EXPECT_TRUE(read_all(other, &note, 64)) << last_error_text();
  EXPECT_EQ(note, "append at 42\n");
  EXPECT_TRUE(file_close(mine));
  EXPECT_TRUE(file_lock(other, &busy)) << "closing the file ends its lock";
  EXPECT_TRUE(file_close(other));
}

// Windows renames over no open file: the layer closes the data file and
// hands back the new one, which later appends must reach.
TEST_F(Files, ReplaceHandsBackTheNewFileOpenForAppending) {
  os_file data = created("data", "old\r\n");
  os_file tmp = file_create_replacement("data.tmp", data, true);
  ASSERT_GE(tmp, 0);
  ASSERT_TRUE(write_all(tmp, "new\r\n"));
  file_info made;
  ASSERT_TRUE(file_info_of(tmp, &made));
  ASSERT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::ok)
      << last_error_text();
  EXPECT_EQ(tmp, -1);
  ASSERT_GE(data, 0);
  EXPECT_TRUE(file_is("data", made.id));
  ASSERT_TRUE(write_all(data, "more\r\n"));
  EXPECT_TRUE(file_close(data));
  EXPECT_EQ(contents("data"), "new\r\nmore\r\n");
  EXPECT_EQ(GetFileAttributesA("data.tmp"), INVALID_FILE_ATTRIBUTES);
}

// Each of the replacement's own calls failing leaves the old file in
// place, open again, and no temporary file.
TEST_F(Files, AFailedReplaceKeepsTheOldFileOpen) {
  for (const char* op : {"flush", "close", "rename"}) {
    SCOPED_TRACE(op);
    os_file data = created("data", "old\r\n");
    os_file tmp = file_create_replacement("data.tmp", data, true);
    ASSERT_TRUE(write_all(tmp, "new\r\n"));
    fault_arm({});
    ASSERT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::ok);
    long at = 0;
    for (size_t k = 0; k < fault_log().size(); k++)
      if (fault_log()[k].op == op && at == 0) at = static_cast<long>(k) + 1;
    ASSERT_NE(at, 0);
    ASSERT_TRUE(file_close(data));
    ASSERT_TRUE(file_remove("data"));

    data = created("data", "old\r\n");
    tmp = file_create_replacement("data.tmp", data, true);
    ASSERT_TRUE(write_all(tmp, "new\r\n"));
    fault_arm({fault_mode::error, at, 1});
    EXPECT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::failed);
    fault_arm({});
    ASSERT_GE(data, 0);
    ASSERT_TRUE(write_all(data, "more\r\n"));
    EXPECT_TRUE(file_close(data));
    EXPECT_EQ(contents("data"), "old\r\nmore\r\n");
    EXPECT_EQ(GetFileAttributesA("data.tmp"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(file_remove("data"));
  }
}

// An error strikes the armed call and the number after it, no other; a
// struck write may first put down part of its bytes.
TEST_F(Files, AnErrorStrikesOnlyTheArmedCalls) {
  os_file f = created("data", "");
  fault_arm({fault_mode::error, 2, 2, 3, ERROR_DISK_FULL});
  EXPECT_TRUE(write_all(f, "one\r\n"));
  errno = 0;
  EXPECT_FALSE(write_all(f, "two\r\n"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(file_sync(f));
  EXPECT_TRUE(write_all(f, "four\r\n"));
  ASSERT_EQ(fault_log().size(), 4u);
  EXPECT_EQ(fault_log()[1].op, "write");
  EXPECT_EQ(fault_log()[1].bytes, 5u);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(contents("data"), "one\r\ntwofour\r\n");
}

// After a stop nothing reaches a file, as after a killed process, but
// closing still closes: the lock is free for the next start.
TEST_F(Files, AStopChangesNothingMoreButStillReleasesTheLock) {
  os_file data = created("data", "");
  os_file lock = file_create_private("lock", file_access::read_write);
  bool busy;
  ASSERT_TRUE(file_lock(lock, &busy));
  fault_arm({fault_mode::stop, 2, 1, 4});
  EXPECT_TRUE(write_all(data, "one\r\n"));
  EXPECT_FALSE(write_all(data, "two\r\n"));
  EXPECT_TRUE(fault_stopped());
  EXPECT_FALSE(write_all(data, "three\r\n"));
  EXPECT_FALSE(file_cut(data, 0));
  EXPECT_FALSE(file_remove("data"));
  file_close(data);
  file_close(lock);
  fault_arm({});
  EXPECT_EQ(contents("data"), "one\r\ntwo\r");
  lock = file_open("lock", file_access::read_write);
  EXPECT_TRUE(file_lock(lock, &busy));
  EXPECT_TRUE(file_close(lock));
}

}  // namespace
