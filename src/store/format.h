// The data file's format: its bytes to records and back, for the store,
// velmora-export and the fuzzers alike. Pure functions over bytes: no
// table, no files, no lock.
#ifndef VELMORA_STORE_FORMAT_H_
#define VELMORA_STORE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "store/record.h"

// UTF-8's byte order mark. Editors elsewhere may begin a data file with
// it, and spreadsheet programs read UTF-8 text as UTF-8 only when it
// starts so.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The largest data file there can be: 1000 records of seven 99-byte
// columns and an 11-byte total (704 bytes) leave more than 1300 bytes of
// whitespace per record to spare. A larger file is no table of ours and
// is refused before it is read.
constexpr size_t kMaxFileBytes = 2 * 1024 * 1024;

// True when a data file of size bytes may be read; otherwise false with
// *err set to the operator's message, naming the file as file.
bool size_acceptable(int64_t size, std::string_view file, std::string* err);

// r's line as the data file holds it: the fields in the order shown,
// separated by tabs (two after the ID, as files of old have it), then
// line_end.
std::string record_line(const staff_record& r, std::string_view line_end);

// The data file holding records[0..n-1]: their lines, after a byte order
// mark when mark is set (the file had one) or when the first ID itself
// begins with one, since parse_records takes a mark at the very start for
// the file's own and drops it.
std::string table_text(const staff_record* records, int n,
                       std::string_view line_end, bool mark);

// What the text columns of a data file hold besides their records: what
// decide_file_encoding and no_c1_controls weigh, gathered by parse_records
// on its way so that a load reads the bytes once.
struct text_survey {
  // What a text column's bytes are, as decide_file_encoding weighs them.
  enum kind {
    ascii,       // ASCII only: the same in either encoding
    utf8,        // valid UTF-8 with other characters: maybe GBK by chance
    east_asian,  // valid UTF-8 holding East Asian text: hardly GBK by chance
    not_utf8,    // not valid UTF-8: GBK
    kinds,
  };
  // Where a kind of column first occurs, and how often it does.
  struct tally {
    int count = 0;
    int line = 0;   // of its first column
    int field = 0;  // 0-based, in the order shown
  };
  tally of[kinds];
  // The first text column holding a C1 control as UTF-8 text
  // (c1_control_at): its record (1-based; 0 when none does), field
  // (0-based), line, and the control's second byte.
  int c1_record = 0, c1_field = 0, c1_line = 0;
  unsigned char c1_byte = 0;
  // Whether the bytes begin with UTF-8's byte order mark.
  bool byte_order_mark = false;
};

// The survey of the text columns of bytes, loaded whole or not: their
// columns taken eight by eight. What decide_file_encoding and
// no_c1_controls weigh when given the bytes rather than a survey.
text_survey survey_of(std::string_view bytes);

// Parses the bytes of a data file into records[0..*n-1]; records has room
// for kCapacity. Any whitespace separates columns and a record may go on
// over the next line, but every record begins a line; a UTF-8 byte order
// mark at the very start is skipped. False with *err set to the operator's
// message, naming the file as file and the record, or the line where a
// record would begin inside it and its columns, when the bytes cannot be
// loaded whole: a record short of eight columns, a column over 99 bytes or
// holding a NUL byte, a total that is no 32-bit whole number, more than
// kCapacity records. *n is then the number of records stored whole, and
// records[*n] may be partly written. With survey, fills it in for the
// records loaded, which is all of them when the bytes load.
bool parse_records(std::string_view bytes, std::string_view file,
                   staff_record* records, int* n, std::string* err,
                   text_survey* survey = nullptr);

// Loads a data file read piece by piece as parse_records loads its whole
// bytes, so that a load of a large file holds no second copy of it: put
// the file's bytes in order at room() and pass each piece to took(), then
// call finish() at its end. Any size of pieces loads the same records,
// with the same survey and the same refusals.
class table_reader {
 public:
  // records has room for kCapacity; survey, unless null, is filled in as
  // parse_records fills it; file names the file in the messages. The
  // pieces are sized for a file of expected bytes, but any size loads.
  table_reader(std::string_view file, staff_record* records,
               text_survey* survey, size_t expected);

  // Where the file's next bytes go; *size is how many fit.
  char* room(size_t* size);

  // The got bytes just put at room() are the file's next. Loads the
  // records they complete; false with *err set as parse_records sets it
  // when one of those cannot be loaded.
  bool took(size_t got, std::string* err);

  // The file holds no more bytes. Loads the rest of its table, which is
  // all of the bytes but a last line that kept_length leaves out given
  // append_at; false with *err set as parse_records sets it when the
  // table cannot be loaded whole.
  bool finish(long long append_at, std::string* err);

  // The records loaded whole: records[0..count()-1].
  int count() const { return n_; }

