// The end-to-end harness: fork, exec, feed, collect.
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// How long a run may take before it is taken for hung and killed; under
// Wine every start and read costs a round trip to its server, and a
// machine may have only two cores.
long long default_timeout_ms() { return target().windows ? 120000 : 30000; }

// The budget of run o.
long long budget(const run_options& o) {
  return default_timeout_ms() + o.extra_ms;
}

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

target_platform read_target() {
  target_platform t;
  const std::string name = env_or("VELMORA_TEST_TARGET", "linux");
  if (name == "linux") return t;
  if (name != "windows")
    throw std::runtime_error("VELMORA_TEST_TARGET is linux or windows, not " +
                             name);
  t.windows = true;
  t.line_end = written_line_end();
  t.posix_files = t.faults = t.terminal = t.signals = t.full_disk =
      t.posix_lock = false;
  return t;
}

// Whether program is one of those the build makes.
bool ours(const std::string& program) {
  for (const char* p : {VELMORA_BIN, VELMORA_PASSWD_BIN, VELMORA_EXPORT_BIN,
                        VELMORA_IMPORT_BIN})
    if (program == p) return true;
  return false;
}

// The Windows build's program of the same name: velmora.exe for velmora.
std::string windows_exe(const std::string& program) {
  return env_or("VELMORA_WIN_BIN_DIR", VELMORA_SOURCE_DIR "/build-win") + "/" +
         std::filesystem::path(program).filename().string() + ".exe";
}

std::vector<std::string> environment(const run_options& o) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  if (!o.locale.empty()) env.push_back("LC_ALL=" + o.locale);
  for (const char* keep :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "VELMORA_WINEPREFIX"})
    if (const char* v = getenv(keep))
      env.push_back(std::string(keep) + "=" + v);
  bool has_term = false;
  for (const auto& e : o.env) has_term |= e.rfind("TERM=", 0) == 0;
  if (o.pty && !has_term) env.push_back("TERM=xterm");
  env.insert(env.end(), o.env.begin(), o.env.end());
  return env;
}

// In the child: become the program in dir, never to return.
[[noreturn]] void exec_in(const std::string& dir, const run_options& o) {
  std::vector<std::string> env = environment(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> cmd = command(o.program, o.args);
  std::vector<char*> argv;
  for (auto& a : cmd) argv.push_back(a.data());
  argv.push_back(nullptr);
  // As from a fresh shell: a signal ignored by whoever ran the tests (a
  // background job ignores SIGINT and SIGQUIT) stays ignored across exec.
  for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct rlimit rl = {o.file_size_limit, o.file_size_limit};
  struct rlimit no_core = {0, 0};  // SIGQUIT leaves no core file behind
  if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0)
    _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

int status_of(int st) {
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Waits for pid to end; its peak memory goes to *peak_kb when given.
int wait_status(pid_t pid, long* peak_kb = nullptr) {
  int st;
  struct rusage ru {};
  while (wait4(pid, &st, 0, &ru) < 0)
    if (errno != EINTR) return -1;
  if (peak_kb != nullptr) *peak_kb = ru.ru_maxrss;
  return status_of(st);
}

// The job shell's report on the terminal's echo.
void report(const char* what) {
  struct termios t {};
  bool on = tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO);
  std::string line = std::string(what) + (on ? "echo on]\n" : "echo off]\n");
  if (write(1, line.data(), line.size()) < 0) _exit(125);
}

// Continues the job in the foreground and reports the echo once it is
// off, or after 3 s.
void resume(pid_t job) {
  tcsetpgrp(0, job);
  kill(-job, SIGCONT);
  struct termios t {};
  for (int k = 0; k < 300 && tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO); k++)
    usleep(10000);
  report("[continued: ");
}

