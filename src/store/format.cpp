// The data file's bytes to records and back.
#include "store/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/token.h"

namespace {

// A NUL byte is no separator in the file: a column holding one is refused.
// Looked up, since a load asks it of every byte of the file.
const std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[static_cast<size_t>(c)] = is_space(c);
  return t;
}();
bool space(char c) { return kSpace[static_cast<unsigned char>(c)]; }

bool fail(std::string* err, std::string why) {
  *err = std::move(why);
  return false;
}

// The pieces one after another, made in one allocation: a refused load
// words its message at once, and the loader fuzzer has most of its inputs
// refused several times over.
template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
  const std::string_view views[] = {std::string_view(pieces)...};
  size_t size = 0;
  for (std::string_view v : views) size += v.size();
  std::string s;
  s.reserve(size);
  for (std::string_view v : views) s += v;
  return s;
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

// The operator's message on file, which cannot be loaded, given what it
// names, in pieces: where the problem is and what it is.
template <typename... Pieces>
std::string load_error(std::string_view file, const Pieces&... what) {
  return joined("数据文件 ", file, " ", what...,
                "，无法载入。文件未作改动，请检查后再启动。");
}

template <typename... Pieces>
std::string record_error(std::string_view file, int number,
                         const Pieces&... problem) {
  return load_error(file, "第 ", std::to_string(number), " 条记录", problem...);
}

// What a load must look at again in a column's bytes: whether any is no
// printable ASCII.
struct column_bytes {
  bool controls = false;   // a byte below 0x20 (NUL or a control) or DEL
  bool non_ascii = false;  // a byte of 0x80 or above
};

// Sixteen bytes of the file, for the compiler to look at at once.
using block = unsigned char __attribute__((vector_size(16)));
constexpr block kIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Where in v (0 to 15) the first byte whose lane of flags is set is, or 16.
int first_flagged(block flags) {
  uint64_t half[2];
  memcpy(half, &flags, sizeof half);
  auto first = [](uint64_t h) {
    return (std::endian::native == std::endian::little ? std::countr_zero(h)
                                                       : std::countl_zero(h)) /
           8;
  };
  return half[0] != 0 ? first(half[0]) : half[1] != 0 ? 8 + first(half[1]) : 16;
}

// Where the column that begins at p ends: at the first whitespace byte
// from p on, or at the end; *seen gets what its bytes hold. Sixteen bytes
// at a time, from one byte below 0x21 (where every whitespace and control
// byte is) or DEL to the next: a load spends most of its time here, and so
// learns on the way what it need not check again.
size_t column_end(std::string_view b, size_t p, column_bytes* seen) {
  block high{};
  unsigned char tail = 0;
  while (p < b.size()) {
    if (p + sizeof(block) <= b.size()) {
      block v;
      memcpy(&v, b.data() + p, sizeof v);
      int k = first_flagged(reinterpret_cast<block>((v < 0x21) | (v == 0x7F)));
      if (k == 16) {
        high |= v;
        p += sizeof v;
        continue;
      }
      // Only the bytes before the one flagged are the column's.
      auto before = static_cast<unsigned char>(k);
      high |= v & reinterpret_cast<block>(kIndex < before);
      p += before;
    }
    auto c = static_cast<unsigned char>(b[p]);
    if (space(c)) break;
    tail |= c;
    seen->controls = seen->controls || c < 0x20 || c == 0x7F;
    p++;
  }
  seen->non_ascii = (tail & 0x80) != 0 || first_flagged(high >= 0x80) < 16;
  return p;
}

// Reads the next column into *col, what its bytes hold into *seen; false
// at the end of the bytes.
bool next_column(column_reader* r, std::string_view* col, column_bytes* seen) {
  std::string_view b = r->bytes;
  size_t p = r->p;
  for (; p < b.size() && space(b[p]); p++) {
    if (b[p] != '\n') continue;
    r->line++;
    r->line_start = p + 1;
  }
  size_t start = p;
  *seen = {};
  p = column_end(b, p, seen);
  r->p = p;
  *col = b.substr(start, p - start);
  return p > start;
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
  return joined("第 ", std::to_string(line), " 行有 ",
                std::to_string(columns_on_line(bytes, start)), " 列");
}

// A record would begin inside the line r is on, after one that began on
// that line or went on to it from an earlier one. Either line may be the
// one the hand got wrong, so then both are named.
std::string mid_line_error(const column_reader& r) {
  std::string here = line_has(r.bytes, r.line, r.line_start);
  if (r.first_line == r.line) return load_error(r.file, here, "，应为8列");
  return load_error(r.file, line_has(r.bytes, r.first_line, r.record_start),
                    "、", here, "，应为每行8列");
}

