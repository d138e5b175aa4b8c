// The files of the working folder on POSIX systems.
#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/descriptors.h"

const char kLineEnd[] = "\n";
const bool kRecordRightsJudged = true;

namespace {

constexpr int kNoLink = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;

int flags_of(file_access access) {
  return access == file_access::append ? O_RDWR | O_APPEND : O_RDWR;
}

// Closes f, keeping the errno of the failure that made us give it up.
void drop(os_file f) {
  int e = errno;
  close(f);
  errno = e;
}

// Retries call as long as a signal interrupts it.
template <typename F>
int retried(F call) {
  int r;
  do r = call();
  while (r != 0 && errno == EINTR);
  return r;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives f like's owner and group when they differ, and with_mode its mode.
bool take_owner(os_file f, const struct stat& like, bool with_mode) {
  struct stat now;
  if (fstat(f, &now) != 0) return false;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) &&
      fchown(f, like.st_uid, like.st_gid) != 0)
    return false;
  // After fchown, which may clear the set-ID bits.
  return !with_mode || fchmod(f, like.st_mode & 07777) == 0;
}

file_info info_of(const struct stat& st) {
  file_info info;
  info.id = {static_cast<uint64_t>(st.st_dev),
             static_cast<uint64_t>(st.st_ino)};
  info.regular = S_ISREG(st.st_mode);
  info.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info.others_may_read = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.owner = st.st_uid;
  info.size = static_cast<int64_t>(st.st_size);
  return info;
}

folder_info folder_of(const struct stat& st) {
  return {st.st_uid, (st.st_mode & (S_IWGRP | S_IWOTH)) != 0};
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How many symbolic links file_open_followed follows, as SYMLOOP_MAX
// allows at least.
constexpr int kMaxLinks = 8;
// What open_in returns when it met a link, not a file.
constexpr int kLinkMet = -2;

// Opens name in the folder dir for reading, not following a link: a
// link's owner and target go to *way and *next then (kLinkMet).
int open_in(int dir, const std::string& name, followed_path* way,
            std::string* next) {
  int f = openat(dir, name.c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (f >= 0 || errno != ELOOP) return f;
  // The link itself, so that its owner and its target are read from one
  // and the same link, whoever replaces it meanwhile.
  int l = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (l < 0) return -1;
  struct stat st;
  if (fstat(l, &st) != 0) {
    drop(l);
    return -1;
  }
  if (!S_ISLNK(st.st_mode)) {
    // Replaced by a file since the first open: try again later.
    close(l);
    errno = EAGAIN;
    return -1;
  }
  char target[PATH_MAX];
  ssize_t n = readlinkat(l, "", target, sizeof target);
  drop(l);
  if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
    if (n >= 0) errno = ENAMETOOLONG;
    return -1;
  }
  way->links.push_back({way->path, st.st_uid, way->folder});
  next->assign(target, static_cast<size_t>(n));
  return kLinkMet;
}

}  // namespace

std::string last_error_text() { return strerror(errno); }

os_file standard_input() { return STDIN_FILENO; }

os_file standard_output() { return STDOUT_FILENO; }

os_file file_open(const char* name, file_access access) {
  return open(name, flags_of(access) | kNoLink);
}

os_file file_open_read(const char* path) {
  return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

os_file file_create_private(const char* name, file_access access) {
  int f = open(name, flags_of(access) | O_CREAT | O_EXCL | kNoLink, 0600);
  if (f < 0 || fchmod(f, 0600) == 0) return f;
  drop(f);
  return -1;
}

bool file_remove(const char* name) {
  return unlink(name) == 0 || errno == ENOENT;
}

bool file_close(os_file f) { return close(f) == 0; }

bool write_all(os_file f, std::string_view bytes) {
  return write_descriptor(f, bytes);
}

bool write_all_at(os_file f, std::string_view bytes, int64_t off) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = pwrite(f, bytes.data() + done, bytes.size() - done,
                       static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A first read's size for f: its length and one more byte, so that a
// file read whole needs no bigger buffer.
size_t first_read_size(os_file f) {
  struct stat st;
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) return 65536;
  return static_cast<size_t>(st.st_size) + 1;
}

}  // namespace

// Straight into *bytes, so that a file's bytes are copied once.
bool read_all(os_file f, std::string* bytes, size_t limit) {
  const size_t base = bytes->size();
  size_t got = 0;
  bytes->resize(base + std::min(limit, first_read_size(f)));
  while (got < limit) {
    if (base + got == bytes->size())
      bytes->resize(base + std::min(limit, 2 * got + 65536));
    ssize_t n = pread(f, bytes->data() + base + got, bytes->size() - base - got,
                      static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bytes->resize(base + got);
      return n == 0;
    }
    got += static_cast<size_t>(n);
  }
  bytes->resize(base + got);
  return true;
}

