// End-to-end harness: runs the velmora binary in a fresh temporary
// directory on given input, through pipes or a pseudo-terminal, and hands
// back everything it printed, its exit status and the files it left. The
// programs under test are the Linux build's, or the Windows build's under
// Wine when VELMORA_TEST_TARGET=windows (see target_platform).
#ifndef VELMORA_TESTS_HARNESS_H_
#define VELMORA_TESTS_HARNESS_H_

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hash.h"
#include "records.h"
#include "tmpdir.h"

// What differs when the programs under test are the Windows build, started
// under Wine through pipes: VELMORA_TEST_TARGET=windows, the .exe files in
// VELMORA_WIN_BIN_DIR (default <checkout>/build-win), started through
// VELMORA_TEST_RUNNER (default <checkout>/scripts/wine.sh). On Linux,
// VELMORA_TEST_RUNNER alone puts a wrapper in front of the Linux programs.
struct target_platform {
  bool windows = false;
  // Ends each line the program writes to the data file.
  std::string line_end = "\n";
  // The rest is what only the Linux build offers a test; all false on
  // Windows: file modes, owners, FIFOs, symbolic links and setpriv; the
  // LD_PRELOAD fault shim; pseudo-terminals; POSIX signals; RLIMIT_FSIZE
  // and /dev/full as a full disk; flock on the lock file.
  bool posix_files = true;
  bool faults = true;
  bool terminal = true;
  bool signals = true;
  bool full_disk = true;
  bool posix_lock = true;
};

// The target of this test run, read once from the environment.
const target_platform& target();

// Skips the rest of the current test on Windows, saying why; for a test
// that needs something the Windows build or Wine lacks.
#define SKIP_ON_WINDOWS(why)                                           \
  do {                                                                 \
    if (target().windows) GTEST_SKIP() << "not on Windows: " << (why); \
  } while (0)

// For one row of a table: on Windows, prints that the row is left out and
// why, and is true (the caller then skips the row); elsewhere false.
bool windows_skips_row(const std::string& row, const std::string& why);

// text with each "\n" as the target ends lines in the files it writes.
std::string written(const std::string& text);

// The command line that starts program (VELMORA_BIN, VELMORA_PASSWD_BIN,
// VELMORA_EXPORT_BIN or VELMORA_IMPORT_BIN become the target's own; any
// other runs as it is)
// with args: what execv gets, the path to run first.
std::vector<std::string> command(const std::string& program,
                                 const std::vector<std::string>& args = {});

struct run_options {
  // Bytes on standard input (through pipes), closed afterwards.
  std::string input;
  // Through pipes: standard input is this file of the directory instead.
  // A big input then takes no memory of ours, which the program would
  // inherit and count in its peak until its exec.
  std::string input_file;
  // "C.UTF-8" or "C" (GBK texts); becomes LC_ALL. Empty leaves LC_ALL
  // unset, for env to name the locale.
  std::string locale = "C.UTF-8";
  // Extra environment entries, "NAME=value".
  std::vector<std::string> env;
  // Run on a pseudo-terminal instead of pipes; stdout and stderr both
  // arrive in out. TERM is xterm unless env says otherwise.
  bool pty = false;
  // With pty: each pair waits until the output shows the first text (after
  // the previous match) and then types the second.
  std::vector<std::pair<std::string, std::string>> script;
  // With pty: a signal sent once the script is done (0 for none); the
  // terminal is then closed. Without one, the terminal is closed (end of
  // input) once the script is done. Through pipes: standard input stays
  // open after input, and the signal is sent once the program has read
  // all of it.
  int signal = 0;
  // With pty: the program runs as a job of a small interactive shell, in a
  // process group of its own, so that Ctrl-Z ("\x1a") stops it. The shell
  // then takes the terminal and prints "[stopped: echo on]\n" or
  // "[stopped: echo off]\n" as the terminal is, turns the echo on as such
  // shells do, and reads one line (type "fg\n"); it then continues the
  // program, waits up to 3 s for the echo to go off and prints
  // "[continued: echo off]\n" or "[continued: echo on]\n". Not with signal.
  bool job_control = false;
  // Limit on the size of files the program writes (RLIMIT_FSIZE).
  rlim_t file_size_limit = RLIM_INFINITY;
  // Program to run; velmora by default.
  std::string program;
  // Arguments after the program's name.
  std::vector<std::string> args;
  // Milliseconds the run may take beyond the usual budget (30 s, 120 s
  // under Wine) before it is taken for hung and killed: for a run whose
  // durable saves take longer on a slow disk (see fsync_ms).
  long long extra_ms = 0;
  // Whether the program may change files in its folder. Through a runner,
  // a run that may not (an export to standard output) and ends with
  // status 1 having printed nothing is taken for a start that never
  // reached it (see Workdir::run) even when another program running there
  // changed the folder meanwhile.
  bool writes_files = true;
  // Without pty: descriptors among 0, 1 and 2 the program starts without,
  // as after "<&-" or ">&-"; what it writes to a closed one is lost.
  std::vector<int> closed;
};

