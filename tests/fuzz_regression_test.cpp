// Replays every input that once failed a fuzz target, through the same
// entry points, so that a fixed fault stays fixed in the ordinary build.
// The inputs live in fuzz/regressions/<target>/, one file each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_entries.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Entry>
void replay(const char* target, Entry entry) {
  fs::path dir = fs::path(VELMORA_FUZZ_DIR) / "regressions" / target;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string in = bytes_of(e.path());
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(in.data()), in.size()), "")
        << e.path();
  }
}

}  // namespace

TEST(FuzzRegression, Loader) { replay("loader", fuzz_loader); }

TEST(FuzzRegression, Dialogue) { replay("dialogue", fuzz_dialogue); }

// The seeds pass too: a change that breaks one is caught here first.
TEST(FuzzRegression, Seeds) {
  for (const char* target : {"loader", "dialogue"}) {
    fs::path dir = fs::path(VELMORA_FUZZ_DIR) / "corpus" / target;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string in = bytes_of(e.path());
      auto* data = reinterpret_cast<const uint8_t*>(in.data());
      std::string broken = target[0] == 'l' ? fuzz_loader(data, in.size())
                                            : fuzz_dialogue(data, in.size());
      EXPECT_EQ(broken, "") << e.path();
    }
  }
}
