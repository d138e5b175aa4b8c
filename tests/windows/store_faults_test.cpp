// Crash and I/O-error tests of the two saves on the Windows build, in the
// test's own process since no preloaded shim reaches a Windows program:
// the file layer's fault seam counts every write, flush, cut, rename and
// close, and at the Nth of them
//  - stops: the call, or the part of a write after its first bytes, and
//    every later call change nothing, as when the process is killed there
//    (the system keeps what was written; Wine cannot show a power loss);
//  - fails the call, once or twice in a row (so that the clean-up after a
//    failure fails too), or puts down half of a write and fails it with a
//    full disk.
// Every N is tried for an entry's append (onto a file that ends in a line
// end, and onto one that does not) and a modification's rewrite on a table
// of 1000 records. After a stop, a fresh start must load the table from
// before the save or the one after it, whole, and the one after it
// whenever the save was reported done. After an error the run goes on:
// the file holds exactly what was reported saved, at an exit right after
// and after a further save that must succeed, and no temporary file is
// left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "folder.h"
#include "import/import.h"
#include "platform/files.h"
#include "platform/windows/fault.h"
#include "store/format.h"
#include "store/store.h"

namespace {

std::string id_of(int k) {
  char id[8];
  snprintf(id, sizeof id, "E%04d", k);
  return id;
}

staff_record record(const std::string& id, const std::string& name, int total) {
  staff_record r{};
  const std::string fields[] = {id, name, "3000", "800", "200", "150", "250"};
  for (int c = 0; c < kTextFields; c++)
    strcpy(text_field(r, c), fields[c].c_str());
  r.total_salary = total;
  return r;
}

// The name of record k: appended, not "N" + std::to_string(k), which
// GCC 12 takes for an overlapping copy (-Wrestrict) once inlined.
std::string name_of(int k) {
  std::string name = "N";
  name += std::to_string(k);
  return name;
}

// A table of n records, record changed renamed, as the file holds it.
std::string table(int n, int changed = -1) {
  std::string t;
  for (int k = 0; k < n; k++)
    t += record_line(k == changed ? record(id_of(k), "Renamed", 9999)
                                  : record(id_of(k), name_of(k), 1000 + k),
                     kLineEnd);
  return t;
}

// One save: the record it saves at index at, the file before and after.
struct scenario {
  const char* name;
  int at;
  staff_record saved;
  std::string before, after;
};

std::vector<scenario> scenarios(int n) {
  staff_record fresh = record(id_of(n - 1), "New", 4100);
  std::string open_end = table(n - 1);
  open_end.erase(open_end.size() - strlen(kLineEnd));
  return {
      {"entry", n - 1, fresh, table(n - 1),
       table(n - 1) + record_line(fresh, kLineEnd)},
      {"entry after a last line without line end", n - 1, fresh, open_end,
       table(n - 1) + record_line(fresh, kLineEnd)},
      {"modification", 500, record(id_of(500), "Renamed", 9999), table(n),
       table(n, 500)},
  };
}

const staff_record kNext = record("E2000", "Next", 5000);

std::string contents(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

void put(const char* name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// Standard output goes to the null device while the store talks, so that
// thousands of runs do not fill the test's log.
class quiet {
 public:
  quiet() {
    fflush(stdout);
    saved_ = _dup(1);
    int null = _open("NUL", _O_WRONLY | _O_BINARY);
    _dup2(null, 1);
    _close(null);
    handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE,
                 reinterpret_cast<HANDLE>(_get_osfhandle(1)));
  }
  ~quiet() {
    fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    SetStdHandle(STD_OUTPUT_HANDLE, handle_);
  }

 private:
  int saved_;
  HANDLE handle_;
};

// A start of the program on the folder's files; false with *err when it
// cannot load them.
bool start(std::string* err) {
  store_reset();
  return store_lock(err) && store_open(err) && init(err);
}

// The table a fresh start loads, as lines.
std::string loaded() {
  std::string err;
  quiet q;
  if (!start(&err)) return "cannot start: " + err;
  std::string t;
  for (int k = 0; k < i_entry; k++) t += record_line(DATA[k], kLineEnd);
  store_close();
  return t;
}

// Whether file holds want, or want with the line end it lacks, or part of
// it: an append stopped inside the line end it puts first leaves "\r",
// which the loader takes for the space it is.
bool holds(const std::string& file, const std::string& want) {
  if (file == want) return true;
  return !want.ends_with('\n') && file.starts_with(want) &&
         file.size() <= want.size() + strlen(kLineEnd) &&
         std::string_view(kLineEnd).starts_with(file.substr(want.size()));
}

// want as a later append continues it.
std::string ended(const std::string& want) {
  return want.empty() || want.ends_with(kLineEnd) ? want : want + kLineEnd;
}

// The counted calls of the last run, and how many of them its saves made.
std::vector<fault_call> last_calls;
size_t save_calls = 0;

// A run of s with plan armed from its start: the save, then a further
// entry when next, then the exit. Returns what each save reported.
std::vector<bool> run(const scenario& s, const fault_plan& plan, bool next) {
  put(kDataFile, s.before);
  quiet q;
  std::string err;
  fault_arm({});
  EXPECT_TRUE(start(&err)) << err;
  fault_arm(plan);
  std::vector<bool> saved = {file_save(s.at, s.saved)};
  if (next) saved.push_back(file_save(i_entry, kNext));
  save_calls = fault_log().size();
  if (!fault_stopped()) store_close();
  last_calls = fault_log();
  // A stopped run's files are closed as the system closes a dead one's.
  store_reset();
  fault_arm({});
  return saved;
}

// The calls of a clean run of s, its exit's included.
std::vector<fault_call> calls_of(const scenario& s) {
  run(s, {}, false);
  return last_calls;
}

class StoreFaults : public Folder {
 protected:
  StoreFaults() : Folder({kDataFile, kLockFile, kTempFile}) {}
};

std::string trace(const scenario& s, size_t n, const fault_call& c,
                  const fault_plan& p) {
  std::ostringstream t;
  t << s.name << ", call " << n << " (" << c.op << " " << c.bytes
    << " bytes), keep " << p.keep << ", times " << p.times;
  return t.str();
}

// The stops worth trying at call c: before it, and for a write, after
// part of it.
std::vector<fault_plan> stops_at(long n, const fault_call& c) {
  std::vector<fault_plan> p = {{fault_mode::stop, n, 1, 0}};
  if (c.op == "write" || c.op == "pwrite")
    for (size_t keep : {size_t{1}, c.bytes / 2, c.bytes - 2, c.bytes - 1})
      p.push_back({fault_mode::stop, n, 1, keep});
  return p;
}

TEST_F(StoreFaults, EveryCallOfASaveLeavesTheTableBeforeOrAfter) {
  for (const scenario& s : scenarios(1000)) {
    const std::string before = ended(s.before), after = s.after;
    std::vector<fault_call> calls = calls_of(s);
    ASSERT_FALSE(calls.empty());
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault_plan& p : stops_at(static_cast<long>(n), calls[n - 1])) {
        SCOPED_TRACE(trace(s, n, calls[n - 1], p));
        bool reported = run(s, p, false)[0];
        std::string shown = loaded();
        bool is_after = shown == after;
        EXPECT_TRUE(is_after || shown == before) << shown.substr(0, 200);
        EXPECT_TRUE(is_after || !reported);
        EXPECT_TRUE(holds(contents(kDataFile), is_after ? s.after : s.before));
        EXPECT_FALSE(exists(kTempFile));
      }
    }
  }
}

