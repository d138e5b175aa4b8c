// The files of the working folder on Windows. Files are Windows handles
// behind C runtime numbers (_open_osfhandle), so that above this layer an
// open file is an int on both systems; every failure sets errno to the
// nearest C error for the callers' checks and keeps the Windows error for
// last_error_text. Every call that changes a file passes the fault seam.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/text.h"
#include "platform/windows/fault.h"
#include "platform/windows/wide.h"

// The line end the Windows build writes, as Windows' own tools expect.
const char kLineEnd[] = "\r\n";

namespace {

// The last failure of this layer: its Windows error when no C error names
// it, and the errno it set.
DWORD last_code = 0;
int last_errno = 0;

// The C error nearest to code; 0 when none names it (errno is EIO then).
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_CRC:
      return EIO;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return 0;
  }
}

// Records code as the reason of the failure at hand; returns false.
bool failed_with(DWORD code) {
  int e = errno_of(code);
  last_code = e == 0 ? code : 0;
  last_errno = errno = e == 0 ? EIO : e;
  return false;
}

bool failed() { return failed_with(GetLastError()); }

// A failure's reason, kept over calls that may fail too.
struct reason {
  DWORD code;
  int e;
};

reason last_reason() { return {last_code, last_errno}; }

// Records r again as the reason of the failure at hand; returns false.
bool failed_for(reason r) {
  last_code = r.code;
  last_errno = errno = r.e;
  return false;
}

// Records a failure that errno names better than Windows (ELOOP, EISDIR);
// returns false.
bool failed_errno(int e) {
  last_code = 0;
  last_errno = errno = e;
  return false;
}

HANDLE handle_of(os_file f) {
  return f < 0 ? INVALID_HANDLE_VALUE
               : reinterpret_cast<HANDLE>(_get_osfhandle(f));
}

// The files opened for appending; their writes go to the end.
std::set<os_file>& appending() {
  static std::set<os_file> files;
  return files;
}

// Gives h a C runtime number; closes h when there is none left.
os_file number_of(HANDLE h, file_access access) {
  int f = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (f < 0) {
    CloseHandle(h);
    failed_with(ERROR_TOO_MANY_OPEN_FILES);
    return -1;
  }
  if (access == file_access::append) appending().insert(f);
  return f;
}

// --- the fault seam ---

fault_plan plan;
std::vector<fault_call> calls;
int errors_left = 0;
bool stopped = false;

// Fails a call that comes after a stop: a dead process makes no more.
bool alive() { return !stopped || failed_with(ERROR_OPERATION_ABORTED); }

// Counts a call that changes a file. True when it may go ahead whole;
// otherwise the failure is recorded and *keep (when given) says how many
// bytes of a write still reach the file.
bool counted(const char* op, size_t bytes, size_t* keep = nullptr) {
  if (keep != nullptr) *keep = 0;
  if (!alive()) return false;
  calls.push_back({op, bytes});
  bool struck = plan.mode != fault_mode::none &&
                static_cast<long>(calls.size()) == plan.at;
  if (struck && keep != nullptr) *keep = std::min(plan.keep, bytes);
  if (struck && plan.mode == fault_mode::stop) stopped = true;
  if (struck && plan.mode == fault_mode::error) errors_left = plan.times;
  if (stopped) return failed_with(ERROR_OPERATION_ABORTED);
  if (errors_left == 0) return true;
  errors_left--;
  return failed_with(plan.code != 0 ? plan.code : ERROR_WRITE_FAULT);
}

// --- plain Windows calls ---

// The code page of the program's texts, which its arguments are given in.
UINT text_page() {
  return console_encoding() == encoding::utf8 ? CP_UTF8 : 936;
}

}  // namespace

// From the texts' encoding, or, when name is not valid there (the
// environment's bytes are the ANSI code page's), from the ANSI code page.
std::wstring wide(const char* name) {
  for (UINT page : {text_page(), static_cast<UINT>(CP_ACP)}) {
    int n =
        MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) continue;
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, 0, name, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
  }
  return std::wstring();
}

