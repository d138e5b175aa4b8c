// Loading a data file read piece by piece. Whatever the pieces' sizes and
// wherever they cut the records, the columns or the line ends, a load
// gives what parse_records gives for the file's whole bytes: the same
// records, survey and refusal, the same table length after an append cut
// short, the same line end and byte order mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "records.h"
#include "store/format.h"

namespace {

staff_record whole_records[kCapacity], piece_records[kCapacity];

// What a load of a file yields, to be compared whole.
struct outcome {
  bool ok = false;
  std::string err;
  std::vector<std::string> records;  // each record's fields, tab-joined
  std::string survey;
  size_t kept = 0;
  bool ends_in_line_end = false;
  std::string line_end;
  bool mark = false;
};

std::string text_of(const text_survey& s) {
  std::string t;
  for (const text_survey::tally& k : s.of)
    t += std::to_string(k.count) + "@" + std::to_string(k.line) + "." +
         std::to_string(k.field) + " ";
  return t + "c1 " + std::to_string(s.c1_record) + "." +
         std::to_string(s.c1_field) + "." + std::to_string(s.c1_line) + "." +
         std::to_string(s.c1_byte) + (s.byte_order_mark ? " mark" : "");
}

std::vector<std::string> records_of(const staff_record* t, int n) {
  std::vector<std::string> rows;
  for (int k = 0; k < n; k++) {
    std::string row;
    for (const std::string& f : shown_fields(t[k])) row += f + "\t";
    rows.push_back(row);
  }
  return rows;
}

// The load of the whole bytes: what init did before it read in pieces.
outcome whole(const std::string& bytes, long long append_at) {
  outcome o;
  o.kept = kept_length(bytes, append_at);
  std::string_view table = std::string_view(bytes).substr(0, o.kept);
  text_survey survey;
  int n = 0;
  o.ok = parse_records(table, "f", whole_records, &n, &o.err, &survey);
  o.records = records_of(whole_records, n);
  // Only a load's survey is promised, so a refusal's is not compared.
  o.survey = o.ok ? text_of(survey) : "";
  o.ends_in_line_end = table.empty() || table.back() == '\n';
  o.line_end = line_end_of(table, "none");
  o.mark = has_byte_order_mark(table);
  return o;
}

// The load of bytes given to a table_reader piece bytes at a time (or as
// many as its room takes).
outcome in_pieces(const std::string& bytes, size_t piece, long long append_at) {
  outcome o;
  text_survey survey;
  // A file may have grown since its size was asked: the buffer grows.
  table_reader reader("f", piece_records, &survey, bytes.size() / 2);
  o.ok = true;
  for (size_t at = 0; o.ok && at < bytes.size();) {
    size_t room_size;
    char* room = reader.room(&room_size);
    size_t n = std::min({room_size, piece, bytes.size() - at});
    memcpy(room, bytes.data() + at, n);
    at += n;
    o.ok = reader.took(n, &o.err);
  }
  o.ok = o.ok && reader.finish(append_at, &o.err);
  o.records = records_of(piece_records, reader.count());
  o.survey = o.ok ? text_of(survey) : "";
  if (!o.ok) return o;
  o.kept = reader.kept();
  o.ends_in_line_end = reader.ends_in_line_end();
  o.line_end = std::string(reader.line_end("none"));
  o.mark = reader.byte_order_mark();
  return o;
}

void expect_same(const outcome& a, const outcome& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.survey, b.survey);
  if (!a.ok || !b.ok) return;
  EXPECT_EQ(a.kept, b.kept);
  EXPECT_EQ(a.ends_in_line_end, b.ends_in_line_end);
  EXPECT_EQ(a.line_end, b.line_end);
  EXPECT_EQ(a.mark, b.mark);
}

