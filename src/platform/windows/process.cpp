// The standard handles on Windows, and the system folders that no records
// belong in; it has no file-size signal.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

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

// The system's own folders, as Windows names them; SysWOW64 is there only
// on a 64-bit Windows.
using folder_query = UINT(WINAPI*)(LPWSTR, UINT);
constexpr folder_query kSystemFolders[] = {
    GetWindowsDirectoryW, GetSystemDirectoryW, GetSystemWow64DirectoryW};

// path without the backslash a folder's name may end in ("C:\" keeps it).
std::wstring without_last_slash(std::wstring path) {
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring system_folder(folder_query query) {
  wchar_t buf[MAX_PATH + 1];
  UINT n = query(buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::wstring();
  return without_last_slash(std::wstring(buf, n));
}

// The working folder in its long form, as the system folders are named.
std::wstring working_folder() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  if (n == 0 || GetCurrentDirectoryW(n, dir.data()) != n - 1) return L"";
  dir.resize(n - 1);
  DWORD m = GetLongPathNameW(dir.c_str(), nullptr, 0);
  std::wstring long_form(m, L'\0');
  if (m > 0 && GetLongPathNameW(dir.c_str(), long_form.data(), m) == m - 1)
    dir = long_form.substr(0, m - 1);
  return without_last_slash(dir);
}

bool same_folder(const std::wstring& a, const std::wstring& b) {
  return !a.empty() &&
         CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::string utf8_of(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()),
                              nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()),
                        s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++)
    if (!is_open(fd) && !fill_with_null(fd)) return false;
  return true;
}

void ignore_file_size_limit_signal() {}

bool working_folder_is_system(std::string* why) {
  std::wstring here = working_folder();
  for (folder_query query : kSystemFolders) {
    if (!same_folder(system_folder(query), here)) continue;
    *why = "当前文件夹 " + utf8_of(here) +
           " 是 Windows 的系统文件夹，记录和设置不能放在这里（用“以管理员身份"
           "运行”启动的程序都从这个文件夹开始）。请双击存放记录的文件夹中的"
           "程序，或在命令提示符中先用 cd 进入该文件夹再运行；不要以管理员身份"
           "运行。";
    return true;
  }
  return false;
}

unsigned long process_number() { return GetCurrentProcessId(); }
