// Options on POSIX systems: glibc's getopt_long answers as command_line.h
// says already.
#include "platform/command_line.h"

int next_option(int argc, char** argv, const char* shortopts,
                const struct option* longopts) {
  return getopt_long(argc, argv, shortopts, longopts, nullptr);
}