std::string narrow(const wchar_t* path) {
  int n = WideCharToMultiByte(text_page(), 0, path, -1, nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(text_page(), 0, path, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// How change_lock waits for another program's lock: how often it looks,
// and for how long at most.
constexpr int kLockPollMs = 50;
constexpr int kLockWaitMs = 30000;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE open_handle(const char* name, DWORD access, DWORD how, DWORD flags,
                   DWORD share = kShare) {
  if (!alive()) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(wide(name).c_str(), access, share, nullptr, how, flags,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) failed();
  return h;
}

bool info_of(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(h, info) != 0 || failed();
}

file_id id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {
      info.dwVolumeSerialNumber,
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Writes the first n bytes of p at h's position, or at off when given.
bool write_handle(HANDLE h, const char* p, size_t n, const int64_t* off) {
  for (size_t done = 0; done < n;) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    OVERLAPPED at{};
    if (off != nullptr) {
      uint64_t o = static_cast<uint64_t>(*off) + done;
      at.Offset = static_cast<DWORD>(o);
      at.OffsetHigh = static_cast<DWORD>(o >> 32);
    }
    DWORD wrote = 0;
    if (!WriteFile(h, p + done, want, &wrote, off != nullptr ? &at : nullptr))
      return failed();
    if (wrote == 0) return failed_with(ERROR_WRITE_FAULT);
    done += wrote;
  }
  return true;
}

// A counted write: all of bytes, or as much as the seam lets through.
bool counted_write(os_file f, std::string_view bytes, const int64_t* off) {
  HANDLE h = handle_of(f);
  if (h == INVALID_HANDLE_VALUE) return failed_with(ERROR_INVALID_HANDLE);
  size_t keep;
  bool whole =
      counted(off != nullptr ? "pwrite" : "write", bytes.size(), &keep);
  size_t n = whole ? bytes.size() : keep;
  reason why = last_reason();
  if (off == nullptr && appending().count(f) != 0 &&
      !SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END))
    return failed();
  if (!write_handle(h, bytes.data(), n, off)) return false;
  return whole || failed_for(why);
}

// The path Windows resolves h to, without its "\\?\" prefix.
bool final_path(HANDLE h, std::string* path) {
  wchar_t buf[MAX_PATH * 4];
  DWORD size = sizeof buf / sizeof buf[0];
  DWORD n = GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= size) return failed();
  *path = narrow(buf);
  if (path->compare(0, 4, "\\\\?\\") == 0) path->erase(0, 4);
  return true;
}

}  // namespace

void fault_arm(const fault_plan& p) {
  plan = p;
  calls.clear();
  errors_left = 0;
  stopped = false;
}

const std::vector<fault_call>& fault_log() { return calls; }

bool fault_stopped() { return stopped; }

// A reason that C names is given in the C library's words, the same as on
// POSIX; Windows' own words only for the rest, in English whatever the
// system's language: plain ASCII, which the messages around them show
// alike in GBK and UTF-8.
std::string last_error_text() {
  if (errno != last_errno || last_code == 0) return strerror(errno);
  char buf[512];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      last_code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf, sizeof buf,
      nullptr);
  std::string text(buf, n);
  while (!text.empty() && (strchr(" \r\n.", text.back()) != nullptr))
    text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(last_code);
  return text;
}

os_file standard_output() { return 1; }

os_file file_open(const char* name, file_access access) {
  HANDLE h = open_handle(name, kReadWrite, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    // Windows opens no folder for writing; it says only "access denied".
    DWORD attributes = GetFileAttributesW(wide(name).c_str());
    if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      failed_errno(EISDIR);
    return -1;
  }
  // A symbolic link or junction, opened as itself: never its target.
  BY_HANDLE_FILE_INFORMATION info;
  bool known = info_of(h, &info);
  bool link = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (known && !link) return number_of(h, access);
  CloseHandle(h);
  if (link) failed_errno(ELOOP);
  return -1;
}

