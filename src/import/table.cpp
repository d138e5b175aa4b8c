// CSV and TSV tables back into records.
#include "import/table.h"

#include <cstring>
#include <map>

#include "console/encoding.h"
#include "console/record_check.h"
#include "console/token.h"
#include "export/export.h"
#include "store/format.h"

namespace {

/* ==== Names ==== */

// Names of --from, with the encoding each means: "utf-16" is
// little-endian, as Windows writes it, unless a byte order mark says.
struct named_encoding {
  const char* name;
  table_encoding e;
};
constexpr named_encoding kNames[] = {
    {"gbk", table_encoding::gbk},
    {"utf-8", table_encoding::utf8},
    {"utf8", table_encoding::utf8},
    {"utf-16", table_encoding::utf16le},
    {"utf-16le", table_encoding::utf16le},
    {"utf-16be", table_encoding::utf16be},
};

bool utf16(table_encoding e) {
  return e == table_encoding::utf16le || e == table_encoding::utf16be;
}

/* ==== Decoding ==== */

// The byte order marks a table may begin with.
struct byte_order_mark {
  std::string_view bytes;
  table_encoding e;
};
const byte_order_mark kMarks[] = {
    {kByteOrderMark, table_encoding::utf8},
    {"\xFF\xFE", table_encoding::utf16le},
    {"\xFE\xFF", table_encoding::utf16be},
};

// The encoding the byte order mark at the start of bytes names, or
// automatic when none is there.
table_encoding marked(std::string_view bytes) {
  for (const byte_order_mark& m : kMarks)
    if (bytes.substr(0, m.bytes.size()) == m.bytes) return m.e;
  return table_encoding::automatic;
}

// Text in GBK or UTF-8 holds no NUL byte, UTF-16 text one in each ASCII
// character: at the odd offsets in little-endian, the even ones else.
table_encoding guessed(std::string_view bytes) {
  size_t odd = 0, even = 0;
  for (size_t k = 0; k < bytes.size(); k++)
    if (bytes[k] == '\0') (k % 2 == 1 ? odd : even)++;
  if (odd + even > 0)
    return odd >= even ? table_encoding::utf16le : table_encoding::utf16be;
  std::string checked;
  if (convert(std::string(bytes), encoding::utf8, encoding::utf8, false,
              &checked) == conversion::ok)
    return table_encoding::utf8;
  return table_encoding::gbk;
}

// Where the line that begins at start ends: past its line feed, or at
// the end of bytes.
size_t line_stop(std::string_view bytes, size_t start, table_encoding e) {
  if (!utf16(e)) {
    size_t lf = bytes.find('\n', start);
    return lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  size_t low = e == table_encoding::utf16le ? 0 : 1;  // the unit's low byte
  for (size_t k = start; k + 1 < bytes.size(); k += 2)
    if (bytes[k + low] == '\n' && bytes[k + 1 - low] == '\0') return k + 2;
  return bytes.size();
}

conversion decode_piece(const std::string& piece, table_encoding e,
                        std::string* out) {
  switch (e) {
    case table_encoding::gbk:
      return convert(piece, encoding::gbk, encoding::utf8, false, out);
    case table_encoding::utf16le:
    case table_encoding::utf16be:
      return utf16_to_utf8(piece, e == table_encoding::utf16be, out);
    default:
      return convert(piece, encoding::utf8, encoding::utf8, false, out);
  }
}

// The problem of a line that cannot be decoded from e.
table_problem undecodable(conversion c, table_encoding e, int line) {
  std::string name = table_encoding_name(e);
  if (c == conversion::unavailable)
    return {0, "", "本系统不能转换 " + name + " 编码"};
  return {line, "",
          "含有不是 " + name + " 编码的字节（可用 --from 指明文件的编码）"};
}

/* ==== Rows ==== */

struct row {
  int line = 0;  // where it begins
  std::vector<std::string> cells;
};

// Reads a decoded table row by row.
struct splitter {
  std::string_view t;
  char sep;
  bool csv;
  size_t p = 0;
  int line = 1;  // of t[p]
};

bool row_ends(const splitter& s, size_t p) {
  return p == s.t.size() || s.t[p] == '\n' ||
         (s.t[p] == '\r' && p + 1 < s.t.size() && s.t[p + 1] == '\n');
}

bool cell_ends(const splitter& s, size_t p) {
  return row_ends(s, p) || s.t[p] == s.sep;
}

// A quoted cell from s.p, its opening quote, as RFC 4180 has it: a quote
// inside doubled, over lines too. False with *why when the quote is not
// closed, or closed before more text.
bool quoted_cell(splitter* s, std::string* cell, std::string* why) {
  size_t p = s->p + 1;
  int lines = 0;
  cell->clear();
  for (;;) {
    if (p == s->t.size()) {
      *why = "的引号没有结束";
      return false;
    }
    char c = s->t[p++];
    if (c == '"' && p < s->t.size() && s->t[p] == '"') {
      p++;
    } else if (c == '"') {
      break;
    } else if (c == '\n') {
      lines++;
    }
    *cell += c;
  }
  if (!cell_ends(*s, p)) {
    *why = "的引号结束后还有字符";
    return false;
  }
  s->p = p;
  s->line += lines;
  return true;
}

// A cell taken as it is, up to the next separator or line end.
std::string plain_cell(splitter* s) {
  size_t start = s->p;
  while (!cell_ends(*s, s->p)) s->p++;
  return std::string(s->t.substr(start, s->p - start));
}

// Reads the next row into *r; false at the end of the text, and at a CSV
// quote that cannot be read, which adds its problem: nothing after it can
// be told apart.
bool next_row(splitter* s, row* r, std::vector<table_problem>* problems) {
  if (s->p == s->t.size()) return false;
  r->line = s->line;
  r->cells.clear();
  for (;;) {
    std::string cell, why;
    bool quoted = s->csv && s->p < s->t.size() && s->t[s->p] == '"';
    if (quoted && !quoted_cell(s, &cell, &why)) {
      std::string nth = std::to_string(r->cells.size() + 1);
      problems->push_back({s->line, "", "第 " + nth + " 个单元格" + why});
      s->p = s->t.size();
      return false;
    }
    r->cells.push_back(quoted ? cell : plain_cell(s));
    if (s->p < s->t.size() && s->t[s->p] == s->sep) {
      s->p++;
      continue;
    }
    if (s->p < s->t.size()) s->p += s->t[s->p] == '\r' ? 2 : 1;
    s->line++;
    return true;
  }
}

bool all_empty(const row& r) {
  for (const std::string& c : r.cells)
    if (!c.empty()) return false;
  return true;
}

/* ==== Header ==== */

// A cell of the file as a message may show it: control bytes and C1
// controls as "?", so that nothing in the file drives the operator's
// terminal, and at most about 40 bytes.
std::string shown(const std::string& cell) {
  std::string s;
  for (size_t k = 0; k < cell.size(); k++) {
    auto c = static_cast<unsigned char>(cell[k]);
    if (s.size() >= 40 && (c & 0xC0) != 0x80) return s + "…";
    bool c1 = c1_control_at(cell.substr(k, 2), encoding::utf8) == 0;
    s += c < 0x20 || c == 0x7F || c1 ? '?' : static_cast<char>(c);
    k += c1 ? 1 : 0;
  }
  return s;
}

int field_named(const std::string& name) {
  for (int k = 0; k <= kTextFields; k++)
    if (name == kFieldNames[k]) return k;
  return -1;
}

// Finds each field's column in the header h: columns[k] for field k.
bool map_header(const row& h, int* columns,
                std::vector<table_problem>* problems) {
  size_t before = problems->size();
  for (int k = 0; k <= kTextFields; k++) columns[k] = -1;
  for (size_t i = 0; i < h.cells.size(); i++) {
    int k = field_named(h.cells[i]);
    if (h.cells[i].empty())
      problems->push_back(
          {h.line, "", "表头第 " + std::to_string(i + 1) + " 列没有列名"});
    else if (k < 0)
      problems->push_back({h.line, shown(h.cells[i]), "不是职工表的列"});
    else if (columns[k] >= 0)
      problems->push_back({h.line, kFieldNames[k], "在表头中出现了不止一次"});
    else
      columns[k] = static_cast<int>(i);
  }
  for (int k = 0; k <= kTextFields; k++)
    if (columns[k] < 0 && h.cells.size() > 0)
      problems->push_back({h.line, kFieldNames[k], "表头中缺少这一列"});
  return problems->size() == before;
}

/* ==== Cells ==== */

bool fail(std::string* reason, const std::string& why) {
  *reason = why;
  return false;
}

// Whitespace separates answers; the rest of a text cell's rules are the
// ones every record text passes (check_record_text).
bool has_blank(const std::string& s) {
  for (unsigned char c : s)
    if (is_space(c)) return true;
  return false;
}

// The longest text in Chinese characters: two bytes each in GBK, three in
// UTF-8.
std::string limit_words(encoding e) {
  int wide = (kFieldSize - 1) / (e == encoding::gbk ? 2 : 3);
  return "上限 " + std::to_string(kFieldSize - 1) + " 字节（即 " +
         std::to_string(kFieldSize - 1) + " 个字母或数字，或 " +
         std::to_string(wide) + " 个汉字）";
}

// The reason that refuses a cell for fault f, out being the cell in to.
std::string cell_reason(record_fault f, encoding to, const std::string& out) {
  switch (f) {
    case record_fault::control:
    case record_fault::c1_control:
      return "含有空白或控制字符";
    case record_fault::unconverted:
      return "无法转换为数据文件的编码";
    case record_fault::too_long:
      return "有 " + std::to_string(out.size()) + " 字节（" +
             encoding_name(to) + "），超过" + limit_words(to);
    default:  // the cell itself is valid UTF-8: a character to lacks
      return std::string("含有数据文件的编码 ") + encoding_name(to) +
             " 无法表示的字符";
  }
}

// A text cell as the data file holds it, in encoding to.
bool text_cell(const std::string& cell, encoding to, std::string* out,
               std::string* reason) {
  if (cell.empty()) return fail(reason, "是空的");
  if (has_blank(cell)) return fail(reason, "含有空白或控制字符");
  record_fault f = check_record_text(cell, encoding::utf8, to,
                                     static_cast<size_t>(kFieldSize), out);
  return f == record_fault::none || fail(reason, cell_reason(f, to, *out));
}

bool digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == s.npos;
}

// s, a whole number's digits, without its thousands separators: "3,500"
// and "1,234,567" but not "35,00" or ",500".
bool ungrouped(std::string_view s, std::string* out) {
  size_t comma = s.find(',');
  if (comma == s.npos) {
    *out = s;
    return digits(s);
  }
  if (comma == 0 || comma > 3 || !digits(s.substr(0, comma))) return false;
  *out = s.substr(0, comma);
  for (size_t k = comma; k < s.size(); k += 4) {
    if (s[k] != ',' || k + 4 > s.size() || !digits(s.substr(k + 1, 3)))
      return false;
    *out += s.substr(k + 1, 3);
  }
  return true;
}

// The total, as velmora reads a numeric answer, and in the forms of a
// whole number that spreadsheets write: thousands separators, and a point
// followed by zeros only.
bool total_cell(const std::string& cell, int* value, std::string* reason) {
  if (cell.empty()) return fail(reason, "是空的");
  // Digits as an input method types them at velmora's prompt, full-width
  // ones among them.
  std::string typed;
  if (number_prefix(cell, encoding::utf8, &typed) == cell.size())
    return parse_int32(typed, value) ||
           fail(reason, "超出了 32 位整数的范围（-2147483648 到 2147483647）");
  std::string_view s = cell;
  bool minus = s[0] == '-';
  if (minus || s[0] == '+') s.remove_prefix(1);
  size_t point = s.find('.');
  std::string whole;
  bool form =
      ungrouped(s.substr(0, point), &whole) &&
      (point == s.npos ||
       (point + 1 < s.size() && s.find_first_not_of('0', point + 1) == s.npos));
  if (!form) return fail(reason, "不是整数（总工资以整元计）");
  if (!parse_int32((minus ? "-" : "") + whole, value))
    return fail(reason, "超出了 32 位整数的范围（-2147483648 到 2147483647）");
  return true;
}

// The record on row r, its fields at columns; false with the row's
// problems added.
bool row_record(const row& r, const int* columns, const table_options& o,
                bool csv, table_record* out,
                std::vector<table_problem>* problems) {
  size_t before = problems->size();
  out->line = r.line;
  out->record = staff_record{};
  for (int k = 0; k <= kTextFields; k++) {
    std::string cell = r.cells[static_cast<size_t>(columns[k])], reason, text;
    if (csv) cell = csv_unguarded(cell);
    bool ok = k == kTextFields
                  ? total_cell(cell, &out->record.total_salary, &reason)
                  : text_cell(cell, o.to, &text, &reason);
    if (!ok) {
      problems->push_back({r.line, kFieldNames[k], reason});
      continue;
    }
    if (k < kTextFields) strcpy(text_field(out->record, k), text.c_str());
    if (k == 0) out->id = cell;
  }
  return problems->size() == before;
}

char separator_of(std::string_view text, table_separator s) {
  if (s == table_separator::comma) return ',';
  if (s == table_separator::tab) return '\t';
  std::string_view first = text.substr(0, text.find('\n'));
  return first.find('\t') != first.npos ? '\t' : ',';
}

std::string columns_text(size_t got, size_t want) {
  return "有 " + std::to_string(got) + " 列，表头有 " + std::to_string(want) +
         " 列";
}

}  // namespace

