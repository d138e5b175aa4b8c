// The files of the working folder on Windows. Files are Windows handles
// behind C runtime numbers (_open_osfhandle), so that above this layer an
// open file is an int on both systems; every failure sets errno to the
// nearest C error for the callers' checks and keeps the Windows error for
// last_error_text. Every call that changes a file passes the fault seam;
// every call that another program's handle can make fail for a moment is
// tried again (see retried).
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/text.h"
#include "platform/windows/code_page.h"
#include "platform/windows/fault.h"
#include "platform/windows/links.h"
#include "platform/windows/reasons.h"
#include "platform/windows/rights.h"
#include "platform/windows/wide.h"

// The line end the Windows build writes, as Windows' own tools expect.
const char kLineEnd[] = "\r\n";
const bool kRecordRightsJudged = false;

namespace {

// The last failure of this layer: its Windows error (0 when errno alone
// names it: ELOOP, EISDIR), and the errno it set.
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
    case ERROR_FILE_READ_ONLY:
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
  last_code = code;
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

// The files opened by name without delete sharing, with the name and the
// file: see file_is.
struct pin {
  std::string name;
  file_id id;
  bool known;  // whether id has been asked yet
};

std::map<os_file, pin>& pinned() {
  static std::map<os_file, pin> files;
  return files;
}

// The rights a file's replacements are made with: the bytes of a DACL
// they get as it is, protected; none for the private rights.
struct known_rights {
  std::vector<unsigned char> acl;
};

// The open files whose replacements' rights are known (see rights_for).
std::map<os_file, std::shared_ptr<const known_rights>>& rights_known() {
  static std::map<os_file, std::shared_ptr<const known_rights>> files;
  return files;
}

// The private rights, as known_rights.
const std::shared_ptr<const known_rights>& private_known() {
  static const auto rights = std::make_shared<const known_rights>();
  return rights;
}

// --- the fault seam ---

fault_plan plan;
std::vector<fault_call> calls;
// Set by fault_arm. The shipped programs never arm the seam, so that they
// neither count nor log their calls.
bool armed = false;
int errors_left = 0;
bool stopped = false;

// Fails a call that comes after a stop: a dead process makes no more.
bool alive() { return !stopped || failed_with(ERROR_OPERATION_ABORTED); }

// Counts a call that changes a file. True when it may go ahead whole;
// otherwise the failure is recorded and *keep (when given) says how many
// bytes of a write still reach the file.
bool counted(const char* op, size_t bytes, size_t* keep = nullptr) {
  if (keep != nullptr) *keep = 0;
  if (!armed) return true;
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
UINT text_page() { return code_page_of(console_encoding()); }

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

// --- other programs' handles ---

// A virus scanner, the search indexer, a backup or a cloud client opens a
// file just written for a moment; while it holds it, opening, renaming
// over and removing it fail. As SQLite's winRetryIoerr does, such a call is
// tried again after 25, 50, 75 ... ms: twelve more tries, 1.95 s of
// waiting in all, the bound of every call below.
constexpr DWORD kRetryStep = 25;
constexpr DWORD kRetryBound = 2000;

// Whether the failure just recorded for a call on name may be another
// program's hold, gone in a moment. Access denied is one (a rename over a
// file held open says so), unless name is a folder or a read-only file,
// which stay as they are; the latter is then recorded as read-only.
bool passing(const std::wstring& name) {
  if (last_code == ERROR_SHARING_VIOLATION || last_code == ERROR_LOCK_VIOLATION)
    return true;
  if (last_code != ERROR_ACCESS_DENIED) return false;
  DWORD a = GetFileAttributesW(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return true;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((a & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return failed_with(ERROR_FILE_READ_ONLY);
}

// Makes call, which records its failures as this layer does, until it
// succeeds, fails for good, or the bound is reached. With held, an access
// denied that outlasts the bound is recorded as the hold it is (a rename's).
template <class Call>
bool retried(const std::wstring& name, Call call, bool held = false) {
  for (DWORD step = kRetryStep, waited = 0;;
       waited += step, step += kRetryStep) {
    if (call()) return true;
    if (!passing(name)) return false;
    if (waited + step <= kRetryBound) {
      Sleep(step);
      continue;
    }
    if (held && last_code == ERROR_ACCESS_DENIED)
      failed_with(ERROR_SHARING_VIOLATION);
    return false;
  }
}

// The store's own handles share reading and writing but not deletion (see
// file_is); the readers' share everything, so that they stand in the way
// of no save.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// How change_lock waits for another program's lock: how often it looks,
// and for how long at most.
constexpr int kLockPollMs = 50;
constexpr int kLockWaitMs = 30000;
constexpr DWORD kShareAll = kShare | FILE_SHARE_DELETE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE open_handle(const char* name, DWORD access, DWORD share, DWORD how,
                   DWORD flags, SECURITY_ATTRIBUTES* rights = nullptr) {
  std::wstring w = wide(name);
  HANDLE h = INVALID_HANDLE_VALUE;
  retried(w, [&] {
    if (!alive()) return false;
    h = CreateFileW(w.c_str(), access, share, rights, how, flags, nullptr);
    return h != INVALID_HANDLE_VALUE || failed();
  });
  return h;
}

bool same(file_id a, file_id b) {
  return a.volume == b.volume && a.index == b.index;
}

// What h is, by the cheap call: its attributes, and its reparse tag (0 for
// a file that carries none; h is opened as itself when it is one).
bool kind_of(HANDLE h, DWORD* attributes, DWORD* tag) {
  FILE_ATTRIBUTE_TAG_INFO t;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t))
    return failed();
  *attributes = t.FileAttributes;
  *tag =
      (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? t.ReparseTag : 0;
  return true;
}

// Where h lies and which file of its volume it is, by the call that tells
// both (FileIdInfo, or before Windows 8 the older one). Its volume's serial
// number makes it the dearest question a save could ask of a file: under
// Wine a quarter of a millisecond.
bool system_id_of(HANDLE h, file_id* id) {
  FILE_ID_INFO i;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &i, sizeof i)) {
    uint64_t low, high;  // NTFS's numbers fit the low half
    memcpy(&low, i.FileId.Identifier, sizeof low);
    memcpy(&high, i.FileId.Identifier + sizeof low, sizeof high);
    *id = {i.VolumeSerialNumber, low ^ high};
    return true;
  }
  BY_HANDLE_FILE_INFORMATION b;
  if (!GetFileInformationByHandle(h, &b)) return failed();
  *id = {b.dwVolumeSerialNumber,
         (static_cast<uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow};
  return true;
}

// The serial number of h's volume.
bool volume_of(HANDLE h, uint64_t* volume) {
  file_id id;
  if (!system_id_of(h, &id)) return false;
  *volume = id.volume;
  return true;
}

// The number no file has (FILE_INVALID_FILE_ID).
constexpr uint64_t kNoIndex = ~uint64_t{0};

// The file system's own number for h's file within its volume, which it
// keeps with the open file: the cheap half of its identity.
bool index_of(HANDLE h, uint64_t* index) {
  IO_STATUS_BLOCK io;
  FILE_INTERNAL_INFORMATION i;
  NTSTATUS e =
      NtQueryInformationFile(h, &io, &i, sizeof i, FileInternalInformation);
  if (e != 0) return failed_with(RtlNtStatusToDosError(e));
  *index = static_cast<uint64_t>(i.IndexNumber.QuadPart);
  return true;
}

// Whether name, opened without following a link, lies in the working folder
// (no folder in it, no drive), and so on the working folder's volume.
bool in_folder(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// The working folder's volume serial number, asked once for each working
// folder (a junction's is its target's, where the files in it lie).
bool folder_volume(uint64_t* volume) {
  static std::wstring asked;
  static uint64_t serial = 0;
  wchar_t here[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(sizeof here / sizeof here[0], here);
  if (n == 0 || n >= sizeof here / sizeof here[0]) return failed();
  if (asked != here) {
    HANDLE h = CreateFileW(here, 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    bool known = volume_of(h, &serial);
    CloseHandle(h);
    if (!known) return false;
    asked = here;
  }
  *volume = serial;
  return true;
}

// The file h is, whatever its name: its volume (the working folder's for a
// file named in it, folder) and its number there.
bool id_of(HANDLE h, file_id* id, bool folder = false) {
  uint64_t index = 0;
  if (!index_of(h, &index)) return false;
  // What a file system answers whose numbers need more than 64 bits (ReFS).
  if (index == kNoIndex) return system_id_of(h, id);
  id->index = index;
  return folder ? folder_volume(&id->volume) : volume_of(h, &id->volume);
}

// Gives h, opened by name without delete sharing, a number, and pins it.
os_file pinned_number(HANDLE h, const char* name, file_access access) {
  os_file f = number_of(h, access);
  if (f >= 0) pinned()[f] = {name, {}, false};
  return f;
}

// The file f is: a pinned file's asked once and kept.
bool known_id(os_file f, file_id* id) {
  auto p = pinned().find(f);
  if (p != pinned().end() && p->second.known) {
    *id = p->second.id;
    return true;
  }
  bool folder = p != pinned().end() && in_folder(p->second.name);
  if (!id_of(handle_of(f), id, folder)) return false;
  if (p != pinned().end()) p->second = {p->second.name, *id, true};
  return true;
}

// h is an ordinary file behind a reparse point that is no link, opened as
// itself; closes it and opens the file as its driver presents it (a cloud
// placeholder's bytes need not be on the disk yet), provided that name
// still leads to the same file.
HANDLE through_driver(HANDLE h, const char* name) {
  file_id was, is;
  bool known = id_of(h, &was, in_folder(name));
  CloseHandle(h);
  if (!known) return INVALID_HANDLE_VALUE;
  h = open_handle(name, kReadWrite, kShare, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return h;
  known = id_of(h, &is, in_folder(name));
  if (known && same(was, is)) return h;
  CloseHandle(h);
  // Replaced by a link meanwhile.
  if (known) failed_errno(ELOOP);
  return INVALID_HANDLE_VALUE;
}

// Whether h's disk keeps rights at all: FAT and exFAT, on which memory
// sticks come, keep none, and no one can give a file there rights.
bool keeps_rights(HANDLE h) {
  DWORD flags;
  return !GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags,
                                        nullptr, 0) ||
         (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Whether anyone but its owner, SYSTEM and Administrators may write h's
// file, into *others; never on a disk that keeps no rights, where nothing
// could make it otherwise.
bool writers_of(HANDLE h, bool* others) {
  PSID owner;
  PACL dacl;
  PSECURITY_DESCRIPTOR sd;
  DWORD e = GetSecurityInfo(
      h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      &owner, nullptr, &dacl, nullptr, &sd);
  if (e != ERROR_SUCCESS) return !keeps_rights(h) || failed_with(e);
  *others =
      others_may_write(dacl, owner) && (dacl != nullptr || keeps_rights(h));
  LocalFree(sd);
  return true;
}

// Whether dacl holds an entry inherited from the folder.
bool inherits(const ACL* dacl) {
  for (DWORD k = 0; dacl != nullptr && k < dacl->AceCount; k++) {
    void* p;
    if (GetAce(const_cast<ACL*>(dacl), k, &p) &&
        (static_cast<ACE_HEADER*>(p)->AceFlags & INHERITED_ACE) != 0)
      return true;
  }
  return false;
}

// A file's DACL, as GetSecurityInfo hands it out, freed with the holder.
struct dacl_of {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error;
  explicit dacl_of(HANDLE h)
      : error(GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &sd)) {}
  ~dacl_of() { LocalFree(sd); }
  dacl_of(const dacl_of&) = delete;
  dacl_of& operator=(const dacl_of&) = delete;
  bool protected_list() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision;
    return GetSecurityDescriptorControl(sd, &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
  }
};

bool same_list(const dacl_of& a, const dacl_of& b) {
  if (a.dacl == nullptr || b.dacl == nullptr) return a.dacl == b.dacl;
  return a.protected_list() == b.protected_list() &&
         a.dacl->AclSize == b.dacl->AclSize &&
         memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0;
}

// Gives the file to the DACL of the file from, as a rewrite keeps a mode,
// and with it whether the folder's inheritable rights reach it: only when
// they reached the old one, which a list without inherited entries shows
// they did not (Wine never marks a list protected). Nothing is set when
// the lists are the same already, as a private file's are.
bool same_rights(os_file from, os_file to) {
  dacl_of old(handle_of(from)), made(handle_of(to));
  if (old.error != ERROR_SUCCESS)
    return !keeps_rights(handle_of(from)) || failed_with(old.error);
  if (made.error == ERROR_SUCCESS && same_list(old, made)) return true;
  bool protect = old.protected_list() || !inherits(old.dacl);
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                              (protect ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  DWORD e = SetSecurityInfo(handle_of(to), SE_FILE_OBJECT, what, nullptr,
                            nullptr, old.dacl, nullptr);
  return e == ERROR_SUCCESS || !keeps_rights(handle_of(to)) || failed_with(e);
}

// Into *rights, what like's replacements are made with, read from like at
// its first replacement and kept with it, and with the replacement once it
// is in like's place: the run keeps the rights the data file had then, and
// a change another program makes meanwhile reaches the replacements only
// of the next run. A list without inherited entries is given as it is,
// protected, when the replacement is created, as same_rights gives it;
// one with inherited entries, or none (a null DACL), is left to
// same_rights at every replacement (*rights nullptr), since only
// SetSecurityInfo gives the folder's inheritable rights back to it.
bool rights_for(os_file like, std::shared_ptr<const known_rights>* rights) {
  auto& known = rights_known();
  if (auto at = known.find(like); at != known.end()) {
    *rights = at->second;
    return true;
  }
  dacl_of old(handle_of(like));
  if (old.error != ERROR_SUCCESS) {
    if (keeps_rights(handle_of(like))) return failed_with(old.error);
    *rights = private_known();
  } else if (old.dacl == nullptr || inherits(old.dacl)) {
    *rights = nullptr;
    return true;
  } else {
    auto* bytes = reinterpret_cast<const unsigned char*>(old.dacl);
    *rights = std::make_shared<const known_rights>(
        known_rights{{bytes, bytes + old.dacl->AclSize}});
  }
  known[like] = *rights;
  return true;
}

// Writes the first n bytes of p at h's position.
bool write_handle(HANDLE h, const char* p, size_t n) {
  for (size_t done = 0; done < n;) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, p + done, want, &wrote, nullptr)) return failed();
    if (wrote == 0) return failed_with(ERROR_WRITE_FAULT);
    done += wrote;
  }
  return true;
}

// Writes the first n bytes of p at offset off of h, leaving h's position
// where it was. By moving the position rather than passing the offset,
// which under Wine costs thirty times as much.
bool write_handle_at(HANDLE h, const char* p, size_t n, int64_t off) {
  LARGE_INTEGER was, at, none{};
  at.QuadPart = off;
  if (!SetFilePointerEx(h, none, &was, FILE_CURRENT) ||
      !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
    return failed();
  bool ok = write_handle(h, p, n);
  reason why = last_reason();
  if (!SetFilePointerEx(h, was, nullptr, FILE_BEGIN)) return failed();
  return ok || failed_for(why);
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
  if (off != nullptr ? !write_handle_at(h, bytes.data(), n, *off)
                     : !write_handle(h, bytes.data(), n))
    return false;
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
  armed = true;
  errors_left = 0;
  stopped = false;
}

const std::vector<fault_call>& fault_log() { return calls; }

bool fault_stopped() { return stopped; }

bool reparse_tag_is_link(unsigned long tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

namespace {

// Windows' own words for code, in the system's language, as UTF-8 like
// every program text.
std::string system_words(DWORD code) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, buf, sizeof buf / sizeof buf[0], nullptr);
  while (n > 0 && wcschr(L" \r\n.\u3002", buf[n - 1]) != nullptr) n--;
  if (n == 0) return "Windows error " + std::to_string(code);
  int size = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr,
                                 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), size,
                      nullptr, nullptr);
  return text;
}

}  // namespace

// The one mapping of Windows errors to the operator's words (reasons.h);
// Windows' own words only for the codes it leaves out. A failure that this
// layer did not record is the C library's.
std::string last_error_text() {
  if (errno != last_errno) return strerror(errno);
  if (last_code == 0)
    return errno == EISDIR ? "这是文件夹，不是文件" : strerror(errno);
  const char* words = reason_words(last_code);
  return words != nullptr ? words : system_words(last_code);
}

os_file standard_input() { return 0; }

os_file standard_output() { return 1; }

os_file file_open(const char* name, file_access access) {
  HANDLE h = open_handle(name, kReadWrite, kShare, OPEN_EXISTING,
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
  DWORD attributes = 0, tag = 0;
  if (!kind_of(h, &attributes, &tag) || reparse_tag_is_link(tag)) {
    CloseHandle(h);
    if (reparse_tag_is_link(tag)) failed_errno(ELOOP);
    return -1;
  }
  if (tag != 0) h = through_driver(h, name);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return pinned_number(h, name, access);
}

os_file file_open_read(const char* path) {
  // A folder opens too, to be refused as no regular file.
  HANDLE h = open_handle(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
  return h == INVALID_HANDLE_VALUE ? -1 : number_of(h, file_access::read_write);
}

namespace {

// How a replacement is opened beyond an ordinary new file: with delete
// access, so that it is renamed over the old file through its own handle
// (no second open by name), and written through, as MoveFileExW's
// MOVEFILE_WRITE_THROUGH opens the file it renames.
constexpr DWORD kReplacementAccess = DELETE;
constexpr DWORD kReplacementFlags = FILE_FLAG_WRITE_THROUGH;

// Creates name, which must not be there, with the rights of the security
// descriptor rights; a replacement with its access and flags.
os_file created_with(const char* name, file_access access,
                     PSECURITY_DESCRIPTOR rights, bool replacement = false) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, rights, FALSE};
  HANDLE h = open_handle(
      name, kReadWrite | WRITE_DAC | (replacement ? kReplacementAccess : 0),
      kShare, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | (replacement ? kReplacementFlags : 0), &sa);
  return h == INVALID_HANDLE_VALUE ? -1 : pinned_number(h, name, access);
}

// Creates the replacement name for appending, with the DACL of rights,
// protected; with the private rights when rights holds none.
os_file created_like(const char* name, const known_rights& rights) {
  if (rights.acl.empty()) {
    PSECURITY_DESCRIPTOR mine = private_rights();
    if (mine != nullptr)
      return created_with(name, file_access::append, mine, true);
    failed();
    return -1;
  }
  SECURITY_DESCRIPTOR sd;
  auto* acl =
      reinterpret_cast<ACL*>(const_cast<unsigned char*>(rights.acl.data()));
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED,
                                    SE_DACL_PROTECTED)) {
    failed();
    return -1;
  }
  return created_with(name, file_access::append, &sd, true);
}

}  // namespace

// Windows' counterpart of mode 0600 is a protected DACL that lets the
// user, SYSTEM and Administrators in, and no one else (rights.h); without
// one a fresh file would take the folder's rights, which on a second disk
// let every local user change it.
os_file file_create_private(const char* name, file_access access) {
  PSECURITY_DESCRIPTOR rights = private_rights();
  if (rights == nullptr) {
    failed();
    return -1;
  }
  return created_with(name, access, rights);
}

bool file_remove(const char* name) {
  std::wstring w = wide(name);
  return retried(w, [&] {
    if (!alive()) return false;
    if (DeleteFileW(w.c_str())) return true;
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || failed_with(code);
  });
}

bool file_close(os_file f) {
  if (f < 0) return failed_with(ERROR_INVALID_HANDLE);
  // The handle is closed even when the seam fails the call, as a failed
  // close closes on POSIX, and after a stop, as a dead process's are.
  bool ok = stopped || counted("close", 0);
  reason why = last_reason();
  appending().erase(f);
  pinned().erase(f);
  rights_known().erase(f);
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
  char chunk[65536];
  for (int64_t off = 0; bytes->size() < limit;) {
    int64_t got =
        read_at(f, chunk, std::min(sizeof chunk, limit - bytes->size()), off);
    if (got <= 0) return got == 0;
    bytes->append(chunk, static_cast<size_t>(got));
    off += got;
  }
  return true;
}

int64_t read_at(os_file f, char* buf, size_t size, int64_t off) {
  HANDLE h = handle_of(f);
  if (!alive()) return -1;
  if (h == INVALID_HANDLE_VALUE) {
    failed_with(ERROR_INVALID_HANDLE);
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(off);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
  if (ReadFile(h, buf, want, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  failed();
  return -1;
}

bool file_sync(os_file f) {
  return counted("flush", 0) && (FlushFileBuffers(handle_of(f)) || failed());
}

// A replacement's write-through handle, or the flush after the POSIX
// rename, makes a rename durable on its own.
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
  DWORD attributes = 0, tag = 0;
  if (!alive() || !kind_of(h, &attributes, &tag) || !known_id(f, &info->id))
    return false;
  info->regular = GetFileType(h) == FILE_TYPE_DISK &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  !reparse_tag_is_link(tag);
  info->others_may_write = false;
  // Owners are not judged here, and reading is left to the rights that
  // writers_of checks (see file_create_private).
  info->others_may_read = false;
  info->owner = running_user();
  // Not GetFileInformationByHandle, which asks the volume too (see
  // volume_of).
  FILE_STANDARD_INFO i;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &i, sizeof i))
    return failed();
  info->links = i.NumberOfLinks;
  info->size = i.EndOfFile.QuadPart;
  return !info->regular || writers_of(h, &info->others_may_write);
}

// Every file counts as the running user's (see file_info_of).
user_id running_user() { return 0; }

std::string user_name(user_id user) { return std::to_string(user); }

bool folder_info_of(const char*, folder_info* info) {
  *info = folder_info{running_user(), false};
  return true;
}

bool file_id_of(os_file f, file_id* id) { return alive() && known_id(f, id); }

// velmora-passwd writes the file afresh, private (file_create_replacement
// without with_mode).
std::string private_file_remedy(const std::string&) {
  return "请运行同一文件夹中的 velmora-passwd.exe 重新设置访问密码，它会重写该"
         "文件，只让所有者修改。";
}

// While this layer holds a file opened by name without delete sharing, no
// other program can move or remove it, nor rename another file over it
// (each needs delete access, which that handle's sharing refuses), and the
// working folder, the process's current directory, cannot be renamed
// either: the name leads to the file, and opening the name to ask the
// system is needed only for other names and files. The
// store's data and lock files are such (file_open, file_create_private),
// which is why they, unlike the readers, never share deletion; Velmora
// never changes its working folder once it has opened a file.
bool file_is(const char* name, file_id id) {
  if (!alive()) return false;
  file_id pinned_id;
  for (const auto& [f, p] : pinned())
    if (p.name == name) return known_id(f, &pinned_id) && same(pinned_id, id);
  HANDLE h =
      open_handle(name, 0, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  file_id is;
  bool same_file = id_of(h, &is, in_folder(name)) && same(is, id);
  CloseHandle(h);
  return same_file;
}

namespace {

// When path is a symbolic link, *target gets the file it leads to and
// *is_link is true; otherwise *target is path. False when the link leads
// nowhere (errno ENOENT) or cannot be followed.
bool link_target(const std::string& path, std::string* target, bool* is_link) {
  *is_link = false;
  *target = path;
  DWORD attributes = GetFileAttributesW(wide(path.c_str()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return true;
  HANDLE h =
      open_handle(path.c_str(), 0, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD tag = 0;
  bool known = kind_of(h, &attributes, &tag);
  CloseHandle(h);
  *is_link = reparse_tag_is_link(tag);
  if (!known || !*is_link) return known;
  h = open_handle(path.c_str(), 0, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = final_path(h, target);
  CloseHandle(h);
  return ok;
}

}  // namespace

os_file file_open_followed(const std::string& path, followed_path* way) {
  *way = followed_path{};
  way->path = path;
  folder_info_of(path.c_str(), &way->folder);
  std::string target;
  bool is_link = false;
  bool known = link_target(path, &target, &is_link);
  // Every file is the running user's here: a link is reported only so
  // that one leading nowhere is told from no file at all.
  if (is_link) way->links.push_back({path, running_user(), way->folder});
  if (!known) return -1;
  // A link's file is replaced where it is, so that the link stays.
  way->path = target;
  return file_open_read(target.c_str());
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
// that a second program can still read the note while this one runs. A
// lock held is another Velmora, not a passing hold: never tried again.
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

// Owners are not given away on Windows; with_mode, the new file gets like's
// DACL, as the POSIX build keeps the mode; otherwise it stays private.
os_file file_create_replacement(const char* tmp_name, os_file like,
                                bool with_mode) {
  std::shared_ptr<const known_rights> rights = private_known();
  if (with_mode && like >= 0 && !rights_for(like, &rights)) return -1;
  const known_rights& made = rights != nullptr ? *rights : *private_known();
  // One left behind is removed only when it is there.
  os_file f = created_like(tmp_name, made);
  if (f < 0 && errno == EEXIST && file_remove(tmp_name))
    f = created_like(tmp_name, made);
  if (f >= 0 && rights != nullptr) rights_known()[f] = rights;
  if (f < 0 || rights != nullptr || same_rights(like, f)) return f;
  reason why = last_reason();
  file_close(f);
  file_remove(tmp_name);
  failed_for(why);
  return -1;
}

namespace {

// Set once Windows refuses the rename with POSIX semantics (before
// Windows 10 1607, on FAT disks, and under Wine 8): the rename MoveFileExW
// makes from then on.
bool posix_rename_refused = false;

// SetFileInformationByHandle's class for it; the toolchain names it only
// for newer targets than this one.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// name as the system's own namespace spells a full path, as the rename
// takes its target.
std::wstring nt_path(const std::wstring& name) {
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring p(n, L'\0');
  p.resize(GetFullPathNameW(name.c_str(), n, p.data(), nullptr));
  if (p.starts_with(L"\\\\?\\")) return L"\\??\\" + p.substr(4);
  if (p.starts_with(L"\\\\")) return L"\\??\\UNC\\" + p.substr(2);
  return L"\\??\\" + p;
}

// How the rename of a replacement went.
enum class move { failed, done, unsynced };

// Renames the file open as h over to, through h. With posix, the rename
// with POSIX semantics, which other programs' handles on to that share
// deletion (Velmora's readers') do not stand in the way of: they keep the
// old file; it is then flushed, which makes it durable. Without, the
// rename MoveFileExW makes, made durable by h's write-through.
move renamed(HANDLE h, const std::wstring& to, bool posix) {
  std::wstring target = nt_path(to);
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) +
                        target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // The newer form puts flags in place of ReplaceIfExists, at the start.
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) >= sizeof(DWORD));
  DWORD flags = posix ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS |
                            FILE_RENAME_FLAG_POSIX_SEMANTICS
                      : TRUE;
  memcpy(buf.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  memcpy(info->FileName, target.data(), info->FileNameLength);
  if (!SetFileInformationByHandle(h, posix ? kFileRenameInfoEx : FileRenameInfo,
                                  info, static_cast<DWORD>(buf.size()))) {
    failed();
    if (posix && (last_code == ERROR_INVALID_PARAMETER ||
                  last_code == ERROR_NOT_SUPPORTED ||
                  last_code == ERROR_INVALID_FUNCTION))
      posix_rename_refused = true;
    return move::failed;
  }
  if (!posix) return move::done;
  return FlushFileBuffers(h) || failed() ? move::done : move::unsynced;
}

// Renames the replacement open as tmp over to, waiting out other
// programs' holds.
move moved(os_file tmp, const char* to) {
  std::wstring t = wide(to);
  HANDLE h = handle_of(tmp);
  move m = move::failed;
  retried(
      t,
      [&] {
        if (!counted("rename", 0)) return false;
        if (!posix_rename_refused) m = renamed(h, t, true);
        if (m == move::failed && posix_rename_refused) m = renamed(h, t, false);
        return m != move::failed;
      },
      true);
  return m;
}

// Puts *data back on name after a replacement, or after one that failed,
// with the rights its replacements are made with when known.
bool reopen(os_file* data, const char* name,
            std::shared_ptr<const known_rights> rights) {
  if (data == nullptr) return true;
  *data = file_open(name, file_access::append);
  if (*data >= 0 && rights != nullptr) rights_known()[*data] = rights;
  return *data >= 0;
}

// The rights f's replacements are made with, forgotten for f; nullptr
// when not known.
std::shared_ptr<const known_rights> taken_rights(os_file f) {
  auto node = rights_known().extract(f);
  return node.empty() ? nullptr : node.mapped();
}

}  // namespace

replaced file_replace(os_file* data, os_file* tmp, const char* tmp_name,
                      const char* name) {
  // Only a complete, durable copy may replace the file; Windows renames
  // over no file this program holds open, so the old one is closed first,
  // and name reopened after. The copy is renamed through its own handle.
  std::shared_ptr<const known_rights> made = taken_rights(*tmp);
  std::shared_ptr<const known_rights> had =
      data != nullptr ? taken_rights(*data) : nullptr;
  bool ok = file_sync(*tmp);
  if (data != nullptr && *data >= 0) ok = file_close(*data) && ok;
  if (data != nullptr) *data = -1;
  move m = ok ? moved(*tmp, name) : move::failed;
  reason why = last_reason();
  // Once renamed, the copy is the file whatever its close says: Windows
  // loses no written byte at a close.
  file_close(*tmp);
  *tmp = -1;
  if (m == move::failed) {
    file_remove(tmp_name);
    reopen(data, name, had);
    failed_for(why);
    return replaced::failed;
  }
  // Another program may hold the new file past the retries' bound: the
  // replacement stands all the same, and the caller opens it later.
  bool back = reopen(data, name, made);
  if (m == move::unsynced) return replaced::unsynced;
  return back ? replaced::ok : replaced::unopened;
}
