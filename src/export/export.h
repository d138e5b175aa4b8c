// The record table written out for other programs: CSV or TSV text, in
// UTF-8 or GBK.
#ifndef VELMORA_EXPORT_EXPORT_H_
#define VELMORA_EXPORT_EXPORT_H_

#include <string>
#include <string_view>

#include "console/encoding.h"
#include "store/record.h"

enum class table_format { csv, tsv };

struct export_options {
  table_format format = table_format::csv;
  encoding from = encoding::utf8;  // what the records' text bytes are in
  encoding to = encoding::utf8;    // what the output is in
  bool lossy = false;              // replace bad bytes instead of refusing
  bool raw = false;                // CSV fields as they are, formulas included
};

// The CSV rule against formulas, in one place for the export and for
// readers of its tables. A spreadsheet program takes a field for a
// formula when it begins with '=', '+', '-', '@', a tab or a carriage
// return and is not a plain number (an optional sign, digits, and an
// optional point with digits): "-500" and "+7" are numbers, "=C2*100",
// "-1+2" and "@SUM(A1)" formulas. Such a field gets a leading apostrophe,
// which spreadsheet programs show as text and never evaluate (OWASP's
// advice against CSV injection); so does one that already begins with
// apostrophes followed by such a field ("'=x" becomes "''=x"), so that a
// reader can always take the apostrophe off again.

// Whether field gets the apostrophe.
bool needs_apostrophe(std::string_view field);

// field as a CSV export writes it without raw: with the apostrophe when
// it needs_apostrophe, else as it is.
std::string defused_field(std::string_view field);

// The field that defused_field made field from: without its first
// apostrophe when that one was added, else field itself.
std::string restored_field(std::string_view field);

// Where a conversion failed: record (1-based, in table order; 0 for the
// header row), field (0-based, in the order shown) and what went wrong.
struct export_fault {
  int record = 0;
  int field = 0;
  conversion kind = conversion::ok;
};

// Writes records[0..n-1] into *out: a header row of the field names,
// then one row per record, every field in the order shown. CSV follows
// RFC 4180: fields separated by commas, a field quoted when it holds a
// comma, a double quote, CR or LF (a quote inside doubled), each row
// ending in CRLF; unless o.raw, each field is first defused_field. TSV,
// for cut and awk, separates the fields by tabs, quotes and defuses
// nothing (no field holds a tab or a line end) and ends each row in LF. UTF-8
// output starts with a byte order mark. False with *fault set at the first
// field that is not valid in o.from or has no code in o.to, unless o.lossy;
// *out is then incomplete and must not be used.
bool export_table(const export_options& o, const staff_record* records, int n,
                  std::string* out, export_fault* fault);

#endif  // VELMORA_EXPORT_EXPORT_H_