std::string repeated(const std::string& s, int n) {
  std::string r;
  for (int k = 0; k < n; k++) r += s;
  return r;
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kRecord = "A1\t\t张三\t3000\t500\t200\t100\t300\t3500\n";
const std::string kSpread = "A2 李四\n\n1800 200\r\n 100\n50\t100\n-40";

TEST(TableReader, AnyPiecesLoadWhatTheWholeBytesLoad) {
  SKIP_ON_WINDOWS("in-process, so the Linux build's loader: the same code");
  const std::string wide = std::string(99, 'w') + " " + std::string(99, 'x') +
                           " 1 2 3 4 5 " + std::string(11, '9') + "\n";
  struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"only line ends", "\n\r\n\n"},
      {"one record", kRecord},
      {"no final line end", kRecord + kRecord.substr(0, kRecord.size() - 1)},
      {"CRLF", "a b c d e f g 1\r\nh i j k l m n 2\r\n"},
      {"LF first, CRLF later", "a b c d e f g 1\nh i j k l m n 2\r\n"},
      {"a record over six lines", kRecord + kSpread + "\n" + kRecord},
      {"a record over lines, the file's last", kRecord + kSpread},
      {"byte order mark", kBom + kRecord + kRecord},
      {"only a byte order mark", kBom},
      {"a byte order mark and a line end", kBom + "\n"},
      {"a byte order mark on a later line", kRecord + kBom + kRecord},
      // Only the file's first is its own: the second begins the ID.
      {"two byte order marks", kBom + kBom + "a b c d\ne f g 1\n"},
      {"UTF-8, GBK and a C1 control",
       kRecord + "B1 " + gbk("王五") +
           " 1 2 3 4 5 6\nC1 x\xC2\x9Fy 1 2 3 4 5 6\n"},
      {"widest columns", repeated(wide, 30)},
      {"short record at the end", kRecord + "A4 赵六 1\n"},
      {"short record, the last line without line end", kRecord + "A4 赵六 1"},
      {"ninth column", kRecord + "a b c d e f g 1 x\n" + kRecord},
      {"seven columns, then eight",
       kRecord + "A4 b c d e f 1\nA5 b c d e f g 1\n"},
      {"100-byte column",
       kRecord + "a " + std::string(100, 'x') + " 1 2 3 4 5 6\n"},
      {"total no number", kRecord + "a b c d e f g 1x\n"},
      {"ESC in a name over two lines", "a\n\x1b b c d e f g 1\n"},
      {"NUL in a column", std::string("a b\0c d e f g h 1\n", 18)},
      {"1001 records", repeated("a b c d e f g 1\n", 1001)},
      // Longer than the reader's buffer: it must grow, not lose the start.
      {"a record spread over 200 KB",
       "a b c" + std::string(200000, '\n') + "d e f g 1\n" + kRecord},
  };
  for (const auto& row : rows) {
    // A record not yet whole is read again with each piece: the largest
    // files in small pieces would take minutes.
    std::vector<size_t> pieces = {65536, 4096, 700};
    if (row.bytes.size() < 5000)
      for (size_t k : {64, 17, 16, 15, 9, 8, 7, 6, 5, 4, 3, 2, 1})
        pieces.push_back(k);
    size_t nl = row.bytes.rfind('\n');
    long long last_line = nl == std::string::npos ? 0 : nl + 1;
    for (long long append_at : {-1LL, last_line}) {
      outcome want = whole(row.bytes, append_at);
      for (size_t piece : pieces) {
        SCOPED_TRACE(std::string(row.name) + ", pieces of " +
                     std::to_string(piece) + ", append at " +
                     std::to_string(append_at));
        expect_same(in_pieces(row.bytes, piece, append_at), want);
      }
    }
  }
}

// Pieces as large as the room a reader offers load a full table in a few
// reads, through a buffer of a few pages rather than the file's size.
TEST(TableReader, ItsRoomStaysSmallForAFullTable) {
  std::string line = std::string(99, 'x');
  std::string rec;
  for (int k = 0; k < 7; k++) rec += line + " ";
  std::string bytes = repeated(rec + "1\n", kCapacity);
  table_reader reader("f", piece_records, nullptr, bytes.size());
  size_t biggest = 0, reads = 0;
  std::string err;
  for (size_t at = 0; at < bytes.size(); reads++) {
    size_t room_size;
    char* room = reader.room(&room_size);
    biggest = std::max(biggest, room_size);
    size_t n = std::min(room_size, bytes.size() - at);
    memcpy(room, bytes.data() + at, n);
    at += n;
    ASSERT_TRUE(reader.took(n, &err)) << err;
  }
  ASSERT_TRUE(reader.finish(-1, &err)) << err;
  EXPECT_EQ(reader.count(), kCapacity);
  EXPECT_LE(biggest, 65536u);
  EXPECT_LE(reads, 12u);
}

}  // namespace
