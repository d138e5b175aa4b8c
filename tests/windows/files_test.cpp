// The Windows file layer under Wine: what Windows does differently from
// POSIX (mandatory locks, no rename over an open file, no append mode of
// the C runtime) must still give the store the behaviour files.h promises,
// and the fault seam must strike exactly the call it is armed for.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder.h"
#include "platform/windows/fault.h"
#include "platform/windows/links.h"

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

// The reasons the operator reads are the one table's Chinese words, with
// the remedy where there is one, whatever call failed; Windows' own words
// only for the rest. A folder is refused for writing as one, and opens for
// reading, to be found no regular file; a read-only file is named so at
// once, not waited on as another program's hold.
TEST_F(Files, ReasonsAreTheOperatorsWords) {
  EXPECT_EQ(file_open("data", file_access::append), -1);
  EXPECT_EQ(last_error_text(), "找不到文件");
  ASSERT_TRUE(CreateDirectoryA("data", nullptr));
  EXPECT_EQ(file_open("data", file_access::append), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(last_error_text(), "这是文件夹，不是文件");
  os_file f = file_open_read("data");
  ASSERT_GE(f, 0) << last_error_text();
  file_info info;
  ASSERT_TRUE(file_info_of(f, &info));
  EXPECT_FALSE(info.regular);
  EXPECT_TRUE(file_close(f));
  EXPECT_TRUE(RemoveDirectoryA("data"));

  // Removed rather than opened: the tests may run as root, whom Wine lets
  // open a read-only file for writing.
  EXPECT_TRUE(file_close(created("data", "x")));
  ASSERT_TRUE(SetFileAttributesA("data", FILE_ATTRIBUTE_READONLY));
  DWORD t0 = GetTickCount();
  EXPECT_FALSE(file_remove("data"));
  EXPECT_LT(GetTickCount() - t0, 500u) << "a read-only file is no passing hold";
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(last_error_text(), "文件为只读，请在文件属性中取消只读");
  ASSERT_TRUE(SetFileAttributesA("data", FILE_ATTRIBUTE_NORMAL));

  const struct {
    DWORD code;
    const char* words;  // nullptr: Windows' own
  } rows[] = {
      {ERROR_SHARING_VIOLATION, "文件正被其他程序使用，请关闭该程序后重试"},
      {ERROR_LOCK_VIOLATION, "文件正被其他程序使用，请关闭该程序后重试"},
      {ERROR_FILE_READ_ONLY, "文件为只读，请在文件属性中取消只读"},
      {ERROR_ACCESS_DENIED, "没有访问权限，请在文件属性的“安全”中检查权限"},
      {ERROR_FILE_NOT_FOUND, "找不到文件"},
      {ERROR_PATH_NOT_FOUND, "找不到文件夹"},
      {ERROR_DISK_FULL, "磁盘空间已满，请腾出空间后重试"},
      {ERROR_HANDLE_DISK_FULL, "磁盘空间已满，请腾出空间后重试"},
      {ERROR_FILENAME_EXCED_RANGE, "路径太长，请换一个路径较短的文件夹"},
      {ERROR_WRITE_PROTECT, "磁盘有写保护，请取消写保护后重试"},
      {ERROR_NOT_READY, nullptr},
  };
  f = file_open("data", file_access::append);
  ASSERT_GE(f, 0) << last_error_text();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // Writes are never tried again: the seam's error is the reason.
    fault_arm({fault_mode::error, 1, 1, 0, row.code});
    EXPECT_FALSE(write_all(f, "x"));
    if (row.words != nullptr) {
      EXPECT_EQ(last_error_text(), row.words);
    } else {
      EXPECT_FALSE(last_error_text().empty());
      EXPECT_EQ(last_error_text().find("Windows error"), std::string::npos)
          << "FormatMessage words it: " << last_error_text();
    }
  }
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
// an offset go where they are told; reads take the file from its start,
// or from an offset, whatever the file's position.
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
  // Reads at an offset take what is there, and nothing at the end or past it.
  char piece[16];
  EXPECT_EQ(read_at(f, piece, 8, 5), 8);
  EXPECT_EQ(std::string(piece, 8), "twothree");
  EXPECT_EQ(read_at(f, piece, sizeof piece, 13), 2);
  EXPECT_EQ(read_at(f, piece, sizeof piece, 15), 0);
  EXPECT_EQ(read_at(f, piece, sizeof piece, 99), 0);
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

// The counted call of a clean replacement of data that is its first op.
long replace_call(const char* op) {
  os_file data = created("data", "old\r\n");
  os_file tmp = file_create_replacement("data.tmp", data, true);
  EXPECT_TRUE(write_all(tmp, "new\r\n"));
  fault_arm({});
  EXPECT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::ok);
  long at = 0;
  for (size_t k = 0; k < fault_log().size() && at == 0; k++)
    if (fault_log()[k].op == op) at = static_cast<long>(k) + 1;
  EXPECT_TRUE(file_close(data));
  EXPECT_TRUE(file_remove("data"));
  return at;
}

