// Password echo: one saved termios and one idempotent restore.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "console/console.h"
#include "console/input_internal.h"

namespace {

// The terminal's settings before echo_off, to restore on every way out.
struct termios saved;
// True while the terminal runs with our settings instead of saved.
volatile sig_atomic_t echo_changed = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction old_actions[3];

// A signal that would end us gives the echo back, then ends us as it would
// have, so that the exit status still tells the signal.
void on_signal(int sig) {
  if (echo_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  echo_changed = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void echo_off() {
  // Answers from a memory block never reach the terminal on stdin.
  if (echo_changed || input_is_block() || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  static bool registered = false;
  if (!registered) registered = atexit(echo_restore) == 0;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; i++) sigaction(kSignals[i], &sa, &old_actions[i]);
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  echo_changed = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) echo_restore();
}

bool echo_is_off() { return echo_changed != 0; }

void echo_restore() {
  if (!echo_changed) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  echo_changed = 0;
  for (int i = 0; i < 3; i++) sigaction(kSignals[i], &old_actions[i], nullptr);
}
