// Measures what an operator can feel: the durable save of an entry, the
// rewrite behind a modification and the start-up with a full table, each
// beside the least the machine must do for it and beside sqlite3; with
// VELMORA_BENCH_WINDOWS naming the Windows build's folder, the Windows
// build's saves too, under Wine, beside their own floor measured there by
// velmora-floor.exe in the same rounds. Absolute
// times on shared machines are noisy, so every figure is the median of
// interleaved rounds, each in a fresh temporary directory, every ratio the
// median of the ratios of single rounds (both sides measured moments
// apart; a save's floor just before and just after velmora's saves), and
// the aims are ratios.
#include <crypt.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hash.h"
#include "records.h"
#include "tmpdir.h"

namespace {

// The menu prompt: once it is on the pipe, start-up is over; and what
// velmora's greeting and the start-up floor's begin with.
constexpr const char kMenuPrompt[] = "请键入：";
constexpr const char kGreeting[] = "欢迎使用Velmora";
constexpr const char kFloorGreeting[] = "greeting\n";
constexpr const char kSaved[] = "保存成功！";
constexpr int kEntries = 200;
constexpr int kTableRows = 1000;
constexpr int kModifications = 50;
constexpr int kDefaultRounds = 11;
constexpr long kTmpfsMagic = 0x01021994;

// Where the scratch directories go; set once in main from TMPDIR.
std::string scratch_root = "/tmp";

// Every figure's samples, one a round, by name: "v." velmora's, "f." its
// floor's, "s." sqlite3's, and "a/b" and "a-b" of two of them per round.
std::map<std::string, std::vector<double>> samples;

double now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

[[noreturn]] void die(const std::string& why) {
  fprintf(stderr, "velmora-bench: %s\n", why.c_str());
  exit(1);
}

/* ==== Records ==== */

// Row k of a table; version changes every field but the key, so that a
// modification really rewrites the record.
Rec row_of(int k, int version = 0) {
  auto n = [&](int base) { return std::to_string(base + k % 97 + version); };
  char id[16];
  snprintf(id, sizeof id, "E%04d", k);
  int total = 5000 + 1200 + 300 - 210 - 480 + 3 * (k % 97 + version);
  return {id,      "职工" + std::to_string(k) + "号",
          n(5000), n(1200),
          n(300),  n(210),
          n(480),  std::to_string(total)};
}

// Row k with every text field 99 bytes long, the most a field holds.
Rec wide_row_of(int k) {
  Rec r = row_of(k);
  for (int c = 0; c < 7; c++) r[c].resize(99, c < 2 ? 'x' : '7');
  return r;
}

std::string table_of(int rows, bool wide = false) {
  std::string s;
  for (int k = 0; k < rows; k++) s += line(wide ? wide_row_of(k) : row_of(k));
  return s;
}

/* ==== Scratch directories ==== */

// A fresh directory under scratch_root, removed with its contents at the
// end.
class scratch_dir : public temp_dir {
 public:
  scratch_dir() : temp_dir("velmora-bench", scratch_root) {}
};

/* ==== Password hashes ==== */

// One password check as the login does it: fresh crypt_data, one call.
double crypt_ms(const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  double t0 = now_ms();
  const char* h = crypt_rn(kPassword, hash.c_str(), data.get(), sizeof *data);
  double t = now_ms() - t0;
  if (h == nullptr || hash != h) die("the password check failed");
  return t;
}

/* ==== Running velmora ==== */

// The command that runs the velmora under test: the Linux binary, or the
// Windows build's through Wine for the Windows rows; set in main and round.
std::vector<std::string> velmora_cmd;
// The Windows build's folder, from VELMORA_BENCH_WINDOWS; empty for none.
std::string windows_dir;

constexpr const char kWineScript[] = VELMORA_SOURCE_DIR "/scripts/wine.sh";

// The command that runs the Windows program name (velmora, velmora-floor)
// of windows_dir under Wine.
std::vector<std::string> under_wine(const std::string& name) {
  return {"/bin/sh", kWineScript, windows_dir + "/" + name + ".exe"};
}

// Under Wine every file call is a round trip to the wineserver. Between two
// CPUs of a virtual machine whose idle CPUs halt at once, a round trip
// costs two wake-ups, and whether the scheduler keeps a program and the
// server on one CPU or on two changes from run to run (it doubled a
// modification's cost, more for the program that computes between its
// calls than for its floor's tight loop). So Wine, the server and every
// Windows program, runs on one CPU, the last the benchmark may use, where a
// round trip is a plain switch, for velmora and its floor alike; set in
// main.
cpu_set_t wine_cpu;

bool pin_to_wine_cpu() {
  return sched_setaffinity(0, sizeof wine_cpu, &wine_cpu) == 0;
}

// The start-up floor, which the build puts beside velmora; set in main.
std::vector<std::string> floor_cmd;

struct session {
  double to_greeting_ms;  // from fork to the greeting on the pipe
  double to_menu_ms;      // from fork to the first menu on the pipe
  double after_menu_ms;   // from the first menu to the exit
  double peak_mib;        // peak resident set size
  int saves;              // "保存成功！" seen
};

void write_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("write to velmora failed");
    done += static_cast<size_t>(n);
  }
}