// Up to eight columns of a record as read_record finds them: *n of them,
// the line each is on, and what each one's bytes hold.
struct record_columns {
  int n = 0;
  std::string_view col[8];
  int lines[8];
  column_bytes seen[8];
};

// Reads up to eight columns of the record that r is at into *rc. False
// with *err set when the next record would begin inside a line, which would
// shift every column after it; that is checked before the columns are,
// since it explains what is wrong with them.
bool read_record(column_reader* r, record_columns* rc, std::string* err) {
  int* n = &rc->n;
  for (*n = 0; *n < 8 && next_column(r, &rc->col[*n], &rc->seen[*n]); ++*n) {
    rc->lines[*n] = r->line;
    if (*n > 0) continue;
    r->first_line = r->line;
    r->record_start = r->line_start;
  }
  if (*n == 8 && column_follows_on_line(*r))
    return fail(err, mid_line_error(*r));
  return true;
}

// The problem of a column that holds a control byte, which the screens
// would hand to the terminal: where it is, and the byte.
std::string control_error(std::string_view file, int number, int c, int line,
                          const char* control) {
  return record_error(file, number, "的第 ", std::to_string(c + 1), " 列（第 ",
                      std::to_string(line), " 行）含有控制字符 ", control);
}

// One UTF-8 character at the start of s (not empty): its code point, with
// *len its bytes; -1 when the bytes there are no valid, shortest form.
long utf8_char(std::string_view s, size_t* len) {
  auto b = static_cast<unsigned char>(s[0]);
  *len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (*len == 0 || b > 0xF4 || *len > s.size()) return -1;
  long c = *len == 1 ? b : b & (0x7F >> *len);
  for (size_t k = 1; k < *len; k++) {
    if ((s[k] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (s[k] & 0x3F);
  }
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  bool bad = c < kLeast[*len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
  return bad ? -1 : c;
}

// CJK symbols, kana and ideographs, Hangul, compatibility ideographs and
// full-width forms: the text of names typed on a Chinese console.
bool east_asian(long c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

text_survey::kind kind_of(std::string_view col) {
  bool ascii = true, asian = true;
  for (size_t k = 0, len; k < col.size(); k += len) {
    // ASCII eight bytes at a time: most columns are digits.
    for (uint64_t w; k + 8 <= col.size(); k += 8) {
      memcpy(&w, col.data() + k, 8);
      if (w & 0x8080808080808080) break;
    }
    if (k == col.size()) break;
    long c = utf8_char(col.substr(k), &len);
    if (c < 0) return text_survey::not_utf8;
    if (c < 0x80) continue;
    ascii = false;
    // The middle dot of transliterated names goes with East Asian text.
    asian = asian && (east_asian(c) || c == 0xB7);
  }
  return ascii   ? text_survey::ascii
         : asian ? text_survey::east_asian
                 : text_survey::utf8;
}

// Adds text column col, field (0-based) of record number (1-based) on
// line, to *survey; seen says whether it holds more than ASCII.
void survey_column(std::string_view col, const column_bytes& seen, int number,
                   int field, int line, text_survey* survey) {
  text_survey::kind k = seen.non_ascii ? kind_of(col) : text_survey::ascii;
  text_survey::tally& t = survey->of[k];
  if (t.count++ == 0) t.line = line, t.field = field;
  // A C1 control is two bytes of 0x80 or above.
  if (!seen.non_ascii || survey->c1_record != 0) return;
  size_t at = c1_control_at(col, encoding::utf8);
  if (at == std::string_view::npos) return;
  survey->c1_record = number;
  survey->c1_field = field;
  survey->c1_line = line;
  survey->c1_byte = static_cast<unsigned char>(col[at + 1]);
}

// Why text column c of record number, on line, cannot be loaded, or ""
// when it can; seen says whether it holds a byte below 0x20 or DEL.
std::string column_problem(std::string_view file, std::string_view col,
                           const column_bytes& seen, int number, int c,
                           int line) {
  // Worded only for a refusal: a load stores thousands of columns.
  auto column = [c] { return "的第 " + std::to_string(c + 1) + " 列"; };
  if (col.size() >= kFieldSize)
    return record_error(file, number, column(), "超过99个字节");
  if (!seen.controls) return "";
  // We never write a NUL byte; the field would end at it and then be
  // saved as a shorter, or empty, column.
  if (col.find('\0') != std::string_view::npos)
    return record_error(file, number, column(), "含有空字节");
  size_t at = control_byte_at(col);
  if (at == std::string_view::npos) return "";
  char hex[8];
  snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(col[at]));
  return control_error(file, number, c, line, hex);
}

// Stores the eight columns rc of record number (1-based) into *rec, and
// adds them to *survey unless it is null.
bool store_columns(std::string_view file, const record_columns& rc, int number,
                   staff_record* rec, text_survey* survey, std::string* err) {
  for (int c = 0; c < kTextFields; c++) {
    std::string_view col = rc.col[c];
    std::string problem =
        column_problem(file, col, rc.seen[c], number, c, rc.lines[c]);
    if (!problem.empty()) return fail(err, std::move(problem));
    memcpy(text_field(*rec, c), col.data(), col.size());
    text_field(*rec, c)[col.size()] = '\0';
    if (survey != nullptr)
      survey_column(col, rc.seen[c], number, c, rc.lines[c], survey);
  }
  if (!parse_int32(rc.col[7], &rec->total_salary))
    return fail(err,
                record_error(file, number, "的总工资不是32位范围内的整数"));
  return true;
}

}  // namespace

text_survey survey_of(std::string_view bytes) {
  text_survey survey;
  survey.byte_order_mark = has_byte_order_mark(bytes);
  column_reader r{bytes, ""};
  if (survey.byte_order_mark) r.p = r.line_start = 3;
  std::string_view col;
  column_bytes seen;
  for (int k = 0; next_column(&r, &col, &seen); k++)
    // The total, digits only, is no text column.
    if (k % 8 != kTextFields)
      survey_column(col, seen, k / 8 + 1, k % 8, r.line, &survey);
  return survey;
}

namespace {

// The operator's message on a file whose columns mix the two encodings,
// odd being the first column in the one it should not be in.
std::string mixed_error(std::string_view file, const text_survey::tally& odd,
                        bool odd_gbk, bool mark) {
  std::string where = "第 " + std::to_string(odd.line) + " 行的第 " +
                      std::to_string(odd.field + 1) + " 列（" +
                      kFieldNames[odd.field] + "）";
  std::string what =
      mark ? "以 UTF-8 的字节顺序标记开头，但" + where + "不是 UTF-8 编码"
      : odd_gbk ? "中的文字多为 UTF-8 编码，但" + where + "是 GBK 编码"
                : "中的文字多为 GBK 编码，但" + where + "是 UTF-8 编码";
  return "数据文件 " + std::string(file) + " " + what +
         "，一个文件混用两种编码，无法载入。文件未作改动。请先把文件整个转成"
         "一种编码：用 iconv 转换另一种编码的那些行，或用 velmora-export "
         "--from 编码 --lossy 导出全部记录；若是编码判断有误，请用环境变量 "
         "VELMORA_FILE_ENCODING=gbk 或 utf-8 指明文件的编码。";
}

}  // namespace

namespace {

// The most bytes a total takes in decimal, its sign included.
constexpr size_t kTotalDigits = 11;

// The most bytes r's line takes with line_end: its text fields, the tabs
// and the total.
size_t line_bound(const staff_record& r, std::string_view line_end) {
  size_t n = kTextFields + 1 + kTotalDigits + line_end.size();
  for (int k = 0; k < kTextFields; k++) n += strlen(text_field(r, k));
  return n;
}

// Appends r's line to *s, which has room for it.
void append_line(std::string* s, const staff_record& r,
                 std::string_view line_end) {
  for (int k = 0; k < kTextFields; k++)
    s->append(text_field(r, k)).append(k == 0 ? "\t\t" : "\t");
  char total[kTotalDigits + 1];
  char* end = std::to_chars(total, total + sizeof total, r.total_salary).ptr;
  s->append(total, end).append(line_end);
}

}  // namespace

std::string record_line(const staff_record& r, std::string_view line_end) {
  std::string s;
  s.reserve(line_bound(r, line_end));
  append_line(&s, r, line_end);
  return s;
}

std::string table_text(const staff_record* records, int n,
                       std::string_view line_end, bool mark) {
  bool marked =
      mark || (n > 0 && strncmp(records[0].ID, kByteOrderMark, 3) == 0);
  size_t size = marked ? 3 : 0;
  for (int k = 0; k < n; k++) size += line_bound(records[k], line_end);
  // One buffer for the whole table: a modification writes it every time.
  std::string s;
  s.reserve(size);
  if (marked) s = kByteOrderMark;
  for (int k = 0; k < n; k++) append_line(&s, records[k], line_end);
  return s;
}

bool size_acceptable(int64_t size, std::string_view file, std::string* err) {
  if (size <= static_cast<int64_t>(kMaxFileBytes)) return true;
  *err = "数据文件 " + std::string(file) + " 有 " + std::to_string(size) +
         " 字节，超过 1000 条记录所能占用的 " + std::to_string(kMaxFileBytes) +
         " 字节，不是职工记录表，不予读取。";
  return false;
}

namespace {

// Loads the records from r's position on into records[*n] and on. Unless
// last is set, r's bytes end in a line end and more of the file follows
// them: a record they may hold only part of is left for then, with r put
// back where its read began.
bool load_records(column_reader* r, bool last, staff_record* records, int* n,
                  text_survey* survey, std::string* err) {
  for (;;) {
    column_reader before = *r;
    record_columns rc;
    if (!read_record(r, &rc, err)) return false;
    if (!last && rc.n < 8) {
      *r = before;
      return true;
    }
    if (rc.n == 0) return true;
    int number = *n + 1;
    if (rc.n < 8)
      return fail(err, record_error(r->file, number, "只有 ",
                                    std::to_string(rc.n), " 列，应为8列"));
    if (*n == kCapacity)
      return fail(err, record_error(r->file, number, "超出了",
                                    std::to_string(kCapacity), "条记录的上限"));
    if (!store_columns(r->file, rc, number, &records[*n], survey, err))
      return false;
    ++*n;
  }
}

// How many leading bytes of a file of size bytes are its table, given its
// last byte, where its last line begins and where an unfinished append
// began (see kept_length).
size_t table_length(size_t size, char last_byte, size_t last_line,
                    long long append_at) {
  bool torn = append_at >= 0 && size > 0 && last_byte != '\n' &&
              static_cast<long long>(last_line) == append_at;
  return torn ? last_line : size;
}

// The size of the pieces a table_reader takes: a full table in a dozen
// reads, through a buffer of a few pages.
constexpr size_t kPiece = 65536, kSmallest = 4096;

// Puts r, at the start of a file's bytes, past a byte order mark there;
// true when it was one.
bool skip_mark(column_reader* r) {
  if (!has_byte_order_mark(r->bytes)) return false;
  r->p = r->line_start = 3;
  return true;
}

}  // namespace

bool parse_records(std::string_view bytes, std::string_view file,
                   staff_record* records, int* n, std::string* err,
                   text_survey* survey) {
  *n = 0;
  column_reader r{bytes, file};
  bool mark = skip_mark(&r);
  if (survey != nullptr) *survey = {}, survey->byte_order_mark = mark;
  return load_records(&r, true, records, n, survey, err);
}

table_reader::table_reader(std::string_view file, staff_record* records,
                           text_survey* survey, size_t expected)
    : file_(file),
      records_(records),
      survey_(survey),
      // A small file is read in one piece of its size and one more byte.
      room_(std::clamp(expected + 1, kSmallest, kPiece)),
      buf_(std::make_unique_for_overwrite<char[]>(room_)) {
  if (survey_ != nullptr) *survey_ = {};
}

char* table_reader::room(size_t* size) {
  // A record not yet whole stays in the buffer; one longer than half of it
  // makes it grow rather than the reads shrink.
  if (2 * held_ > room_) {
    auto bigger = std::make_unique_for_overwrite<char[]>(2 * room_);
    memcpy(bigger.get(), buf_.get(), held_);
    buf_ = std::move(bigger);
    room_ *= 2;
  }
  *size = room_ - held_;
  return buf_.get() + held_;
}

bool table_reader::took(size_t got, std::string* err) {
  size_t from = held_;
  std::string_view fresh(buf_.get() + from, got);
  held_ += got;
  if (got == 0) return true;
  last_byte_ = fresh.back();
  size_t nl = fresh.rfind('\n');
  if (nl == std::string_view::npos) return true;
  if (first_end_.empty()) {
    // Before its first line end nothing is loaded: the buffer still holds
    // the file from its start.
    size_t first = from + fresh.find('\n');
    first_end_ = first > 0 && buf_[first - 1] == '\r' ? "\r\n" : "\n";
  }
  last_nl_ = static_cast<long long>(base_ + from + nl);
  return load(from + nl + 1, false, err);
}

bool table_reader::finish(long long append_at, std::string* err) {
  size_t last_line = last_nl_ < 0 ? 0 : static_cast<size_t>(last_nl_) + 1;
  kept_ = table_length(size(), last_byte_, last_line, append_at);
  return load(kept_ - base_, true, err);
}

bool table_reader::ends_in_line_end() const {
  return kept_ == 0 || kept_ < size() || last_byte_ == '\n';
}

std::string_view table_reader::line_end(std::string_view otherwise) const {
  return first_end_.empty() ? otherwise : first_end_;
}

bool table_reader::load(size_t end, bool last, std::string* err) {
  column_reader r{std::string_view(buf_.get(), end), file_};
  r.line = line_;
  if (base_ == 0 && skip_mark(&r)) {
    mark_ = true;
    if (survey_ != nullptr) survey_->byte_order_mark = true;
  }
  bool ok = load_records(&r, last, records_, &n_, survey_, err);
  line_ = r.line;
  memmove(buf_.get(), buf_.get() + r.p, held_ - r.p);
  held_ -= r.p;
  base_ += r.p;
  return ok;
}

namespace {

constexpr std::string_view kNoteHead = "append at ";

}  // namespace

std::string append_note(long long at) {
  char note[kNoteWidth + 1];
  snprintf(note, sizeof note, "%.*s%0*lld\n",
           static_cast<int>(kNoteHead.size()), kNoteHead.data(),
           static_cast<int>(kNoteWidth - kNoteHead.size() - 1), at);
  return note;
}

long long noted_append(std::string_view note) {
  const size_t head = kNoteHead.size();
  if (note.size() <= head || note.size() >= kNoteMax ||
      note.substr(0, head) != kNoteHead || note.back() != '\n')
    return -1;
  const char* end = note.data() + note.size() - 1;
  long long at = -1;
  auto [p, e] = std::from_chars(note.data() + head, end, at);
  return e == std::errc() && p == end ? at : -1;
}

size_t kept_length(std::string_view bytes, long long append_at) {
  size_t nl = bytes.rfind('\n');
  size_t last_line = nl == std::string_view::npos ? 0 : nl + 1;
  return table_length(bytes.size(), bytes.empty() ? '\n' : bytes.back(),
                      last_line, append_at);
}

std::string_view line_end_of(std::string_view bytes,
                             std::string_view otherwise) {
  size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return otherwise;
  return nl > 0 && bytes[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool has_byte_order_mark(std::string_view bytes) {
  return bytes.substr(0, 3) == kByteOrderMark;
}

bool no_c1_controls(std::string_view bytes, std::string_view file, encoding e,
                    std::string* err) {
  return e != encoding::utf8 || no_c1_controls(survey_of(bytes), file, e, err);
}

bool no_c1_controls(const text_survey& survey, std::string_view file,
                    encoding e, std::string* err) {
  if (e != encoding::utf8 || survey.c1_record == 0) return true;
  char code[8];
  snprintf(code, sizeof code, "U+%04X", survey.c1_byte);
  return fail(err, control_error(file, survey.c1_record, survey.c1_field,
                                 survey.c1_line, code));
}

bool proves_utf8(std::string_view column) {
  return has_byte_order_mark(column) ||
         kind_of(column) == text_survey::east_asian;
}

bool decide_file_encoding(std::string_view bytes, std::string_view file,
                          std::optional<encoding> forced, encoding otherwise,
                          encoding* e, std::string* err) {
  if (forced) {
    *e = *forced;
    return true;
  }
  return decide_file_encoding(survey_of(bytes), file, forced, otherwise, e,
                              err);
}

bool decide_file_encoding(const text_survey& survey, std::string_view file,
                          std::optional<encoding> forced, encoding otherwise,
                          encoding* e, std::string* err) {
  if (forced) {
    *e = *forced;
    return true;
  }
  bool mark = survey.byte_order_mark;
  const text_survey::tally &gbk = survey.of[text_survey::not_utf8],
                           &asian = survey.of[text_survey::east_asian];
  // Valid UTF-8 of other scripts alone is no proof: short GBK names are
  // that often enough, so then the console's encoding decides.
  if (gbk.count == 0) {
    *e = mark || asian.count > 0 ? encoding::utf8 : otherwise;
    return true;
  }
  *e = encoding::gbk;
  if (!mark && asian.count == 0) return true;
  // The fewer is the odd one; of as many, the later, which was added to
  // a file already in the other.
  bool odd_gbk = mark || gbk.count < asian.count ||
                 (gbk.count == asian.count && gbk.line > asian.line);
  return fail(err, mixed_error(file, odd_gbk ? gbk : asian, odd_gbk, mark));
}
