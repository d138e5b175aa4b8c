// Paths on Windows: folders split in UTF-16 at either separator, names
// compared as NTFS compares them (without regard to letter case), one
// file recognised under any spelling, whether it exists or not, and a
// name the C runtime's fopen can open whatever characters it holds.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "folder.h"
#include "platform/text.h"

namespace {

class Paths : public Folder {
 protected:
  Paths() : Folder({"Data.txt", "sub\\x"}) {}
  void SetUp() override {
    Folder::SetUp();
    ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
    FILE* f = fopen("Data.txt", "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  void TearDown() override {
    RemoveDirectoryA("sub");
    Folder::TearDown();
  }
};

TEST(PathFolder, SplitsAtTheLastSeparator) {
  struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"a\\b\\c.txt", "a\\b"}, {"a/b/c.txt", "a/b"},  {"a\\b/c.txt", "a\\b"},
      {"c.txt", "."},          {"C:\\c.txt", "C:\\"}, {"\\c.txt", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_folder(c.path), c.folder);
  }
  EXPECT_EQ(path_in(".", "x"), "x");
  EXPECT_EQ(path_in("a", "x"), "a\\x");
  EXPECT_EQ(path_in("C:\\", "x"), "C:\\x");
}

TEST_F(Paths, OneFileUnderEverySpelling) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Data.txt", "DATA.TXT", true},     // exists, other letters
      {"Data.txt", ".\\Data.txt", true},  // exists, other folder name
      {"Data.txt", "sub\\..\\data.txt", true},
      {"lock", "LOCK", true},  // not there yet
      {"lock", "sub\\..\\Lock", true},
      {"sub\\lock", "lock", false},  // another folder
      {"Data.txt", "Data.txt.tmp", false},
      {"nowhere\\lock", "nowhere\\lock", false},  // no such folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(path_same_file(c.a, c.b), c.same);
  }
}

// A name in the texts' encoding that the ANSI code page may lack still
// reaches fopen: converted, or as the file's short name.
TEST_F(Paths, RuntimeNameOpensTheFile) {
  std::string name;
  ASSERT_EQ(convert("职工工资表.xlsx", encoding::utf8, console_encoding(),
                    false, &name),
            conversion::ok);
  HANDLE h =
      CreateFileW(L"\u804c\u5de5\u5de5\u8d44\u8868.xlsx", GENERIC_WRITE, 0,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::string runtime;
  EXPECT_TRUE(path_for_runtime(name, &runtime));
  FILE* f = fopen(runtime.c_str(), "rb");
  EXPECT_NE(f, nullptr) << runtime;
  if (f != nullptr) fclose(f);
  EXPECT_TRUE(DeleteFileW(L"\u804c\u5de5\u5de5\u8d44\u8868.xlsx"));
  EXPECT_TRUE(path_for_runtime("plain.xlsx", &runtime));
  EXPECT_EQ(runtime, "plain.xlsx");
}

}  // namespace
