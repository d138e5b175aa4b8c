// Crash and I/O-fault tests of the two saves. Fault model: the program runs
// with the faultfs shim preloaded (tests/faultfs.cpp). The shim counts every
// write, pwrite, fsync, fdatasync, ftruncate, rename and close on the data
// file, its temporary file, its lock file and the working directory, and at
// the Nth of them
//  - kills the process, the kernel keeping everything written so far
//    (process crash), optionally after putting down only part of that
//    write: its first byte, half of it, or all but its last one or two
//    bytes (which cuts an appended line inside its total);
//  - loses power: puts every file back to what its last fsync made durable
//    and every name to what the last fsync of the directory made durable
//    (undoing an unsynced rename or creation), then kills the process;
//  - fails the call with EIO, once or twice in a row (so that the clean-up
//    after a failure fails too), or, for a write, puts down half of it and
//    fails the next call with ENOSPC.
// Every N is tried for one entry's append (onto a file that ends in a line
// end, and onto one that does not) and one modification's rewrite on a
// table of 1000 records. After a kill, a fresh start must load the table
// from before the save or the one after it, whole (its listing and its file
// are compared byte for byte), and the one after it whenever the killed run
// had shown "保存成功！". After an error the program must go on: the red
// failure line or "保存成功！" is shown, the file holds exactly what was
// reported saved, both at an exit right after and after a further save that
// must succeed, and no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace {

constexpr const char kSaved[] = "保存成功！";
constexpr const char kTornNotice[] =
    "数据文件末尾有一条未保存完整的记录，已略去。\n";
constexpr const char kTemp[] = "student_data.txt.tmp";

std::string id_of(int k) {
  char id[8];
  snprintf(id, sizeof id, "E%04d", k);
  return id;
}

// A table of n records with totals of four digits, record changed renamed.
std::string table(int n, int changed = -1) {
  std::string t;
  for (int k = 0; k < n; k++)
    t += k == changed ? staff_line(id_of(k), "Renamed", 9999)
                      : staff_line(id_of(k), "N" + std::to_string(k), 1000 + k);
  return t;
}

// Answers that make one save.
struct scenario {
  const char* name;
  std::string answers;  // from the menu back to the menu
  std::string before;   // the file before the save
  std::string after;    // and after it
};

// The saves, leaving a table of n records: the entry adds the last one,
// to a file that ends in a line end or, as one edited by hand may, not;
// the modification rewrites the table.
std::vector<scenario> scenarios(int n) {
  std::string id = id_of(n - 1);
  std::string entry = "1\n" + id + "\nNew\n3000\n800\n200\n150\n250\n4100\n0\n";
  std::string open_end = table(n - 1);
  open_end.pop_back();
  return {
      {"entry", entry, table(n - 1),
       table(n - 1) + staff_line(id, "New", 4100)},
      {"entry after a last line without line end", entry, open_end,
       table(n - 1) + staff_line(id, "New", 4100)},
      {"modification",
       "5\n1\nE0500\nE0500\nRenamed\n3000\n800\n200\n150\n250\n9999\n",
       table(n), table(n, 500)},
  };
}

// A further entry, which must succeed after a failed save.
constexpr const char kNext[] =
    "1\nE2000\nNext\n3000\n800\n200\n150\n250\n5000\n0\n";
std::string next_line() { return staff_line("E2000", "Next", 5000); }

// One counted call, as the shim's log names it.
struct call {
  std::string op, file;
  size_t bytes;
};

std::vector<call> read_log(const std::string& path) {
  std::ifstream f(path);
  std::vector<call> calls;
  for (call c; f >> c.op >> c.file >> c.bytes;) calls.push_back(c);
  return calls;
}

// A fault for the shim: mode, and its detail (bytes kept, calls failed).
struct fault {
  std::string mode;
  size_t detail;
};

// The environment that has the shim strike call at with f in w.
std::vector<std::string> fault_env(const Workdir& w, long at, const fault& f) {
  return {std::string("LD_PRELOAD=") + VELMORA_FAULTFS_PRELOAD,
          "VELMORA_FAULT=" + f.mode,
          "VELMORA_FAULT_AT=" + std::to_string(at),
          "VELMORA_FAULT_KEEP=" + std::to_string(f.detail),
          "VELMORA_FAULT_TIMES=" + std::to_string(f.detail),
          "VELMORA_FAULT_LOG=" + w.path() + "/faultfs.log"};
}

run_result run_with(const Workdir& w, const std::string& input, long at,
                    const fault& f) {
  run_options o;
  o.input = login(input);
  o.env = fault_env(w, at, f);
  return w.run(o);
}

// The counted calls of a clean run on file with this input.
std::vector<call> calls_of(const std::string& file, const std::string& input) {
  Workdir w;
  w.put("student_data.txt", file);
  run_result r = run_with(w, input, 0, {"crash", 0});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_log(w.path() + "/faultfs.log");
}

