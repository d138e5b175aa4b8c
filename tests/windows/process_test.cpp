// The standard handles of a Windows program started without some of them:
// each missing one becomes the null device, so that no file opened later
// takes its number and, with it, the dialogue's bytes.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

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

}  // namespace
