// The scratch directory and the record helpers of the fuzz entries.
#include "scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"

namespace {

// The scratch directory, made by the first scratch_run and removed at exit;
// on tmpfs when there is one, since cheap fsyncs keep runs fast.
temp_dir* scratch = nullptr;
// The scratch directory, held open so that entering it looks up no path.
int scratch_fd = -1;

void remove_scratch() {
  close(scratch_fd);
  delete scratch;
}

// The working directory that runs come back to, held open from the first
// run on, and which directory it is: a run that starts there again, as
// every fuzz input does, need not open it again (opening and closing a
// directory costs more than asking which one it is and changing into it).
int home_fd = -1;
dev_t home_dev = 0;
ino_t home_ino = 0;

[[noreturn]] void fail_scratch(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

std::string scratch_base() {
  const char* tmp = getenv("TMPDIR");
  return access("/dev/shm", W_OK) == 0      ? "/dev/shm"
         : tmp != nullptr && tmp[0] != '\0' ? tmp
                                            : "/tmp";
}

std::string describe(const staff_record& r) {
  std::string s;
  for (const std::string& f : fields_of(r)) s += (s.empty() ? "" : " ") + f;
  return s;
}

// Field by field in place: a full table's comparison would otherwise make
// eight strings of each of its records.
bool same_record(const staff_record& a, const staff_record& b) {
  for (int k = 0; k < kTextFields; k++)
    if (strncmp(text_field(a, k), text_field(b, k), kFieldSize) != 0)
      return false;
  return a.total_salary == b.total_salary;
}

// Whether a and b are the same bytes, compared eight at a time rather
// than by memcmp, whose calls libFuzzer takes for the program's own and
// mutates inputs towards: a harness's comparison is no hint.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t k = 0;
  for (uint64_t x, y; k + sizeof x <= a.size(); k += sizeof x) {
    memcpy(&x, a.data() + k, sizeof x);
    memcpy(&y, b.data() + k, sizeof y);
    if (x != y) return false;
  }
  for (; k < a.size(); k++)
    if (a[k] != b[k]) return false;
  return true;
}

}  // namespace

// The files go through src/platform/files.h, as the store's do, so that the
// fuzzers' in-memory files (memory_files.cpp) hold them too; the ordinary
// build's are real ones in the scratch directory.
temp_dir& scratch_run::enter() {
  if (scratch == nullptr) {
    scratch = new temp_dir("velmora-fuzz", scratch_base());
    scratch_fd =
        open(scratch->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratch_fd < 0) fail_scratch("cannot open the scratch directory");
    atexit(remove_scratch);
  }
  return *scratch;
}

// Inside the scratch directory, the files a run may make are removed.
// Another working directory than the one held (a run inside a run, say)
// is opened for this run alone.
scratch_run::scratch_run() {
  enter();
  struct stat here;
  if (stat(".", &here) != 0) fail_scratch("cannot ask the working directory");
  own_back_ =
      home_fd >= 0 && (here.st_dev != home_dev || here.st_ino != home_ino);
  if (home_fd < 0 || own_back_) {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail_scratch("cannot open the working directory");
    if (home_fd < 0) {
      home_fd = fd;
      home_dev = here.st_dev;
      home_ino = here.st_ino;
    }
    back_ = fd;
  } else {
    back_ = home_fd;
  }
  if (fchdir(scratch_fd) != 0) {
    if (own_back_) close(back_);
    fail_scratch("cannot enter the scratch directory");
  }
  scratch_clear();
}

// Not thrown from: a file the store still holds open is only unnamed.
scratch_run::~scratch_run() {
  for (const char* name : {kDataFile, kLockFile, kTempFile}) file_remove(name);
  if (fchdir(back_) != 0) perror("fchdir");
  if (own_back_) close(back_);
}

void scratch_clear() {
  for (const char* name : {kDataFile, kLockFile, kTempFile})
    if (!file_remove(name)) throw std::runtime_error(last_error_text());
}

void put_file(const char* name, std::string_view bytes) {
  os_file f = -1;
  if (file_remove(name)) f = file_create_private(name, file_access::read_write);
  bool ok = f >= 0 && write_all(f, bytes);
  if (f >= 0) ok = file_close(f) && ok;
  if (!ok)
    throw std::runtime_error(std::string(name) + ": " + last_error_text());
}

std::string get_file(const char* name) {
  std::string bytes;
  os_file f = file_open(name, file_access::read_write);
  if (f < 0) return bytes;
  read_all(f, &bytes);
  file_close(f);
  return bytes;
}

bool file_holds(const char* name, std::string_view bytes) {
  // Reused: a copy of the file for every comparison would be an allocation
  // of its size each time.
  static std::string held;
  held.clear();
  os_file f = file_open(name, file_access::read_write);
  if (f < 0) return bytes.empty();
  bool read = read_all(f, &held);
  file_close(f);
  return read && same_bytes(held, bytes);
}

bool file_exists(const char* name) {
  os_file f = file_open(name, file_access::read_write);
  if (f >= 0) file_close(f);
  return f >= 0 || errno != ENOENT;
}

std::span<const staff_record> table() {
  return {DATA, static_cast<size_t>(i_entry)};
}

std::string compare_tables(std::span<const staff_record> a,
                           std::span<const staff_record> b) {
  for (size_t k = 0; k < a.size() && k < b.size(); k++)
    if (!same_record(a[k], b[k]))
      return "record " + std::to_string(k + 1) + ": " + describe(a[k]) + " / " +
             describe(b[k]);
  if (a.size() != b.size())
    return std::to_string(a.size()) + " records / " + std::to_string(b.size());
  return "";
}