// In the pty's session: the small shell of run_options::job_control.
[[noreturn]] void job_shell(const std::string& dir, const run_options& o) {
  signal(SIGTTOU, SIG_IGN);  // we hand the terminal back and forth
  struct termios own {};
  tcgetattr(0, &own);
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    exec_in(dir, o);
  }
  setpgid(job, job);
  for (int st;;) {
    if (waitpid(job, &st, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (!WIFSTOPPED(st)) _exit(status_of(st));
    tcsetpgrp(0, getpgrp());
    report("[stopped: ");
    tcsetattr(0, TCSANOW, &own);
    char c = 0;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
    if (c == '\n')
      resume(job);
    else
      kill(-job, SIGKILL);  // no "fg": the terminal is gone
  }
}

// Whether pid sleeps in read(2), about to take input. The kernel tells
// its parent so (/proc/PID/syscall names the call a sleeping task is in).
bool in_read(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return static_cast<bool>(f >> call) && call == SYS_read;
}

// Waits until pid sleeps in read(2), so that a signal finds it at its
// read; after 2 s the caller goes on anyway.
void wait_for_read(pid_t pid) {
  for (long long end = now_ms() + 2000; now_ms() < end && !in_read(pid);)
    poll(nullptr, 0, 1);
}

void set_nonblock(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Once the program has read everything written to the pipe *in, sends it
// *sig and closes the pipe; until then does nothing.
void signal_when_read(int* in, int* sig, pid_t pid) {
  int unread = 0;
  if (ioctl(*in, FIONREAD, &unread) != 0 || unread > 0) return;
  wait_for_read(pid);
  kill(pid, *sig);
  *sig = 0;
  close(*in), *in = -1;
}

// Moves bytes between the program and us until both outputs have ended;
// with sig, keeps in open until the program has read the input, then
// sends sig.
void pump(int in, const std::string& input, int sig, int out, std::string* o,
          int err, std::string* e, pid_t pid, long long timeout_ms) {
  size_t sent = 0;
  if (input.empty() && sig == 0) close(in), in = -1;
  long long deadline = now_ms() + timeout_ms;
  while (out >= 0 || err >= 0 || in >= 0) {
    short want_in = sent < input.size() ? POLLOUT : 0;
    struct pollfd p[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, want_in, 0}};
    if (poll(p, 3, 100) < 0 && errno != EINTR) break;
    if (now_ms() > deadline) {
      kill(pid, SIGKILL);
      if (in >= 0) close(in), in = -1;
      deadline = now_ms() + timeout_ms;
    }
    if (in >= 0 && (p[2].revents & POLLERR)) {  // the program is gone
      close(in), in = -1;
    } else if (in >= 0 && sent == input.size()) {
      signal_when_read(&in, &sig, pid);
    } else if (in >= 0 && (p[2].revents & POLLOUT)) {
      ssize_t n = write(in, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || (sent == input.size() && sig == 0)) close(in), in = -1;
    }
    int* fds[2] = {&out, &err};
    std::string* bufs[2] = {o, e};
    for (int k = 0; k < 2; k++) {
      if (*fds[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char chunk[65536];
      ssize_t n = read(*fds[k], chunk, sizeof chunk);
      if (n > 0)
        bufs[k]->append(chunk, static_cast<size_t>(n));
      else if (n == 0 || errno != EAGAIN)
        close(*fds[k]), *fds[k] = -1;
    }
  }
  if (in >= 0) close(in);
}

run_result run_pipes(const std::string& dir, const run_options& o) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : o.closed) close(fd);
    if (!o.input_file.empty()) {
      int f = open((dir + "/" + o.input_file).c_str(), O_RDONLY);
      if (f < 0 || dup2(f, 0) < 0) _exit(126);
      close(f);
    }
    exec_in(dir, o);
  }
  close(in[0]), close(out[1]), close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  set_nonblock(in[1]), set_nonblock(out[0]), set_nonblock(err[0]);
  run_result r;
  pump(in[1], o.input, o.signal, out[0], &r.out, err[0], &r.err, pid,
       budget(o));
  r.status = wait_status(pid, &r.peak_kb);
  return r;
}

// An unlinked temporary file, empty and open for reading and writing.
int scratch_file() {
  char name[] = "/tmp/velmora-io-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  unlink(name);
  return fd;
}

std::string contents(int fd) {
  std::string s;
  char chunk[65536];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, chunk, sizeof chunk, at)) > 0; at += n)
    s.append(chunk, static_cast<size_t>(n));
  return s;
}

