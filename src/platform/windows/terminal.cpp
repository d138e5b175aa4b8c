// The Windows console: colours through SetConsoleTextAttribute, the clear
// through the console's cells, the echo through SetConsoleMode, and the
// console put back at exit and on Ctrl-C, Ctrl-Break and a closed window.
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "platform/windows/code_page.h"
#include "platform/windows/console_line.h"

namespace {

// Console attributes of the three colours, on the console's background.
constexpr WORD kRed = FOREGROUND_RED | FOREGROUND_INTENSITY;
constexpr WORD kGreen = FOREGROUND_GREEN | FOREGROUND_INTENSITY;
constexpr WORD kLight = FOREGROUND_INTENSITY; /* grey */
constexpr WORD kForeground = 0x0F;

// The console that got colours and its attributes before the first one;
// set by terminal_colour, cleared once they are back.
HANDLE coloured = nullptr;
WORD original_attributes = 0;
FILE* coloured_out = nullptr;
// The console's code pages before terminal_use_encoding; 0 when unchanged.
UINT original_input_cp = 0, original_output_cp = 0;
// The code page answers are handed out in; set by terminal_use_encoding,
// 0 before (the console's own input code page then).
UINT answer_cp = 0;
// The input mode before terminal_echo_off; echo_changed is 1 while it is
// off. The control handler runs on a thread of its own: hence volatile.
DWORD saved_mode = 0;
volatile LONG echo_changed = 0;

// UTF-16 units of one console read, and the line they make in answer_cp,
// read ahead: line[taken..held) is not yet handed out. Neither code page
// takes more than three bytes for a unit.
constexpr DWORD kWideUnits = 4096;
wchar_t wide[kWideUnits];
char line[3 * kWideUnits];
DWORD held = 0, taken = 0;
// True when the next console byte begins a line.
bool line_start = true;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

// A console, NUL or another device that the C runtime would write to a
// byte at a time unless given a buffer.
bool is_character_device(HANDLE h) {
  return h != INVALID_HANDLE_VALUE && h != nullptr &&
         GetFileType(h) == FILE_TYPE_CHAR;
}

UINT answer_page() { return answer_cp != 0 ? answer_cp : GetConsoleCP(); }

// Console calls only, so that it is safe on the control handler's thread
// whatever the main thread holds: echo, colours and code pages back.
void put_back() {
  if (InterlockedExchange(&echo_changed, 0))
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
  if (coloured != nullptr)
    SetConsoleTextAttribute(coloured, original_attributes);
  coloured = nullptr;
  if (original_output_cp != 0) SetConsoleOutputCP(original_output_cp);
  if (original_input_cp != 0) SetConsoleCP(original_input_cp);
  original_input_cp = original_output_cp = 0;
}

// Ctrl-C, Ctrl-Break, a closed window, logoff, shutdown: the console back,
// then the default handler ends us.
BOOL WINAPI on_event(DWORD) {
  put_back();
  return FALSE;
}

// From the first change to the console on: every way out puts it back.
void guard_exits() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  SetConsoleCtrlHandler(on_event, TRUE);
  atexit(terminal_finish);
}

// Hands out held console bytes; the copy in line is wiped, as it may hold
// a password.
size_t hand_out(char* buf, size_t n) {
  size_t k = held - taken < n ? held - taken : n;
  memcpy(buf, line + taken, k);
  SecureZeroMemory(line + taken, k);
  taken += static_cast<DWORD>(k);
  return k;
}

// Reads the next piece of a console line into line, in UTF-16 as typed,
// so that no character is cut at the end of a read (ReadFile cuts them,
// and on some Windows gives NUL bytes for them in code page 65001); false
// at the end of input: an error, nothing read, or a line holding only
// Ctrl-Z.
bool read_console_line(HANDLE h) {
  held = taken = 0;
  DWORD got = 0, more = 0;
  if (!ReadConsoleW(h, wide, kWideUnits - 1, &got, nullptr) || got == 0)
    return false;
  // A character beyond the BMP takes two units: both go in this piece.
  if (IS_HIGH_SURROGATE(wide[got - 1]) &&
      ReadConsoleW(h, wide + got, 1, &more, nullptr))
    got += more;
  int n = WideCharToMultiByte(answer_page(), 0, wide, static_cast<int>(got),
                              line, sizeof line, nullptr, nullptr);
  SecureZeroMemory(wide, sizeof wide);  // it may hold a password
  if (n <= 0) return false;
  bool starts = line_start;
  line_start = line[n - 1] == '\n';
  held = static_cast<DWORD>(console_line(line, static_cast<size_t>(n), starts));
  return held > 0;
}

}  // namespace

