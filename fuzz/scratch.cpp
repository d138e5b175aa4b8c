// The scratch directory and the record helpers of the fuzz entries.
#include "scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

bool same_record(const staff_record& a, const staff_record& b) {
  return fields_of(a) == fields_of(b);
}

}  // namespace

temp_dir& scratch_run::enter() {
  if (scratch == nullptr) {
    scratch = new temp_dir("velmora-fuzz", scratch_base());
    atexit(remove_scratch);
  }
  scratch->empty();
  return *scratch;
}

scratch_run::scratch_run() : inside_(enter().path()) {}

void put_file(const char* name, const std::string& bytes) {
  scratch->put(name, bytes);
}

std::string get_file(const char* name) { return scratch->get(name); }

bool file_exists(const char* name) { return scratch->exists(name); }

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
