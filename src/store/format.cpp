// The data file's bytes to records and back.
#include "store/format.h"

#include <cstring>

#include "console/token.h"

namespace {

// A NUL byte is no separator in the file: a column holding one is refused.
bool space(char c) { return is_space(static_cast<unsigned char>(c)); }

bool fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

// Reads the data file's columns in order, knowing their lines.
struct column_reader {
  std::string_view bytes;
  std::string_view file;  // as the messages name it
  size_t p = 0;
  int line = 1;             // the line of the column last read
  size_t line_start = 0;    // where that line begins
  int first_line = 1;       // the line the record last begun begins on
  size_t record_start = 0;  // where that line begins
};

// The operator's message on a file that cannot be loaded, given what it
// names: where the problem is and what it is.
std::string load_error(const column_reader& r, const std::string& what) {
  return "数据文件 " + std::string(r.file) + " " + what +
         "，无法载入。文件未作改动，请检查后再启动。";
}

std::string record_error(const column_reader& r, int number,
                         const std::string& problem) {
  return load_error(r, "第 " + std::to_string(number) + " 条记录" + problem);
}

// Reads the next column into *col; false at the end of the bytes.
bool next_column(column_reader* r, std::string_view* col) {
  std::string_view b = r->bytes;
  for (; r->p < b.size() && space(b[r->p]); r->p++) {
    if (b[r->p] != '\n') continue;
    r->line++;
    r->line_start = r->p + 1;
  }
  if (r->p == b.size()) return false;
  size_t start = r->p;
  while (r->p < b.size() && !space(b[r->p])) r->p++;
  *col = b.substr(start, r->p - start);
  return true;
}

// Whether another column follows the one last read on its line.
bool column_follows_on_line(const column_reader& r) {
  for (size_t p = r.p; p < r.bytes.size() && r.bytes[p] != '\n'; p++)
    if (!space(r.bytes[p])) return true;
  return false;
}

// How many columns the line that begins at offset from holds.
int columns_on_line(std::string_view bytes, size_t from) {
  int n = 0;
  for (size_t p = from; p < bytes.size() && bytes[p] != '\n'; p++)
    if (!space(bytes[p]) && (p == from || space(bytes[p - 1]))) n++;
  return n;
}

std::string line_has(std::string_view bytes, int line, size_t start) {
  return "第 " + std::to_string(line) + " 行有 " +
         std::to_string(columns_on_line(bytes, start)) + " 列";
}

// A record would begin inside the line r is on, after one that began on
// that line or went on to it from an earlier one. Either line may be the
// one the hand got wrong, so then both are named.
std::string mid_line_error(const column_reader& r) {
  std::string here = line_has(r.bytes, r.line, r.line_start);
  if (r.first_line == r.line) return load_error(r, here + "，应为8列");
  return load_error(r, line_has(r.bytes, r.first_line, r.record_start) + "、" +
                           here + "，应为每行8列");
}

// Reads up to eight columns of the record that r is at into *n columns of
// col. False with *err set when the next record would begin inside a
// line, which would shift every column after it; that is checked before
// the columns are, since it explains what is wrong with them.
bool read_record(column_reader* r, std::string_view* col, int* n,
                 std::string* err) {
  for (*n = 0; *n < 8 && next_column(r, &col[*n]); ++*n) {
    if (*n > 0) continue;
    r->first_line = r->line;
    r->record_start = r->line_start;
  }
  if (*n == 8 && column_follows_on_line(*r))
    return fail(err, mid_line_error(*r));
  return true;
}

// Stores the eight columns of record number (1-based) into *rec.
bool store_columns(const column_reader& r, const std::string_view* col,
                   int number, staff_record* rec, std::string* err) {
  for (int c = 0; c < kTextFields; c++) {
    std::string column = "的第 " + std::to_string(c + 1) + " 列";
    if (col[c].size() >= kFieldSize)
      return fail(err, record_error(r, number, column + "超过99个字节"));
    // We never write a NUL byte; the field would end at it and then be
    // saved as a shorter, or empty, column.
    if (col[c].find('\0') != std::string_view::npos)
      return fail(err, record_error(r, number, column + "含有空字节"));
    memcpy(text_field(*rec, c), col[c].data(), col[c].size());
    text_field(*rec, c)[col[c].size()] = '\0';
  }
  if (!parse_int32(col[7], &rec->total_salary))
    return fail(err, record_error(r, number, "的总工资不是32位范围内的整数"));
  return true;
}

}  // namespace

std::string record_line(const staff_record& r, std::string_view line_end) {
  std::string s;
  for (int k = 0; k < kTextFields; k++)
    s.append(text_field(r, k)).append(k == 0 ? "\t\t" : "\t");
  return s.append(std::to_string(r.total_salary)).append(line_end);
}

std::string table_text(const staff_record* records, int n,
                       std::string_view line_end) {
  std::string s;
  if (n > 0 && strncmp(records[0].ID, kByteOrderMark, 3) == 0)
    s = kByteOrderMark;
  for (int k = 0; k < n; k++) s += record_line(records[k], line_end);
  return s;
}

bool size_acceptable(int64_t size, std::string_view file, std::string* err) {
  if (size <= static_cast<int64_t>(kMaxFileBytes)) return true;
  *err = "数据文件 " + std::string(file) + " 有 " + std::to_string(size) +
         " 字节，超过 1000 条记录所能占用的 " + std::to_string(kMaxFileBytes) +
         " 字节，不是职工记录表，不予读取。";
  return false;
}

bool parse_records(std::string_view bytes, std::string_view file,
                   staff_record* records, int* n, std::string* err) {
  *n = 0;
  column_reader r{bytes, file};
  if (bytes.substr(0, 3) == kByteOrderMark) r.p = r.line_start = 3;
  for (;;) {
    std::string_view col[8];
    int columns;
    if (!read_record(&r, col, &columns, err)) return false;
    if (columns == 0) return true;
    int number = *n + 1;
    if (columns < 8)
      return fail(err, record_error(
                           r, number,
                           "只有 " + std::to_string(columns) + " 列，应为8列"));
    if (*n == kCapacity)
      return fail(err, record_error(r, number,
                                    "超出了" + std::to_string(kCapacity) +
                                        "条记录的上限"));
    if (!store_columns(r, col, number, &records[*n], err)) return false;
    ++*n;
  }
}

size_t kept_length(std::string_view bytes, long long append_at) {
  if (append_at < 0 || bytes.empty() || bytes.back() == '\n')
    return bytes.size();
  size_t nl = bytes.rfind('\n');
  size_t last = nl == std::string_view::npos ? 0 : nl + 1;
  return static_cast<long long>(last) == append_at ? last : bytes.size();
}

std::string_view line_end_of(std::string_view bytes,
                             std::string_view otherwise) {
  size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return otherwise;
  return nl > 0 && bytes[nl - 1] == '\r' ? "\r\n" : "\n";
}