// Reads the pipe into *out until it holds want, or to the end when want is
// empty; false when the pipe ended first.
bool read_until(int fd, std::string* out, const std::string& want) {
  for (;;) {
    if (!want.empty() && out->find(want) != std::string::npos) return true;
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return want.empty();
    out->append(chunk, static_cast<size_t>(n));
  }
}

[[noreturn]] void exec_in(const scratch_dir& dir, std::vector<std::string> cmd,
                          int in, int out) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  // Wine wants a home.
  const char* home = getenv("HOME");
  std::string home_env = std::string("HOME=") + (home != nullptr ? home : "/");
  char path[] = "PATH=/usr/bin:/bin", locale[] = "LC_ALL=C.UTF-8";
  char* envp[] = {path, locale, home_env.data(), nullptr};
  std::vector<char*> argv;
  for (std::string& a : cmd) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (chdir(dir.path().c_str()) != 0) _exit(126);
  if (cmd.size() > 1 && cmd[1] == kWineScript && !pin_to_wine_cpu()) _exit(125);
  execve(argv[0], argv.data(), envp);
  _exit(127);
}

// Runs cmd (velmora unless given) in dir: waits for the greeting, types
// the password, waits for the menu, then types after_menu and closes its
// input. after_menu must fit the pipe, so that writing it cannot wait on
// the program's output.
session run_velmora(const scratch_dir& dir, const std::string& after_menu,
                    const std::vector<std::string>& cmd = velmora_cmd,
                    const char* greeting = kGreeting) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe");
  if (static_cast<long>(after_menu.size()) > fcntl(in[1], F_GETPIPE_SZ))
    die("input too long for the pipe");
  double t0 = now_ms();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) exec_in(dir, cmd, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string text;
  if (!read_until(out[0], &text, greeting)) die("no greeting:\n" + text);
  double t_greeting = now_ms();
  write_all(in[1], std::string(kPassword) + "\n");
  if (!read_until(out[0], &text, kMenuPrompt)) die("no menu:\n" + text);
  double t_menu = now_ms();
  write_all(in[1], after_menu);
  close(in[1]);
  read_until(out[0], &text, "");
  close(out[0]);
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) die("wait4");
  double t_end = now_ms();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die("velmora failed:\n" + text);
  int saves = 0;
  for (size_t at = 0; (at = text.find(kSaved, at)) != std::string::npos; at++)
    saves++;
  return {t_greeting - t0, t_menu - t0, t_end - t_menu, ru.ru_maxrss / 1024.0,
          saves};
}

std::string conf_for(const std::string& hash) {
  return "access_password = " + hash + "\n";
}

/* ==== The measurements, one round each ==== */

// Hashes for the two kinds of session: the saves are timed after the menu,
// so a cheap hash only keeps the rounds short; start-up gets the real cost.
std::string cost1_hash, default_hash;

// Milliseconds from the first menu to the exit of a session that only
// exits: what the save sessions' figures are taken net of.
double velmora_idle() {
  scratch_dir dir;
  dir.put("velmora.conf", conf_for(cost1_hash));
  return run_velmora(dir, "0\n").after_menu_ms;
}

double velmora_entry(double idle_ms) {
  scratch_dir dir;
  dir.put("velmora.conf", conf_for(cost1_hash));
  std::string typed = "1\n";
  for (int k = 0; k < kEntries; k++)
    typed += answer_lines(row_of(k)) + (k + 1 < kEntries ? "1\n" : "0\n");
  session s = run_velmora(dir, typed + "0\n");
  if (s.saves != kEntries) die("entry: not every record was saved");
  return (s.after_menu_ms - idle_ms) / kEntries;
}

