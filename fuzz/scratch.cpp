// The scratch directory and the record helpers of the fuzz entries.
#include "scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The scratch directory; made by the first scratch_run, removed at exit.
std::string scratch;

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// tmpfs makes the store's fsyncs cheap, which keeps runs fast.
std::string make_scratch() {
  const char* tmp = getenv("TMPDIR");
  std::string base = access("/dev/shm", W_OK) == 0      ? "/dev/shm"
                     : tmp != nullptr && tmp[0] != '\0' ? tmp
                                                        : "/tmp";
  std::string tmpl = base + "/velmora-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void empty_dir(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::string describe(const staff_record& r) {
  std::ostringstream s;
  for (int k = 0; k < kTextFields; k++) s << text_field(r, k) << ' ';
  s << r.total_salary;
  return s.str();
}

bool same_record(const staff_record& a, const staff_record& b) {
  for (int k = 0; k < kTextFields; k++)
    if (strcmp(text_field(a, k), text_field(b, k)) != 0) return false;
  return a.total_salary == b.total_salary;
}

}  // namespace

scratch_run::scratch_run() {
  if (scratch.empty()) {
    scratch = make_scratch();
    atexit(remove_scratch);
  }
  old_cwd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  empty_dir(scratch);
  if (old_cwd_ < 0 || chdir(scratch.c_str()) != 0)
    throw std::runtime_error("cannot enter " + scratch);
}

scratch_run::~scratch_run() {
  if (fchdir(old_cwd_) != 0) perror("fchdir");
  close(old_cwd_);
}

void put_file(const char* name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string get_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const char* name) { return access(name, F_OK) == 0; }

std::vector<staff_record> table() {
  return std::vector<staff_record>(DATA, DATA + i_entry);
}

std::string compare_tables(const std::vector<staff_record>& a,
                           const std::vector<staff_record>& b) {
  for (size_t k = 0; k < a.size() && k < b.size(); k++)
    if (!same_record(a[k], b[k]))
      return "record " + std::to_string(k + 1) + ": " + describe(a[k]) + " / " +
             describe(b[k]);
  if (a.size() != b.size())
    return std::to_string(a.size()) + " records / " + std::to_string(b.size());
  return "";
}
