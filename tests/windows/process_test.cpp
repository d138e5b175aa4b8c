// The standard handles of a Windows program started without some of them:
// each missing one becomes the null device, so that no file opened later
// takes its number and, with it, the dialogue's bytes. And the system's own
// folders, where "run as administrator" starts a program: no place for
// records.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>

namespace {

TEST(Process, AClosedStandardHandleBecomesTheNullDevice) {
  for (int fd : {0, 2}) {
    SCOPED_TRACE(fd);
    const DWORD std_handle = fd == 0 ? STD_INPUT_HANDLE : STD_ERROR_HANDLE;
    int saved = _dup(fd);
    HANDLE saved_handle = GetStdHandle(std_handle);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(_close(fd), 0);
    SetStdHandle(std_handle, nullptr);
    EXPECT_TRUE(open_standard_descriptors());
    intptr_t now = _get_osfhandle(fd);
    ASSERT_NE(now, -1);
    EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(now)), FILE_TYPE_CHAR);
    EXPECT_EQ(GetStdHandle(std_handle), reinterpret_cast<HANDLE>(now));
    // A file opened now gets a number of its own.
    int f = _open("NUL", _O_RDONLY);
    EXPECT_GT(f, 2);
    _close(f);
    _dup2(saved, fd);
    _close(saved);
    SetStdHandle(std_handle, saved_handle);
  }
}

TEST(Process, OpenStandardHandlesAreLeftAlone) {
  intptr_t before[3];
  for (int fd = 0; fd < 3; fd++) before[fd] = _get_osfhandle(fd);
  EXPECT_TRUE(open_standard_descriptors());
  for (int fd = 0; fd < 3; fd++)
    EXPECT_EQ(_get_osfhandle(fd), before[fd]) << fd;
}

// Each folder as a working folder, however it is spelt.
TEST(Process, TheSystemsOwnFoldersAreRefusedOthersNot) {
  wchar_t windows[MAX_PATH], system[MAX_PATH], wow64[MAX_PATH], temp[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring upper = system;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  const struct {
    const char* name;
    std::wstring folder;
    bool refused;
  } kCases[] = {
      {"the Windows folder", windows, true},
      {"the system folder", system, true},
      {"the system folder in capitals, with a backslash", upper + L"\\", true},
      {"the temporary folder", temp, false},
      {"the root of the drive", std::wstring(windows, 3), false},
  };
  wchar_t before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetCurrentDirectoryW(c.folder.c_str()));
    std::string why;
    EXPECT_EQ(working_folder_is_system(&why), c.refused);
    if (c.refused) {
      EXPECT_EQ(why.rfind("当前文件夹 ", 0), 0u) << why;
      EXPECT_NE(why.find("以管理员身份运行"), std::string::npos) << why;
    }
  }
  // A 64-bit Windows has SysWOW64 too; Wine's 64-bit prefix may not.
  if (GetSystemWow64DirectoryW(wow64, MAX_PATH) > 0 &&
      SetCurrentDirectoryW(wow64)) {
    std::string why;
    EXPECT_TRUE(working_folder_is_system(&why)) << "SysWOW64";
  }
  SetCurrentDirectoryW(before);
}

}  // namespace
