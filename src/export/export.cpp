// CSV and TSV rows of the record table.
#include "export/export.h"

#include <array>

#include "store/format.h"

namespace {

using row = std::array<std::string, 8>;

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

// Whether s is an optional sign, digits, and an optional point with
// digits.
bool plain_number(std::string_view s) {
  size_t k = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
  size_t digits = 0, point = std::string_view::npos;
  for (; k < s.size(); k++) {
    if (s[k] == '.' && point == std::string_view::npos && digits > 0) {
      point = k;
      continue;
    }
    if (s[k] < '0' || s[k] > '9') return false;
    digits++;
  }
  return digits > 0 && point != s.size() - 1;
}

void append_row(const row& fields, const export_options& o, std::string* out) {
  bool csv = o.format == table_format::csv;
  for (size_t k = 0; k < fields.size(); k++) {
    if (k > 0) *out += csv ? ',' : '\t';
    if (!csv) *out += fields[k];
    if (csv) *out += csv_field(o.raw ? fields[k] : defused_field(fields[k]));
  }
  *out += csv ? "\r\n" : "\n";
}

// Converts every field of *fields from from to o.to, in place.
bool convert_row(row* fields, encoding from, const export_options& o,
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

}  // namespace

bool needs_apostrophe(std::string_view field) {
  size_t k = field.find_first_not_of('\'');
  if (k == std::string_view::npos) return false;
  std::string_view rest = field.substr(k);
  return std::string_view("=+-@\t\r").find(rest[0]) != std::string_view::npos &&
         !plain_number(rest);
}

std::string defused_field(std::string_view field) {
  std::string out = needs_apostrophe(field) ? "'" : "";
  out.append(field);
  return out;
}

std::string restored_field(std::string_view field) {
  bool added = !field.empty() && field[0] == '\'' && needs_apostrophe(field);
  return std::string(added ? field.substr(1) : field);
}

bool export_table(const export_options& o, const staff_record* records, int n,
                  std::string* out, export_fault* fault) {
  *out = o.to == encoding::utf8 ? kByteOrderMark : "";
  row header;
  for (size_t k = 0; k < header.size(); k++) header[k] = kFieldNames[k];
  fault->record = 0;
  if (!convert_row(&header, encoding::utf8, o, fault)) return false;
  append_row(header, o, out);
  for (int k = 0; k < n; k++) {
    row fields = shown_fields(records[k]);
    fault->record = k + 1;
    if (!convert_row(&fields, o.from, o, fault)) return false;
    append_row(fields, o, out);
  }
  return true;
}