// Each of the replacement's own calls failing leaves the old file in
// place, open again, and no temporary file.
TEST_F(Files, AFailedReplaceKeepsTheOldFileOpen) {
  for (const char* op : {"flush", "close", "rename"}) {
    SCOPED_TRACE(op);
    const long at = replace_call(op);
    ASSERT_NE(at, 0);
    os_file data = created("data", "old\r\n");
    os_file tmp = file_create_replacement("data.tmp", data, true);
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

// Another program's hold makes the rename fail for a moment with any of
// the three errors: it is tried again with growing pauses, so that a hold
// of a moment passes unnoticed, and one longer than about two seconds
// fails the replacement, the old file kept, with the reason the operator
// can act on.
TEST_F(Files, AHoldOfAMomentIsWaitedOutAndALongerOneNamed) {
  const long at = replace_call("rename");
  ASSERT_NE(at, 0);
  const struct {
    const char* name;
    DWORD code;
    int times;  // renames that fail in a row
  } rows[] = {
      {"sharing violation", ERROR_SHARING_VIOLATION, 4},
      {"access denied", ERROR_ACCESS_DENIED, 4},
      {"lock violation", ERROR_LOCK_VIOLATION, 4},
      {"sharing violation for longer", ERROR_SHARING_VIOLATION, 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool passes = row.times < 10;
    os_file data = created("data", "old\r\n");
    os_file tmp = file_create_replacement("data.tmp", data, true);
    ASSERT_TRUE(write_all(tmp, "new\r\n"));
    fault_arm({fault_mode::error, at, row.times, 0, row.code});
    DWORD t0 = GetTickCount();
    replaced r = file_replace(&data, &tmp, "data.tmp", "data");
    DWORD took = GetTickCount() - t0;
    std::string why = last_error_text();
    fault_arm({});
    EXPECT_EQ(r, passes ? replaced::ok : replaced::failed);
    if (passes) {
      EXPECT_LT(took, 1000u);
    } else {
      EXPECT_GE(took, 1800u);
      EXPECT_LT(took, 3000u);
      EXPECT_EQ(errno, EWOULDBLOCK);
      EXPECT_EQ(why, "文件正被其他程序使用，请关闭该程序后重试");
    }
    ASSERT_GE(data, 0);
    EXPECT_TRUE(file_close(data));
    EXPECT_EQ(contents("data"), passes ? "new\r\n" : "old\r\n");
    EXPECT_EQ(GetFileAttributesA("data.tmp"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(file_remove("data"));
  }
}

// Velmora's readers (velmora-export, the settings) share deletion: one
// reading the file while it is replaced keeps the old file, or, where the
// rename waits for it (Wine), holds the replacement up only until it has
// read.
TEST_F(Files, AReaderStandsInTheWayOfNoReplacement) {
  os_file data = created("data", "old\r\n");
  os_file reader = file_open_read("data");
  ASSERT_GE(reader, 0);
  // Closed by the C runtime itself: the layer's own tables are this
  // thread's.
  std::thread done([reader] {
    Sleep(300);
    _close(reader);
  });
  os_file tmp = file_create_replacement("data.tmp", data, true);
  ASSERT_TRUE(write_all(tmp, "new\r\n"));
  EXPECT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::ok)
      << last_error_text();
  done.join();
  EXPECT_TRUE(file_close(data));
  EXPECT_EQ(contents("data"), "new\r\n");
}

// The store asks before every save whether its files' names still lead to
// them. For a name held open without delete sharing Windows guarantees it,
// so that asking costs nothing; another name, or another file, is asked
// of the system, and answered truly.
TEST_F(Files, TheIdentityOfANameHeldOpenIsKnownAtNoCost) {
  os_file data = created("data", "x\r\n");
  os_file lock = created("lock", "");
  file_info d, l;
  ASSERT_TRUE(file_info_of(data, &d));
  ASSERT_TRUE(file_info_of(lock, &l));
  DWORD t0 = GetTickCount();
  for (int k = 0; k < 1000; k++)
    ASSERT_TRUE(file_is("data", d.id) && file_is("lock", l.id));
  EXPECT_LT(GetTickCount() - t0, 100u) << "2000 checks";
  EXPECT_FALSE(file_is("data", l.id));
  EXPECT_FALSE(file_is("lock", d.id));
  EXPECT_TRUE(file_close(lock));
  EXPECT_TRUE(file_is("lock", l.id)) << "asked of the system";
  EXPECT_FALSE(file_is("lock", d.id));
  EXPECT_TRUE(file_close(data));
}

// A save asks what its new files are: the replacement it writes, and the
// data file once it is in place. Under Wine the system's answer (FileIdInfo)
// costs a quarter of a millisecond, its volume's serial number nearly all of
// it; a file named in the working folder lies on that folder's volume, which
// is asked once, and its number within it is cheap. Asked by a path from
// elsewhere, the same file is the same identity.
TEST_F(Files, ANewFilesIdentityCostsLittleAndIsTheSameByAnyName) {
  // What the layer pays, beside the system's own answer asked of the same
  // files in the same rounds: a ratio, which a slower machine keeps.
  LONGLONG ours = LLONG_MAX, system = LLONG_MAX;
  for (int round = 0; round < 3; round++) {
    LONGLONG spent[2] = {0, 0};
    for (int k = 0; k < 200; k++) {
      os_file data = created("data", "x\r\n");
      file_info info;
      FILE_ID_INFO id;
      LARGE_INTEGER t0, t1, t2;
      QueryPerformanceCounter(&t0);
      ASSERT_TRUE(file_info_of(data, &info));
      QueryPerformanceCounter(&t1);
      ASSERT_TRUE(GetFileInformationByHandleEx(
          reinterpret_cast<HANDLE>(_get_osfhandle(data)), FileIdInfo, &id,
          sizeof id));
      QueryPerformanceCounter(&t2);
      spent[0] += t1.QuadPart - t0.QuadPart;
      spent[1] += t2.QuadPart - t1.QuadPart;
      EXPECT_TRUE(file_close(data));
      ASSERT_TRUE(file_remove("data"));
    }
    ours = std::min(ours, spent[0]);
    system = std::min(system, spent[1]);
  }
  EXPECT_LT(ours, system)
      << "200 new files' identities cost more than FileIdInfo alone, best of "
         "3 rounds";
  os_file data = created("data", "x\r\n");
  char path[MAX_PATH];
  ASSERT_NE(GetFullPathNameA("data", sizeof path, path, nullptr), 0u);
  os_file by_path = file_open_read(path);
  ASSERT_GE(by_path, 0);
  file_info here, there;
  ASSERT_TRUE(file_info_of(data, &here));
  ASSERT_TRUE(file_info_of(by_path, &there));
  EXPECT_EQ(here.id.volume, there.id.volume);
  EXPECT_EQ(here.id.index, there.id.index);
  EXPECT_TRUE(file_close(data));
  EXPECT_TRUE(file_is("data", there.id)) << "asked by name";
  EXPECT_TRUE(file_close(by_path));
}

// What a file's DACL grants Everyone, the rights of all its allowing
// entries for that group.
DWORD everyone_may(const char* name) {
  PACL dacl;
  PSECURITY_DESCRIPTOR sd;
  EXPECT_EQ(
      GetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &sd),
      ERROR_SUCCESS);
  DWORD mask = 0;
  for (DWORD k = 0; dacl != nullptr && k < dacl->AceCount; k++) {
    void* p;
    if (!GetAce(dacl, k, &p)) continue;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        IsWellKnownSid(&ace->SidStart, WinWorldSid))
      mask |= ace->Mask;
  }
  LocalFree(sd);
  return dacl == nullptr ? GENERIC_ALL : mask;
}

// Lets Everyone do what mask says with the file name, besides its owner.
void let_everyone(const char* name, DWORD mask) {
  EXPLICIT_ACCESS_A e[2] = {};
  BuildExplicitAccessWithNameA(&e[0], const_cast<char*>("CURRENT_USER"),
                               FILE_ALL_ACCESS, SET_ACCESS, NO_INHERITANCE);
  BuildExplicitAccessWithNameA(&e[1], const_cast<char*>("EVERYONE"), mask,
                               SET_ACCESS, NO_INHERITANCE);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclA(2, e, nullptr, &acl), ERROR_SUCCESS);
  ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(name), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr),
            ERROR_SUCCESS);
  LocalFree(acl);
}

