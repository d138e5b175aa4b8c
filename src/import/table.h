// A CSV or TSV table read back into staff records: its encoding, its
// separator, its quoting, its header and every cell checked as velmora
// checks a typed answer; then the records merged into a table by ID. Pure
// functions over bytes and records: no files, no store, no lock.
#ifndef VELMORA_IMPORT_TABLE_H_
#define VELMORA_IMPORT_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "store/record.h"

// The encodings a table file may be in; automatic guesses (see
// decode_table).
enum class table_encoding { automatic, utf8, gbk, utf16le, utf16be };

// The separator of a table's cells; automatic takes it from the header.
enum class table_separator { automatic, comma, tab };

// Reads a --from value: "gbk", "utf-8" (or "utf8"), "utf-16" (little-endian
// unless a byte order mark says otherwise), "utf-16le" or "utf-16be", in
// any letter case. False, with *e unchanged, for any other name.
bool table_encoding_named(const std::string& name, table_encoding* e);

// The encoding's name as the messages give it: "UTF-8", "GBK", "UTF-16LE"
// or "UTF-16BE".
const char* table_encoding_name(table_encoding e);

// One thing wrong with a table, as the operator is told it: the line of
// the file it is on (0 for the file as a whole), the column's header name
// (empty when it is about the line or the file) and the reason, program
// texts in UTF-8.
struct table_problem {
  int line = 0;
  std::string column;
  std::string reason;
};

// Decodes the bytes of a table file into UTF-8 text in *text. With
// automatic: a byte order mark decides (UTF-8, UTF-16LE, UTF-16BE); else
// NUL bytes mean UTF-16, little-endian when they are mostly at odd
// offsets; else bytes that are all valid UTF-8 are UTF-8; else GBK. A
// byte order mark of the encoding used is dropped. *used gets the
// encoding decoded. False, with *problem naming the first line that is
// not valid in it, when the bytes cannot be decoded.
bool decode_table(std::string_view bytes, table_encoding from,
                  std::string* text, table_encoding* used,
                  table_problem* problem);

// A record read from a table, with the line it begins on and its ID as
// the table gave it (UTF-8), for the messages.
struct table_record {
  int line = 0;
  std::string id;
  staff_record record{};
};

// How a table's text is read.
struct table_options {
  table_separator separator = table_separator::automatic;
  // The data file's encoding, which every text cell is converted into.
  encoding to = encoding::utf8;
};

// Reads the records of a decoded table (UTF-8 text). Cells are separated
// by the separator (automatic: a tab when the first line holds one, else a
// comma); rows end in LF or CRLF. CSV is read as RFC 4180 writes it: a
// cell beginning with a double quote is quoted, a quote in it doubled,
// and may hold separators and line ends; the apostrophe that the export
// puts before a formula's first character is taken off (csv_unguarded).
// TSV cells are taken as they are, quotes and all, as the export writes
// them: no cell of a record can hold a tab or a line end. The first row that is
// not empty is the header: each of the eight kFieldNames once, in any order.
// Rows whose cells are all empty are passed over. Every text cell must be
// non-empty, free of whitespace, and pass the checks of every record text
// into options.to (check_record_text: no control byte, no C1 control in a
// UTF-8 data file, at most 99 bytes there); the total a 32-bit whole number as
// velmora reads one (full-width digits too), or as spreadsheets write one
// ("3,500", "3500.00"). True with every record in *records, in table order;
// false with every problem found in *problems, in line order.
bool read_table(std::string_view text, const table_options& options,
                std::vector<table_record>* records,
                std::vector<table_problem>* problems);

// The text cells of records, each a record of a GBK table, that the
// loader would take for proof of UTF-8 (proves_utf8): GBK bytes that
// happen to be valid UTF-8 Chinese, which can make velmora read the whole
// data file as UTF-8 or refuse it as mixed. One problem for each, with
// its line and column.
std::vector<table_problem> utf8_lookalikes(
    const std::vector<table_record>& records);

// What to do with a record whose ID the table already holds.
enum class existing_id { refuse, replace, skip };

// What merge_records did with one record of the file.
struct table_change {
  enum kind { added, replaced, skipped } what;
  int line;        // of the file
  std::string id;  // UTF-8, as the file gave it
};

// Merges records into table[0..*n-1] (room for kCapacity): a new ID is
// added at the end, in file order; an ID that the table holds already
// (its first record with that ID) is refused, replaced in place or
// skipped, as policy says. An ID that comes twice in records is refused
// at each repeat, whatever the policy, and so is going past kCapacity.
// True with *changes telling, record by record, what was done; false with
// every problem in *problems, table and *n then unspecified.
bool merge_records(const std::vector<table_record>& records, existing_id policy,
                   staff_record* table, int* n,
                   std::vector<table_change>* changes,
                   std::vector<table_problem>* problems);

#endif  // VELMORA_IMPORT_TABLE_H_
