// The loader under arbitrary bytes: what parse_records, a table_reader
// given them in pieces and init promise.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/token.h"
#include "fuzz_entries.h"
#include "platform/text.h"
#include "scratch.h"
#include "store/format.h"
#include "store/store.h"

namespace {

bool space(char c) { return is_space(static_cast<unsigned char>(c)); }

// A field the loader filled must be one non-empty whitespace-free token
// that fits with its terminator.
bool good_field(const char* f) {
  size_t n = strnlen(f, kFieldSize);
  if (n == 0 || n == kFieldSize) return false;
  for (size_t k = 0; k < n; k++)
    if (space(f[k])) return false;
  return true;
}

std::string check_fields(const std::vector<staff_record>& t) {
  for (size_t k = 0; k < t.size(); k++) {
    const staff_record& r = t[k];
    for (int f = 0; f < kTextFields; f++)
      if (!good_field(text_field(r, f)))
        return "record " + std::to_string(k + 1) + " has a bad field";
  }
  return "";
}

// A column of the file, and whether it is the first on its line.
struct column {
  std::string_view text;
  bool first;
};

// The file's columns as a reader of lines splits them: any whitespace
// between, and a byte order mark at the very start not one of them.
// Reused: a fresh vector for every load would be allocations of its own.
const std::vector<column>& columns_of(std::string_view bytes) {
  static std::vector<column> cols;
  cols.clear();
  bool first = true;
  size_t p = bytes.substr(0, 3) == kByteOrderMark ? 3 : 0;
  while (p < bytes.size()) {
    if (space(bytes[p])) {
      first = first || bytes[p] == '\n';
      p++;
      continue;
    }
    size_t q = p;
    while (q < bytes.size() && !space(bytes[q])) q++;
    cols.push_back({bytes.substr(p, q - p), first});
    first = false;
    p = q;
  }
  return cols;
}

// A loaded table takes the file's columns eight by eight, in order, each
// record beginning a line, so that no column is lost or shifted.
std::string check_columns(std::string_view bytes,
                          const std::vector<staff_record>& t) {
  const std::vector<column>& cols = columns_of(bytes);
  if (cols.size() != 8 * t.size()) return "columns lost or added";
  for (size_t k = 0; k < t.size(); k++) {
    const staff_record& r = t[k];
    std::string which = "record " + std::to_string(k + 1);
    if (!cols[8 * k].first) return which + " begins inside a line";
    for (int c = 0; c < kTextFields; c++)
      if (cols[8 * k + c].text != text_field(r, c))
        return which + " has columns shifted";
  }
  return "";
}

// The table as the store writes it.
std::string written(const std::vector<staff_record>& t) {
  return table_text(t.data(), static_cast<int>(t.size()), "\n", false);
}

// What a load decides from the survey it made on its way is what reading
// the bytes again decides: the encoding (with GBK for the console's, so
// that only the columns can make it UTF-8) and the first C1 control,
// which only UTF-8 text holds. The bytes are read again once for both, as
// the overloads of decide_file_encoding and no_c1_controls that take bytes
// read them (survey_of).
bool same_survey(std::string_view bytes, const text_survey& survey) {
  text_survey again = survey_of(bytes);
  encoding a = encoding::gbk, b = encoding::gbk;
  std::string why_a, why_b;
  bool ok_a =
      decide_file_encoding(again, kDataFile, {}, encoding::gbk, &a, &why_a);
  bool ok_b =
      decide_file_encoding(survey, kDataFile, {}, encoding::gbk, &b, &why_b);
  if (ok_a != ok_b || a != b || why_a != why_b) return false;
  ok_a = no_c1_controls(again, kDataFile, encoding::utf8, &why_a);
  ok_b = no_c1_controls(survey, kDataFile, encoding::utf8, &why_b);
  return ok_a == ok_b && why_a == why_b;
}

// The size of the pieces a load of bytes is given in: the whole at once
// for every fourth size, otherwise from one byte up, but never so small
// that a record left unfinished by one piece is read again too often.
size_t piece_for(std::string_view bytes) {
  size_t n = bytes.size();
  return n % 4 == 0 ? n + 1 : std::max(n / 8, 1 + n % 61);
}

// Loads bytes into records as init reads a file: piece by piece.
bool load_in_pieces(std::string_view bytes, staff_record* records, int* n,
                    std::string* err, text_survey* survey) {
  table_reader reader(kDataFile, records, survey, bytes.size());
  bool ok = true;
  for (size_t at = 0, piece = piece_for(bytes); ok && at < bytes.size();) {
    size_t size;
    char* room = reader.room(&size);
    size = std::min({size, piece, bytes.size() - at});
    memcpy(room, bytes.data() + at, size);
    at += size;
    ok = reader.took(size, err);
  }
  ok = ok && reader.finish(-1, err);
  *n = reader.count();
  return ok;
}

// A load of the bytes alone: the records and the read-back.
std::string check_parse(std::string_view bytes, bool* ok,
                        std::vector<staff_record>* loaded) {
  std::string err;
  // Made once: clearing a whole table for every input would cost more than
  // most loads, and a load writes every field it loads.
  static std::vector<staff_record> t(kCapacity);
  int n = 0;
  encoding e;
  text_survey survey;
  // init also refuses a file that mixes two encodings, and one whose text,
  // decided UTF-8, holds a C1 control; the records of the latter are
  // checked all the same.
  *ok =
      load_in_pieces(bytes, t.data(), &n, &err, &survey) &&
      decide_file_encoding(survey, kDataFile, {}, console_encoding(), &e, &err);
  if (*ok && !same_survey(bytes, survey)) return "the survey differs";
  if (!*ok) return err.empty() ? "refused without a message" : "";
  *ok = no_c1_controls(survey, kDataFile, e, &err);
  if (!*ok && err.empty()) return "refused without a message";
  loaded->assign(t.begin(), t.begin() + n);
  if (loaded->size() > kCapacity) return "more records than slots";
  std::string broken = check_fields(*loaded);
  if (broken.empty()) broken = check_columns(bytes, *loaded);
  if (!broken.empty()) return broken;
  if (!parse_records(written(*loaded), kDataFile, t.data(), &n, &err))
    return "read-back: " + err;
  broken = compare_tables({t.begin(), t.begin() + n}, *loaded);
  return broken.empty() ? "" : "read-back differs: " + broken;
}

// init on a real file, with note in the lock file, must load what a load
// of its first keep bytes alone loads, and leave the file cut
// there and the note gone, or, when refused, both files as they were.
std::string check_init(std::string_view bytes, std::string_view note,
                       size_t keep, bool ok,
                       const std::vector<staff_record>& loaded) {
  scratch_clear();
  put_file(kDataFile, bytes);
  put_file(kLockFile, note);
  store_reset();
  std::string err;
  bool opened = store_lock(&err) && store_open(&err);
  bool init_ok = opened && init(&err);
  store_close();
  if (!opened) return "store_open: " + err;
  if (init_ok != ok) return "init and a load of the bytes disagree: " + err;
  if (!file_holds(kDataFile, ok ? bytes.substr(0, keep) : bytes))
    return "the file was changed wrongly";
  // A note of this build's width is blanked in place, any other emptied.
  std::string_view served =
      note.size() == kServedNote.size() ? std::string_view(kServedNote) : "";
  if (!file_holds(kLockFile, ok ? served : note))
    return "the lock file was changed wrongly";
  std::string broken = ok ? compare_tables(table(), loaded) : "";
  return broken.empty() ? "" : "init loaded other records: " + broken;
}

// Without a note nothing is cut; with the note of an append at the start
// of a last line without line end, as this build or an older one wrote it,
// exactly that line is.
std::string check_load(std::string_view bytes) {
  bool ok = false;
  // Reused: a fresh table for every load would be fresh pages.
  static std::vector<staff_record> loaded;
  std::string broken = check_parse(bytes, &ok, &loaded);
  if (broken.empty()) broken = check_init(bytes, "", bytes.size(), ok, loaded);
  if (!broken.empty() || bytes.empty() || bytes.back() == '\n') return broken;
  size_t nl = bytes.rfind('\n');
  size_t last = nl == std::string_view::npos ? 0 : nl + 1;
  broken = check_parse(bytes.substr(0, last), &ok, &loaded);
  if (broken.empty())
    broken = check_init(bytes, note_at(last), last, ok, loaded);
  return broken.empty() ? check_init(bytes, old_note_at(last), last, ok, loaded)
                        : broken;
}

}  // namespace

std::string fuzz_loader(const uint8_t* data, size_t size) {
  // init's notice about a cut goes nowhere; there is no operator.
  static FILE* null = fopen("/dev/null", "w");
  console_init(-1, null, "", 0);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  scratch_run in_scratch;
  std::string broken = check_load(bytes);
  store_reset();
  return broken;
}
