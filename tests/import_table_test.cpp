// Reading a table back into records, in-process and the same on both
// builds: each encoding and its guess, CSV and TSV as the export and
// spreadsheets write them, every kind of bad cell refused with its line,
// column and reason, and the merge by ID under each policy.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "import/table.h"

namespace {

using fields = std::array<std::string, 8>;

// Drives decode_table, read_table and merge_records directly, with tables held in memory, so a
// failure points at one of the three stages and no program is started. Most tests walk a list of
// named cases and put the name in the trace, since one loop covers them all. Problems are turned
// into "line column: reason" text and compared as whole lists, so a missing, extra or misordered
// one fails too. The merge tests build their records by hand and do not depend on the reader.
const std::string kHead =
    "ID,姓名,基本工资,职务工资,津贴,医疗保险,公积金,总工资";

// The expectation is not fatal: if the conversion fails, the test is marked as failed but goes on
// with whatever out holds. Text passed here must therefore have a GBK form.
std::string to_gbk(const std::string& utf8) {
  std::string out;
  EXPECT_EQ(convert(utf8, encoding::utf8, encoding::gbk, false, &out),
            conversion::ok);
  return out;
}

// utf8 as UTF-16 code units, little- or big-endian, without a mark.
std::string to_utf16(const std::string& utf8, bool big_endian) {
  std::string out;
  for (size_t k = 0; k < utf8.size();) {
    // Unsigned, because a plain char may be signed and a lead byte such as 0xE5 would then compare
    // as less than 0x80. The input must be whole, valid UTF-8: the length comes from the lead byte
    // alone and the following bytes are not checked.
    unsigned char b = utf8[k];
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shift leaves just the payload bits of the lead byte. For 张, bytes E5 BC A0, len is 3 and
    // the mask 0x0F, which gives 5; adding six bits from each of the other two bytes gives 0x17C
    // and then 0x5F20.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int i = 1; i < len; i++) c = c << 6 | (utf8[k + i] & 0x3F);
    k += len;
    std::vector<char16_t> units;
    if (c < 0x10000) {
      units = {static_cast<char16_t>(c)};
    } else {
      // Beyond the BMP a character takes a surrogate pair. 😀 is U+1F600: less 0x10000 it is
      // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      units = {static_cast<char16_t>(0xD800 + (c >> 10)),
               static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
    }
    for (char16_t u : units) {
      // The braces build a string of exactly two bytes, zero bytes included, so "I" becomes 49 00
      // in little-endian order. Going through a C string would lose the zeros.
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
  }
  return out;
}

// One input for decode_table: from is the encoding asked for, and used is the one it must report,
// which differs when a byte order mark overrules the request.
struct decode_case {
  const char* name;
  std::string bytes;
  table_encoding from;
  table_encoding used;
  std::string text;  // UTF-8; empty with bad_line
  // Zero means that decoding must succeed; otherwise it is the line, counted from 1, that the
  // problem must name.
  int bad_line = 0;
};

const std::string kText = "ID,姓名\r\n0001,张三\r\n";

const std::vector<decode_case> decode_cases() {
  using E = table_encoding;
  const E A = E::automatic;
  // A mark wins over the encoding asked for, but without one the request is obeyed even when the
  // bytes look like something else: the six UTF-8 bytes of 张三 read as GBK are three other
  // characters. The lone surrogate is given with its length of 4 because it contains zero bytes,
  // and its literal is split so that the "a" is not taken as another hex digit of \xD8.
  return {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + kText, A, E::utf8, kText},
      {"UTF-8 without a mark", kText, A, E::utf8, kText},
      {"plain ASCII is UTF-8", "ID\n1\n", A, E::utf8, "ID\n1\n"},
      {"GBK", to_gbk(kText), A, E::gbk, kText},
      {"UTF-16LE with its mark", "\xFF\xFE" + to_utf16(kText, false), A,
       E::utf16le, kText},
      {"UTF-16BE with its mark", "\xFE\xFF" + to_utf16(kText, true), A,
       E::utf16be, kText},
      {"UTF-16LE without a mark", to_utf16(kText, false), A, E::utf16le, kText},
      {"UTF-16BE without a mark", to_utf16(kText, true), A, E::utf16be, kText},
      {"a character beyond the BMP", "\xFF\xFE" + to_utf16("a😀\n", false), A,
       E::utf16le, "a😀\n"},
      {"--from gbk on UTF-8 bytes", "ID\n张三\n", E::gbk, E::gbk,
       "ID\n寮犱笁\n"},
      {"--from utf-16be, but the mark says LE",
       "\xFF\xFE" + to_utf16(kText, false), E::utf16be, E::utf16le, kText},
      {"--from utf-8 takes its mark off",
       "\xEF\xBB\xBF"
       "a\n",
       E::utf8, E::utf8, "a\n"},
      {"bad GBK on its line", "ID\n1\n\xFF\n", A, E::gbk, "", 3},
      {"--from utf-8 on GBK", to_gbk("ID\n张三\n"), E::utf8, E::utf8, "", 2},
      {"UTF-16 with an odd byte", to_utf16("ID\n1", false) + "x", A, E::utf16le,
       "", 2},
      {"UTF-16 with a lone surrogate",
       "\xFF\xFE" + to_utf16("ID\n", false) +
           std::string("\x00\xD8"
                       "a\x00",
                       4),
       A, E::utf16le, "", 2},
  };
}

TEST(ImportTable, DecodesEachEncodingAndNamesTheLineItCannot) {
  for (const decode_case& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    std::string text;
    table_encoding used;
    table_problem p;
    bool ok = decode_table(c.bytes, c.from, &text, &used, &p);
    // Checked for failures as well, so decode_table has to set used even when it cannot decode the
    // text.
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(ok, c.bad_line == 0);
    // One comparison serves both outcomes: the text after a success, the line number after a
    // failure. Should a good case fail, its line is compared with "0" and the reason is printed
    // beside it.
    EXPECT_EQ(ok ? text : std::to_string(p.line),
              ok ? c.text : std::to_string(c.bad_line))
        << p.reason;
  }
}

// The record's fields as text, the total in decimal.
fields shown(const table_record& r) { return shown_fields(r.record); }

// The want rows are in the fixed order of kHead, whatever order the table's columns have, and in
// the encoding named by to. lines runs parallel to want and holds the line each record came from.
struct good_case {
  const char* name;
  std::string text;
  table_separator separator;
  encoding to;
  std::vector<fields> want;
  std::vector<int> lines;
};

// The longest text a field accepts; the refusal cases append one more x to reach 100 bytes.
const std::string k99(99, 'x');
// 49 Chinese characters: 98 bytes in GBK; 33 are 99 bytes in UTF-8.
std::string chinese(int n) {
  std::string s;
  for (int k = 0; k < n; k++) s += "张";
  return s;
}

const std::vector<good_case> good_cases() {
  const table_separator A = table_separator::automatic;
  const encoding U = encoding::utf8, G = encoding::gbk;
  return {
      {"the export's CSV: quoting, CRLF, a mark taken off already",
       kHead + "\r\n0001,\"Smith,J.\",\"O\"\"B\",'=1+2,'-x,'@y,-500,"
               "-2147483648\r\n00013,张三,\"a\"\"\",2,3,4,5,2147483647\r\n",
       A,
       U,
       {{"0001", "Smith,J.", "O\"B", "=1+2", "-x", "@y", "-500", "-2147483648"},
        {"00013", "张三", "a\"", "2", "3", "4", "5", "2147483647"}},
       {2, 3}},
      {"the export's TSV: quotes and apostrophes as they are",
       "ID\t姓名\t基本工资\t职务工资\t津贴\t医疗保险\t公积金\t总工资\n"
       "a\"b\t\"q\tq\"\t'=x\t\"w\"\"v\"\t\"\"\t\",\"\t8\n",
       A,
       U,
       {{"a\"b", "\"q", "q\"", "'=x", "\"w\"\"v\"", "\"\"", "\",\"", "8"}},
       {2}},
      {"columns in another order, blank rows passed over",
       "\n总工资,公积金,医疗保险,津贴,职务工资,基本工资,姓名,ID\n\n"
       "100,7,6,5,4,3,名,E1\n,,,,,,,\n200,7,6,5,4,3,名,E2",
       A,
       U,
       {{"E1", "名", "3", "4", "5", "6", "7", "100"},
        {"E2", "名", "3", "4", "5", "6", "7", "200"}},
       {4, 6}},
      {"a spreadsheet's whole numbers",
       kHead + "\n1,a,1,1,1,1,1,\"3,500\"\n2,a,1,1,1,1,1,3500.00\n"
               "3,a,1,1,1,1,1,3500.0\n4,a,1,1,1,1,1,\"-1,234,567\"\n"
               "5,a,1,1,1,1,1,+7\n6,a,1,1,1,1,1,007\n7,a,1,1,1,1,1,－３５\n",
       A,
       U,
       {{"1", "a", "1", "1", "1", "1", "1", "3500"},
        {"2", "a", "1", "1", "1", "1", "1", "3500"},
        {"3", "a", "1", "1", "1", "1", "1", "3500"},
        {"4", "a", "1", "1", "1", "1", "1", "-1234567"},
        {"5", "a", "1", "1", "1", "1", "1", "7"},
        {"6", "a", "1", "1", "1", "1", "1", "7"},
        {"7", "a", "1", "1", "1", "1", "1", "-35"}},
       {2, 3, 4, 5, 6, 7, 8}},
      {"the longest fields: 99 bytes, 49 characters in GBK",
       kHead + "\n" + k99 + "," + chinese(49) + ",1,1,1,1,1,1\n",
       A,
       G,
       {{k99, to_gbk(chinese(49)), "1", "1", "1", "1", "1", "1"}},
       {2}},
      {"33 characters in UTF-8",
       kHead + "\n1," + chinese(33) + ",1,1,1,1,1,1\n",
       A,
       U,
       {{"1", chinese(33), "1", "1", "1", "1", "1", "1"}},
       {2}},
      {"the characters next to the C1 controls: U+007E and U+00A0",
       kHead + "\n1,a~b,\xC2\xA0,1,1,1,1,1\n",
       A,
       U,
       {{"1", "a~b", "\xC2\xA0", "1", "1", "1", "1", "1"}},
       {2}},
      {"--tsv: a comma is no separator",
       "ID\t姓名\t基本工资\t职务工资\t津贴\t医疗保险\t公积金\t总工资\n"
       "1,2\ta\t1\t1\t1\t1\t1\t1\n",
       table_separator::tab,
       U,
       {{"1,2", "a", "1", "1", "1", "1", "1", "1"}},
       {2}},
  };
}

TEST(ImportTable, ReadsWhatTheExportAndSpreadsheetsWrite) {
  for (const good_case& c : good_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<table_record> got;
    std::vector<table_problem> problems;
    EXPECT_TRUE(read_table(c.text, {c.separator, c.to}, &got, &problems));
    // Reports the reasons first, since the size check below would otherwise end the test without
    // showing why a row was refused.
    for (const table_problem& p : problems)
      ADD_FAILURE() << p.line << " " << p.column << ": " << p.reason;
    // Fatal, because the loop indexes want and lines by the size of got.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); k++) {
      EXPECT_EQ(shown(got[k]), c.want[k]);
      EXPECT_EQ(got[k].line, c.lines[k]);
    }
  }
}

