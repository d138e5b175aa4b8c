// faultfs: a shim preloaded into the program by the crash and I/O-fault
// tests. It counts the write, pwrite, fsync, fdatasync, ftruncate, rename
// and close calls made on the data file, its temporary file, its lock file,
// an export's output file export.out and its temporary file, and the
// working directory, and injects the fault the environment names at the
// Nth of them:
//
//   VELMORA_FAULT_AT=N      the call to hit, counting from 1; unset: none
//   VELMORA_FAULT=crash     the process is killed before the call; the
//                           kernel keeps everything written before it
//                 tear      the same, but a write first puts down only its
//                           first VELMORA_FAULT_KEEP bytes
//                 power     power loss: every file goes back to what its
//                           last fsync made durable, every name in the
//                           directory to what the directory's last fsync
//                           made durable (an unsynced rename or creation is
//                           undone); then the process is killed
//                 eio       the call fails with EIO (a close still closes);
//                           VELMORA_FAULT_TIMES=k fails k calls in a row
//                 enospc    a write puts down half its bytes and returns the
//                           short count, and the next call fails with
//                           ENOSPC; any other call fails with ENOSPC
//                 pause     the process stops itself (SIGSTOP) before the
//                           call, so that others see the files as they are
//                           then, and makes it once continued; with
//                           VELMORA_FAULT_KEEP=k > 0 a write first puts
//                           down k bytes, stops, and returns that short
//                           count, leaving the rest to a further write
//   VELMORA_FAULT_LOG=path  every counted call appends "op file bytes\n"
//
// and, uncounted, VELMORA_SWAP_LOCK=1 makes the first flock on the lock
// file first put a new, empty lock file in its name, as another program
// that removed and made it again between the open and the flock would.
//
// Files that exist when the program starts count as durable. Everything
// here is plain data with constant initialisation, because the dynamic
// loader may route calls to us before any constructor has run.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What a descriptor or a name refers to; indexes kNames.
enum Kind { kOther, kData, kTemp, kLock, kOut, kOutTemp, kDir };
constexpr const char* kNames[] = {"",
                                  "student_data.txt",
                                  "student_data.txt.tmp",
                                  "student_data.txt.lock",
                                  "export.out",
                                  "export.out.tmp",
                                  "."};
constexpr const char* kShort[] = {"",    "data",    "temp", "lock",
                                  "out", "outtemp", "dir"};

enum Mode { kNoFault, kCrash, kTear, kPower, kEio, kEnospc, kPause };
// What the intercepted call does once counted.
enum Action { kPass, kFail, kHalf, kPartThenDie, kPartThenStop };

// Set from the environment by start().
Mode mode = kNoFault;
bool swap_lock = false;
long fault_at = 0;
size_t keep = 0;
long times = 1;
int log_fd = -1;

// Calls counted so far, and failures still owed by eio or enospc.
long calls = 0;
long owed = 0;
int owed_errno = 0;

// Kind of every open descriptor we track.
constexpr int kMaxFd = 4096;
Kind fd_kind[kMaxFd];

// Content of a file as its last fsync left it.
struct Inode {
  dev_t dev;
  ino_t ino;
  char* bytes;
  size_t len;
};
Inode inodes[64];
int n_inodes = 0;

// Which inode a name held when the directory was last synced.
struct Entry {
  bool present;
  dev_t dev;
  ino_t ino;
};
Entry durable_name[kDir];

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using write_fn = ssize_t (*)(int, const void*, size_t);
using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using fd_fn = int (*)(int);
using ftruncate_fn = int (*)(int, off_t);
using rename_fn = int (*)(const char*, const char*);
using flock_fn = int (*)(int, int);

int real_open(const char* path, int flags, mode_t m) {
  static open_fn f = next<open_fn>("open");
  return f(path, flags, m);
}
ssize_t real_write(int fd, const void* p, size_t n) {
  static write_fn f = next<write_fn>("write");
  return f(fd, p, n);
}
int real_close(int fd) {
  static fd_fn f = next<fd_fn>("close");
  return f(fd);
}

Kind kind_of(const char* path) {
  for (int k = kData; k <= kDir; k++)
    if (strcmp(path, kNames[k]) == 0) return static_cast<Kind>(k);
  return kOther;
}

