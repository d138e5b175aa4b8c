// The entry point: settings, locale and console, then one run.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "frontend/frontend.h"
#include "frontend/login.h"

int main() {
  console_set_locale();
  // A file-size limit becomes an ordinary write error, not a kill.
  signal(SIGXFSZ, SIG_IGN);
  console_init(STDIN_FILENO, stdout);
  std::string err;
  if (!login_setup(&err)) {
    say_error(err.c_str());
    return 1;
  }
  int status = velmora_run();
  fflush(stdout);
  return status;
}