// A problem as "line column: reason".
std::string said(const table_problem& p) {
  return std::to_string(p.line) + " " + p.column + ": " + p.reason;
}

// want is the complete list of problems in the order they are reported. The encoding in to matters
// to the outcome, as lengths are counted in its bytes and characters it lacks are refused.
struct bad_case {
  const char* name;
  std::string text;
  encoding to;
  std::vector<std::string> want;
};

std::string row(const std::string& cells) {
  return kHead + "\n" + cells + "\n";
}

const std::vector<bad_case> bad_cases() {
  const encoding U = encoding::utf8, G = encoding::gbk;
  // Two bytes for each Chinese character, so 99 bytes hold 49 of them.
  const std::string gbk_limit =
      "上限 99 字节（即 99 个字母或数字，或 49 个汉字）";
  return {
      {"each bad text cell, all at once",
       row(",a b,a\tb,x\x01y,\x7f,1,1,1") +
           row("1," + k99 + "x," + chinese(50) + ",😀,1,1,1,1")
               .substr(kHead.size() + 1),
       G,
       {"2 ID: 是空的", "2 姓名: 含有空白或控制字符",
        "2 基本工资: 含有空白或控制字符", "2 职务工资: 含有空白或控制字符",
        "2 津贴: 含有空白或控制字符",
        "3 姓名: 有 100 字节（GBK），超过" + gbk_limit,
        "3 基本工资: 有 100 字节（GBK），超过" + gbk_limit,
        "3 职务工资: 含有数据文件的编码 GBK 无法表示的字符"}},
      {"34 characters in UTF-8",
       row("1," + chinese(34) + ",1,1,1,1,1,1"),
       U,
       {"2 姓名: 有 102 字节（UTF-8），超过上限 99 字节（即 99 "
        "个字母或数字，或 33 个汉字）"}},
      {"each bad total",
       kHead + "\n1,a,1,1,1,1,1,3500.5\n2,a,1,1,1,1,1,￥3500\n"
               "3,a,1,1,1,1,1,=A1*2\n4,a,1,1,1,1,1,'=A1*2\n5,a,1,1,1,1,1,\"35,"
               "00\"\n"
               "6,a,1,1,1,1,1,2147483648\n7,a,1,1,1,1,1,\n8,a,1,1,1,1,1,3500.\n"
               "9,a,1,1,1,1,1,1e3\n",
       U,
       {"2 总工资: 不是整数（总工资以整元计）",
        "3 总工资: 不是整数（总工资以整元计）",
        "4 总工资: 不是整数（总工资以整元计）",
        "5 总工资: 不是整数（总工资以整元计）",
        "6 总工资: 不是整数（总工资以整元计）",
        "7 总工资: 超出了 32 位整数的范围（-2147483648 到 2147483647）",
        "8 总工资: 是空的", "9 总工资: 不是整数（总工资以整元计）",
        "10 总工资: 不是整数（总工资以整元计）"}},
      // velmora refuses a UTF-8 data file holding a C1 control at start.
      {"C1 controls into a UTF-8 data file",
       row("a\xC2\x80,b\xC2\x9B"
           "2J,\xC2\x9F,1,1,1,1,1"),
       U,
       {"2 ID: 含有空白或控制字符", "2 姓名: 含有空白或控制字符",
        "2 基本工资: 含有空白或控制字符"}},
      {"C1 controls into a GBK data file, which has no code for them",
       row("1,b\xC2\x9B"
           "2J,1,1,1,1,1,1"),
       G,
       {"2 姓名: 含有数据文件的编码 GBK 无法表示的字符"}},
      {"a NUL byte, as UTF-16 text may hold one",
       row(std::string("1,a") + '\0' + "b,1,1,1,1,1,1"),
       U,
       {"2 姓名: 含有空白或控制字符"}},
      {"rows of the wrong width",
       kHead + "\n1,a,1,1,1,1,1\n2,a,1,1,1,1,1,1,1\n",
       U,
       {"2 : 有 7 列，表头有 8 列", "3 : 有 9 列，表头有 8 列"}},
      {"a header of other, repeated and missing columns",
       "ID,Name,姓名,姓名,,基本工资\x1b[2J,津贴\xC2\x9B"
       "2J\n1,2,3,4,5,6,7\n",
       U,
       {"1 Name: 不是职工表的列", "1 姓名: 在表头中出现了不止一次",
        "1 : 表头第 5 列没有列名", "1 基本工资?[2J: 不是职工表的列",
        "1 津贴?2J: 不是职工表的列", "1 基本工资: 表头中缺少这一列",
        "1 职务工资: 表头中缺少这一列", "1 津贴: 表头中缺少这一列",
        "1 医疗保险: 表头中缺少这一列", "1 公积金: 表头中缺少这一列",
        "1 总工资: 表头中缺少这一列"}},
      {"no header at all",
       "\n\n",
       U,
       {"0 : 文件中没有表头（应为 ID、姓名等八列）"}},
      {"a quote not closed",
       row("1,\"a,1,1,1,1,1,1\n2,b,1,1,1,1,1,1"),
       U,
       {"2 : 第 2 个单元格的引号没有结束"}},
      {"text after a closing quote",
       row("1,\"a\"b,1,1,1,1,1,1"),
       U,
       {"2 : 第 2 个单元格的引号结束后还有字符"}},
      {"a line end inside a quoted cell",
       row("1,\"a\nb\",1,1,1,1,1,1"),
       U,
       {"2 姓名: 含有空白或控制字符"}},
  };
}