Kind kind(int fd) { return fd >= 0 && fd < kMaxFd ? fd_kind[fd] : kOther; }

Inode* inode_of(dev_t dev, ino_t ino) {
  for (int k = 0; k < n_inodes; k++)
    if (inodes[k].dev == dev && inodes[k].ino == ino) return &inodes[k];
  if (n_inodes == 64) abort();
  inodes[n_inodes] = {dev, ino, nullptr, 0};
  return &inodes[n_inodes++];
}

// Records the whole current content of fd as durable.
void make_durable(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  Inode* in = inode_of(st.st_dev, st.st_ino);
  free(in->bytes);
  in->bytes = static_cast<char*>(malloc(st.st_size + 1));
  in->len = 0;
  for (ssize_t n;
       (n = pread(fd, in->bytes + in->len, st.st_size - in->len, in->len)) > 0;)
    in->len += n;
}

// Records which inode every tracked name holds now as durable.
void make_names_durable() {
  for (int k = kData; k < kDir; k++) {
    struct stat st;
    Entry& e = durable_name[k];
    e.present = lstat(kNames[k], &st) == 0;
    e.dev = e.present ? st.st_dev : 0;
    e.ino = e.present ? st.st_ino : 0;
  }
}

void track(int fd, const char* path) {
  Kind k = kind_of(path);
  if (fd < 0 || fd >= kMaxFd) return;
  fd_kind[fd] = k;
  struct stat st;
  // A file first seen now was created by this run: nothing of it is
  // durable yet.
  if (k != kOther && k != kDir && fstat(fd, &st) == 0)
    inode_of(st.st_dev, st.st_ino);
}

[[noreturn]] void die() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

// Puts every tracked name back to its durable inode and content.
void lose_power() {
  for (int k = kData; k < kDir; k++) {
    unlink(kNames[k]);
    const Entry& e = durable_name[k];
    if (!e.present) continue;
    const Inode* in = inode_of(e.dev, e.ino);
    int fd = real_open(kNames[k], O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || (in->len > 0 && real_write(fd, in->bytes, in->len) !=
                                      static_cast<ssize_t>(in->len)))
      abort();
    real_close(fd);
  }
}

void note(const char* op, Kind k, size_t n) {
  if (log_fd < 0) return;
  char line[64];
  int len = snprintf(line, sizeof line, "%s %s %zu\n", op, kShort[k], n);
  if (real_write(log_fd, line, len) != len) abort();
}

Action fail_with(int e) {
  errno = e;
  return kFail;
}

// Counts one call and says what it is to do.
Action hit(const char* op, Kind k, size_t n, bool is_write) {
  calls++;
  note(op, k, n);
  if (owed > 0) {
    owed--;
    return fail_with(owed_errno);
  }
  if (calls != fault_at) return kPass;
  switch (mode) {
    case kNoFault:
      return kPass;
    case kCrash:
      die();
    case kTear:
      if (is_write) return kPartThenDie;
      die();
    case kPower:
      lose_power();
      die();
    case kEio:
      owed = times - 1;
      owed_errno = EIO;
      return fail_with(EIO);
    case kEnospc:
      if (!is_write || n < 2) return fail_with(ENOSPC);
      owed = 1;
      owed_errno = ENOSPC;
      return kHalf;
    case kPause:
      if (is_write && keep > 0) return kPartThenStop;
      raise(SIGSTOP);
      return kPass;
  }
  return kPass;
}

Mode mode_named(const char* s) {
  constexpr const char* kModes[] = {"",    "crash",  "tear", "power",
                                    "eio", "enospc", "pause"};
  for (int m = kCrash; m <= kPause; m++)
    if (strcmp(s, kModes[m]) == 0) return static_cast<Mode>(m);
  abort();
}