std::string trace(const scenario& s, size_t n, const call& c, const fault& f) {
  std::ostringstream t;
  t << s.name << ", call " << n << " (" << c.op << " " << c.file << " "
    << c.bytes << " bytes), " << f.mode << " " << f.detail;
  return t.str();
}

// What a fresh start shows: the headcount and the listing of every record.
constexpr const char kListing[] = "2\n0\n0\n";

std::string listing_of(const std::string& file) {
  Workdir w;
  w.put("student_data.txt", file);
  return w.run(login(kListing)).out;
}

// Where two files part, for a failure message that fits on a screen.
std::string difference(const std::string& got, const std::string& want) {
  size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) k++;
  size_t from = k < 40 ? 0 : k - 40;
  return "files part at byte " + std::to_string(k) + " of " +
         std::to_string(got.size()) + " (want " + std::to_string(want.size()) +
         "): got \"" + got.substr(from, 80) + "\", want \"" +
         want.substr(from, 80) + "\"";
}

// Whether file holds want, or want with the line end it lacks, which an
// append puts first and a rewrite writes: the same records either way.
bool holds(const std::string& file, const std::string& want) {
  return file == want ||
         (!want.empty() && want.back() != '\n' && file == want + "\n");
}

// want as a later append continues it.
std::string ended(std::string want) {
  if (!want.empty() && want.back() != '\n') want += "\n";
  return want;
}

std::string without(std::string s, const std::string& part) {
  size_t at = s.find(part);
  return at == std::string::npos ? s : s.erase(at, part.size());
}

// The crashes worth trying at call c: a kill before it, a power loss, and
// for a write, a kill after part of it.
std::vector<fault> crashes_at(const call& c) {
  std::vector<fault> f = {{"crash", 0}, {"power", 0}};
  if (c.op == "write" || c.op == "pwrite")
    for (size_t keep : {size_t{1}, c.bytes / 2, c.bytes - 2, c.bytes - 1})
      f.push_back({"tear", keep});
  return f;
}

TEST(Crash, EveryCallOfASaveLeavesTheTableBeforeOrAfter) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  for (const scenario& s : scenarios(1000)) {
    const std::string before = listing_of(s.before);
    const std::string after = listing_of(s.after);
    ASSERT_NE(before, after);
    std::vector<call> calls = calls_of(s.before, s.answers + "0\n");
    ASSERT_FALSE(calls.empty());
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault& f : crashes_at(calls[n - 1])) {
        SCOPED_TRACE(trace(s, n, calls[n - 1], f));
        Workdir w;
        w.put("student_data.txt", s.before);
        run_result r = run_with(w, s.answers + "0\n", n, f);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        bool reported = r.out.find(kSaved) != std::string::npos;
        run_result fresh = w.run(login(kListing));
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        std::string shown = without(fresh.out, kTornNotice);
        bool is_after = shown == after;
        EXPECT_TRUE(is_after || shown == before) << difference(shown, before);
        EXPECT_TRUE(is_after || !reported);
        const std::string& want = is_after ? s.after : s.before;
        EXPECT_TRUE(holds(w.data(), want)) << difference(w.data(), want);
        EXPECT_FALSE(w.exists(kTemp));
      }
    }
  }
}

// The outcome of every save that out reports, in order.
std::vector<bool> reports(const std::string& out) {
  std::vector<bool> saved;
  for (size_t at = 0;;) {
    size_t ok = out.find(kSaved, at), bad = out.find(dialog::kSaveFailed, at);
    if (ok == std::string::npos && bad == std::string::npos) return saved;
    saved.push_back(ok < bad);
    at = std::min(ok, bad) + 1;
  }
}

// The I/O errors tried at every call: one failing call; a failing call
// followed by a failing clean-up; a short write followed by a full disk.
const std::vector<fault> kErrors = {{"eio", 1}, {"eio", 2}, {"enospc", 0}};

TEST(IoError, EveryCallOfASaveFailsCleanly) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  // One record short of full, so that the further entry fits.
  for (const scenario& s : scenarios(999)) {
    // The save's calls are those that the exit alone does not make.
    size_t exit_calls = calls_of(s.before, "0\n").size();
    std::vector<call> calls = calls_of(s.before, s.answers + "0\n");
    ASSERT_GT(calls.size(), exit_calls);
    for (size_t n = 1; n <= calls.size() - exit_calls; n++) {
      for (const fault& f : kErrors) {
        SCOPED_TRACE(trace(s, n, calls[n - 1], f));
        Workdir w;
        w.put("student_data.txt", s.before);
        run_result r = run_with(w, s.answers + "0\n", n, f);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<bool> saved = reports(r.out);
        ASSERT_EQ(saved.size(), 1u) << r.out;
        std::string want = saved[0] ? s.after : s.before;
        EXPECT_TRUE(holds(w.data(), want)) << difference(w.data(), want);
        EXPECT_FALSE(w.exists(kTemp));

        // The program goes on: the next save succeeds, unless the second
        // of two failing calls fell into it.
        Workdir again;
        again.put("student_data.txt", s.before);
        r = run_with(again, s.answers + kNext + "0\n", n, f);
        EXPECT_EQ(r.status, 0) << r.err;
        saved = reports(r.out);
        ASSERT_EQ(saved.size(), 2u) << r.out;
        EXPECT_TRUE(saved[1] || f.detail == 2);
        want = saved[0] ? s.after : s.before;
        if (saved[1]) want = ended(want) + next_line();
        EXPECT_TRUE(holds(again.data(), want))
            << difference(again.data(), want);
        EXPECT_FALSE(again.exists(kTemp));
      }
    }
  }
}

