// Temporary directories: mkdtemp, std::filesystem and fchdir.
#include "tmpdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

temp_dir::temp_dir(const std::string& prefix, const std::string& base) {
  // mkdtemp overwrites the six X's in place, so tmpl must be a writable string and afterwards
  // holds the real path.
  std::string tmpl = base + "/" + prefix + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("mkdtemp " + tmpl);
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  // A test may leave the directory read-only; removal needs it writable.
  std::error_code ignored;
  // Failures go to the error code, because an exception leaving a destructor would end the
  // program.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void temp_dir::put(const std::string& name, const std::string& bytes) const {
  // A new file is private, as the programs make theirs.
  int fd =
      open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file(name));
  // write may take fewer bytes than asked, so each round resumes at done; empty bytes skip the
  // loop and leave a file of length zero.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + file(name));
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string temp_dir::get(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool temp_dir::exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the link itself, where stat would fail on a dangling one.
  return lstat(file(name).c_str(), &st) == 0;
}

void temp_dir::empty() const {
  for (const auto& e : fs::directory_iterator(path_)) fs::remove_all(e.path());
}

inside_dir::inside_dir(const std::string& dir)
    : old_cwd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (old_cwd_ < 0 || chdir(dir.c_str()) != 0) {
    // A constructor that throws gets no destructor call, so the descriptor must be closed here.
    if (old_cwd_ >= 0) close(old_cwd_);
    throw std::runtime_error("cannot enter " + dir);
  }
}

inside_dir::~inside_dir() {
  // The open descriptor leads back without relying on the old directory's path.
  if (fchdir(old_cwd_) != 0) perror("fchdir");
  close(old_cwd_);
}
