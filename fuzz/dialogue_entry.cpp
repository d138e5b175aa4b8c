// The whole program under arbitrary operator input, run in-process.

#include <stdio_ext.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/input_internal.h"
#include "frontend/frontend.h"
#include "frontend/login.h"
#include "fuzz_entries.h"
#include "hash.h"
#include "scratch.h"
#include "store/store.h"

namespace {

// The table every run starts from: one record in each salary band, so
// that queries and modifications have something to find.
constexpr const char kSeedTable[] =
    "1001\t\t张三\t1500\t800\t300\t200\t300\t3500\n"
    "1002\t\t李四\t1200\t600\t200\t150\t250\t2500\n"
    "1003\t\t王五\t900\t400\t100\t100\t150\t1500\n";

// The seed table and the records S3 to S999 after it, made once: every
// table a run starts from is the part of it that ends after its record N,
// at full_table_ends()[N].
const std::string& full_table() {
  static const std::string table = [] {
    std::string t = kSeedTable;
    for (int k = 3; k < kCapacity; k++)
      t += "S" + std::to_string(k) + "\t\tN\t1\t2\t3\t4\t5\t15\n";
    return t;
  }();
  return table;
}
const std::vector<size_t>& full_table_ends() {
  static const std::vector<size_t> ends = [] {
    std::vector<size_t> e(kCapacity + 1, 0);
    const std::string& t = full_table();
    for (size_t p = 0, k = 0; p < t.size(); p++)
      if (t[p] == '\n') e[++k] = p + 1;
    return e;
  }();
  return ends;
}

// The table a run starts from: the bytes of its data file and the number
// of records they hold.
struct start_table {
  std::string_view bytes;
  int records;
};

// The start table of n records: the seed table for 3, for n from 4 to
// kCapacity the part of full_table() that ends after record n.
start_table start_of(int n) {
  return {std::string_view(full_table()).substr(0, full_table_ends()[n]), n};
}

// The table a run starts from: the seed table, and with a first line
// "@N" (N from 4 to kCapacity) as many more records as make N, so that a
// full table is a few typed bytes away rather than hundreds of entries.
// *data and *size are then past that line.
start_table start_table_of(const uint8_t** data, size_t* size) {
  constexpr int kSeedRecords = 3;
  std::string_view in(reinterpret_cast<const char*>(*data), *size);
  size_t nl = in.find('\n');
  int n = 0;
  if (in.size() < 2 || in[0] != '@' || nl == std::string_view::npos)
    return start_of(kSeedRecords);
  auto [end, e] = std::from_chars(in.data() + 1, in.data() + nl, n);
  if (e != std::errc() || end != in.data() + nl || n < 4 || n > kCapacity)
    return start_of(kSeedRecords);
  *data += nl + 1;
  *size -= nl + 1;
  return start_of(n);
}

// A long run of one byte is a few typed bytes away too: kLongRun and the
// byte after it stand for as many of that byte as the console's longest
// answer, so that an answer at that limit, one past it (a byte more) or
// a line that outgrows the input buffer needs no input of that size. One
// such input would make libFuzzer let every input grow as large, and so
// take as long. At most kMaxLongRuns of them count in an input.
constexpr std::string_view kLongRun = "\xFFrun";
constexpr int kMaxLongRuns = 4;

// The bytes typed in answer, in memory kept for the next input: in, with
// its long runs spelled out.
std::string_view typed_of(std::string_view in) {
  static std::string typed;
  size_t buffer;
  input_buffer(&buffer);
  const size_t run = buffer - 1;  // the longest answer that fits
  typed.clear();
  size_t k = 0;
  for (int runs = 0; runs < kMaxLongRuns; runs++) {
    size_t at = in.find(kLongRun, k);
    if (at == in.npos || at + kLongRun.size() >= in.size()) break;
    typed.append(in.substr(k, at - k));
    k = at + kLongRun.size();  // the byte the run repeats
    typed.append(run, in[k++]);
  }
  typed.append(in.substr(k));
  return typed;
}

// More output than any one answer can cause: the listing of a full table
// is about a megabyte. Past this without reading, the dialogue is stuck.
constexpr size_t kOutputWithoutInput = 8 << 20;

// Output since the dialogue last consumed input; set by count_output.
size_t printed = 0;
size_t consumed_then = 0;

ssize_t count_output(void*, const char*, size_t n) {
  if (input_consumed() != consumed_then) {
    consumed_then = input_consumed();
    printed = 0;
  }
  printed += n;
  if (printed > kOutputWithoutInput) {
    fprintf(stderr, "the dialogue printed %zu bytes without reading input\n",
            printed);
    abort();
  }
  return static_cast<ssize_t>(n);
}

// Output is only counted: nothing in the checks depends on its text.
FILE* counting_stream() {
  printed = 0;
  consumed_then = 0;
  cookie_io_functions_t io{};
  io.write = count_output;
  FILE* f = fopencookie(nullptr, "w", io);
  if (f == nullptr) throw std::runtime_error("fopencookie");
  // Only the dialogue writes to it, on this thread; libFuzzer's own
  // threads would otherwise make every call of the listing take the
  // stream's lock.
  __fsetlocking(f, FSETLOCKING_BYCALLER);
  return f;
}

// A copy of the table a run ended with, which the reload of the file
// replaces; made into the same memory every run, since a fresh full table
// would be fresh pages.
std::span<const staff_record> kept(std::span<const staff_record> t) {
  static std::vector<staff_record> copy(kCapacity);
  std::copy(t.begin(), t.end(), copy.begin());
  return {copy.data(), t.size()};
}

// Opens the data file as the next start would, after store_reset, and with
// load set loads it too; false with *err set when the store refuses it.
bool reopen(bool load, std::string* err) {
  store_reset();
  bool ok = store_lock(err) && store_open(err) && (!load || init(err));
  store_close();
  return ok;
}

std::string differs(const std::string& broken) {
  return broken.empty() ? "" : "the file differs from the table: " + broken;
}

// The start tables whose load check_file takes as known: the seed table
// and the ones of "@999" and "@1000" that the seeds and the dictionary
// give. Others are rarer, and each would cost a load to know.
constexpr int kKnownStarts[] = {kCapacity, 3, kCapacity - 1};

// The table that the full start table loads as, and for which numbers n
// the start table of n loads as the first n of its records.
struct start_loads {
  std::vector<staff_record> records;
  std::vector<bool> known;
};

// Loads each of kKnownStarts through the store, in the scratch directory,
// at the first call, which must come before a run's files are put there;
// they are removed again. All at once, so that whether a file is loaded
// again after a run depends on the run's input alone: the coverage that
// libFuzzer sees must be the input's, not that of the inputs before it.
const start_loads& loads() {
  static const start_loads l = [] {
    start_loads l{std::vector<staff_record>(kCapacity),
                  std::vector<bool>(kCapacity + 1)};
    for (int n : kKnownStarts) {
      put_file(kDataFile, start_of(n).bytes);
      std::string err;
      if (!reopen(true, &err) || i_entry != n) continue;
      if (n == kCapacity)
        std::copy(table().begin(), table().end(), l.records.begin());
      auto first = static_cast<size_t>(n);
      l.known[first] =
          compare_tables(table(), {l.records.data(), first}).empty();
    }
    store_reset();
    scratch_clear();
    return l;
  }();
  return l;
}

// A file the run left as it began, once its load is known, needs only
// opening: it loads as the table began.
std::string check_known(std::span<const staff_record> began,
                        std::span<const staff_record> ended) {
  std::string broken = compare_tables(began, ended);
  std::string err;
  if (!reopen(false, &err)) return "the file no longer loads: " + err;
  return differs(broken);
}

// After the run the file must load as exactly the table the run ended with
// (or, when the login refused and so loaded nothing, be untouched). A
// file left as a known start table began is not loaded again: it loads
// as it did when the run began, since the bytes are the same and every
// start table ends in a line end, so that no note in the lock file can
// cut its last line.
std::string check_file(const start_table& start,
                       std::span<const staff_record> ended) {
  bool unchanged = file_holds(kDataFile, start.bytes);
  if (ended.empty())
    return unchanged ? "" : "a refused login changed the store";
  if (file_exists(kTempFile)) return "a temporary file was left";
  auto n = static_cast<size_t>(start.records);
  if (unchanged && loads().known[n])
    return check_known({loads().records.data(), n}, ended);
  ended = kept(ended);
  std::string err;
  if (!reopen(true, &err)) return "the file no longer loads: " + err;
  return differs(compare_tables(table(), ended));
}

}  // namespace