__attribute__((constructor)) void start() {
  const char* v;
  if ((v = getenv("VELMORA_FAULT")) != nullptr) mode = mode_named(v);
  if ((v = getenv("VELMORA_FAULT_AT")) != nullptr) fault_at = atol(v);
  if ((v = getenv("VELMORA_FAULT_KEEP")) != nullptr) keep = atol(v);
  if ((v = getenv("VELMORA_FAULT_TIMES")) != nullptr) times = atol(v);
  if ((v = getenv("VELMORA_SWAP_LOCK")) != nullptr) swap_lock = v[0] == '1';
  if ((v = getenv("VELMORA_FAULT_LOG")) != nullptr)
    log_fd = real_open(v, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  make_names_durable();
  for (int k = kData; k < kDir; k++) {
    int fd = real_open(kNames[k], O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    make_durable(fd);
    real_close(fd);
  }
}

// The write side of write and pwrite: do_write puts down n bytes of p.
template <typename W>
ssize_t counted_write(const char* op, int fd, const void* p, size_t n,
                      W do_write) {
  Kind k = kind(fd);
  if (k == kOther) return do_write(p, n);
  switch (hit(op, k, n, true)) {
    case kPass:
      return do_write(p, n);
    case kFail:
      return -1;
    case kHalf:
      return do_write(p, n / 2);
    case kPartThenDie:
      do_write(p, keep < n ? keep : n);
      die();
    case kPartThenStop: {
      ssize_t put = do_write(p, keep < n ? keep : n);
      raise(SIGSTOP);
      return put;
    }
  }
  return -1;
}

int counted_sync(const char* op, int fd, fd_fn real) {
  Kind k = kind(fd);
  if (k == kOther) return real(fd);
  if (hit(op, k, 0, false) != kPass) return -1;
  int r = real(fd);
  if (r == 0 && k == kDir) make_names_durable();
  if (r == 0 && k != kDir) make_durable(fd);
  return r;
}

// Puts a new, empty lock file in the lock file's name.
void replace_lock_file() {
  static rename_fn real_rename = next<rename_fn>("rename");
  constexpr const char kNew[] = "student_data.txt.lock.new";
  int fd = real_open(kNew, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || real_close(fd) != 0 || real_rename(kNew, kNames[kLock]) != 0)
    abort();
}

mode_t mode_arg(int flags, va_list ap) {
  return flags & (O_CREAT | O_TMPFILE) ? va_arg(ap, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  int fd = real_open(path, flags, m);
  track(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static open_fn f = next<open_fn>("open64");
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  int fd = f(path, flags, m);
  track(fd, path);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  static openat_fn f = next<openat_fn>("openat");
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  int fd = f(dir, path, flags, m);
  if (dir == AT_FDCWD) track(fd, path);
  return fd;
}

ssize_t write(int fd, const void* p, size_t n) {
  return counted_write("write", fd, p, n, [fd](const void* q, size_t m) {
    return real_write(fd, q, m);
  });
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t off) {
  static pwrite_fn f = next<pwrite_fn>("pwrite");
  return counted_write("pwrite", fd, p, n, [fd, off](const void* q, size_t m) {
    return f(fd, q, m, off);
  });
}

int fsync(int fd) {
  static fd_fn f = next<fd_fn>("fsync");
  return counted_sync("fsync", fd, f);
}

int fdatasync(int fd) {
  static fd_fn f = next<fd_fn>("fdatasync");
  return counted_sync("fdatasync", fd, f);
}

int ftruncate(int fd, off_t len) {
  static ftruncate_fn f = next<ftruncate_fn>("ftruncate");
  Kind k = kind(fd);
  if (k != kOther && hit("ftruncate", k, 0, false) != kPass) return -1;
  return f(fd, len);
}

int rename(const char* from, const char* to) {
  static rename_fn f = next<rename_fn>("rename");
  Kind k = kind_of(to) != kOther ? kind_of(to) : kind_of(from);
  if (k != kOther && hit("rename", k, 0, false) != kPass) return -1;
  return f(from, to);
}

int flock(int fd, int op) {
  static flock_fn f = next<flock_fn>("flock");
  if (swap_lock && kind(fd) == kLock) {
    swap_lock = false;
    replace_lock_file();
  }
  return f(fd, op);
}

int close(int fd) {
  Kind k = kind(fd);
  if (k == kOther) return real_close(fd);
  fd_kind[fd] = kOther;
  if (hit("close", k, 0, false) == kPass) return real_close(fd);
  int e = errno;
  real_close(fd);  // the descriptor is gone even when close reports an error
  errno = e;
  return -1;
}

}  // extern "C"
