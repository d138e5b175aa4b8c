// The scratch directory each fuzz run works in.
#ifndef VELMORA_FUZZ_SCRATCH_H_
#define VELMORA_FUZZ_SCRATCH_H_

#include <span>
#include <string>
#include <string_view>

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
  // Removes the files again, so that a run gives back what it made (the
  // in-memory files keep it for the next run): an input that ends with
  // more allocations than frees is one libFuzzer runs again to look for a
  // leak.
  ~scratch_run();
  scratch_run(const scratch_run&) = delete;
  scratch_run& operator=(const scratch_run&) = delete;

 private:
  // The scratch directory, made on first use.
  static temp_dir& enter();
  // The working directory to come back to, open; closed at the end when
  // this run opened it.
  int back_;
  bool own_back_;
};

// Removes the files a run may make, as a new scratch_run does, for a
// fresh run inside the same one: entering the directory costs two system
// calls more.
void scratch_clear();

// Writes bytes to name in the scratch directory.
void put_file(const char* name, std::string_view bytes);
// The bytes of name in the scratch directory; empty when missing.
std::string get_file(const char* name);
// Whether name in the scratch directory holds exactly bytes, compared
// without memcmp, which libFuzzer watches.
bool file_holds(const char* name, std::string_view bytes);
bool file_exists(const char* name);

// The records DATA[0..i_entry-1], in place: valid until the store loads or
// resets.
std::span<const staff_record> table();
// "" when a and b hold the same records in the same order, otherwise the
// first difference, worded for a failure report.
std::string compare_tables(std::span<const staff_record> a,
                           std::span<const staff_record> b);

#endif  // VELMORA_FUZZ_SCRATCH_H_
