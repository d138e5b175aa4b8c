// The line end the programs under test write, read once from the
// environment.
#include "records.h"

#include <cstdlib>
#include <cstring>

const std::string& written_line_end() {
  static const std::string end = [] {
    const char* t = getenv("VELMORA_TEST_TARGET");
    return std::string(t != nullptr && strcmp(t, "windows") == 0 ? "\r\n"
                                                                 : "\n");
  }();
  return end;
}
