// An import: the records of a table file added to the data file of the
// working folder through the store, under its lock, written whole by its
// atomic rewrite or not at all.
#ifndef VELMORA_IMPORT_IMPORT_H_
#define VELMORA_IMPORT_IMPORT_H_

#include <string>

#include "import/table.h"

struct import_request {
  std::string path;  // the table file, as typed
  table_encoding from = table_encoding::automatic;
  table_separator separator = table_separator::automatic;
  existing_id policy = existing_id::refuse;
  bool dry_run = false;  // report what would be done, and write nothing
};

// Exit status of an import that was written (or, in a dry run, could be).
constexpr int kImported = 0;

// Imports the table file r.path into kDataFile: reads and decodes it,
// takes the store's lock (refused with the store's busy message while
// velmora runs in the folder), loads the data file as velmora does
// (creating it, as velmora does, only once there is something to write),
// checks every cell and merges the records by ID (read_table,
// merge_records), refuses a GBK table that velmora would then read as
// UTF-8 (utf8_lookalikes names the cells), then replaces the data file by the
// new table with file_rewrite, keeping its line ends, in the encoding of its
// text. Says on standard output each record replaced or skipped (in a dry run
// each one added too) and what was done; on standard error every problem found,
// each with its line, column and reason. Returns kImported, or kExitFailure
// when anything was refused or could not be written, the data file then as it
// was. The store is closed again either way.
int import_table(const import_request& r);

#endif  // VELMORA_IMPORT_IMPORT_H_
