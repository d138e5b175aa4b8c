// The entry point: settings, locale and console, then one run.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "frontend/descriptors.h"
#include "frontend/frontend.h"
#include "frontend/login.h"

int main() {
  bool std_fds = open_standard_descriptors();
  setlocale(LC_CTYPE, "");
  // A file-size limit becomes an ordinary write error, not a kill.
  signal(SIGXFSZ, SIG_IGN);
  console_init(STDIN_FILENO, stdout);
  if (!std_fds) {
    say_error("无法打开 /dev/null，程序不能安全运行。");
    return 1;
  }
  std::string err;
  if (!login_setup(&err)) {
    say_error(err.c_str());
    return 1;
  }
  int status = velmora_run();
  fflush(stdout);
  return status;
}
