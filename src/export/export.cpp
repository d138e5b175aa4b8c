// CSV and TSV rows of the record table.
#include "export/export.h"

#include <string_view>

#include "store/format.h"

namespace {

// A CSV field as written. The test is on bytes, which is right in GBK as
// well: its second bytes are 0x40 and above, never one of these four.
std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void append_row(const table_row& fields, const export_options& o,
                std::string* out) {
  bool csv = o.format == table_format::csv;
  for (size_t k = 0; k < fields.size(); k++) {
    if (k > 0) *out += csv ? ',' : '\t';
    if (!csv) *out += fields[k];
    if (csv) *out += csv_field(o.raw ? fields[k] : csv_guarded(fields[k]));
  }
  *out += csv ? "\r\n" : "\n";
}

// Converts every field of *fields from from to o.to, in place.
bool convert_row(table_row* fields, encoding from, const export_options& o,
                 export_fault* fault) {
  for (size_t k = 0; k < fields->size(); k++) {
    std::string converted;
    conversion c = convert((*fields)[k], from, o.to, o.lossy, &converted);
    if (c != conversion::ok) {
      fault->field = static_cast<int>(k);
      fault->kind = c;
      return false;
    }
    (*fields)[k] = converted;
  }
  return true;
}

// An optional sign, digits, and optionally a point and more digits.
bool plain_number(const std::string& s) {
  size_t k = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  size_t point = s.find('.', k);
  std::string_view whole = std::string_view(s).substr(k, point - k);
  std::string_view part = point == std::string::npos
                              ? std::string_view("0")
                              : std::string_view(s).substr(point + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == d.npos;
  };
  return digits(whole) && digits(part);
}

// The bytes a formula may begin with, which a guarded field begins with.
bool formula_start(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

bool needs_apostrophe(const std::string& field) {
  size_t k = field.find_first_not_of('\'');
  if (k == std::string::npos) return false;
  std::string rest = field.substr(k);
  return formula_start(rest[0]) && !plain_number(rest);
}

std::string csv_guarded(const std::string& field) {
  std::string out = needs_apostrophe(field) ? "'" : "";
  return out.append(field);
}

std::string csv_unguarded(const std::string& field) {
  bool added = !field.empty() && field[0] == '\'' && needs_apostrophe(field);
  return added ? field.substr(1) : field;
}

bool export_rows(const export_options& o, const staff_record* records, int n,
                 std::vector<table_row>* rows, export_fault* fault) {
  rows->assign(1, table_row{});
  for (size_t k = 0; k < rows->front().size(); k++)
    rows->front()[k] = kFieldNames[k];
  fault->record = 0;
  if (!convert_row(&rows->front(), encoding::utf8, o, fault)) return false;
  for (int k = 0; k < n; k++) {
    rows->push_back(shown_fields(records[k]));
    fault->record = k + 1;
    if (!convert_row(&rows->back(), o.from, o, fault)) return false;
  }
  return true;
}

bool export_table(const export_options& o, const staff_record* records, int n,
                  std::string* out, export_fault* fault) {
  std::vector<table_row> rows;
  if (!export_rows(o, records, n, &rows, fault)) return false;
  *out = o.to == encoding::utf8 ? kByteOrderMark : "";
  for (const table_row& r : rows) append_row(r, o, out);
  return true;
}