// One failing call; a failing call followed by a failing clean-up; half a
// write followed by a full disk.
std::vector<fault_plan> errors_at(long n, const fault_call& c) {
  return {{fault_mode::error, n, 1},
          {fault_mode::error, n, 2},
          {fault_mode::error, n, 1, c.bytes / 2, ERROR_DISK_FULL}};
}

TEST_F(StoreFaults, EveryCallOfASaveFailsCleanly) {
  // One record short of full, so that the further entry fits.
  for (const scenario& s : scenarios(999)) {
    // The save's calls, not those of the exit after it.
    std::vector<fault_call> calls = calls_of(s);
    const size_t saves = save_calls;
    ASSERT_GT(saves, 0u);
    for (size_t n = 1; n <= saves; n++) {
      for (const fault_plan& p :
           errors_at(static_cast<long>(n), calls[n - 1])) {
        SCOPED_TRACE(trace(s, n, calls[n - 1], p));
        std::vector<bool> saved = run(s, p, false);
        std::string want = saved[0] ? s.after : s.before;
        EXPECT_TRUE(holds(contents(kDataFile), want));
        EXPECT_FALSE(exists(kTempFile));

        // The run goes on: the next save succeeds, unless the second of
        // two failing calls fell into it.
        saved = run(s, p, true);
        EXPECT_TRUE(saved[1] || p.times == 2);
        want = saved[0] ? s.after : s.before;
        if (saved[1]) want = ended(want) + record_line(kNext, kLineEnd);
        EXPECT_TRUE(holds(contents(kDataFile), want));
        EXPECT_FALSE(exists(kTempFile));
        EXPECT_EQ(loaded(), ended(want));
      }
    }
  }
}