double velmora_modification(double idle_ms) {
  scratch_dir dir;
  dir.put("velmora.conf", conf_for(cost1_hash));
  dir.put("student_data.txt", table_of(kTableRows));
  std::string typed;
  for (int m = 0; m < kModifications; m++) {
    Rec r = row_of(m * 19 % kTableRows, m + 1);
    typed += "5\n1\n" + r[0] + "\n" + answer_lines(r);
  }
  session s = run_velmora(dir, typed + "0\n");
  if (s.saves != kModifications) die("modification: a save failed");
  return (s.after_menu_ms - idle_ms) / kModifications;
}

// A session on a table of rows records with the given password hash; with
// rows, it also lists the table and changes one record, to show the peak
// memory of ordinary work.
session velmora_startup(int rows, const std::string& hash) {
  scratch_dir dir;
  dir.put("velmora.conf", conf_for(hash));
  dir.put("student_data.txt", table_of(rows));
  std::string typed = "0\n";
  if (rows > 0) {
    Rec r = row_of(rows / 2, 1);
    typed = "2\n0\n5\n1\n" + r[0] + "\n" + answer_lines(r) + typed;
  }
  session s = run_velmora(dir, typed);
  if (s.saves != (rows > 0 ? 1 : 0)) die("start-up: the modification failed");
  return s;
}

// A session of cmd (velmora or the floor) with a cheap hash that only
// starts and exits, on a table of rows records of 99-byte fields.
session wide_startup(const std::vector<std::string>& cmd, int rows) {
  scratch_dir dir;
  dir.put("velmora.conf", conf_for(cost1_hash));
  dir.put("student_data.txt", table_of(rows, true));
  bool floor = cmd == floor_cmd;
  return run_velmora(dir, "0\n", cmd, floor ? kFloorGreeting : kGreeting);
}

// Start-up to the menu of velmora and of its floor, and what loading 1000
// rows adds to either: cheap-hash runs, since the real hash's crypt call
// varies by more than the loader costs, full and empty in the order full,
// empty, empty, full, which cancels whatever favours a first or later run.
void startup_round() {
  for (const std::vector<std::string>& cmd : {velmora_cmd, floor_cmd}) {
    const char* who = cmd == floor_cmd ? "f." : "v.";
    session full1 = wide_startup(cmd, kTableRows);
    double empty = wide_startup(cmd, 0).to_menu_ms;
    empty += wide_startup(cmd, 0).to_menu_ms;
    session full2 = wide_startup(cmd, kTableRows);
    double full = full1.to_menu_ms + full2.to_menu_ms;
    samples[std::string(who) + "start"].push_back(full / 2);
    samples[std::string(who) + "greet"].push_back(
        (full1.to_greeting_ms + full2.to_greeting_ms) / 2);
    samples[std::string(who) + "load"].push_back((full - empty) / 2);
  }
}

void fsync_or_die(int fd) {
  if (fsync(fd) != 0) die("fsync");
}

// The least an entry can cost: each line appended with one write and one
// fsync, as the store does.
double floor_entry() {
  scratch_dir dir;
  int fd = open(dir.file("data").c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) die("open");
  double t0 = now_ms();
  for (int k = 0; k < kEntries; k++) {
    write_all(fd, line(row_of(k)));
    fsync_or_die(fd);
  }
  double t = now_ms() - t0;
  close(fd);
  return t / kEntries;
}

void sync_dir(const std::string& path) {
  int d = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) die("open directory");
  fsync_or_die(d);
  close(d);
}

// The least a modification can cost: the whole table written to a new
// file, fsync, rename over the old one, fsync of the directory.
double floor_modification() {
  scratch_dir dir;
  std::vector<Rec> table;
  for (int k = 0; k < kTableRows; k++) table.push_back(row_of(k));
  dir.put("data", table_of(kTableRows));
  double t0 = now_ms();
  for (int m = 0; m < kModifications; m++) {
    table[m * 19 % kTableRows] = row_of(m * 19 % kTableRows, m + 1);
    std::string all;
    for (const Rec& r : table) all += line(r);
    int fd = open(dir.file("data.tmp").c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die("open");
    write_all(fd, all);
    fsync_or_die(fd);
    close(fd);
    if (rename(dir.file("data.tmp").c_str(), dir.file("data").c_str()) != 0)
      die("rename");
    sync_dir(dir.path());
  }
  return (now_ms() - t0) / kModifications;
}

// The Windows build's floors, as velmora-floor.exe measures them under
// Wine in dir: *entry and *modification, ms per save.
void windows_floors(double* entry, double* modification) {
  scratch_dir dir;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe");
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) exec_in(dir, under_wine("velmora-floor"), in[0], out[1]);
  close(in[0]);
  close(in[1]);
  close(out[1]);
  std::string text;
  read_until(out[0], &text, "");
  close(out[0]);
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 ||
      sscanf(text.c_str(), "entry %lf modification %lf", entry, modification) !=
          2)
    die("velmora-floor failed:\n" + text);
}

