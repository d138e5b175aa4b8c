// The least a start-up to the menu can do, for velmora-bench to set
// velmora's beside: linked to the same libraries, it reads velmora.conf,
// takes the lock, greets, reads the password line and checks it with
// crypt_rn, reads the data file whole and shows the menu prompt; then it
// waits for the end of its input. Exit status 1 when any step fails.
#include <crypt.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The whole file name, or false.
bool read_file(const char* name, std::string* bytes) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  bytes->resize(static_cast<size_t>(st.st_size));
  for (size_t got = 0; got < bytes->size();) {
    ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

bool say(const char* text) {
  size_t n = strlen(text);
  return write(STDOUT_FILENO, text, n) == static_cast<ssize_t>(n);
}

// The first line of standard input, read a byte at a time as velmora does
// for the password.
std::string read_line() {
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool password_ok(const std::string& conf) {
  const std::string key = "access_password = ";
  size_t at = conf.find(key);
  if (at == std::string::npos) return false;
  size_t end = conf.find('\n', at);
  std::string hash = conf.substr(at + key.size(), end - at - key.size());
  std::string typed = read_line();
  auto data = std::make_unique<crypt_data>();
  const char* h =
      crypt_rn(typed.c_str(), hash.c_str(), data.get(), sizeof *data);
  return h != nullptr && hash == h;
}

}  // namespace

int main() {
  std::string conf, table;
  if (!read_file("velmora.conf", &conf)) return 1;
  int lock = open("student_data.txt.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return 1;
  if (!say("greeting\n") || !password_ok(conf)) return 1;
  if (!read_file("student_data.txt", &table) || !say("请键入：")) return 1;
  char rest[4096];
  while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
  }
  return 0;
}
