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

void append_row(const row& fields, table_format format, std::string* out) {
  bool csv = format == table_format::csv;
  for (size_t k = 0; k < fields.size(); k++) {
    if (k > 0) *out += csv ? ',' : '\t';
    *out += csv ? csv_field(fields[k]) : fields[k];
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

bool export_table(const export_options& o, const staff_record* records, int n,
                  std::string* out, export_fault* fault) {
  *out = o.to == encoding::utf8 ? kByteOrderMark : "";
  row header;
  for (size_t k = 0; k < header.size(); k++) header[k] = kFieldNames[k];
  fault->record = 0;
  if (!convert_row(&header, encoding::utf8, o, fault)) return false;
  append_row(header, o.format, out);
  for (int k = 0; k < n; k++) {
    row fields = shown_fields(records[k]);
    fault->record = k + 1;
    if (!convert_row(&fields, o.from, o, fault)) return false;
    append_row(fields, o.format, out);
  }
  return true;
}