struct run_result {
  std::string out;      // standard output (and, on a pty, standard error)
  std::string err;      // standard error (pipes only)
  int status = -1;      // exit status, or 128 + signal number
  bool echo_on = true;  // with pty: whether the terminal echoes afterwards
  long peak_kb = 0;     // peak resident memory, KiB (job_control: shell's)
};

// A program that Workdir::start left running; killed if still running
// when this goes.
class background {
 public:
  background(pid_t pid, int in, int out, int err)
      : pid_(pid), in_(in), out_(out), err_(err) {}
  ~background();
  background(const background&) = delete;
  background& operator=(const background&) = delete;

  // Types bytes on its standard input.
  void type(const std::string& bytes);
  // True once the program has ended.
  bool ended();
  // Waits until its standard output so far holds text, times times at
  // least (true), or until it ends or a run's budget passes first (false).
  bool printed(const std::string& text, int times = 1);
  // Waits until the program stops itself (true) or ends (false).
  bool stopped();
  // Lets a stopped program go on.
  void resume();
  // Closes its standard input and waits for the end; then everything it
  // printed and its exit status.
  run_result wait();

 private:
  pid_t pid_;
  int in_;         // the pipe to its standard input, or -1 once closed
  int out_, err_;  // unlinked files that collect standard output and error
  int status_ = -1;
};

// A temporary working directory, removed with everything in it at the end.
// It starts with a velmora.conf whose access_password admits kPassword.
class Workdir {
 public:
  Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return dir_.path(); }
  // Writes bytes to the file name in the directory.
  void put(const std::string& name, const std::string& bytes) const {
    dir_.put(name, bytes);
  }
  // The bytes of the file name; empty when it does not exist.
  std::string get(const std::string& name) const { return dir_.get(name); }
  bool exists(const std::string& name) const { return dir_.exists(name); }
  // The names of everything in the directory: what a run created.
  std::set<std::string> names() const;
  // The data file, student_data.txt.
  std::string data() const { return get("student_data.txt"); }

  // Runs the program with this directory as its working directory.
  // Through pipes and a runner (Wine's, or VELMORA_TEST_RUNNER's), a run
  // that ends with status 1 having printed nothing and changed no file
  // (or, without writes_files, whatever the folder holds) is taken for a
  // start that never reached the program: it runs once more, as the log
  // says.
  run_result run(const run_options& options) const;
  // Shorthand: runs velmora on input through pipes in a UTF-8 locale.
  run_result run(const std::string& input) const;
  // Starts the program as run does without a terminal, types
  // options.input and returns, leaving it running: more can be typed
  // while it works, and its outputs go to files until wait.
  std::unique_ptr<background> start(const run_options& options) const;

 private:
  temp_dir dir_;
};

// What one small write and fsync costs in dir, in milliseconds: the
// average of a few.
double fsync_ms(const std::string& dir);

// Runs program (as command names it) in w through pipes with args and no
// input, LC_ALL locale.
run_result run_tool(const Workdir& w, const std::string& program,
                    const std::vector<std::string>& args,
                    const std::string& locale = "C.UTF-8");

// The same for velmora-export.
run_result export_in(const Workdir& w, const std::vector<std::string>& args,
                     const std::string& locale = "C.UTF-8");

// The password line followed by the answers, for Workdir::run.
std::string login(const std::string& answers = "");

// Converts UTF-8 text to GBK, for expected output in a non-UTF-8 locale.
std::string gbk(const std::string& utf8);

// Converts UTF-8 text to the encoding iconv calls code ("UTF-16LE"...),
// for files as other programs write them.
std::string encoded(const char* code, const std::string& utf8);

// Drops every ESC [ ... letter control sequence from s.
std::string strip_controls(const std::string& s);

#endif  // VELMORA_TESTS_HARNESS_H_
