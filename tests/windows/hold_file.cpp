// A stand-in for another program on a file, a virus scanner, a backup or
// Excel, for the end-to-end tests under Wine:
//   hold-file NAME MS         opens NAME for reading, sharing reading and
//                             writing but not deletion, so that no one can
//                             rename over it, and holds it MS milliseconds
//                             (0: until a file "release" appears in the
//                             working folder);
//   hold-file --grab NAME MS  once another program has NAME open for
//                             writing, takes it, sharing only reading, the
//                             moment that program closes it (a save's
//                             replacement, between its close and its
//                             rename), and holds it MS milliseconds.
// It creates "held" in the working folder once it holds the file (--grab:
// "waiting" once it waits), and "released" once it has let go.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void mark(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ExitProcess(2);
  CloseHandle(h);
}

HANDLE open_for_reading(const char* name, DWORD share) {
  return CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Waits until a program has name open for writing: opening it without
// sharing writing fails then.
void wait_for_writer(const char* name) {
  for (;;) {
    HANDLE h = open_for_reading(name, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    Sleep(10);
  }
}

// Waits ms milliseconds, or with 0 until "release" appears.
void hold_for(DWORD ms) {
  if (ms > 0) {
    Sleep(ms);
    return;
  }
  while (GetFileAttributesA("release") == INVALID_FILE_ATTRIBUTES) Sleep(10);
}

}  // namespace

int main(int argc, char** argv) {
  bool grab = argc == 4 && strcmp(argv[1], "--grab") == 0;
  if (argc != 3 && !grab) return 2;
  const char* name = argv[grab ? 2 : 1];
  DWORD ms = static_cast<DWORD>(atol(argv[grab ? 3 : 2]));
  HANDLE h;
  if (grab) {
    wait_for_writer(name);
    mark("waiting");
    // No pause: each try is one more request to the server, so that one
    // falls between any two of the writer's.
    while ((h = open_for_reading(name, FILE_SHARE_READ)) ==
           INVALID_HANDLE_VALUE) {
    }
  } else {
    h = open_for_reading(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) return 1;
  }
  mark("held");
  hold_for(ms);
  CloseHandle(h);
  mark("released");
  return 0;
}
