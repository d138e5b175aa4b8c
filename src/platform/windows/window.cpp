// The console window of a program started by double-click.
#include "platform/window.h"

#include <windows.h>

namespace {

bool is_console(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool window_is_own() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 &&
         is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE);
}
