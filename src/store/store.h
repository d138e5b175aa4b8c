// The record store: the staff table, its count and the data file that
// keeps it, appended to by saves and rewritten whole by modifications.
#ifndef VELMORA_STORE_STORE_H_
#define VELMORA_STORE_STORE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "store/record.h"

// The data file and its companions, in the working directory.
constexpr const char kDataFile[] = "student_data.txt";
constexpr const char kLockFile[] = "student_data.txt.lock";
constexpr const char kTempFile[] = "student_data.txt.tmp";

// Records are DATA[0..i_entry-1]; DATA[i_entry] is the staging slot while
// the table is not full.
extern staff_record DATA[kCapacity];
// Number of records in DATA, 0 to kCapacity; grows only when a save has
// succeeded.
extern int i_entry;
// The open data file, always the one named kDataFile, written at its end;
// -1 when closed.
extern int fp;

// The index of the first record from DATA[from] on (0 <= from) whose
// field equals key, or -1 when none does.
int find_record(field_of field, const char* key, int from = 0);

// Zero-fills the table's slots that the run's load and saves wrote (the
// records, the staging slot) and closes the files a run left open,
// writing nothing, so that the next run starts clean.
void store_reset();

// Takes the single-instance lock on the lock file, creating it (mode 0600)
// when missing, and makes sure that the name still refers to the file
// locked, trying again when another program replaced it meanwhile. False
// with *err set to the operator's message when another program holds the
// lock or the lock file cannot be used.
bool store_lock(std::string* err);

// After store_lock: removes a temporary file a crash left, and opens the
// data file, printing "FILE" and creating it empty (mode 0600) when there
// is none. False with *err set to the operator's message when the file
// cannot be used.
bool store_open(std::string* err);

// The lock file holds a note only while an append is in progress:
// "append at X\n", X being the offset where the record's line begins,
// with leading zeros to kNoteWidth bytes (store/format.h writes and reads
// it, for velmora-export too). It is written before the append and
// blanked in place (kNoteWidth - 1 spaces and a line end) once the line is
// durable or cut off again, so that no save grows or shrinks the lock
// file; notes of another width, as older builds wrote them, are read alike
// and emptied. So at the next start, a last line without line end that
// begins exactly at the noted offset is an append cut short, even when its
// columns look whole ("...\t21" of "...\t2100\n"); any other such line
// was written by hand, and is loaded or refused like any other line (see
// kept_length). The note needs no fsync: a line is cut short only when the
// process dies inside the append, and the kernel keeps what a dead process
// wrote.

// Loads every record of the open data file into the table (see
// parse_records). A last line without line end is cut off the file, with
// a notice, only when the lock file's note says that an append of the
// last run began exactly there; any other one was written by hand and is
// loaded like any other line. False with *err naming where and what the
// problem is when the file cannot be loaded whole; the file and the lock
// file are then left as they were. Later saves end their lines as the
// file's first line ends, LF or CRLF alike, this system's own (kLineEnd)
// for a file without a line end, and a rewrite begins with a byte order
// mark when the file did. Decides the file's one encoding too (see
// decide_file_encoding, with VELMORA_FILE_ENCODING and the console's
// encoding), refusing a file that mixes two or a setting that names none.
bool init(std::string* err);

// The encoding of the data file's text, as init decided it: every record's
// text is in it, and so must be what is compared with it or stored.
encoding store_encoding();

// Whether text, in store_encoding(), stored in a text field would be read
// back as it is by the next load: false only when init decided GBK from
// the file's bytes (VELMORA_FILE_ENCODING named none) and text is what
// that decision takes for proof of UTF-8 (proves_utf8), which would make
// the next load read the file as UTF-8 or refuse it as mixed.
bool store_reads_back(std::string_view text);

// Before any save writes anything, the data file's and the lock file's
// names must still refer to the files this run opened and locked. Once
// another program has moved, removed or replaced either, every save of the
// run fails, file_resync and store_close included, writing nothing. A data
// file that a replacement left closed (another program held the new one)
// is opened again first.

// Saves r as record i. A new record (i == i_entry) is appended as one
// line, with a note in the lock file for as long as the append is in
// progress (or, when the note cannot be written, the file is rewritten),
// and then joins the table: DATA[i] = r and i_entry grows. A changed one
// (i < i_entry) replaces DATA[i] and rewrites the file. True only when it
// is durable; on failure the table and the file stay as they were before
// the save (the store rewrites the file when the failure could not simply
// be undone). Tells the operator how it went: saved_note as a line when
// it is given and the save succeeded, then "保存成功！" inline; or the red
// failure line, with the reason when another program held a file for
// longer than the file layer waits (close it and try again), or a notice
// that the run must be restarted once the files were changed by another
// program. r may be DATA[i].
bool file_save(int i, const staff_record& r, const char* saved_note = nullptr);

// Replaces the data file by DATA[0..n-1] through a temporary file, fsync
// and rename. False on any failure, with no temporary file left and the
// old file untouched, except when the directory sync after the rename
// fails: the new file then stands, and the next save or store_close
// rewrites it again. Saves call it; it does not report.
bool file_rewrite(int n);

// Closes the data file and releases the lock, after a last try at a
// rewrite that a failed save left owing.
void store_close();

#endif  // VELMORA_STORE_STORE_H_
