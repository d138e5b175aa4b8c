// The record table written out for other programs: its rows in the
// encoding asked for, and CSV or TSV text of them, in UTF-8 or GBK.
#ifndef VELMORA_EXPORT_EXPORT_H_
#define VELMORA_EXPORT_EXPORT_H_

#include <array>
#include <string>
#include <vector>

#include "console/encoding.h"
#include "store/record.h"

// CSV or TSV text (export_table), or an Excel workbook (export/xlsx.h).
enum class table_format { csv, tsv, xlsx };

// One row of the table: the eight fields in the order shown.
using table_row = std::array<std::string, 8>;

struct export_options {
  table_format format = table_format::csv;
  encoding from = encoding::utf8;  // what the records' text bytes are in
  encoding to = encoding::utf8;    // what the output is in
  bool lossy = false;              // replace bad bytes instead of refusing
  bool raw = false;                // CSV fields as they are, formulas included
};

// Where a conversion failed: record (1-based, in table order; 0 for the
// header row), field (0-based, in the order shown) and what went wrong.
struct export_fault {
  int record = 0;
  int field = 0;
  conversion kind = conversion::ok;
};

// Puts in *rows the header row of the field names, then one row per
// record of records[0..n-1], every field converted from o.from (the
// header from UTF-8) to o.to. False with *fault set at the first field
// that is not valid in o.from or has no code in o.to, unless o.lossy;
// *rows is then incomplete and must not be used.
bool export_rows(const export_options& o, const staff_record* records, int n,
                 std::vector<table_row>* rows, export_fault* fault);

// Writes records[0..n-1] into *out as CSV or TSV (o.format): a header row of
// the field names, then one row per record, every field in the order shown. CSV
// follows RFC 4180: fields separated by commas, a field quoted when it holds a
// comma, a double quote, CR or LF (a quote inside doubled), each row
// ending in CRLF; unless o.raw, each field is first csv_guarded. TSV, for
// cut and awk, separates the fields by tabs, quotes and guards nothing
// (no field holds a tab or a line end) and ends each row in LF. UTF-8 output
// starts with a byte order mark. False as export_rows is; *out is then
// incomplete and must not be used.
bool export_table(const export_options& o, const staff_record* records, int n,
                  std::string* out, export_fault* fault);

// The CSV rule against formulas, in one place for the export and for
// readers of its tables. A spreadsheet program takes a field for a
// formula when it begins with '=', '+', '-', '@', a tab or a carriage
// return and is not a plain number (an optional sign, digits, and an
// optional point with digits): "-500" and "+7" are numbers, "=C2*100",
// "-1+2" and "@SUM(A1)" formulas. Such a field gets a leading apostrophe,
// which spreadsheet programs show as text and never evaluate (OWASP's
// advice against CSV injection); so does one that is apostrophes followed
// by such a field ("'=x" becomes "''=x"), so that a reader can always
// take the apostrophe off again and get the field back.

// Whether field gets the apostrophe.
bool needs_apostrophe(const std::string& field);

// field as a CSV export writes it without raw: with the apostrophe when
// it needs_apostrophe, else as it is.
std::string csv_guarded(const std::string& field);

// A CSV field read back as the export meant it: without its first
// apostrophe when csv_guarded put it there, else as it is; for every
// field f, csv_unguarded(csv_guarded(f)) is f.
std::string csv_unguarded(const std::string& field);

#endif  // VELMORA_EXPORT_EXPORT_H_
