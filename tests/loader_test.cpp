// Loading the data file. Any whitespace separates columns, and a record
// may go on over the next line, but each begins at the start of a line;
// a byte order mark before the first is ignored. A file that cannot be
// loaded whole stops the program and stays as it was,
// except for the one thing a crash can leave: a last line without line end
// where the lock file's note says an append began, which is dropped and
// cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.h"
#include "screens.h"
#include "store/format.h"
#include "store/store.h"

namespace {

// Room for what the files parse into.
staff_record parsed[kCapacity];

// The first n parsed records as the file would hold them, in the file's
// column order.
std::string table_text(int n) {
  std::string s;
  for (int k = 0; k < n; k++) s += line(fields_of(parsed[k]));
  return s;
}

bool parse(const std::string& bytes, int* n, std::string* err) {
  return parse_records(bytes, kDataFile, parsed, n, err);
}

std::string replace_all(std::string s, const std::string& from,
                        const std::string& to) {
  for (size_t k = 0; (k = s.find(from, k)) != std::string::npos; k += to.size())
    s.replace(k, from.size(), to);
  return s;
}

std::string records(int n) {
  std::string s;
  for (int k = 1; k <= n; k++)
    s += "ID" + std::to_string(k) + "\t\tN\t1\t2\t3\t4\t5\t" +
         std::to_string(k) + "\n";
  return s;
}

const std::string kThree =
    "A1\t\t张三\t3000\t500\t200\t100\t300\t3500\n"
    "A2\t\t李四\t1800\t200\t100\t50\t100\t-40\n"
    "A3\t\t王五\t2000\t300\t0\t80\t90\t2000\n";
const std::string kThreeLast = kThree.substr(0, kThree.size() - 1);
const std::string kBom = "\xEF\xBB\xBF";
const std::string k99(99, 'x');
const std::string k100(100, 'x');

TEST(Loader, GoodFiles) {
  SKIP_ON_WINDOWS("in-process, so the Linux build's loader: the same code");
  struct {
    const char* name;
    std::string bytes;
    std::string table;  // as table_text shows it
  } rows[] = {
      {"as written", kThree, kThree},
      {"no final line end", kThreeLast, kThree},
      {"trailing blank lines", kThree + "\n\n \t\n", kThree},
      {"CRLF", replace_all(kThree, "\n", "\r\n"), kThree},
      {"single tabs", replace_all(kThree, "\t\t", "\t"), kThree},
      {"spaces", replace_all(replace_all(kThree, "\t\t", " "), "\t", " "),
       kThree},
      {"mixed whitespace, records over several lines",
       "  A1 \t 张三\t3000\v500\f200  100\r300 3500\n\nA2\t\t李四\n1800 200 "
       "100\n50\n100 -40\n \tA3 王五 2000 300 0 80 90 2000",
       kThree},
      {"byte order mark", kBom + kThree, kThree},
      {"byte order mark, CRLF", kBom + replace_all(kThree, "\n", "\r\n"),
       kThree},
      {"only a byte order mark", kBom, ""},
      // Only at the very start is it not data.
      {"byte order mark on a later line", kThree + kBom + "A4 b c d e f g 1\n",
       kThree + kBom + "A4\t\tb\tc\td\te\tf\tg\t1\n"},
      {"empty", "", ""},
      {"only whitespace", " \n\t\r\n", ""},
      {"32-bit limits", "a b c d e f g 2147483647\nh i j k l m n -2147483648\n",
       "a\t\tb\tc\td\te\tf\tg\t2147483647\nh\t\ti\tj\tk\tl\tm\tn\t-"
       "2147483648\n"},
      // The same rule as a typed total: the value counts, not the digits.
      {"total with leading zeros", "a b c d e f g +000000000003500\n",
       "a\t\tb\tc\td\te\tf\tg\t3500\n"},
      {"99-byte columns", replace_all(records(1), "N", k99),
       replace_all(records(1), "N", k99)},
      {"exactly 1000 records", records(1000), records(1000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string err;
    int n = 0;
    EXPECT_TRUE(parse(row.bytes, &n, &err)) << err;
    EXPECT_EQ(table_text(n), row.table);
  }
}

// The whole message for a file that cannot be loaded, given what it names.
std::string refusal(const std::string& what) {
  return "数据文件 student_data.txt " + what +
         "，无法载入。文件未作改动，请检查后再启动。";
}

TEST(Loader, BadFiles) {
  const std::string name_with_space = replace_all(kThree, "李四", "李 四");
  struct {
    const char* name;
    std::string bytes;
    std::string says;  // what refusal names
  } rows[] = {
      {"100-byte ID", records(1) + replace_all(records(1), "ID1", k100),
       "第 2 条记录的第 1 列超过99个字节"},
      {"100-byte housing fund", "a b c d e f " + k100 + " 1\n",
       "第 1 条记录的第 7 列超过99个字节"},
      {"total not a number", kThree + "A4 b c d e f g 12a\n",
       "第 4 条记录的总工资不是32位范围内的整数"},
      {"total with a point", "a b c d e f g 1.5\n",
       "第 1 条记录的总工资不是32位范围内的整数"},
      {"total only a sign", "a b c d e f g -\n",
       "第 1 条记录的总工资不是32位范围内的整数"},
      {"total above 32 bits", "a b c d e f g 2147483648\n",
       "第 1 条记录的总工资不是32位范围内的整数"},
      {"total below 32 bits", "a b c d e f g -2147483649\n",
       "第 1 条记录的总工资不是32位范围内的整数"},
      {"total of 20 digits", "a b c d e f g 99999999999999999999\n",
       "第 1 条记录的总工资不是32位范围内的整数"},
      {"short last record", kThree + "A4\t\t赵六\t1\n",
       "第 4 条记录只有 3 列，应为8列"},
      {"short last record, CRLF",
       replace_all(kThree + "A4 赵六 1\n", "\n", "\r\n"),
       "第 4 条记录只有 3 列，应为8列"},
      {"short record over two lines", "a b c d\ne f\n",
       "第 1 条记录只有 6 列，应为8列"},
      // Without the note of an append in progress, a short last line is
      // the hand's, not a crash's.
      {"short last line without line end", kThree + "A4\t\t赵六\t1",
       "第 4 条记录只有 3 列，应为8列"},
      {"short only line without line end", "A4\t\t赵六\t1",
       "第 1 条记录只有 3 列，应为8列"},
      {"1001 records", records(1001), "第 1001 条记录超出了1000条记录的上限"},
      // A record that would begin inside a line: the columns are not where
      // the hand meant them, and every record after would shift.
      {"ninth column on line 1", "a b c d e f g 1 x\n" + kThree,
       "第 1 行有 9 列，应为8列"},
      {"a space in a name, a seven-column line later",
       name_with_space + "A4 b c d e f 1\n", "第 2 行有 9 列，应为8列"},
      {"seven columns, then eight",
       kThree + "A4 b c d e f 1\nA5 b c d e f g 1\n",
       "第 4 行有 7 列、第 5 行有 8 列，应为每行8列"},
      {"two records on one line", "a b c d e f g 1 h i j k l m n 2\n",
       "第 1 行有 16 列，应为8列"},
      {"ninth column on a last line without line end", kThreeLast + " extra",
       "第 3 行有 9 列，应为8列"},
      {"ninth column after blank CRLF lines",
       "\r\n \r\n" + replace_all(kThree, "3500", "3500 x"),
       "第 3 行有 9 列，应为8列"},
      {"ninth column after a byte order mark", kBom + "a b c d e f g 1 x\n",
       "第 1 行有 9 列，应为8列"},
      // Bytes the screens would hand to the terminal, which could move
      // the cursor and rewrite what is shown of other records.
      {"ESC in a name", kThree + "A4 张\x1b[2J b c d e f 1\n",
       "第 4 条记录的第 2 列（第 4 行）含有控制字符 0x1B"},
      {"DEL in a record over two lines", "a b c d\ne \x7f g 1\n",
       "第 1 条记录的第 6 列（第 2 行）含有控制字符 0x7F"},
      {"0x01 in an ID", "\x01 b c d e f g 1\n",
       "第 1 条记录的第 1 列（第 1 行）含有控制字符 0x01"},
      {"0x1F in the housing fund", "a b c d e f g\x1f 1\n",
       "第 1 条记录的第 7 列（第 1 行）含有控制字符 0x1F"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string err;
    int n;
    EXPECT_FALSE(parse(row.bytes, &n, &err));
    EXPECT_EQ(err, refusal(row.says));
  }
}

// A last line without line end is an append cut short only when the note
// says an append began exactly there; otherwise the hand wrote it, and it
// loads when whole and is refused, untouched, when not.
TEST(Loader, LastLineWithoutLineEndIsCutOnlyWhereTheNoteSaysAnAppendBegan) {
  const std::string two = kThree.substr(0, kThree.find("A3"));
  const std::string whole = "A3\t\t王五\t2000\t300\t0\t80\t90\t2000";
  const std::string torn = "A3\t\t王五\t20";
  // Larger than one read of the loader: its last line comes pieces later.
  const std::string wide =
      replace_all(records(998), "N", k99) + two.substr(two.find("A2"));
  enum outcome { kCut, kLoaded, kRefused };
  struct {
    const char* name;
    std::string before, last;  // the file is before + last
    std::string note;          // the lock file
    outcome then;
  } rows[] = {
      {"short, where the append began", two, torn, old_note_at(two.size()),
       kCut},
      {"cut inside its total", two, whole.substr(0, whole.size() - 2),
       old_note_at(two.size()), kCut},
      {"the only line", "", "A1\t\t张", old_note_at(0), kCut},
      {"short, a fixed-width note", two, torn, note_at(two.size()), kCut},
      {"short, after a table of many reads", wide, torn, note_at(wide.size()),
       kCut},
      {"whole, after a table of many reads", wide, whole, "", kLoaded},
      {"the only line, a fixed-width note", "", "A1\t\t张", note_at(0), kCut},
      {"short, a served note", two, torn, kServedNote, kRefused},
      {"whole, a served note", two, whole, kServedNote, kLoaded},
      {"whole, no note", two, whole, "", kLoaded},
      {"whole, a note elsewhere", two, whole, old_note_at(0), kLoaded},
      {"short, no note", two, torn, "", kRefused},
      {"short, a note one byte before", two, torn, old_note_at(two.size() - 1),
       kRefused},
      {"short, a note one byte past", two, torn, old_note_at(two.size() + 1),
       kRefused},
      {"short, a note without its line end", two, torn,
       "append at " + std::to_string(two.size()), kRefused},
      {"short, a bare offset", two, torn, std::to_string(two.size()) + "\n",
       kRefused},
      // The run died after the append was durable, before the note went.
      {"ended, where the append began", two, whole + "\n",
       old_note_at(two.size()), kLoaded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", row.before + row.last);
    w.put("student_data.txt.lock", row.note);
    run_result r = w.run(login("0\n"));
    int kept = static_cast<int>(
        std::count(row.before.begin(), row.before.end(), '\n'));
    screen want = screen::pipes();
    want.greeting();
    if (row.then == kCut)
      want.line("数据文件末尾有一条未保存完整的记录，已略去。").start(kept);
    if (row.then == kLoaded) want.start(kept + 1);
    if (row.then != kRefused) want.farewell();
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, row.then == kRefused ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, row.then != kRefused
                         ? ""
                         : refusal("第 3 条记录只有 3 列，应为8列") + "\n");
    EXPECT_EQ(w.data(), row.then == kCut ? row.before : row.before + row.last);
    // The note goes once it has served, blanked in place when it has this
    // build's width, else emptied; a refused start touches nothing.
    std::string served =
        row.note.size() == kServedNote.size() ? kServedNote : "";
    EXPECT_EQ(w.get("student_data.txt.lock"),
              row.then == kRefused ? row.note : served);
  }
}

// The bytes of UTF-8's C1 controls are a Chinese character in GBK: a GBK
// file holding one loads, whatever the console's encoding.
TEST(Loader, C1BytesOfAGbkCharacterLoad) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    Workdir w;
    const std::string bytes =
        "A1\t\t" + gbk("张") + "\xC2\x9F" + "\t1\t2\t3\t4\t5\t6\n";
    w.put("student_data.txt", bytes);
    run_options o;
    o.locale = locale;
    o.input = login("0\n");
    run_result r = w.run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.data(), bytes);
  }
}

TEST(Loader, BadFileStopsTheProgramUntouched) {
  struct {
    const char* name;
    std::string bytes;
    std::string says;  // what refusal names
  } rows[] = {
      {"100-byte name", kThree + "A4 " + k100 + " 1 2 3 4 5 6\n",
       "第 4 条记录的第 2 列超过99个字节"},
      {"total outside 32 bits", kThree + "A4 b c d e f g 4294967296\n",
       "第 4 条记录的总工资不是32位范围内的整数"},
      {"short last record", kThree + "A4 b c\n",
       "第 4 条记录只有 3 列，应为8列"},
      {"1001 records", records(1001), "第 1001 条记录超出了1000条记录的上限"},
      {"nine columns on a line, then seven",
       replace_all(kThree, "李四", "李 四") + "A4 b c d e f 1\n",
       "第 2 行有 9 列，应为8列"},
      {"a title sequence in an ID", kThree + "\x1b]0;x\x07 b c d e f g 1\n",
       "第 4 条记录的第 1 列（第 4 行）含有控制字符 0x1B"},
      // U+009B, which a UTF-8 terminal takes for ESC [, in a UTF-8 file.
      {"a C1 control in a UTF-8 name",
       kThree + "A4 张\xC2\x9B"
                "8m b c d e f 1\n",
       "第 4 条记录的第 2 列（第 4 行）含有控制字符 U+009B"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", row.bytes);
    run_result r = w.run(login("0\n"));
    screen want = screen::pipes();
    want.greeting();
    EXPECT_EQ(r.out, want.bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal(row.says) + "\n");
    EXPECT_EQ(w.data(), row.bytes);
    EXPECT_FALSE(w.exists("student_data.txt.tmp"));
  }
}

}  // namespace
