// The POSIX terminal: control sequences for colours and the clear, the
// password echo with its one saved termios, and the signals that end or
// stop us.
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kRed[] = "\x1b[0;91m";   /* bright red */
constexpr const char kGreen[] = "\x1b[0;92m"; /* bright green */
constexpr const char kLight[] = "\x1b[0;90m"; /* grey */
/* home, blank the screen, drop the scrollback */
constexpr const char kClear[] = "\x1b[H\x1b[2J\x1b[3J";
/* the terminal's own colours again */
constexpr const char kReset[] = "\x1b[0m";

// The terminal's settings before echo_off, and ours while it is in force.
struct termios saved, quiet;
// True while the password echo is off; set by terminal_echo_off.
volatile sig_atomic_t echo_changed = 0;
// The stream that got colours, and its descriptor for a signal handler;
// set by the first colour, cleared once the reset is written.
FILE* coloured_out = nullptr;
volatile sig_atomic_t coloured_fd = -1;

// Signals that end the program unless caught, other than its own faults.
constexpr int kEnding[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                           SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
// The actions of SIGTSTP and SIGCONT before echo_off.
struct sigaction old_stop, old_continue;

// Sets handler for sig, unless sig is ignored (nohup): then it ends
// nothing, and stays ignored. *old gets the action before.
void arm(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(sig, nullptr, old) == 0 && old->sa_handler != SIG_IGN)
    sigaction(sig, &sa, nullptr);
}

// Async-signal-safe: echo on and colours reset, each at most once.
void put_back() {
  if (echo_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  echo_changed = 0;
  int fd = coloured_fd;
  coloured_fd = -1;
  for (size_t done = 0; fd >= 0 && done < sizeof kReset - 1;) {
    ssize_t n = write(fd, kReset + done, sizeof kReset - 1 - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n <= 0 && errno != EINTR) break;
  }
}

// Puts the terminal back, then ends us as the signal would have, so that
// the exit status still tells the signal.
void on_ending(int sig) {
  put_back();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered once the handler returns
}

// Ctrl-Z: the shell gets its terminal back with echo, and we stop; once
// continued, the echo goes off again. In an orphaned process group the
// stop is discarded and we carry on at once.
void on_stop(int) {
  int e = errno;
  if (echo_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  struct sigaction ignored;
  arm(SIGTSTP, on_stop, &ignored);
  if (echo_changed) tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  errno = e;
}

// Continued after any stop, SIGSTOP included: a shell may have turned the
// echo on meanwhile.
void on_continue(int) {
  int e = errno;
  if (echo_changed) tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  errno = e;
}

// From the first change to the terminal on: every way out puts it back.
void guard_exits() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  struct sigaction old;
  for (int sig : kEnding) arm(sig, on_ending, &old);
  atexit(terminal_finish);
}

}  // namespace

void terminal_prepare() {}

bool terminal_is_screen(FILE* out) {
  const char* term = getenv("TERM");
  return isatty(fileno(out)) && !(term != nullptr && strcmp(term, "dumb") == 0);
}

bool terminal_is_interactive(int fd) { return isatty(fd); }

void terminal_use_encoding(FILE*, bool) {}

void terminal_colour(FILE* out, hue h) {
  if (coloured_out == nullptr) {
    guard_exits();
    coloured_out = out;
    coloured_fd = fileno(out);
  }
  fputs(h == hue::red ? kRed : h == hue::green ? kGreen : kLight, out);
}

void terminal_clear(FILE* out) { fputs(kClear, out); }

size_t terminal_read(int fd, char* buf, size_t n) {
  ssize_t got;
  do got = read(fd, buf, n);
  while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void terminal_finish() {
  terminal_echo_restore();
  if (coloured_out == nullptr || coloured_fd < 0) return;
  coloured_fd = -1;
  fputs(kReset, coloured_out);
  fflush(coloured_out);
}

bool terminal_echo_off() {
  if (echo_changed) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
    return false;
  guard_exits();
  quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  arm(SIGTSTP, on_stop, &old_stop);
  arm(SIGCONT, on_continue, &old_continue);
  echo_changed = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) terminal_echo_restore();
  return echo_changed != 0;
}

bool terminal_echo_is_off() { return echo_changed != 0; }

void terminal_echo_restore() {
  if (!echo_changed) return;
  echo_changed = 0;  // first, so that a stop from now on leaves it alone
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  sigaction(SIGTSTP, &old_stop, nullptr);
  sigaction(SIGCONT, &old_continue, nullptr);
}

// Never asked for: a terminal outlives the programs run in it.
void terminal_await_enter() {}
