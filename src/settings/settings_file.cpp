// Reading and atomically rewriting the settings file.
#include "settings/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "console/token.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/format.h"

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

// Opens path for reading, following a link, and fills *info. -1 with *err
// set when it cannot, or when it is no regular file: a FIFO would block
// the start and a directory holds no lines. errno is ENOENT only when
// there is no file at all.
int open_regular(const std::string& path, file_info* info, std::string* err) {
  int fd = file_open_read(path.c_str());
  if (fd < 0) {
    *err = last_error_text();
    return -1;
  }
  if (!file_info_of(fd, info)) {
    *err = last_error_text();
  } else if (!info->regular) {
    *err = "不是普通文件";
    errno = EINVAL;
  } else {
    return fd;
  }
  int saved = errno;
  file_close(fd);
  errno = saved;
  return -1;
}

// Reads the rest of fd into *text and closes it; false with *err set.
bool read_and_close(int fd, std::string* text, std::string* err) {
  bool ok = read_all(fd, text);
  if (!file_close(fd)) ok = false;
  if (!ok) *err = last_error_text();
  return ok;
}

// Takes a UTF-8 byte order mark off the front of *text, where Notepad's
// "UTF-8 with BOM" and PowerShell 5's Set-Content put one; true when there
// was one.
bool drop_mark(std::string* text) {
  if (text->compare(0, 3, kByteOrderMark) != 0) return false;
  text->erase(0, 3);
  return true;
}

// The lines of text with name set to value: the first line setting it is
// replaced, later ones dropped, and it is added at the end when absent. A
// byte order mark the text began with begins it still.
std::string with_setting(std::string text, const char* name,
                         const std::string& value) {
  std::string out = drop_mark(&text) ? kByteOrderMark : "", ignored;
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
  bool is_link;
  if (link_target(path, target, &is_link)) return true;
  *err = errno == ENOENT ? "符号链接指向的文件不存在" : last_error_text();
  return false;
}

// Writes text to a new file beside target, with the owner and group of
// the file open as *old (when there is one and we are root), and puts it
// in target's place; on failure the temporary file is removed and errno
// tells why. *old is closed once the new file has its owner, since no
// system need rename over a file that is open (Windows does not).
bool replace(const std::string& target, const std::string& text, int* old) {
  std::string tmp = target + ".tmp";
  int fd = file_create_replacement(tmp.c_str(), *old, false);
  // Read only: nothing a failed close could lose.
  if (*old >= 0) file_close(*old);
  *old = -1;
  if (fd < 0) return false;
  if (!write_all(fd, text)) {
    int saved = errno;
    file_close(fd);
    file_remove(tmp.c_str());
    errno = saved;
    return false;
  }
  return file_replace(nullptr, &fd, tmp.c_str(), target.c_str()) ==
         replaced::ok;
}

}  // namespace

std::string config_path() {
  std::string env = text_environment("VELMORA_CONFIG", console_encoding());
  return env.empty() ? "velmora.conf" : env;
}

lookup read_setting(const std::string& path, const char* name,
                    std::string* value, std::string* err) {
  file_info info;
  int fd = open_regular(path, &info, err);
  if (fd < 0) return lookup::unreadable;
  if (info.others_may_write) {
    file_close(fd);
    return lookup::untrusted;
  }
  std::string text;
  if (!read_and_close(fd, &text, err)) return lookup::unreadable;
  drop_mark(&text);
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
  file_info info;
  int fd = open_regular(target, &info, err);
  if (fd < 0 && errno != ENOENT) return false;  // never drop unread lines
  // The old file stays open until its owner is given to the new one.
  bool ok = fd < 0 || read_all(fd, &text);
  ok = ok && replace(target, with_setting(text, name, value), &fd);
  if (!ok) *err = last_error_text();
  // Read only: nothing a failed close could lose.
  if (fd >= 0) file_close(fd);
  return ok;
}
