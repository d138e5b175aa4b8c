// A fresh, empty folder under the temporary folder as the working
// directory of one test, removed with the files it names afterwards.
#ifndef VELMORA_TESTS_WINDOWS_FOLDER_H_
#define VELMORA_TESTS_WINDOWS_FOLDER_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

class Folder : public ::testing::Test {
 protected:
  // Wine reuses process numbers, and a killed run leaves its folder: a
  // name is tried until one is new.
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
    for (int k = 0; dir_.empty() && k < 1000; k++) {
      std::string dir = std::string(base) + "velmora-test-" +
                        std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(k);
      if (CreateDirectoryA(dir.c_str(), nullptr)) dir_ = dir;
    }
    ASSERT_FALSE(dir_.empty()) << GetLastError();
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryA("..");
    for (const std::string& name : names_)
      DeleteFileA((dir_ + "\\" + name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  // The files a test may leave in its folder.
  explicit Folder(std::vector<std::string> names) : names_(names) {}

 private:
  std::string dir_;
  std::vector<std::string> names_;
};

#endif  // VELMORA_TESTS_WINDOWS_FOLDER_H_
