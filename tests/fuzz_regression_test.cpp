// Replays every input that once failed a fuzz target, through the same
// entry points, so that a fixed fault stays fixed in the ordinary build.
// The inputs live in fuzz/regressions/<target>/, one file each. Also
// checks that the dialogue target's check after a run reports what the
// run left out of step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_entries.h"
#include "scratch.h"
#include "store/store.h"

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

namespace {

// What a run did to the table it ended with and to the files it left.
struct run_effect {
  const char* name;
  void (*apply)(const std::string& start);
  // What dialogue_check reports, up to its details; "" when all held.
  const char* broken;
};

void record_more(const char* id) {
  DATA[i_entry] = DATA[0];
  snprintf(DATA[i_entry].ID, sizeof DATA[0].ID, "%s", id);
  i_entry++;
}

const run_effect kEffects[] = {
    {"nothing", [](const std::string&) {}, ""},
    {"a field changed in the table only",
     [](const std::string&) { DATA[1].name[0] = 'X'; },
     "the file differs from the table: record 2"},
    {"a record more in the table only",
     [](const std::string&) { record_more("X1"); },
     "the file differs from the table: "},
    {"a record fewer in the table only", [](const std::string&) { i_entry--; },
     "the file differs from the table: "},
    {"a record appended to both",
     [](const std::string& start) {
       record_more("X1");
       put_file(kDataFile,
                start + "X1\t\t张三\t1500\t800\t300\t200\t300\t3500\n");
     },
     ""},
    {"a temporary file left",
     [](const std::string&) { put_file(kTempFile, ""); },
     "a temporary file was left"},
    {"a file that no longer loads",
     [](const std::string& start) { put_file(kDataFile, start + "X1\n"); },
     "the file no longer loads: "},
};

}  // namespace

// A file that a run left as a known start table began is not loaded
// again; the check still reports every way in which a run can leave the
// table and the files out of step, as it does for a table of 500 records,
// whose file it loads.
TEST(FuzzDialogueCheck, ReportsWhatTheRunLeftOutOfStep) {
  // A full table less one: room for the record a run adds.
  for (int n : {3, 500, kCapacity - 1}) {
    for (const run_effect& e : kEffects) {
      SCOPED_TRACE(std::to_string(n) + " records, " + e.name);
      scratch_run in_scratch;
      const std::string start(dialogue_start(n));
      put_file(kDataFile, start);
      std::string err;
      store_reset();
      ASSERT_TRUE(store_lock(&err) && store_open(&err) && init(&err)) << err;
      store_close();
      ASSERT_EQ(i_entry, n);
      e.apply(start);
      std::string broken = dialogue_check(n);
      if (e.broken[0] == '\0')
        EXPECT_EQ(broken, "");
      else
        EXPECT_TRUE(broken.starts_with(e.broken)) << broken;
    }
  }
}
