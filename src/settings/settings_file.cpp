// Reading and atomically rewriting the settings file.
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "console/token.h"

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && is_space(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// True when line sets name; *value gets what follows the '='.
bool sets(const std::string& line, const char* name, std::string* value) {
  std::string t = trim(line);
  if (t.empty() || t[0] == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos || trim(t.substr(0, eq)) != name) return false;
  *value = trim(t.substr(eq + 1));
  return true;
}

bool write_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::string* text) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    text->append(chunk, static_cast<size_t>(n));
  }
}

// Opens path for reading, following a link, and fills *st. -1 with *err
// set when it cannot, or when it is no regular file: a FIFO would block the
// start and a directory holds no lines. errno is ENOENT only when there is
// no file at all.
int open_regular(const std::string& path, struct stat* st, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = strerror(errno);
    return -1;
  }
  if (fstat(fd, st) != 0) {
    *err = strerror(errno);
  } else if (!S_ISREG(st->st_mode)) {
    *err = "不是普通文件";
    errno = EINVAL;
  } else {
    return fd;
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

// Reads the rest of fd into *text and closes it; false with *err set.
bool read_and_close(int fd, std::string* text, std::string* err) {
  bool ok = read_all(fd, text);
  if (close(fd) != 0) ok = false;
  if (!ok) *err = strerror(errno);
  return ok;
}

// The lines of text with name set to value: the first line setting it is
// replaced, later ones dropped, and it is added at the end when absent.
std::string with_setting(const std::string& text, const char* name,
                         const std::string& value) {
  std::string out, ignored;
  bool replaced = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (sets(line, name, &ignored)) {
      if (replaced) continue;
      line = std::string(name) + " = " + value;
      replaced = true;
    }
    out += line + "\n";
  }
  if (!replaced) out += std::string(name) + " = " + value + "\n";
  return out;
}

// The file to replace for path: the one a symbolic link points to, so that
// the link stays, else path itself, which need not exist yet.
bool replacement_target(const std::string& path, std::string* target,
                        std::string* err) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = path;
    return true;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *err = errno == ENOENT ? "符号链接指向的文件不存在" : strerror(errno);
    return false;
  }
  *target = resolved;
  return true;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_dir(const std::string& dir) {
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  bool ok = fsync(d) == 0;
  return close(d) == 0 && ok;
}

// Root rewriting someone else's file hands the new one back to its owner,
// who could not read it otherwise; anyone else can only make it their own.
bool keep_owner(int fd, const struct stat* old) {
  if (old == nullptr || geteuid() != 0) return true;
  return fchown(fd, old->st_uid, old->st_gid) == 0;
}

// Writes text to a new file beside target, fsyncs it and renames it over
// target; on failure the temporary file is removed and errno tells why.
bool replace(const std::string& target, const std::string& text,
             const struct stat* old) {
  std::string tmp = target + ".tmp";
  // A file left at the temporary name is not reused: ours is new, mode 0600
  // from its creation, whoever made the old one.
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return false;
  int fd = open(tmp.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && keep_owner(fd, old) &&
            write_all(fd, text) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

std::string config_path() {
  const char* env = getenv("VELMORA_CONFIG");
  return env != nullptr && env[0] != '\0' ? env : "velmora.conf";
}

lookup read_setting(const std::string& path, const char* name,
                    std::string* value, std::string* err) {
  struct stat st;
  int fd = open_regular(path, &st, err);
  if (fd < 0) return lookup::unreadable;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    close(fd);
    return lookup::untrusted;
  }
  std::string text;
  if (!read_and_close(fd, &text, err)) return lookup::unreadable;
  lookup result = lookup::absent;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (sets(line, name, value)) result = lookup::found;
  return result;
}

bool write_setting(const std::string& path, const char* name,
                   const std::string& value, std::string* err) {
  std::string target, text;
  if (!replacement_target(path, &target, err)) return false;
  struct stat st;
  int fd = open_regular(target, &st, err);
  bool existed = fd >= 0;
  if (!existed && errno != ENOENT) return false;  // never drop unread lines
  if (existed && !read_and_close(fd, &text, err)) return false;
  if (!replace(target, with_setting(text, name, value),
               existed ? &st : nullptr) ||
      !sync_dir(dir_of(target))) {
    *err = strerror(errno);
    return false;
  }
  return true;
}
