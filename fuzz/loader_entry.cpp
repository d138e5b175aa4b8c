// The loader under arbitrary bytes: what parse_records and init promise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fuzz_entries.h"
#include "scratch.h"
#include "store/store.h"

namespace {

bool space(char c) { return c != '\0' && strchr(" \t\n\r\v\f", c) != nullptr; }

// A field the loader filled must be one non-empty whitespace-free token
// that fits with its terminator.
bool good_field(const char (&f)[kFieldSize]) {
  size_t n = strnlen(f, kFieldSize);
  if (n == 0 || n == kFieldSize) return false;
  for (size_t k = 0; k < n; k++)
    if (space(f[k])) return false;
  return true;
}

std::string check_fields(const std::vector<staff_record>& t) {
  for (size_t k = 0; k < t.size(); k++) {
    const staff_record& r = t[k];
    for (const auto* f : {&r.ID, &r.name, &r.basic_salary, &r.post_salary,
                          &r.allowance, &r.medical_insurance, &r.housing_fund})
      if (!good_field(*f))
        return "record " + std::to_string(k + 1) + " has a bad field";
  }
  return "";
}

// The table as the store writes it: the same whitespace-separated columns.
std::string written(const std::vector<staff_record>& t) {
  std::string s;
  for (const staff_record& r : t)
    s += std::string(r.ID) + "\t\t" + r.name + "\t" + r.basic_salary + "\t" +
         r.post_salary + "\t" + r.allowance + "\t" + r.medical_insurance +
         "\t" + r.housing_fund + "\t" + std::to_string(r.total_salary) + "\n";
  return s;
}

// What a cut may drop: one unfinished last line, nothing complete.
std::string check_cut(const std::string& bytes, size_t keep) {
  if (keep > bytes.size()) return "keep is past the end";
  if (keep == bytes.size()) return "";
  std::string tail = bytes.substr(keep);
  if (tail.find('\n') != std::string::npos) return "the cut spans a line end";
  if (keep > 0 && bytes[keep - 1] != '\n') return "the cut is inside a line";
  size_t k;
  std::string err;
  if (parse_records(tail, &k, &err) && i_entry > 0)
    return "the cut drops a whole record";
  return "";
}

// parse_records alone: the records, the cut and the read-back.
std::string check_parse(const std::string& bytes, size_t* keep, bool* ok,
                        std::vector<staff_record>* loaded) {
  std::string err;
  store_reset();
  *ok = parse_records(bytes, keep, &err);
  if (!*ok) return err.empty() ? "refused without a message" : "";
  *loaded = table();
  if (loaded->size() > kCapacity) return "more records than slots";
  std::string broken = check_fields(*loaded);
  if (broken.empty()) broken = check_cut(bytes, *keep);
  if (!broken.empty()) return broken;
  size_t k;
  if (!parse_records(written(*loaded), &k, &err)) return "read-back: " + err;
  broken = compare_tables(table(), *loaded);
  return broken.empty() ? "" : "read-back differs: " + broken;
}

// init on a real file must agree with parse_records and leave the file
// either as it was (refused) or cut at keep.
std::string check_init(const std::string& bytes, size_t keep, bool ok,
                       const std::vector<staff_record>& loaded) {
  scratch_run in_scratch;
  put_file(kDataFile, bytes);
  store_reset();
  std::string err;
  bool opened = store_lock(&err) && store_open(&err);
  bool init_ok = opened && init(&err);
  std::vector<staff_record> got = table();
  store_close();
  if (!opened) return "store_open: " + err;
  if (init_ok != ok) return "init and parse_records disagree: " + err;
  std::string file = get_file(kDataFile);
  if (file != (ok ? bytes.substr(0, keep) : bytes))
    return "the file was changed wrongly";
  std::string broken = ok ? compare_tables(got, loaded) : "";
  return broken.empty() ? "" : "init loaded other records: " + broken;
}

}  // namespace

std::string fuzz_loader(const uint8_t* data, size_t size) {
  // init's notice about a cut goes nowhere; there is no operator.
  static FILE* null = fopen("/dev/null", "w");
  console_init(-1, null, "", 0);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t keep = 0;
  bool ok = false;
  std::vector<staff_record> loaded;
  std::string broken = check_parse(bytes, &keep, &ok, &loaded);
  if (broken.empty()) broken = check_init(bytes, keep, ok, loaded);
  store_reset();
  return broken;
}