// An import rewrites the data file whole, once, after loading it: into a
// table of 998 records, replacing one and adding two up to the capacity,
// and into a folder without a data file. After a stop the table is the
// one before or after, and the same import run again leaves the one
// after; after an error the import reports success with the new table or
// failure with the old one (or the new one, when only the sync after the
// rename failed), and leaves no temporary file.
struct import_case {
  const char* name;
  std::string before;  // empty: no data file
  std::string after;
};

constexpr const char kTable[] = "in.csv";

std::vector<import_case> imports() {
  std::string fresh = record_line(record("E0500", "Renamed", 9999), kLineEnd) +
                      record_line(record("E0998", "N998", 1998), kLineEnd) +
                      record_line(record("E0999", "N999", 1999), kLineEnd);
  return {{"import into 998 records", table(998), table(1000, 500)},
          {"import into a new data file", "", fresh}};
}

// Runs the import of s with plan armed; its exit status.
int import_run(const import_case& s, const fault_plan& plan) {
  DeleteFileA(kDataFile);
  if (!s.before.empty()) put(kDataFile, s.before);
  put(kTable,
      "ID,姓名,基本工资,职务工资,津贴,医疗保险,公积金,总工资\r\n"
      "E0500,Renamed,3000,800,200,150,250,9999\r\n"
      "E0998,N998,3000,800,200,150,250,1998\r\n"
      "E0999,N999,3000,800,200,150,250,1999\r\n");
  import_request r;
  r.path = kTable;
  r.policy = existing_id::replace;
  quiet q;
  fault_arm(plan);
  int status = import_table(r);
  last_calls = fault_log();
  store_reset();
  fault_arm({});
  return status;
}

class ImportFaults : public Folder {
 protected:
  ImportFaults() : Folder({kDataFile, kLockFile, kTempFile, kTable}) {}
};

// The same import without faults must leave the table after it.
void imports_again(const import_case& s) {
  std::string kept = contents(kDataFile);
  EXPECT_EQ(import_run({s.name, kept, s.after}, {}), kImported);
  EXPECT_EQ(contents(kDataFile), s.after);
  EXPECT_FALSE(exists(kTempFile));
}

TEST_F(ImportFaults, EveryCallOfAnImportLeavesTheTableBeforeOrAfter) {
  for (const import_case& s : imports()) {
    ASSERT_EQ(import_run(s, {}), kImported);
    std::vector<fault_call> calls = last_calls;
    ASSERT_FALSE(calls.empty());
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault_plan& p : stops_at(static_cast<long>(n), calls[n - 1])) {
        SCOPED_TRACE(std::string(s.name) + ", call " + std::to_string(n) +
                     " (" + calls[n - 1].op + "), keep " +
                     std::to_string(p.keep));
        import_run(s, p);
        std::string file = contents(kDataFile);
        EXPECT_TRUE(file == s.before || file == s.after) << file.substr(0, 200);
        imports_again(s);
      }
    }
  }
}

TEST_F(ImportFaults, EveryCallOfAnImportFailsCleanly) {
  for (const import_case& s : imports()) {
    import_run(s, {});
    std::vector<fault_call> calls = last_calls;
    for (size_t n = 1; n <= calls.size(); n++) {
      for (const fault_plan& p :
           errors_at(static_cast<long>(n), calls[n - 1])) {
        SCOPED_TRACE(std::string(s.name) + ", call " + std::to_string(n) +
                     " (" + calls[n - 1].op + "), times " +
                     std::to_string(p.times));
        int status = import_run(s, p);
        std::string file = contents(kDataFile);
        if (status == kImported)
          EXPECT_EQ(file, s.after);
        else
          EXPECT_TRUE(file == s.before || file == s.after);
        EXPECT_FALSE(exists(kTempFile));
        imports_again(s);
      }
    }
  }
}

}  // namespace
