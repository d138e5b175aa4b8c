// Whole writes to a POSIX descriptor: the one loop over short writes and
// EINTR that the file layer and the fuzz build's in-memory files share.
#ifndef VELMORA_PLATFORM_POSIX_DESCRIPTORS_H_
#define VELMORA_PLATFORM_POSIX_DESCRIPTORS_H_

#include <string_view>

// Writes all of bytes to fd, again after a short write or an interrupted
// one; false with errno set when a write fails or writes nothing.
bool write_descriptor(int fd, std::string_view bytes);

#endif  // VELMORA_PLATFORM_POSIX_DESCRIPTORS_H_