// Reads what the terminal shows until it contains want at or after *from
// (then *from moves past it), or until the program is gone.
bool read_until(int master, std::string* out, const std::string& want,
                size_t* from, long long deadline) {
  for (;;) {
    size_t at = want.empty() ? std::string::npos : out->find(want, *from);
    if (at != std::string::npos) {
      *from = at + want.size();
      return true;
    }
    struct pollfd p = {master, POLLIN, 0};
    if (now_ms() > deadline) return false;
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return false;  // EIO: the program closed the terminal
    out->append(chunk, static_cast<size_t>(n));
  }
}

run_result run_pty(const std::string& dir, const run_options& o) {
  int master;
  struct winsize ws = {24, 100, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) o.job_control ? job_shell(dir, o) : exec_in(dir, o);
  run_result r;
  size_t from = 0;
  long long deadline = now_ms() + budget(o);
  for (const auto& [want, type] : o.script) {
    if (!read_until(master, &r.out, want, &from, deadline)) break;
    if (write(master, type.data(), type.size()) < 0) break;
  }
  if (o.signal != 0) {
    wait_for_read(pid);
    kill(pid, o.signal);
  } else if (write(master, "\x04", 1) < 0) {  // Ctrl-D: end of input
  }
  if (!read_until(master, &r.out, "", &from, deadline) && now_ms() > deadline)
    kill(pid, SIGKILL);  // still running: a failure, not a hang
  r.status = wait_status(pid, &r.peak_kb);
  struct termios t;
  r.echo_on = tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
  close(master);
  return r;
}

// Every entry of dir with its size and change time: what a run changed.
std::string listing(const std::string& dir) {
  std::string s;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    s += e.path().filename().string() + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return s;
}

// Whether o starts one of our programs through a runner (Wine's, or
// VELMORA_TEST_RUNNER's).
bool through_runner(const run_options& o) {
  std::vector<std::string> cmd = command(o.program, o.args);
  return cmd.size() > 1 && cmd[0] == "/bin/sh" &&
         ours(o.program.empty() ? VELMORA_BIN : o.program);
}

// A start under Wine now and then ends with status 1 before the program's
// main, printing nothing. None of our programs ends so, but for a silent
// refusal, which changes no file either: such a run is simply run again
// once, which that refusal repeats, and named in the log.
bool never_started(const run_options& o, const run_result& r,
                   const std::string& dir, const std::string& before) {
  return r.status == 1 && r.out.empty() && r.err.empty() && through_runner(o) &&
         (!o.writes_files || listing(dir) == before);
}

}  // namespace

double fsync_ms(const std::string& dir) {
  const std::string name = dir + "/.fsync-probe";
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("open " + name);
  constexpr int kTries = 16;
  long long t0 = now_ms();
  for (int k = 0; k < kTries; k++)
    if (write(fd, "x\n", 2) != 2 || fsync(fd) != 0)
      throw std::runtime_error("fsync " + name);
  double each = static_cast<double>(now_ms() - t0) / kTries;
  close(fd);
  unlink(name.c_str());
  return each;
}

const target_platform& target() {
  static const target_platform t = read_target();
  return t;
}

bool windows_skips_row(const std::string& row, const std::string& why) {
  if (!target().windows) return false;
  std::cout << "[  SKIPPED ] row \"" << row << "\": not on Windows: " << why
            << std::endl;
  return true;
}

std::string written(const std::string& text) {
  std::string s;
  for (char c : text) s += c == '\n' ? target().line_end : std::string(1, c);
  return s;
}