  // After finish: how many bytes the pieces held, and how many leading
  // ones of them are the table.
  size_t size() const { return base_ + held_; }
  size_t kept() const { return kept_; }

  // After finish, of the table's bytes: whether they end in a line end or
  // are none; the line end of their first line, as line_end_of gives it;
  // whether they begin with a byte order mark.
  bool ends_in_line_end() const;
  std::string_view line_end(std::string_view otherwise) const;
  bool byte_order_mark() const { return mark_; }

 private:
  // Loads the records that the first end bytes of the buffer hold, all of
  // them when last is set, and drops the bytes it is done with.
  bool load(size_t end, bool last, std::string* err);

  std::string_view file_;
  staff_record* records_;
  text_survey* survey_;
  int n_ = 0;
  int line_ = 1;  // the line the buffer's first byte is on
  // The bytes not yet loaded, then room: never read before they are
  // written, so not cleared (a small file's load cleared more bytes than
  // it parsed).
  size_t room_;
  std::unique_ptr<char[]> buf_;  // of room_ bytes
  size_t held_ = 0;              // how many of buf_'s bytes are the file's
  size_t base_ = 0;              // the file offset of buf_[0]
  size_t kept_ = 0;              // after finish
  long long last_nl_ = -1;       // the file offset of its last line end so far
  std::string_view first_end_;   // the first line's line end, once seen
  char last_byte_ = '\n';
  bool mark_ = false;
};

// The width of the lock file's note, line end included.
constexpr size_t kNoteWidth = 30;

// The lock file's note of an append in progress whose line begins at
// offset at, as store.h describes it: "append at X\n", the offset with
// leading zeros to kNoteWidth bytes.
std::string append_note(long long at);

// More bytes than any note holds: a longer lock file holds none, and a
// reader need take no more of it.
constexpr size_t kNoteMax = 64;

// The offset that a lock file's bytes note, or -1 when they are no whole
// note (an empty lock file holds none).
long long noted_append(std::string_view note);

// How many leading bytes of a data file are its table, given where an
// unfinished append began (append_at, or -1 when none is known): all of
// them, unless the last line has no line end and begins exactly at
// append_at, since such a line is an append cut short even when its
// columns look whole.
size_t kept_length(std::string_view bytes, long long append_at);

// The line end that the first line of bytes ends in, "\r\n" or "\n";
// otherwise when no line ends.
std::string_view line_end_of(std::string_view bytes,
                             std::string_view otherwise);

// Whether bytes begin with UTF-8's byte order mark.
bool has_byte_order_mark(std::string_view bytes);

// The one encoding of the text in a data file's bytes, which parse_records
// has loaded whole (so its columns come in records of eight). With forced
// (VELMORA_FILE_ENCODING, or velmora-export's --from) that one, unchecked.
// Otherwise the text columns decide: a byte order mark, or non-ASCII
// columns that are all valid UTF-8 with East Asian text among them, mean
// UTF-8; any column that is not valid UTF-8 means GBK; otherwise (no
// non-ASCII text, or only valid UTF-8 of other scripts, which short GBK
// names often are by chance) the console's encoding, otherwise, decides.
// False with *err set to the operator's message, naming file, the first
// line and column in the minority encoding and the ways to repair it,
// when the columns mix the two: a file with a mark holding a column that
// is not UTF-8, or one holding both columns that are not UTF-8 and
// columns of East Asian text in UTF-8 (which GBK text hardly ever is by
// chance).
bool decide_file_encoding(std::string_view bytes, std::string_view file,
                          std::optional<encoding> forced, encoding otherwise,
                          encoding* e, std::string* err);
// The same, from the survey parse_records made of the bytes.
bool decide_file_encoding(const text_survey& survey, std::string_view file,
                          std::optional<encoding> forced, encoding otherwise,
                          encoding* e, std::string* err);

// Whether column, one text column of a data file, is what
// decide_file_encoding takes for proof of UTF-8: valid UTF-8 holding East
// Asian text, or bytes that begin with UTF-8's byte order mark (the file's
// own when the column begins the file). GBK text that is such a column
// makes a GBK file load as UTF-8, or be refused as mixed.
bool proves_utf8(std::string_view column);

// After parse_records and decide_file_encoding: false, with *err naming
// file, the record, the column and its line, when the text columns of
// bytes, read in e, hold a C1 control (c1_control_at), which the screens
// would hand to a terminal as they would ESC. parse_records refuses the
// control bytes themselves in any encoding.
bool no_c1_controls(std::string_view bytes, std::string_view file, encoding e,
                    std::string* err);
// The same, from the survey parse_records made of the bytes.
bool no_c1_controls(const text_survey& survey, std::string_view file,
                    encoding e, std::string* err);

#endif  // VELMORA_STORE_FORMAT_H_