size_t console_line(char* line, size_t n, bool line_start) {
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    n--;
  }
  bool only_end = n == 1 || (n == 2 && line[1] == '\n');
  return line_start && line[0] == kEndOfInput && only_end ? 0 : n;
}

void terminal_prepare() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // Unbuffered, the C runtime writes a character device byte by byte: a
  // console shows each half of a character as one it cannot read, and NUL
  // costs a system call a byte.
  static bool buffered = false;
  if (!buffered && is_character_device(handle_of(1)))
    setvbuf(stdout, nullptr, _IOFBF, 1 << 14);
  if (!buffered && is_character_device(handle_of(2)))
    setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
  buffered = true;
}

bool terminal_is_screen(FILE* out) {
  return is_console(handle_of(_fileno(out)));
}

bool terminal_is_interactive(int fd) { return is_console(handle_of(fd)); }

void terminal_use_encoding(FILE* out, bool utf8) {
  if (!is_console(handle_of(_fileno(out)))) return;
  UINT cp = code_page_of(utf8 ? encoding::utf8 : encoding::gbk);
  answer_cp = cp;
  guard_exits();
  if (original_output_cp == 0) original_output_cp = GetConsoleOutputCP();
  if (original_input_cp == 0) original_input_cp = GetConsoleCP();
  SetConsoleOutputCP(cp);
  SetConsoleCP(cp);
}

void terminal_colour(FILE* out, hue h) {
  HANDLE console = handle_of(_fileno(out));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  fflush(out);  // what is buffered keeps the colour it was written in
  if (coloured == nullptr && coloured_out == nullptr) {
    guard_exits();
    original_attributes = info.wAttributes;
    coloured = console;
    coloured_out = out;
  }
  WORD fg = h == hue::red ? kRed : h == hue::green ? kGreen : kLight;
  SetConsoleTextAttribute(
      console, static_cast<WORD>((original_attributes & ~kForeground) | fg));
}

void terminal_clear(FILE* out) {
  HANDLE console = handle_of(_fileno(out));
  CONSOLE_SCREEN_BUFFER_INFO info;
  fflush(out);
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home = {0, 0};
  DWORD done;
  FillConsoleOutputCharacterW(console, L' ', cells, home, &done);
  FillConsoleOutputAttribute(console, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(console, home);
}

size_t terminal_read(int fd, char* buf, size_t n) {
  HANDLE h = handle_of(fd);
  if (is_console(h)) {
    if (taken == held && !read_console_line(h)) return 0;
    return hand_out(buf, n);
  }
  DWORD got = 0;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(h, buf, want, &got, nullptr)) return 0;  // a closed pipe too
  return got;
}

void terminal_finish() {
  // What is still buffered goes out in the colours and code page it was
  // written for, whatever order the C runtime's exit takes.
  if (coloured_out != nullptr) fflush(coloured_out);
  fflush(stdout);
  fflush(stderr);
  coloured_out = nullptr;
  put_back();
}

bool terminal_echo_off() {
  if (echo_changed) return true;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!is_console(in) || !GetConsoleMode(in, &saved_mode)) return false;
  guard_exits();
  echo_changed = 1;
  if (!SetConsoleMode(in, saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
    terminal_echo_restore();
  return echo_changed != 0;
}

bool terminal_echo_is_off() { return echo_changed != 0; }

void terminal_echo_restore() {
  if (InterlockedExchange(&echo_changed, 0))
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
}

void terminal_await_enter() {
  HANDLE in = handle_of(0);
  if (!is_console(in)) return;
  // What was typed ahead is dropped: it was typed before the last words
  // were on the screen.
  FlushConsoleInputBuffer(in);
  wchar_t keys[256];
  DWORD got = 0;
  while (ReadConsoleW(in, keys, 256, &got, nullptr) && got > 0)
    if (keys[got - 1] == L'\n' || keys[got - 1] == L'\r') return;
}
