// The scratch directory and the record helpers of the fuzz entries.
#include "scratch.h"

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

void remove_scratch() { delete scratch; }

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
    atexit(remove_scratch);
  }
  return *scratch;
}

// Inside the scratch directory, the files a run may make are removed.
scratch_run::scratch_run() : inside_(enter().path()) { scratch_clear(); }

// Not thrown from: a file the store still holds open is only unnamed.
scratch_run::~scratch_run() {
  for (const char* name : {kDataFile, kLockFile, kTempFile}) file_remove(name);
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