TEST(ImportTable, RefusesEveryBadCellNamingLineColumnAndReason) {
  for (const bad_case& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<table_record> got;
    std::vector<table_problem> problems;
    // Only the result and the problems are checked after a refusal; got is left unexamined.
    EXPECT_FALSE(read_table(c.text, {table_separator::automatic, c.to}, &got,
                            &problems));
    std::vector<std::string> said_all;
    for (const table_problem& p : problems) said_all.push_back(said(p));
    EXPECT_EQ(said_all, c.want);
  }
}

// The other fields stay zeroed, as the merge tests compare just ID and name. Both strings must fit
// their arrays with the terminator, since strcpy checks no length.
staff_record record(const std::string& id, const std::string& name) {
  staff_record r{};
  strcpy(r.ID, id.c_str());
  strcpy(r.name, name.c_str());
  return r;
}

table_record from_file(int line, const std::string& id,
                       const std::string& name) {
  // The ID goes in twice, as text of the table_record itself and inside its record.
  return {line, id, record(id, name)};
}

// Each case merges in into a table that holds A:a and B:b. want and changes are compared only when
// problems is empty, so refused cases leave them blank.
struct merge_case {
  const char* name;
  existing_id policy;
  std::vector<table_record> in;
  std::string want;  // the IDs and names of the table afterwards
  std::vector<std::string> problems;
  std::string changes;  // "+" added, "=" replaced, "-" skipped, with lines
};