// An import rewrites the data file whole through the same rewrite, once,
// after loading it: the table before it or after it, never a part. Its
// scenarios: into a table of 998 records, replacing one and adding two up
// to the capacity; and into a folder without a data file, which it
// creates. After a kill the same import, run again, must then succeed and
// leave the table after it; after an I/O error the import reports either
// success with the new table or failure with the old one (or, when only
// the folder's sync after the rename failed, with the new one).
struct import_scenario {
  const char* name;
  std::string before;  // empty: no data file
  std::string after;
};

const char kImportTable[] =
    "ID,姓名,基本工资,职务工资,津贴,医疗保险,公积金,总工资\r\n"
    "E0500,Renamed,3000,800,200,150,250,9999\r\n"
    "E0998,N998,3000,800,200,150,250,1998\r\n"
    "E0999,N999,3000,800,200,150,250,1999\r\n";

std::vector<import_scenario> import_scenarios() {
  std::string fresh = staff_line("E0500", "Renamed", 9999) +
                      staff_line("E0998", "N998", 1998) +
                      staff_line("E0999", "N999", 1999);
  return {{"import into 998 records", table(998), table(1000, 500)},
          {"import into a new data file", "", fresh}};
}

run_result import_with(const Workdir& w, const import_scenario& s, long at,
                       const fault& f) {
  if (!s.before.empty()) w.put("student_data.txt", s.before);
  w.put("in.csv", kImportTable);
  run_options o;
  o.program = VELMORA_IMPORT_BIN;
  o.args = {"--replace", "in.csv"};
  o.env = fault_env(w, at, f);
  return w.run(o);
}

std::vector<call> import_calls(const import_scenario& s) {
  Workdir w;
  run_result r = import_with(w, s, 0, {"crash", 0});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.data(), s.after);
  return read_log(w.path() + "/faultfs.log");
}

std::string import_trace(const import_scenario& s, size_t n, const call& c,
                         const fault& f) {
  std::ostringstream t;
  t << s.name << ", call " << n << " (" << c.op << " " << c.bytes << " bytes), "
    << f.mode << " " << f.detail;
  return t.str();
}

// The same import again, without faults: it must now leave the new table.
void imports_again(const Workdir& w, const import_scenario& s) {
  run_result again = import_with(w, s, 0, {"crash", 0});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(w.data(), s.after) << difference(w.data(), s.after);
  EXPECT_FALSE(w.exists(kTemp));
}

TEST(Crash, EveryCallOfAnImportLeavesTheTableBeforeOrAfter) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  for (const import_scenario& s : import_scenarios()) {
    std::vector<call> calls = import_calls(s);
    ASSERT_FALSE(calls.empty());
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault& f : crashes_at(calls[n - 1])) {
        SCOPED_TRACE(import_trace(s, n, calls[n - 1], f));
        Workdir w;
        run_result r = import_with(w, s, n, f);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        bool is_after = w.data() == s.after;
        EXPECT_TRUE(is_after || w.data() == s.before)
            << difference(w.data(), s.before);
        EXPECT_TRUE(is_after || r.out.find("已导入") == std::string::npos);
        imports_again(w, s);
      }
    }
  }
}

TEST(IoError, EveryCallOfAnImportFailsCleanly) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  for (const import_scenario& s : import_scenarios()) {
    std::vector<call> calls = import_calls(s);
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault& f : kErrors) {
        SCOPED_TRACE(import_trace(s, n, calls[n - 1], f));
        Workdir w;
        run_result r = import_with(w, s, n, f);
        bool unsynced =
            r.err.find("数据文件已换成导入后的表") != std::string::npos;
        if (r.status == 0)
          EXPECT_EQ(w.data(), s.after) << difference(w.data(), s.after);
        else
          EXPECT_EQ(w.data(), unsynced ? s.after : s.before) << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        EXPECT_FALSE(w.exists(kTemp));
        imports_again(w, s);
      }
    }
  }
}

}  // namespace
