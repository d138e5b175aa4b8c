// The standard handles on Windows; it has no file-size signal.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr DWORD kStdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                 STD_ERROR_HANDLE};

// Whether the C runtime's number fd has a handle behind it (started
// without one, it holds -2, or -1 when Windows gave none).
bool is_open(int fd) {
  intptr_t h = _get_osfhandle(fd);
  return h != -1 && h != -2 && h != 0;
}

// Puts the null device on number fd and on its standard handle.
bool fill_with_null(int fd) {
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) return false;
  int f = _open_osfhandle(reinterpret_cast<intptr_t>(null), _O_BINARY);
  if (f < 0) {
    CloseHandle(null);
    return false;
  }
  if (f != fd && (_dup2(f, fd) != 0 || _close(f) != 0)) return false;
  return SetStdHandle(kStdHandles[fd],
                      reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != 0;
}

}  // namespace

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++)
    if (!is_open(fd) && !fill_with_null(fd)) return false;
  return true;
}

void ignore_file_size_limit_signal() {}

unsigned long process_number() { return GetCurrentProcessId(); }