const std::vector<merge_case> merge_cases() {
  // B is already in the table and C is not, so one input shows both what the policy decides and a
  // plain addition.
  const std::vector<table_record> in = {from_file(2, "B", "new-b"),
                                        from_file(3, "C", "new-c")};
  const std::string held =
      "数据文件中已有 ID 为“B”的记录（可用 --replace "
      "替换它，或用 --skip 保留它）";
  return {
      {"an ID the table holds is refused",
       existing_id::refuse,
       in,
       "",
       {"2 ID: " + held},
       ""},
      {"--replace puts it in its place",
       existing_id::replace,
       in,
       "A:a B:new-b C:new-c ",
       {},
       "=2 +3 "},
      {"--skip keeps the old one",
       existing_id::skip,
       in,
       "A:a B:b C:new-c ",
       {},
       "-2 +3 "},
      {"an ID twice in the file is refused whatever the policy",
       existing_id::replace,
       {from_file(2, "C", "x"), from_file(5, "C", "y"), from_file(6, "C", "z")},
       "",
       {"5 ID: ID“C”与第 2 行重复", "6 ID: ID“C”与第 2 行重复"},
       ""},
  };
}

TEST(ImportTable, MergesByIdAsThePolicySays) {
  for (const merge_case& c : merge_cases()) {
    SCOPED_TRACE(c.name);
    // Static keeps an array of kCapacity records off the stack. It also keeps its contents between
    // cases, so the first two rows are written anew and n starts at 2 each time; rows from n on
    // are leftovers and do not count.
    static staff_record table[kCapacity];
    table[0] = record("A", "a");
    table[1] = record("B", "b");
    int n = 2;
    std::vector<table_change> changes;
    std::vector<table_problem> problems;
    bool ok = merge_records(c.in, c.policy, table, &n, &changes, &problems);
    std::vector<std::string> said_all;
    for (const table_problem& p : problems) said_all.push_back(said(p));
    EXPECT_EQ(said_all, c.problems);
    EXPECT_EQ(ok, c.problems.empty());
    if (!ok) continue;
    std::string got, done;
    for (int k = 0; k < n; k++)
      got += std::string(table[k].ID) + ":" + table[k].name + " ";
    for (const table_change& ch : changes)
      done +=
          std::string("+=-").substr(ch.what, 1) + std::to_string(ch.line) + " ";
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(done, c.changes);
  }
}

TEST(ImportTable, RefusesToGoPastTheCapacity) {
  static staff_record table[kCapacity];
  // The IDs run from "0" to "998", so neither X nor Y is already held and capacity is the only
  // ground for refusal. One place stays free.
  for (int k = 0; k < kCapacity - 1; k++)
    table[k] = record(std::to_string(k), "n");
  int n = kCapacity - 1;
  std::vector<table_change> changes;
  std::vector<table_problem> problems;
  std::vector<table_record> in = {from_file(2, "X", "x"),
                                  from_file(3, "Y", "y")};
  EXPECT_FALSE(
      merge_records(in, existing_id::refuse, table, &n, &changes, &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(said(problems[0]),
            "0 : 数据文件已有 999 条记录，再添加 2 条就超过了 1000 条的容量");
  // Set again so that the second merge starts from 999 whatever the refused one did to n. Dropping
  // Y leaves one record for the one free place, and n must then reach the capacity exactly.
  n = kCapacity - 1;
  in.pop_back();
  problems.clear();
  EXPECT_TRUE(
      merge_records(in, existing_id::refuse, table, &n, &changes, &problems));
  EXPECT_EQ(n, kCapacity);
}

}  // namespace