int64_t read_at(os_file f, char* buf, size_t size, int64_t off) {
  ssize_t n;
  do n = pread(f, buf, size, static_cast<off_t>(off));
  while (n < 0 && errno == EINTR);
  return n;
}

bool file_sync(os_file f) { return fsync(f) == 0; }

bool dir_sync_of(const char* name) {
  int d = open(dir_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  bool ok = fsync(d) == 0;
  return close(d) == 0 && ok;
}

bool file_cut(os_file f, int64_t size) {
  return retried([&] { return ftruncate(f, static_cast<off_t>(size)); }) == 0;
}

bool file_info_of(os_file f, file_info* info) {
  struct stat st;
  if (fstat(f, &st) != 0) return false;
  *info = info_of(st);
  return true;
}

bool file_id_of(os_file f, file_id* id) {
  file_info info;
  if (!file_info_of(f, &info)) return false;
  *id = info.id;
  return true;
}

std::string private_file_remedy(const std::string& path) {
  return "请运行 chmod 600 " + path + " 后再启动。";
}

bool file_is(const char* name, file_id id) {
#ifdef STATX_INO
  // Asking for the identity alone, not the times: a file whose times were
  // asked gets fine-grained ones on its next write, which costs every save
  // a write of the lock file's inode.
  struct statx sx;
  return statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) == 0 &&
         (sx.stx_mask & STATX_INO) != 0 &&
         static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) ==
             id.volume &&
         sx.stx_ino == id.index;
#else
  struct stat st;
  return lstat(name, &st) == 0 &&
         static_cast<uint64_t>(st.st_dev) == id.volume &&
         static_cast<uint64_t>(st.st_ino) == id.index;
#endif
}

user_id running_user() { return geteuid(); }

std::string user_name(user_id user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw, *found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &pw, buf.data(), buf.size(),
                 &found) == 0 &&
      found != nullptr)
    return pw.pw_name;
  return std::to_string(user);
}

bool folder_info_of(const char* name, folder_info* info) {
  struct stat st;
  if (stat(dir_of(name).c_str(), &st) != 0) return false;
  *info = folder_of(st);
  return true;
}

os_file file_open_followed(const std::string& path, followed_path* way) {
  way->links.clear();
  way->path = path;
  for (int hops = 0;; hops++) {
    int dir = open(dir_of(way->path).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (dir < 0) return -1;
    struct stat st;
    if (fstat(dir, &st) != 0) {
      drop(dir);
      return -1;
    }
    way->folder = folder_of(st);
    std::string base = base_of(way->path), next;
    int f = open_in(dir, base, way, &next);
    drop(dir);
    if (f != kLinkMet) return f;
    if (hops == kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    // A relative link is read from the folder it sits in.
    way->path = next[0] == '/' || dir_of(way->path) == "."
                    ? next
                    : dir_of(way->path) + "/" + next;
  }
}

os_file change_lock(const char* name) {
  // The folder, not the file, which each change replaces by a new one.
  int d = open(dir_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return -1;
  if (retried([&] { return flock(d, LOCK_EX); }) == 0) return d;
  drop(d);
  return -1;
}

bool file_lock(os_file f, bool* busy) {
  int r = retried([&] { return flock(f, LOCK_EX | LOCK_NB); });
  *busy = r != 0 && errno == EWOULDBLOCK;
  return r == 0;
}

os_file file_create_replacement(const char* tmp_name, os_file like,
                                bool with_mode) {
  struct stat old;
  if (like >= 0 && fstat(like, &old) != 0) return -1;
  // A file left at the temporary name is not reused: ours is new, mode
  // 0600 from its creation, whoever made the old one.
  if (!file_remove(tmp_name)) return -1;
  os_file f = file_create_private(tmp_name, file_access::append);
  // Root rewriting someone else's file hands the new one back to its
  // owner; without with_mode, anyone else can only make it their own.
  bool give = like >= 0 && (with_mode || geteuid() == 0);
  if (f < 0 || !give || take_owner(f, old, with_mode)) return f;
  drop(f);
  file_remove(tmp_name);
  return -1;
}

replaced file_replace(os_file* data, os_file* tmp, const char* tmp_name,
                      const char* name) {
  // Only a complete, durable copy may replace the file.
  bool ok = fsync(*tmp) == 0;
  if (data == nullptr && !file_close(*tmp)) ok = false;
  if (data == nullptr) *tmp = -1;
  if (ok) ok = rename(tmp_name, name) == 0;
  if (!ok) {
    int e = errno;
    if (*tmp >= 0) close(*tmp);
    *tmp = -1;
    unlink(tmp_name);
    errno = e;
    return replaced::failed;
  }
  // The new file holds the name now: every later write must go to it.
  if (data != nullptr) {
    if (*data >= 0) close(*data);
    *data = *tmp;
    *tmp = -1;
  }
  return dir_sync_of(name) ? replaced::ok : replaced::unsynced;
}
