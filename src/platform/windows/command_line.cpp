// Options on Windows: MinGW's getopt_long, the BSD one, answers ':' also
// for a value given to an option that takes none; only a missing value
// leaves no "=" in the argument.
#include "platform/command_line.h"

#include <cstring>

int next_option(int argc, char** argv, const char* shortopts,
                const struct option* longopts) {
  int c = getopt_long(argc, argv, shortopts, longopts, nullptr);
  if (c == ':' && optind > 0 && strchr(argv[optind - 1], '=') != nullptr)
    return '?';
  return c;
}
