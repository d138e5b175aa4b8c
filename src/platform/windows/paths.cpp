// Paths on Windows: "\" and "/" both separate, and names are compared as
// NTFS does, without regard to letter case. The names are split in
// UTF-16, where no trail byte of a GBK character can pass for a "\".
#include "platform/paths.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace {

size_t last_separator(const std::wstring& w) { return w.find_last_of(L"\\/"); }

std::wstring last_part(const std::wstring& w) {
  size_t at = last_separator(w);
  return at == std::wstring::npos ? w : w.substr(at + 1);
}

std::wstring folder_of(const std::wstring& w) {
  size_t at = last_separator(w);
  if (at == std::wstring::npos) return L".";
  // "\x" and "C:\x" are in the root, which keeps its separator.
  bool root = at == 0 || (at == 2 && w[1] == L':');
  return w.substr(0, root ? at + 1 : at);
}

// The identity of the file or folder w, following links; false when it
// cannot be opened.
bool identity_of(const std::wstring& w, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileW(
      w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

bool same_identity(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identity_of(a, &ia) && identity_of(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

std::string path_folder(const std::string& path) {
  return narrow(folder_of(wide(path.c_str())).c_str());
}

std::string path_in(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

std::string path_full(const std::string& path) {
  std::wstring w = wide(path.c_str());
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return narrow(full.c_str());
}

bool path_same_file(const std::string& a, const std::string& b) {
  std::wstring wa = wide(a.c_str()), wb = wide(b.c_str());
  if (same_identity(wa, wb)) return true;
  std::wstring na = last_part(wa), nb = last_part(wb);
  if (CompareStringOrdinal(na.c_str(), static_cast<int>(na.size()), nb.c_str(),
                           static_cast<int>(nb.size()), TRUE) != CSTR_EQUAL)
    return false;
  return same_identity(folder_of(wa), folder_of(wb));
}

namespace {

// w in the ANSI code page; false when a character has no code there.
bool in_ansi_page(const std::wstring& w, std::string* out) {
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1,
                              nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out->data(),
                      n, nullptr, nullptr);
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

// The short (8.3) form of the existing file w, whose parts are ASCII
// where the volume keeps such names; empty when it has none.
std::wstring short_form(const std::wstring& w) {
  DWORD n = GetShortPathNameW(w.c_str(), nullptr, 0);
  if (n == 0) return std::wstring();
  std::wstring s(n, L'\0');
  n = GetShortPathNameW(w.c_str(), s.data(), n);
  if (n == 0 || n >= s.size()) return std::wstring();
  s.resize(n);
  return s;
}

}  // namespace

bool path_for_runtime(const std::string& path, std::string* out) {
  std::wstring w = wide(path.c_str());
  return in_ansi_page(w, out) || in_ansi_page(short_form(w), out);
}