bool table_encoding_named(const std::string& name, table_encoding* e) {
  for (const named_encoding& n : kNames)
    if (same_ignoring_case(name, n.name)) {
      *e = n.e;
      return true;
    }
  return false;
}

const char* table_encoding_name(table_encoding e) {
  switch (e) {
    case table_encoding::gbk:
      return "GBK";
    case table_encoding::utf16le:
      return "UTF-16LE";
    case table_encoding::utf16be:
      return "UTF-16BE";
    default:
      return "UTF-8";
  }
}

bool decode_table(std::string_view bytes, table_encoding from,
                  std::string* text, table_encoding* used,
                  table_problem* problem) {
  table_encoding mark = marked(bytes);
  // A UTF-16 mark decides the byte order whichever one was named.
  if (from == table_encoding::automatic || (utf16(from) && utf16(mark)))
    from = mark != table_encoding::automatic ? mark : guessed(bytes);
  if (mark == from)
    for (const byte_order_mark& m : kMarks)
      if (m.e == mark) bytes.remove_prefix(m.bytes.size());
  *used = from;
  text->clear();
  int line = 1;
  for (size_t start = 0, stop; start < bytes.size(); start = stop, line++) {
    stop = line_stop(bytes, start, from);
    std::string piece;
    conversion c = decode_piece(std::string(bytes.substr(start, stop - start)),
                                from, &piece);
    if (c != conversion::ok) {
      *problem = undecodable(c, from, line);
      return false;
    }
    *text += piece;
  }
  return true;
}

