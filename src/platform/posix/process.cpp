// The standard descriptors and the file-size signal on POSIX systems.
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (errno != EBADF) return false;
    // The lowest free descriptor is fd itself, since those below are open.
    int null = open("/dev/null", O_RDWR);
    if (null == fd) continue;
    if (null >= 0) close(null);
    return false;
  }
  return true;
}

void ignore_file_size_limit_signal() { signal(SIGXFSZ, SIG_IGN); }

// Nothing starts a program in a system folder behind the operator's back.
bool working_folder_is_system(std::string*) { return false; }

unsigned long process_number() { return static_cast<unsigned long>(getpid()); }
