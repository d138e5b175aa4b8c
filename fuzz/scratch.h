// The scratch directory each fuzz run works in.
#ifndef VELMORA_FUZZ_SCRATCH_H_
#define VELMORA_FUZZ_SCRATCH_H_

#include <string>
#include <vector>

#include "records.h"
#include "store/store.h"
#include "tmpdir.h"

// For its lifetime the working directory is a scratch directory (made once
// per process, on tmpfs when there is one, removed at exit) without the
// data file and its companions; the old working directory comes back at
// the end. The files are the ones src/platform/files.h gives: in the fuzz
// build, the in-memory ones.
class scratch_run {
 public:
  scratch_run();
  ~scratch_run() = default;
  scratch_run(const scratch_run&) = delete;
  scratch_run& operator=(const scratch_run&) = delete;

 private:
  // The scratch directory, made on first use.
  static temp_dir& enter();
  inside_dir inside_;
};

// Writes bytes to name in the scratch directory.
void put_file(const char* name, const std::string& bytes);
// The bytes of name in the scratch directory; empty when missing.
std::string get_file(const char* name);
bool file_exists(const char* name);

// The records DATA[0..i_entry-1], copied.
std::vector<staff_record> table();
// "" when a and b hold the same records in the same order, otherwise the
// first difference, worded for a failure report.
std::string compare_tables(const std::vector<staff_record>& a,
                           const std::vector<staff_record>& b);

#endif  // VELMORA_FUZZ_SCRATCH_H_