bool read_table(std::string_view text, const table_options& options,
                std::vector<table_record>* records,
                std::vector<table_problem>* problems) {
  splitter s{text, separator_of(text, options.separator), false};
  s.csv = s.sep == ',';
  row r;
  bool header = false;
  while (!header && next_row(&s, &r, problems)) header = !all_empty(r);
  if (!header && problems->empty())
    problems->push_back({0, "", "文件中没有表头（应为 ID、姓名等八列）"});
  int columns[kTextFields + 1];
  if (!header || !map_header(r, columns, problems)) return false;
  size_t width = r.cells.size();
  while (next_row(&s, &r, problems)) {
    if (all_empty(r)) continue;
    table_record record;
    if (r.cells.size() != width)
      problems->push_back({r.line, "", columns_text(r.cells.size(), width)});
    else if (row_record(r, columns, options, s.csv, &record, problems))
      records->push_back(record);
  }
  return problems->empty();
}

std::vector<table_problem> utf8_lookalikes(
    const std::vector<table_record>& records) {
  std::vector<table_problem> found;
  for (const table_record& r : records)
    for (int k = 0; k < kTextFields; k++)
      if (proves_utf8(text_field(r.record, k)))
        found.push_back({r.line, kFieldNames[k],
                         "在 GBK 编码中恰好也是有效的 UTF-8 文字，velmora "
                         "会因此把数据文件当作 UTF-8 读取（可设环境变量 " +
                             std::string(kFileEncodingVariable) +
                             "=gbk，导入和 velmora 就都按 GBK 读取）"});
  return found;
}

