// Reading and atomically rewriting the settings file.
#include "settings/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "console/console.h"
#include "console/token.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "store/format.h"
#include "trust/trust.h"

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

// The settings file opened: the descriptor, the way to it, and what it is.
struct opened {
  int fd = -1;
  followed_path way;
  file_info info;
};

// Gives up o's file, keeping errno.
void give_up(opened* o) {
  int saved = errno;
  if (o->fd >= 0) file_close(o->fd);  // read only: nothing to lose
  o->fd = -1;
  errno = saved;
}

// What is wrong with o's file that makes it unreadable, if anything.
std::string unreadable_because(const opened& o) {
  if (!o.info.regular) return "不是普通文件";
  if (o.info.size > kMaxSettingsBytes) return "文件过大，不是配置文件";
  return "";
}

// Opens the settings at path as read_setting describes: found with o->fd
// open, unreadable with *err (errno ENOENT when there is no file, and
// o->way.path then names the one to create), untrusted with *err the
// operator's message. o->fd is -1 unless found. replacing: the file is to
// be replaced by a private one, so that who else may read or write the
// old one no longer matters; its owner and the links to it still do.
lookup open_trusted(const std::string& path, opened* o, std::string* err,
                    bool replacing = false) {
  o->fd = file_open_followed(path, &o->way);
  bool dangling = errno == ENOENT && !o->way.links.empty();
  if (o->fd < 0 || !file_info_of(o->fd, &o->info)) {
    *err = dangling ? "符号链接指向的文件不存在" : last_error_text();
    give_up(o);
    return lookup::unreadable;
  }
  *err = unreadable_because(*o);
  if (!err->empty()) {
    give_up(o);
    errno = EINVAL;
    return lookup::unreadable;
  }
  distrust d = judge_links(o->way, o->info);
  std::string fix = name_text(path);
  if (d == distrust::none) {
    d = judge_file(o->info, o->way.folder, kSecretRule);
    fix = name_text(o->way.path);
  }
  bool mode_only =
      d == distrust::others_may_write || d == distrust::others_may_read;
  if (d == distrust::none || (replacing && mode_only)) return lookup::found;
  *err = distrust_message(d, "配置文件 " + fix, fix, o->info, &o->way);
  give_up(o);
  return lookup::untrusted;
}

// Reads all of o's file into *text and closes it; false with *err set.
bool read_and_close(opened* o, std::string* text, std::string* err) {
  bool ok = read_all(o->fd, text, kMaxSettingsBytes + 1);
  if (!file_close(o->fd)) ok = false;
  o->fd = -1;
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

// Tries at the folder sync after the rename, which an overloaded disk
// may fail once and do the next time.
constexpr int kSyncTries = 3;

// Writes text to a new file beside target, under this run's own name, with
// the owner and group of the file open as *old (when there is one and we
// are root), and puts it in target's place; on failure the temporary file
// is removed and errno tells why. *old is closed once the new file has its
// owner, since no system need rename over a file that is open (Windows
// does not).
written replace(const std::string& target, const std::string& text, int* old) {
  std::string tmp = target + "." + std::to_string(process_number()) + ".tmp";
  int fd = file_create_replacement(tmp.c_str(), *old, false);
  // Read only: nothing a failed close could lose.
  if (*old >= 0) file_close(*old);
  *old = -1;
  if (fd < 0) return written::failed;
  if (!write_all(fd, text)) {
    int saved = errno;
    file_close(fd);
    file_remove(tmp.c_str());
    errno = saved;
    return written::failed;
  }
  replaced r = file_replace(nullptr, &fd, tmp.c_str(), target.c_str());
  if (r == replaced::failed) return written::failed;
  for (int tries = 1; r == replaced::unsynced && tries < kSyncTries; tries++)
    if (dir_sync_of(target.c_str())) r = replaced::ok;
  return r == replaced::ok ? written::ok : written::unsynced;
}

// write_setting's change, with the lock of target's folder held: opens
// path again, so that the lines kept are the ones there now.
written change(const std::string& path, const std::string& target,
               const char* name, const std::string& value, std::string* err) {
  opened o;
  lookup l = open_trusted(path, &o, err, true);
  if (l == lookup::untrusted) return written::refused;
  bool none = l == lookup::unreadable && errno == ENOENT && o.way.links.empty();
  if (l == lookup::unreadable && !none) return written::failed;
  if (o.way.path != target) {
    give_up(&o);
    *err = "修改期间被其他程序换成了别的文件";
    return written::failed;
  }
  std::string text;
  if (o.fd >= 0 && !read_all(o.fd, &text, kMaxSettingsBytes + 1)) {
    *err = last_error_text();
    give_up(&o);
    return written::failed;
  }
  // The old file stays open until its owner is given to the new one.
  written w = replace(target, with_setting(text, name, value), &o.fd);
  if (w == written::failed) *err = last_error_text();
  return w;
}

}  // namespace

std::string config_path() {
  std::string env = text_environment("VELMORA_CONFIG", console_encoding());
  return env.empty() ? "velmora.conf" : env;
}

lookup read_setting(const std::string& path, const char* name,
                    std::string* value, std::string* err) {
  opened o;
  lookup l = open_trusted(path, &o, err);
  std::string text;
  if (l != lookup::found) return l;
  if (!read_and_close(&o, &text, err)) return lookup::unreadable;
  drop_mark(&text);
  lookup result = lookup::absent;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (sets(line, name, value)) result = lookup::found;
  return result;
}

written write_setting(const std::string& path, const char* name,
                      const std::string& value, std::string* err) {
  // A first look finds the file to change, whose folder's lock orders
  // the changes; it is judged again under the lock.
  opened o;
  lookup l = open_trusted(path, &o, err, true);
  if (l == lookup::untrusted) return written::refused;
  bool none = l == lookup::unreadable && errno == ENOENT && o.way.links.empty();
  if (l == lookup::unreadable && !none) return written::failed;
  give_up(&o);
  int lock = change_lock(o.way.path.c_str());
  if (lock < 0) {
    *err = last_error_text();
    return written::failed;
  }
  written w = change(path, o.way.path, name, value, err);
  file_close(lock);  // held only: nothing written to it
  return w;
}

bool replaceable_setting(const std::string& path, std::string* err) {
  opened o;
  lookup l = open_trusted(path, &o, err, true);
  give_up(&o);
  return l != lookup::untrusted;
}