// Starts or stops (what is "--start" or "--stop") the wineserver, which
// runs on the CPU of the Windows programs.
int wine_server(const char* what) {
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) != 0 || !pin_to_wine_cpu())
    die("sched_setaffinity");
  int status =
      std::system((std::string("sh ") + kWineScript + " " + what).c_str());
  if (sched_setaffinity(0, sizeof mine, &mine) != 0) die("sched_setaffinity");
  return status;
}

// Chooses wine_cpu: the last CPU this process may use.
void choose_wine_cpu() {
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) die("sched_getaffinity");
  int last = 0;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &mine)) last = c;
  CPU_ZERO(&wine_cpu);
  CPU_SET(last, &wine_cpu);
}

/* ==== sqlite3 ==== */

// A database in a fresh directory, with full synchronous commits in
// sqlite3's default rollback-journal mode.
class database {
 public:
  database() {
    if (sqlite3_open(dir_.file("staff.db").c_str(), &db_) != SQLITE_OK)
      die("sqlite3_open");
    exec("PRAGMA synchronous=FULL");
    exec(
        "CREATE TABLE staff(id TEXT PRIMARY KEY, name TEXT, basic TEXT, "
        "post TEXT, allowance TEXT, medical TEXT, housing TEXT, total INT)");
  }
  ~database() { sqlite3_close(db_); }
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      die(std::string("sqlite3: ") + sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
      die(std::string("sqlite3: ") + sqlite3_errmsg(db_));
    return st;
  }

 private:
  scratch_dir dir_;
  sqlite3* db_ = nullptr;
};