namespace {

// The first of table[0..n-1] whose ID is id, or -1.
int holder(const staff_record* table, int n, const char* id) {
  for (int k = 0; k < n; k++)
    if (strcmp(table[k].ID, id) == 0) return k;
  return -1;
}

std::string quoted(const std::string& id) { return "“" + id + "”"; }

// Adds r at table[*n], or does with the first of table[0..held-1] that
// has its ID what policy says; *n counts on past kCapacity, for the
// message, without writing there.
void merge_one(const table_record& r, existing_id policy, int held,
               staff_record* table, int* n, std::vector<table_change>* changes,
               std::vector<table_problem>* problems) {
  int at = holder(table, held, r.record.ID);
  if (at < 0) {
    if (*n < kCapacity) table[*n] = r.record;
    ++*n;
    changes->push_back({table_change::added, r.line, r.id});
  } else if (policy == existing_id::replace) {
    table[at] = r.record;
    changes->push_back({table_change::replaced, r.line, r.id});
  } else if (policy == existing_id::skip) {
    changes->push_back({table_change::skipped, r.line, r.id});
  } else {
    problems->push_back(
        {r.line, "ID",
         "数据文件中已有 ID 为" + quoted(r.id) +
             "的记录（可用 --replace 替换它，或用 --skip 保留它）"});
  }
}

}  // namespace

bool merge_records(const std::vector<table_record>& records, existing_id policy,
                   staff_record* table, int* n,
                   std::vector<table_change>* changes,
                   std::vector<table_problem>* problems) {
  const int held = *n;
  std::map<std::string, int> first_line;  // by ID, as the file holds them
  for (const table_record& r : records) {
    auto [seen, fresh] = first_line.emplace(r.record.ID, r.line);
    if (!fresh)
      problems->push_back({r.line, "ID",
                           "ID" + quoted(r.id) + "与第 " +
                               std::to_string(seen->second) + " 行重复"});
    merge_one(r, policy, held, table, n, changes, problems);
  }
  if (*n > kCapacity)
    problems->push_back({0, "",
                         "数据文件已有 " + std::to_string(held) +
                             " 条记录，再添加 " + std::to_string(*n - held) +
                             " 条就超过了 " + std::to_string(kCapacity) +
                             " 条的容量"});
  return problems->empty();
}