std::string fuzz_dialogue(const uint8_t* data, size_t size) {
  // UTF-8 makes the listing measure typed bytes as characters, which is
  // the path arbitrary bytes can trip.
  static const bool utf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)utf8;
  login_set_hash(cheap_hash());
#ifdef VELMORA_FUZZ_BUILD
  login_set_check(
      [](const char* answer) { return strcmp(answer, kPassword) == 0; });
#endif
  scratch_run in_scratch;
  loads();
  const start_table started = start_table_of(&data, &size);
  put_file(kDataFile, started.bytes);
  const std::string_view typed =
      typed_of({reinterpret_cast<const char*>(data), size});
  FILE* out = counting_stream();
  // Never a null block, which would mean "read the descriptor".
  console_init(-1, out, typed.data(), typed.size());
  int status = velmora_run();
  fclose(out);
  console_init(-1, stdout, "", 0);  // nothing may print to the closed stream
  // Only a refused login leaves the table empty: the seed loads after it.
  if (status != (table().empty() ? 1 : 0))
    return "exit status " + std::to_string(status);
  return dialogue_check(started.records);
}

std::string_view dialogue_start(int n) {
  loads();
  return start_of(n).bytes;
}

std::string dialogue_check(int n) {
  std::string broken = check_file(start_of(n), table());
  store_reset();
  return broken;
}
