// Paths on POSIX systems: "/" separates, names are bytes.
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string last_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inode numbers repeat across file systems, so the device must match too.
bool same_id(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string path_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the slash is at 0 and substr would give an empty name, so the root is returned.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string path_in(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  // back() needs a non-empty folder, which path_folder always returns; the test keeps "/" and "x"
  // from becoming "//x".
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string path_full(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return path_in(cwd, path);
}

bool path_same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && same_id(sa, sb))
    return true;
  // Reached also when either file is missing: "d/x" and "./d/x" still match if folder d exists, by
  // name and folder identity.
  if (last_part(a) != last_part(b)) return false;
  return stat(path_folder(a).c_str(), &sa) == 0 &&
         stat(path_folder(b).c_str(), &sb) == 0 && same_id(sa, sb);
}

bool path_for_runtime(const std::string& path, std::string* out) {
  *out = path;
  return true;
}