os_file file_open_read(const char* path) {
  // A folder opens too, to be refused as no regular file. A reader lets
  // a replacement be renamed over the file meanwhile (velmora-passwd's
  // beside velmora's, or a second velmora-passwd's first look).
  HANDLE h = open_handle(path, GENERIC_READ, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                         kShare | FILE_SHARE_DELETE);
  return h == INVALID_HANDLE_VALUE ? -1 : number_of(h, file_access::read_write);
}

// The folder's rights decide who else may open it: Windows has no
// counterpart of a mode, and a fresh file takes the folder's inherited
// rights, which in the user's own folders are the user's alone.
os_file file_create_private(const char* name, file_access access) {
  HANDLE h = open_handle(name, kReadWrite, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  return h == INVALID_HANDLE_VALUE ? -1 : number_of(h, access);
}

bool file_remove(const char* name) {
  if (!alive()) return false;
  if (DeleteFileW(wide(name).c_str())) return true;
  DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || failed_with(code);
}

bool file_close(os_file f) {
  if (f < 0) return failed_with(ERROR_INVALID_HANDLE);
  // The handle is closed even when the seam fails the call, as a failed
  // close closes on POSIX, and after a stop, as a dead process's are.
  bool ok = stopped || counted("close", 0);
  reason why = last_reason();
  appending().erase(f);
  if (_close(f) != 0) return failed();
  return ok || failed_for(why);
}

bool write_all(os_file f, std::string_view bytes) {
  return counted_write(f, bytes, nullptr);
}

bool write_all_at(os_file f, std::string_view bytes, int64_t off) {
  return counted_write(f, bytes, &off);
}

bool read_all(os_file f, std::string* bytes, size_t limit) {
  HANDLE h = handle_of(f);
  if (!alive()) return false;
  if (h == INVALID_HANDLE_VALUE) return failed_with(ERROR_INVALID_HANDLE);
  char chunk[65536];
  for (uint64_t off = 0; bytes->size() < limit;) {
    DWORD want = static_cast<DWORD>(
        std::min<size_t>(sizeof chunk, limit - bytes->size()));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(off);
    at.OffsetHigh = static_cast<DWORD>(off >> 32);
    DWORD got = 0;
    if (!ReadFile(h, chunk, want, &got, &at))
      return GetLastError() == ERROR_HANDLE_EOF || failed();
    if (got == 0) return true;
    bytes->append(chunk, got);
    off += got;
  }
  return true;
}

bool file_sync(os_file f) {
  return counted("flush", 0) && (FlushFileBuffers(handle_of(f)) || failed());
}

// MoveFileExW's MOVEFILE_WRITE_THROUGH makes a rename durable on its own.
bool dir_sync_of(const char*) { return true; }

bool file_cut(os_file f, int64_t size) {
  if (!counted("cut", 0)) return false;
  HANDLE h = handle_of(f);
  LARGE_INTEGER at;
  at.QuadPart = size;
  return (SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h)) ||
         failed();
}

