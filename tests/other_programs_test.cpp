// Other programs on the data file while a session saves: a virus scanner,
// a backup or Excel holding it for a while, one that grabs it in the middle
// of a replacement, and velmora-export. On Windows their handles make
// Velmora's calls fail for a moment; a save waits a moment out, and names
// a longer hold. (Linux has no such sharing: only the export runs there.)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness.h"
#include "screens.h"

namespace {

// The command that starts the Windows test helper hold-file with args.
run_options hold_file(const std::vector<std::string>& args) {
  const char* dir = getenv("VELMORA_WIN_BIN_DIR");
  run_options o;
  o.program = "/bin/sh";
  o.args = {
      VELMORA_SOURCE_DIR "/scripts/wine.sh",
      std::string(dir != nullptr ? dir : VELMORA_SOURCE_DIR "/build-win") +
          "/hold-file.exe"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return o;
}

// Waits, ms at most, until the file name appears in w.
bool appears(const Workdir& w, const std::string& name, int ms = 10000) {
  for (int waited = 0; !w.exists(name); waited += 10) {
    if (waited > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

const Rec kE1 = staff("E1", "Li", 4100), kE2 = staff("E2", "Wang", 5000);
const Rec kChanged = staff("E1", "Zhao", 6100), kE3 = staff("E3", "Sun", 7000);
const std::string kModify = "5\n1\nE1\n" + answers(kChanged);
const std::string kEnter = "1\n" + answer_lines(kE3) + "0\n";
const std::string kBusy =
    "数据文件 student_data.txt：文件正被其他程序使用，请关闭该程序后重试。\n";

// A program holds the data file, sharing all but its deletion, for a
// second (the modification waits it out) or until the session has ended
// (it fails, says why and what to do, and changes nothing; the entry
// after it succeeds).
TEST(OtherPrograms, AHoldIsWaitedOutForAMomentAndNamedWhenLonger) {
  if (!target().windows) GTEST_SKIP() << "Windows' sharing of open files";
  const struct {
    const char* name;
    const char* ms;
    bool saved;
  } rows[] = {{"a second", "1000", true}, {"until let go", "0", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", file({kE1, kE2}));
    auto holder = w.start(hold_file({"student_data.txt", row.ms}));
    ASSERT_TRUE(appears(w, "held"));
    run_result r = w.run(login(kModify + kEnter + "0\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(dialog::kSaveFailed + kBusy) != std::string::npos,
              !row.saved)
        << r.out;
    EXPECT_EQ(w.data(), file({row.saved ? kChanged : kE1, kE2, kE3}));
    w.put("release", "");
    EXPECT_EQ(holder->wait().status, 0);
  }
}

// How many times text holds part.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    n++;
  return n;
}

// A program takes the data file in the middle of a modification's
// replacement and keeps it for longer than a save waits: whether the
// replacement then failed or the file could not be opened again after it,
// the next entry, once the program has let go, is saved. The grab has to
// fall between the replacement's close and its rename, a moment that a
// busy machine may give the grabber no turn in: the same modification is
// made again, each once the last has ended, until one is caught there.
TEST(OtherPrograms, AFileGrabbedInTheReplacementIsTakenBackForTheNextSave) {
  if (!target().windows) GTEST_SKIP() << "Windows' sharing of open files";
  Workdir w;
  w.put("student_data.txt", file({kE1, kE2}));
  run_options o;
  o.input = login();
  auto velmora = w.start(o);
  auto grabber = w.start(hold_file({"--grab", "student_data.txt", "5000"}));
  ASSERT_TRUE(appears(w, "waiting"));
  // The menu comes back after each modification's save, failed or not.
  const std::string menu = "5.职工综合信息修改";
  int modifications = 0;
  while (modifications < 20 && !w.exists("held")) {
    velmora->type(kModify);
    modifications++;
    ASSERT_TRUE(velmora->printed(menu, 1 + modifications));
    // The grabber marks its hold the moment it has the file.
    appears(w, "held", 500);
  }
  ASSERT_TRUE(w.exists("held"))
      << "grabbed during a replacement, in " << modifications << " tries";
  ASSERT_TRUE(appears(w, "released", 15000));
  velmora->type(kEnter + "0\n");
  run_result r = velmora->wait();
  EXPECT_EQ(r.status, 0) << r.err;
  // A save that met the hold failed saying why; the entry after it is
  // saved.
  int failed = count_of(r.out, dialog::kSaveFailed);
  EXPECT_EQ(count_of(r.out, dialog::kSaveFailed + kBusy), failed) << r.out;
  size_t last_failure = r.out.rfind(dialog::kSaveFailed);
  EXPECT_TRUE(last_failure == std::string::npos ||
              r.out.rfind("保存成功！") > last_failure)
      << "the entry is saved: " << r.out;
  bool changed = failed < modifications;
  EXPECT_EQ(w.data(), file({changed ? kChanged : kE1, kE2, kE3}));
  EXPECT_EQ(grabber->wait().status, 0);
}

// velmora-export run again and again, four at a time, beside a session's
// modifications reads whole tables and stands in the way of none of its
// saves.
TEST(OtherPrograms, ExportsBesideASessionStandInTheWayOfNoSave) {
  std::vector<Rec> table;
  for (int k = 0; k < 1000; k++)
    table.push_back(staff("E" + std::to_string(k), "N", 1000 + k));
  Workdir w;
  w.put("student_data.txt", file(table));
  std::string typed;
  for (int m = 0; m < 200; m++) {
    Rec& r = table[static_cast<size_t>(m) * 23 % table.size()];
    r = staff(r[0], "M" + std::to_string(m), 2000 + m);
    typed += "5\n1\n" + r[0] + "\n" + answers(r);
  }
  run_options o;
  o.input = login(typed + "0\n");
  auto velmora = w.start(o);
  run_options e;
  e.program = VELMORA_EXPORT_BIN;
  for (int k = 0; k < 25 && !velmora->ended(); k++) {
    std::vector<std::unique_ptr<background>> exports;
    for (int n = 0; n < 4; n++) exports.push_back(w.start(e));
    for (auto& x : exports) EXPECT_EQ(x->wait().status, 0);
  }
  run_result r = velmora->wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(dialog::kSaveFailed), std::string::npos) << r.out;
  EXPECT_EQ(w.data(), file(table));
}

}  // namespace