// New files, whatever the folder would give them, and their rewrites grant
// nothing to Everyone, as far as Wine keeps rights (as Unix mode bits); a
// rewrite keeps what the old file granted when it was opened, as the POSIX
// build keeps a mode, unless it is one of the files that must stay private
// (with_mode false); rights another program gives the file while it is
// open reach the rewrites of the next opening only.
TEST_F(Files, OnlyTheOwnerMayUseNewFilesAndARewriteKeepsTheRights) {
  os_file data = created("data", "old\r\n");
  EXPECT_EQ(everyone_may("data"), 0u);
  file_info info;
  ASSERT_TRUE(file_info_of(data, &info));
  EXPECT_FALSE(info.others_may_write);
  const struct {
    const char* name;
    DWORD old_grant;  // Everyone's rights given to the old file
    bool opened;      // whether the old file is opened again after that
    bool with_mode;
    DWORD kept;  // what Everyone may do with the new one
  } rows[] = {
      {"private stays private", 0, false, true, 0},
      {"a private one's second rewrite", 0, false, true, 0},
      {"others' reading is kept", FILE_GENERIC_READ, true, true,
       FILE_GENERIC_READ},
      {"and again", 0, false, true, FILE_GENERIC_READ},
      {"a private replacement", FILE_GENERIC_READ, true, false, 0},
      {"rights given meanwhile wait", FILE_GENERIC_READ, false, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.old_grant != 0) let_everyone("data", row.old_grant);
    if (row.opened) {
      ASSERT_TRUE(file_close(data));
      data = file_open("data", file_access::append);
      ASSERT_GE(data, 0) << last_error_text();
    }
    os_file tmp = file_create_replacement("data.tmp", data, row.with_mode);
    ASSERT_GE(tmp, 0) << last_error_text();
    ASSERT_TRUE(write_all(tmp, "new\r\n"));
    ASSERT_EQ(file_replace(&data, &tmp, "data.tmp", "data"), replaced::ok);
    EXPECT_EQ(everyone_may("data") & FILE_GENERIC_READ, row.kept);
    EXPECT_EQ(everyone_may("data") & FILE_WRITE_DATA, 0u);
  }
  // Everyone's writing is seen by the trust check, through a reader.
  let_everyone("data", FILE_GENERIC_READ | FILE_GENERIC_WRITE);
  os_file reader = file_open_read("data");
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(file_info_of(reader, &info));
  EXPECT_TRUE(info.others_may_write);
  EXPECT_TRUE(file_close(reader));
  EXPECT_TRUE(file_close(data));
}

// Only symbolic links and junctions lead elsewhere; the cloud client's
// placeholders and the other drivers' tags are ordinary files. (Wine can
// make no such file, so the decision is tested by itself.)
TEST(Links, OnlySymbolicLinksAndJunctionsAreLinks) {
  const struct {
    const char* name;
    unsigned long tag;
    bool link;
  } rows[] = {
      {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
      {"junction", IO_REPARSE_TAG_MOUNT_POINT, true},
      {"cloud placeholder", 0x9000001A, false},
      {"cloud placeholder, first kind", 0x9000101A, false},
      {"cloud placeholder, last kind", 0x9000F01A, false},
      {"deduplicated", 0x80000013, false},
      {"compressed (WOF)", 0x80000017, false},
      {"no reparse point", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reparse_tag_is_link(row.tag), row.link);
  }
}

}  // namespace