bool file_info_of(os_file f, file_info* info) {
  HANDLE h = handle_of(f);
  BY_HANDLE_FILE_INFORMATION i;
  if (!alive() || !info_of(h, &i)) return false;
  info->id = id_of(i);
  info->regular = GetFileType(h) == FILE_TYPE_DISK &&
                  (i.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                         FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  // Rights are lists of users, not modes or owners; see
  // file_create_private.
  info->others_may_write = info->others_may_read = false;
  info->owner = running_user();
  info->links = i.nNumberOfLinks;
  info->size = static_cast<int64_t>(
      (static_cast<uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow);
  return true;
}

// Every file counts as the running user's (see file_info_of).
user_id running_user() { return 0; }

std::string user_name(user_id user) { return std::to_string(user); }

bool folder_info_of(const char*, folder_info* info) {
  *info = folder_info{running_user(), false};
  return true;
}

bool file_is(const char* name, file_id id) {
  HANDLE h =
      open_handle(name, 0, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION i;
  bool same = info_of(h, &i) && id_of(i).volume == id.volume &&
              id_of(i).index == id.index;
  CloseHandle(h);
  return same;
}

os_file file_open_followed(const std::string& path, followed_path* way) {
  way->links.clear();
  way->path = path;
  folder_info_of(path.c_str(), &way->folder);
  DWORD attributes = GetFileAttributesW(wide(path.c_str()).c_str());
  bool link = attributes != INVALID_FILE_ATTRIBUTES &&
              (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  os_file f = file_open_read(path.c_str());
  // A link's file is replaced where it is, so that the link stays.
  if (f >= 0 && link && !final_path(handle_of(f), &way->path)) {
    reason why = last_reason();
    file_close(f);
    failed_for(why);
    return -1;
  }
  return f;
}

// Windows locks no folder: a file beside name, open to no one else and
// gone with its last handle, is the lock; a second program waits while
// it is there.
os_file change_lock(const char* name) {
  std::wstring lock = wide((std::string(name) + ".lock").c_str());
  for (int waited = 0;; waited += kLockPollMs) {
    HANDLE h =
        CreateFileW(lock.c_str(), kReadWrite, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return number_of(h, file_access::read_write);
    DWORD code = GetLastError();
    // Just closed by its holder, the file is still there, pending its
    // deletion, and refuses every open until it is gone.
    bool pending = code == ERROR_ACCESS_DENIED &&
                   GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES;
    if ((code != ERROR_SHARING_VIOLATION && !pending) ||
        waited >= kLockWaitMs) {
      failed_with(code);
      return -1;
    }
    Sleep(kLockPollMs);
  }
}

// Windows locks are mandatory: the locked byte lies far past the note, so
// that a second program can still read the note while this one runs.
bool file_lock(os_file f, bool* busy) {
  *busy = false;
  if (!alive()) return false;
  OVERLAPPED at{};
  at.OffsetHigh = 0x40000000;
  if (LockFileEx(handle_of(f),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at))
    return true;
  DWORD code = GetLastError();
  *busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
  return failed_with(code);
}

// Owners and modes are not Windows' way (see file_create_private): the
// replacement is a fresh private file whatever like is.
os_file file_create_replacement(const char* tmp_name, os_file, bool) {
  if (!file_remove(tmp_name)) return -1;
  return file_create_private(tmp_name, file_access::append);
}

namespace {

// How often, and after how long a first pause, a rename over a file that
// another program holds open for a moment (a second velmora-passwd's
// look, velmora reading its settings, an indexer or a virus scanner) is
// tried again; the pause doubles each time, some 0.6 s in all.
constexpr int kRenameTries = 6;
constexpr DWORD kRenamePauseMs = 20;

bool moved(const char* from, const char* to) {
  if (!counted("rename", 0)) return false;
  for (int tries = 1;; tries++) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    DWORD code = GetLastError();
    bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || tries == kRenameTries) return failed_with(code);
    Sleep(kRenamePauseMs << (tries - 1));
  }
}

// Puts *data back on name after a replacement, or after one that failed.
bool reopen(os_file* data, const char* name) {
  if (data == nullptr) return true;
  *data = file_open(name, file_access::append);
  return *data >= 0;
}

}  // namespace

replaced file_replace(os_file* data, os_file* tmp, const char* tmp_name,
                      const char* name) {
  // Only a complete, durable copy may replace the file; Windows renames
  // over no open file, so both are closed first, and name reopened after.
  bool ok = file_sync(*tmp);
  ok = file_close(*tmp) && ok;
  *tmp = -1;
  if (data != nullptr && *data >= 0) file_close(*data);
  if (data != nullptr) *data = -1;
  if (ok) ok = moved(tmp_name, name);
  if (!ok) {
    reason why = last_reason();
    file_remove(tmp_name);
    reopen(data, name);
    failed_for(why);
    return replaced::failed;
  }
  // Without its file again the run cannot go on writing it; like a folder
  // that could not be synced, the caller then rewrites before it trusts it.
  return reopen(data, name) ? replaced::ok : replaced::unsynced;
}
