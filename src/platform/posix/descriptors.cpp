// Whole writes to a POSIX descriptor.
#include "platform/posix/descriptors.h"

#include <unistd.h>

#include <cerrno>

bool write_descriptor(int fd, std::string_view bytes) {
  // Empty bytes return true without calling write; after a failure, whatever done has counted so
  // far stays written.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