std::vector<std::string> command(const std::string& program,
                                 const std::vector<std::string>& args) {
  std::string prog = program.empty() ? VELMORA_BIN : program;
  std::vector<std::string> cmd;
  if (ours(prog)) {
    std::string runner = env_or("VELMORA_TEST_RUNNER", "");
    if (target().windows) {
      prog = windows_exe(prog);
      if (runner.empty()) runner = VELMORA_SOURCE_DIR "/scripts/wine.sh";
    }
    if (!runner.empty()) cmd = {"/bin/sh", runner};
  }
  cmd.push_back(prog);
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

Workdir::Workdir() : dir_("velmora-test") {
  chmod(path().c_str(), 0777);  // so an unprivileged run can use it too
  put("velmora.conf",
      "# test settings\naccess_password = " + cheap_hash() + "\n");
}

run_result run_tool(const Workdir& w, const std::string& program,
                    const std::vector<std::string>& args,
                    const std::string& locale) {
  run_options o;
  o.program = program;
  o.args = args;
  o.locale = locale;
  return w.run(o);
}

run_result export_in(const Workdir& w, const std::vector<std::string>& args,
                     const std::string& locale) {
  return run_tool(w, VELMORA_EXPORT_BIN, args, locale);
}

std::set<std::string> Workdir::names() const {
  std::set<std::string> s;
  for (const auto& e : std::filesystem::directory_iterator(path()))
    s.insert(e.path().filename());
  return s;
}

run_result Workdir::run(const run_options& o) const {
  if (o.pty) return run_pty(path(), o);
  std::string before = through_runner(o) ? listing(path()) : "";
  run_result r = run_pipes(path(), o);
  if (!never_started(o, r, path(), before)) return r;
  std::string cmd;
  for (const std::string& a : command(o.program, o.args)) cmd += " " + a;
  std::cout << "[  RETRY   ] a start that printed nothing, changed nothing and "
               "ended with status 1, taken for one that never reached the "
               "program, once more:"
            << cmd << std::endl;
  return run_pipes(path(), o);
}

std::unique_ptr<background> Workdir::start(const run_options& o) const {
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe");
  int out = scratch_file(), err = scratch_file();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0), dup2(out, 1), dup2(err, 2);
    for (int fd : {in[0], in[1], out, err}) close(fd);
    exec_in(path(), o);
  }
  close(in[0]);
  signal(SIGPIPE, SIG_IGN);  // a write after its end fails instead
  auto b = std::make_unique<background>(pid, in[1], out, err);
  b->type(o.input);
  return b;
}

background::~background() {
  if (status_ < 0) {
    kill(pid_, SIGKILL);
    wait_status(pid_);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void background::type(const std::string& bytes) {
  for (size_t sent = 0; in_ >= 0 && sent < bytes.size();) {
    ssize_t n = write(in_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // it has ended
    sent += static_cast<size_t>(n);
  }
}

bool background::ended() {
  int st;
  if (status_ < 0 && waitpid(pid_, &st, WNOHANG) == pid_)
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_ >= 0;
}

bool background::printed(const std::string& text, int times) {
  for (long long end = now_ms() + default_timeout_ms(); now_ms() < end;) {
    bool over = ended();  // before the look, so that none of it is missed
    std::string out = contents(out_);
    int found = 0;
    for (size_t at = out.find(text); at != std::string::npos && found < times;
         at = out.find(text, at + text.size()))
      found++;
    if (found == times) return true;
    if (over) return false;
    poll(nullptr, 0, 10);
  }
  return false;
}

bool background::stopped() {
  int st;
  while (status_ < 0) {
    if (waitpid(pid_, &st, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid");
    }
    if (WIFSTOPPED(st)) return true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  return false;
}

void background::resume() { kill(pid_, SIGCONT); }

run_result background::wait() {
  if (in_ >= 0) close(in_), in_ = -1;
  if (status_ < 0) status_ = wait_status(pid_);
  run_result r;
  r.out = contents(out_);
  r.err = contents(err_);
  r.status = status_;
  return r;
}

run_result Workdir::run(const std::string& input) const {
  run_options o;
  o.input = input;
  return run(o);
}

std::string login(const std::string& answers) {
  return std::string(kPassword) + "\n" + answers;
}

std::string encoded(const char* code, const std::string& utf8) {
  iconv_t cd = iconv_open(code, "UTF-8");
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1))
    throw std::runtime_error(std::string("not convertible to ") + code + ": " +
                             utf8);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

std::string gbk(const std::string& utf8) { return encoded("GBK", utf8); }

std::string strip_controls(const std::string& s) {
  std::string r;
  for (size_t k = 0; k < s.size(); k++) {
    if (s[k] == '\x1b' && k + 1 < s.size() && s[k + 1] == '[') {
      k += 2;
      while (k < s.size() && !(s[k] >= '@' && s[k] <= '~')) k++;
      continue;
    }
    r += s[k];
  }
  return r;
}