// Binds r to ?1..?8 (key first) and runs st once, in its own transaction
// unless one is open.
void step(sqlite3_stmt* st, const Rec& r) {
  for (int c = 0; c < 7; c++)
    sqlite3_bind_text(st, c + 1, r[c].c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(st, 8, std::stoi(r[7]));
  if (sqlite3_step(st) != SQLITE_DONE) die("sqlite3_step");
  sqlite3_reset(st);
}

constexpr const char kInsert[] =
    "INSERT INTO staff VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char kUpdate[] =
    "UPDATE staff SET name=?2, basic=?3, post=?4, allowance=?5, medical=?6, "
    "housing=?7, total=?8 WHERE id=?1";

double sqlite_entry() {
  database db;
  sqlite3_stmt* st = db.prepare(kInsert);
  double t0 = now_ms();
  for (int k = 0; k < kEntries; k++) step(st, row_of(k));
  double t = now_ms() - t0;
  sqlite3_finalize(st);
  return t / kEntries;
}

double sqlite_modification() {
  database db;
  sqlite3_stmt* st = db.prepare(kInsert);
  db.exec("BEGIN");
  for (int k = 0; k < kTableRows; k++) step(st, row_of(k));
  db.exec("COMMIT");
  sqlite3_finalize(st);
  st = db.prepare(kUpdate);
  double t0 = now_ms();
  for (int m = 0; m < kModifications; m++)
    step(st, row_of(m * 19 % kTableRows, m + 1));
  double t = now_ms() - t0;
  sqlite3_finalize(st);
  return t / kModifications;
}

/* ==== Rounds and the table ==== */

double median(const std::string& name) {
  std::vector<double> v = samples.at(name);
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// After a round: the ratio of the round's last samples of a and b, as
// samples of a/b, and their difference as a-b.
void pair_up(const std::string& a, const std::string& b) {
  double x = samples.at(a).back(), y = samples.at(b).back();
  samples[a + "/" + b].push_back(x / y);
  samples[a + "-" + b].push_back(x - y);
}

// velmora's saves of one kind (key) beside their floor, measured just
// before and just after them: the mean of the two cancels a change of the
// machine's speed (an fsync's cost drifts by more than velmora adds to it)
// over the moments the three take.
void beside_floor(const char* key, const std::function<double()>& velmora,
                  const std::function<double()>& floor) {
  double before = floor();
  samples[std::string("v.") + key].push_back(velmora());
  samples[std::string("f.") + key].push_back((before + floor()) / 2);
}

// One round: every measurement once, starting at a different one each
// round so that no kind always runs on a warm or a cold machine.
void round(int r) {
  std::vector<std::function<void()>> steps = {
      [] {
        double idle = velmora_idle();
        beside_floor(
            "entry", [&] { return velmora_entry(idle); }, floor_entry);
        beside_floor(
            "mod", [&] { return velmora_modification(idle); },
            floor_modification);
      },
      [] { samples["s.entry"].push_back(sqlite_entry()); },
      [] { samples["s.mod"].push_back(sqlite_modification()); },
      [] {
        session full = velmora_startup(kTableRows, default_hash);
        samples["v.start1000"].push_back(full.to_menu_ms);
        samples["v.peak"].push_back(full.peak_mib);
      },
      [] {
        samples["v.start0"].push_back(
            velmora_startup(0, default_hash).to_menu_ms);
      },
      [] { startup_round(); },
      [] { samples["crypt"].push_back(crypt_ms(default_hash)); },
  };
  if (!windows_dir.empty()) {
    steps.push_back([] {
      std::vector<std::string> linux_cmd = velmora_cmd;
      velmora_cmd = under_wine("velmora");
      double idle = velmora_idle();
      samples["w.v.entry"].push_back(velmora_entry(idle));
      samples["w.v.mod"].push_back(velmora_modification(idle));
      velmora_cmd = linux_cmd;
    });
    steps.push_back([] {
      double entry, modification;
      windows_floors(&entry, &modification);
      samples["w.f.entry"].push_back(entry);
      samples["w.f.mod"].push_back(modification);
    });
  }
  for (size_t k = 0; k < steps.size(); k++)
    steps[(k + static_cast<size_t>(r)) % steps.size()]();
  for (const char* key : {"entry", "mod"}) {
    pair_up(std::string("v.") + key, std::string("f.") + key);
    pair_up(std::string("v.") + key, std::string("s.") + key);
  }
  for (const char* key : {"start", "greet", "load"})
    pair_up(std::string("v.") + key, std::string("f.") + key);
  if (!windows_dir.empty())
    for (const char* key : {"entry", "mod"})
      pair_up(std::string("w.v.") + key, std::string("w.f.") + key);
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

void print_saves(const char* what, const char* key, bool with_sqlite_aim,
                 double aim) {
  std::string v = std::string("v.") + key, f = std::string("f.") + key,
              s = std::string("s.") + key;
  double to_floor = median(v + "/" + f), to_sqlite = median(v + "/" + s);
  bool met = to_floor <= aim && (!with_sqlite_aim || to_sqlite <= 1.0);
  printf("%-34s %8.2f %8.2f %8.2f %8.2fx %8.2fx  %s (<= %.2fx floor%s)\n", what,
         median(v), median(f), median(s), to_floor, to_sqlite, verdict(met),
         aim, with_sqlite_aim ? ", <= sqlite3" : "");
}

// A start-up figure beside the floor's, without sqlite3.
void print_startup(const char* what, const char* key, double aim) {
  std::string v = std::string("v.") + key, f = std::string("f.") + key;
  double ratio = median(v + "/" + f);
  printf("%-34s %8.2f %8.2f %8s %8.2fx %9s  ", what, median(v), median(f), "",
         ratio, "");
  if (aim > 0) printf("%s (<= %.2fx floor)", verdict(ratio <= aim), aim);
  printf("\n");
}

// A Windows row: the Windows build under Wine beside its own floor there.
void print_windows(const char* what, const char* key, double aim) {
  std::string v = std::string("w.v.") + key, f = std::string("w.f.") + key;
  double ratio = median(v + "/" + f);
  printf("%-34s %8.2f %8.2f %8s %8.2fx %9s  %s (<= %.2fx floor)\n", what,
         median(v), median(f), "-", ratio, "-", verdict(ratio <= aim), aim);
}

void print_table(int rounds) {
  printf("%-34s %8s %8s %8s %9s %9s  %s\n", "", "velmora", "floor", "sqlite3",
         "/floor", "/sqlite3", "aim");
  print_saves("1. entry, ms per save (200)", "entry", true, 1.08);
  print_saves("2. modification, ms (1000 rows)", "mod", false, 1.10);
  print_startup("3. start-up to menu, ms *", "start", 1.5);
  print_startup("   to the greeting, ms *", "greet", 0);
  double load = median("v.load-f.load");
  printf("%-34s %8.2f %8.2f %8s %8.2f ms %8s %s (<= 0.5 ms over the floor)\n",
         "   loading 1000 rows adds, ms *", median("v.load"), median("f.load"),
         "", load, "", verdict(load <= 0.5));
  printf("%-34s %8.2f\n", "   with the real hash, 1000 rows",
         median("v.start1000"));
  printf("%-34s %8.2f\n", "   with the real hash, 0 rows", median("v.start0"));
  printf("%-34s %8.2f\n", "   of which the crypt call, ms", median("crypt"));
  double peak = median("v.peak");
  printf("%-34s %8.2f %47s (< 32 MiB)\n", "4. peak resident memory, MiB", peak,
         verdict(peak < 32.0));
  if (!windows_dir.empty()) {
    print_windows("5. Windows under Wine: entry, ms", "entry", 1.5);
    print_windows("   Windows under Wine: modification", "mod", 1.5);
  }
  printf(
      "\nmedians of %d interleaved rounds; a ratio is the median of the rounds'"
      "\nratios, velmora / other, both measured moments apart in the round\n",
      rounds);
  if (!windows_dir.empty())
    printf(
        "Wine, its server and the Windows programs run on one CPU, so that "
        "its\nfile calls' round trips cost the same for velmora and its "
        "floor\n");
  printf(
      "* 1000 rows of 99-byte fields and a cost-1 hash, beside a floor "
      "program\n"
      "  linked to the same libraries that reads velmora.conf, takes the "
      "lock,\n"
      "  checks the password with crypt_rn and reads the data file; loading "
      "is\n"
      "  the 1000 rows' start-up less the empty table's\n");
}

// Says where the scratch directories live, and warns when fsync there
// costs nothing, which would make every durable figure meaningless.
void describe_scratch() {
  struct statfs fs;
  if (statfs(scratch_root.c_str(), &fs) != 0) die("statfs " + scratch_root);
  printf("scratch directories in %s%s\n", scratch_root.c_str(),
         fs.f_type == kTmpfsMagic
             ? " (tmpfs: fsync is free there, set TMPDIR to a disk)"
             : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: velmora-bench VELMORA_BINARY [ROUNDS]");
  // Absolute, since each run starts in its own directory.
  velmora_cmd = {std::filesystem::absolute(argv[1]).string()};
  floor_cmd = {(std::filesystem::path(velmora_cmd[0]).parent_path() /
                "velmora-startup-floor")
                   .string()};
  if (const char* w = getenv("VELMORA_BENCH_WINDOWS"); w != nullptr && *w)
    windows_dir = std::filesystem::absolute(w).string();
  int rounds = argc > 2 ? atoi(argv[2]) : kDefaultRounds;
  if (rounds < 1) die("ROUNDS must be at least 1");
  if (const char* t = getenv("TMPDIR"); t != nullptr && t[0] != '\0')
    scratch_root = t;
  signal(SIGPIPE, SIG_IGN);
  describe_scratch();
  printf("sqlite3 %s, journal_mode=delete, synchronous=FULL\n\n",
         sqlite3_libversion());
  bool progress = isatty(STDERR_FILENO);
  choose_wine_cpu();
  // One wineserver for all the Windows runs, so that each starts at once.
  if (!windows_dir.empty() && wine_server("--start") != 0)
    die("wine.sh --start failed");
  try {  // a hash or a scratch directory that cannot be made
    cost1_hash = crypt_hash(kPassword, 1);
    default_hash = crypt_hash(kPassword, 0);
    for (int r = 0; r < rounds; r++) {
      if (progress) fprintf(stderr, "\rround %d of %d", r + 1, rounds);
      round(r);
    }
  } catch (const std::exception& e) {
    die(e.what());
  }
  if (!windows_dir.empty()) wine_server("--stop");
  if (progress) fprintf(stderr, "\r%20s\r", "");
  print_table(rounds);
  if (getenv("VELMORA_BENCH_RAW"))
    for (auto& [k, v] : samples) {
      printf("%s", k.c_str());
      for (double x : v) printf(" %.2f", x);
      printf("\n");
    }
  return 0;
}
