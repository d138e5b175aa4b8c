// velmora-import end to end, on both builds: its own export comes back
// byte for byte, what spreadsheets save comes in alike, every problem is
// told at once and nothing is written, IDs already held are refused,
// replaced or skipped as asked, and the lock and the capacity hold. Whole
// outputs and whole data files are compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"
#include "spreadsheet.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHeader =
    "ID,姓名,基本工资,职务工资,津贴,医疗保险,公积金,总工资";

run_result import_in(const Workdir& w, const std::vector<std::string>& args,
                     const std::string& locale = "C.UTF-8") {
  return run_tool(w, VELMORA_IMPORT_BIN, args, locale);
}

std::string imported_line(int added, int replaced, int skipped, int n) {
  return "已导入：添加 " + std::to_string(added) + " 条，替换 " +
         std::to_string(replaced) + " 条，跳过 " + std::to_string(skipped) +
         " 条；数据文件现有 " + std::to_string(n) + " 条记录。\n";
}

TEST(Import, ItsOwnExportComesBackByteForByte) {
  struct {
    const char* name;
    bool gbk_data;       // the data file's text is GBK, else UTF-8
    std::string locale;  // of both programs
    std::vector<std::string> args;
  } cases[] = {
      {"UTF-8 data, CSV", false, "C.UTF-8", {}},
      {"UTF-8 data, TSV", false, "C.UTF-8", {"--tsv"}},
      {"UTF-8 data, GBK CSV", false, "C.UTF-8", {"--to", "gbk"}},
      {"UTF-8 data, GBK TSV", false, "C.UTF-8", {"--tsv", "--to", "gbk"}},
      {"GBK data, CSV", true, "C", {}},
      {"GBK data, TSV", true, "C", {"--tsv"}},
      {"GBK data, GBK CSV", true, "C", {"--to", "gbk"}},
      {"GBK data, GBK TSV", true, "C", {"--tsv", "--to", "gbk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rec> records = awkward_records(c.gbk_data);
    // Apostrophes of its own, which the CSV export's guard must keep apart
    // from those it adds.
    records.push_back({"E5", "'=x", "''@y", "'+1", "'", "=-1", "'-", "5"});
    std::string data = file(records);
    if (c.gbk_data) data = gbk(data);
    Workdir from;
    from.put("student_data.txt", data);
    run_result exported = export_in(from, c.args, c.locale);
    ASSERT_EQ(exported.status, 0) << exported.err;
    Workdir to;
    to.put("table", exported.out);
    run_result r = import_in(to, {"table"}, c.locale);
    const int n = static_cast<int>(records.size());
    std::string out = "FILE\n" + imported_line(n, 0, 0, n);
    EXPECT_EQ(r.out, c.gbk_data ? gbk(out) : out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(to.data(), data);
    EXPECT_FALSE(to.exists("student_data.txt.tmp"));
  }
}

// A data file made on the other system keeps its line ends, and one that
// begins with a byte order mark keeps it: replaced by itself it is the
// same file, and a record added ends as the others do.
TEST(Import, KeepsTheDataFilesLineEndsAndMark) {
  const std::string other = target().windows ? "\n" : "\r\n";
  std::vector<Rec> records = awkward_records(false);
  std::string all, first_three;
  for (size_t k = 0; k < records.size(); k++) {
    std::string l = line(records[k]);
    l.replace(l.size() - written_line_end().size(), std::string::npos, other);
    all += l;
    if (k < 3) first_three += l;
  }
  Workdir w;
  w.put("student_data.txt", all);
  run_result exported = export_in(w, {}, "C.UTF-8");
  ASSERT_EQ(exported.status, 0) << exported.err;
  w.put("table.csv", exported.out);
  run_result r = import_in(w, {"--replace", "table.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.data(), all);
  w.put("student_data.txt", first_three);
  r = import_in(w, {"--skip", "table.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.data(), all);
  w.put("student_data.txt", kBom + file({records[0]}));
  r = import_in(w, {"--skip", "table.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.data(), kBom + file(records));
}

// Text comes into the data file in the file's own encoding, whatever the
// table's and the console's: that of its text, or for a new file the
// console's unless VELMORA_FILE_ENCODING names one.
TEST(Import, TextTakesTheDataFilesEncoding) {
  const Rec old = rec("A1", "张三"), fresh = rec("A2", "李四");
  const std::string table = kHeader + "\n" + answers(fresh);
  std::string csv = table;
  for (char& c : csv)
    if (c == ' ') c = ',';
  struct {
    const char* name;
    std::string data, locale, table;
    std::vector<std::string> env;
    std::string after;
  } cases[] = {
      {"a GBK table into UTF-8 data under a GBK console",
       file({old}),
       "C",
       gbk(csv),
       {},
       file({old, fresh})},
      {"a UTF-8 table into GBK data under a UTF-8 console",
       gbk(file({old})),
       "C.UTF-8",
       csv,
       {},
       gbk(file({old, fresh}))},
      {"a new file named GBK by the setting",
       "",
       "C.UTF-8",
       csv,
       {"VELMORA_FILE_ENCODING=gbk"},
       gbk(file({fresh}))},
      {"a new file under a GBK console",
       "",
       "C",
       kBom + csv,
       {},
       gbk(file({fresh}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    if (!c.data.empty()) w.put("student_data.txt", c.data);
    w.put("t.csv", c.table);
    run_options o;
    o.program = VELMORA_IMPORT_BIN;
    o.args = {"t.csv"};
    o.locale = c.locale;
    o.env = c.env;
    run_result r = w.run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.data(), c.after);
  }
}

// The same table as Excel, WPS and LibreOffice save it: each comes into
// an empty folder as the same data file.
TEST(Import, WhatSpreadsheetsSaveComesInAlike) {
  const std::vector<Rec> records = {
      {"0001", "张三", "3000", "800", "500", "200", "300", "4200"},
      {"1002", "Smith,J.", "2500", "600", "400", "150", "250", "3600"},
      {"1003", "O\"Brien", "2000", "500", "300", "100", "200", "-200"}};
  const std::string csv = kHeader +
                          "\r\n0001,张三,3000,800,500,200,300,\"4,200\"\r\n"
                          "1002,\"Smith,J.\",2500,600,400,150,250,3600.00\r\n"
                          "1003,\"O\"\"Brien\",2000,500,300,100,200,-200\r\n";
  std::string tsv =
      "ID\t姓名\t基本工资\t职务工资\t津贴\t医疗保险\t公积金\t总工资\r\n"
      "0001\t张三\t3000\t800\t500\t200\t300\t4200\r\n"
      "1002\tSmith,J.\t2500\t600\t400\t150\t250\t3600\r\n"
      "1003\tO\"Brien\t2000\t500\t300\t100\t200\t-200\r\n";
  std::string libreoffice;  // LF, every text cell quoted, no mark
  for (const std::string& l :
       {kHeader, std::string("\"0001\",\"张三\",3000,800,500,200,300,4200"),
        std::string("\"1002\",\"Smith,J.\",2500,600,400,150,250,3600"),
        std::string("\"1003\",\"O\"\"Brien\",2000,500,300,100,200,-200")})
    libreoffice += l + "\n";
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
  } cases[] = {
      {"Excel's CSV UTF-8, with its mark", kBom + csv, {}},
      {"Excel's CSV on Chinese Windows: GBK", gbk(csv), {}},
      {"Excel's Unicode text: UTF-16LE with its mark, tab-separated",
       "\xFF\xFE" + encoded("UTF-16LE", tsv),
       {}},
      {"UTF-16LE without its mark", encoded("UTF-16LE", tsv), {}},
      {"LibreOffice's CSV: UTF-8 without a mark", libreoffice, {}},
      {"WPS's CSV, named by --from and --csv",
       gbk(csv),
       {"--from=gbk", "--csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    w.put("saved.csv", c.bytes);
    std::vector<std::string> args = c.args;
    args.push_back("saved.csv");
    run_result r = import_in(w, args);
    EXPECT_EQ(r.out, "FILE\n" + imported_line(3, 0, 0, 3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.data(), file(records));
  }
}

// The spreadsheet round trip: the export's workbook, opened and saved as
// CSV by LibreOffice Calc as a clerk would, comes back as the same file.
TEST(Import, AWorkbookSavedAsCsvByLibreOfficeComesBack) {
  const std::vector<Rec> records = awkward_records(false);
  const std::string data = file(records);
  Workdir from;
  from.put("student_data.txt", data);
  run_result exported =
      export_in(from, {"--xlsx", "-o", "table.xlsx"}, "C.UTF-8");
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::string csv = libreoffice_convert(from, "table.xlsx", kCalcCsv);
  ASSERT_NE(csv, "");
  Workdir to;
  to.put("table.csv", from.get(csv));
  run_result r = import_in(to, {"table.csv"});
  const int n = static_cast<int>(records.size());
  EXPECT_EQ(r.out, "FILE\n" + imported_line(n, 0, 0, n));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(to.data(), data);
}

std::string refused(const std::string& table, int problems) {
  return "velmora-import：文件 " + table + " 有 " + std::to_string(problems) +
         " 处问题，未导入任何记录，数据文件未作改动：\n";
}

// Every problem of the file is told, with its line, column and reason,
// and then nothing at all is written: not even a new data file.
TEST(Import, EveryProblemIsToldAndNothingIsWritten) {
  std::string table = kHeader + "\n" +
                      "E1,张 三,1,1,1,1,1,3500.5\n"
                      "E2,😀,1,1,1,1,1,1\n"
                      "E3,a,1,1,1,1,1\n"
                      "A1,b,1,1,1,1,1,1\n"
                      "E4,c,,1,1,1,1,=SUM(A1:A3)\n";
  struct {
    const char* name;
    std::string data;  // before and after; empty for none
    std::string table;
    std::string err;
  } cases[] = {
      {"bad cells, into a GBK data file", gbk(file({rec("A1", "张三")})), table,
       refused("bad.csv", 7) +
           "  第 2 行，列“姓名”：含有空白或控制字符。\n"
           "  第 2 行，列“总工资”：不是整数（总工资以整元计）。\n"
           "  第 3 行，列“姓名”：含有数据文件的编码 GBK 无法表示的字符。\n"
           "  第 4 行：有 7 列，表头有 8 列。\n"
           "  第 5 行，列“ID”：数据文件中已有 ID 为“A1”的记录（可用 --replace "
           "替换它，或用 --skip 保留它）。\n"
           "  第 6 行，列“基本工资”：是空的。\n"
           "  第 6 行，列“总工资”：不是整数（总工资以整元计）。\n"},
      {"an ID twice, and one the data file holds", file({rec("A1", "张三")}),
       kHeader + "\nE1,a,1,1,1,1,1,1\nA1,b,1,1,1,1,1,1\nE1,c,1,1,1,1,1,1\n",
       refused("bad.csv", 2) +
           "  第 3 行，列“ID”：数据文件中已有 ID 为“A1”的记录（可用 --replace "
           "替换它，或用 --skip 保留它）。\n"
           "  第 4 行，列“ID”：ID“E1”与第 2 行重复。\n"},
      {"no data file yet", "", kHeader + "\nE1,,1,1,1,1,1,1\n",
       refused("bad.csv", 1) + "  第 2 行，列“姓名”：是空的。\n"},
      {"not a staff table", "", "Name,Age\nLi,3\n",
       refused("bad.csv", 10) + "  第 1 行，列“Name”：不是职工表的列。\n"
                                "  第 1 行，列“Age”：不是职工表的列。\n"
                                "  第 1 行，列“ID”：表头中缺少这一列。\n"
                                "  第 1 行，列“姓名”：表头中缺少这一列。\n"
                                "  第 1 行，列“基本工资”：表头中缺少这一列。\n"
                                "  第 1 行，列“职务工资”：表头中缺少这一列。\n"
                                "  第 1 行，列“津贴”：表头中缺少这一列。\n"
                                "  第 1 行，列“医疗保险”：表头中缺少这一列。\n"
                                "  第 1 行，列“公积金”：表头中缺少这一列。\n"
                                "  第 1 行，列“总工资”：表头中缺少这一列。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    if (!c.data.empty()) w.put("student_data.txt", c.data);
    w.put("bad.csv", c.table);
    std::set<std::string> before = w.names();
    run_result r = import_in(w, {"bad.csv"});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(w.data(), c.data);
    before.insert("student_data.txt.lock");  // the store's, left empty
    EXPECT_EQ(w.names(), before);
  }
}

// An import refuses what velmora would refuse to load, or would misread:
// whatever it does, velmora-export loads the data file afterwards and
// shows the name as the table gave it.
TEST(Import, NeverWritesWhatVelmoraRefusesToLoad) {
  const std::string control = "含有空白或控制字符";
  // GBK bytes that are valid UTF-8 Chinese as well ("丰䰰").
  const std::string lookalike = "涓颁鞍";
  const std::string misread =
      "在 GBK 编码中恰好也是有效的 UTF-8 文字，velmora "
      "会因此把数据文件当作 UTF-8 读取（可设环境变量 "
      "VELMORA_FILE_ENCODING=gbk，导入和 velmora 就都按 GBK 读取）";
  const std::string held = file({rec("A1", "张三")});
  struct {
    const char* name;
    std::string data;  // empty for none
    std::string locale, name_cell;
    std::vector<std::string> env;
    std::string reason;  // empty when it is imported
  } cases[] = {
      {"U+009B (ESC [) into a UTF-8 data file",
       held,
       "C.UTF-8",
       "a\xC2\x9B"
       "2Jb",
       {},
       control},
      {"U+0080 into a new data file under a UTF-8 console",
       "",
       "C.UTF-8",
       "\xC2\x80",
       {},
       control},
      {"U+009F into a GBK data file, which cannot hold it",
       gbk(held),
       "C.UTF-8",
       "\xC2\x9F",
       {},
       "含有数据文件的编码 GBK 无法表示的字符"},
      {"U+00A0, the first character past them",
       held,
       "C.UTF-8",
       "\xC2\xA0",
       {},
       ""},
      {"GBK that reads as UTF-8, beside GBK text",
       gbk(held),
       "C.UTF-8",
       lookalike,
       {},
       misread},
      {"GBK that reads as UTF-8, into a new file under a GBK console",
       "",
       "C",
       lookalike,
       {},
       misread},
      {"GBK that reads as UTF-8, the file's encoding named",
       gbk(held),
       "C",
       lookalike,
       {"VELMORA_FILE_ENCODING=gbk"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    if (!c.data.empty()) w.put("student_data.txt", c.data);
    w.put("t.csv", kHeader + "\nE1," + c.name_cell + ",1,1,1,1,1,1\n");
    run_options o;
    o.program = VELMORA_IMPORT_BIN;
    o.args = {"t.csv"};
    o.locale = c.locale;
    o.env = c.env;
    std::string before = w.data();
    run_result r = w.run(o);
    if (!c.reason.empty()) {
      EXPECT_EQ(r.status, 1);
      std::string told =
          refused("t.csv", 1) + "  第 2 行，列“姓名”：" + c.reason + "。\n";
      EXPECT_EQ(r.err, c.locale == "C" ? gbk(told) : told);
      EXPECT_EQ(w.data(), before);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    o.program = VELMORA_EXPORT_BIN;
    o.args = {};
    o.locale = "C.UTF-8";
    run_result loaded = w.run(o);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\nE1," + c.name_cell + ","), std::string::npos)
        << loaded.out;
  }
}

// An ID that the data file holds already: refused unless --replace or
// --skip says what to do; a dry run tells the same and writes nothing.
TEST(Import, IdsAlreadyHeldAreRefusedReplacedOrSkipped) {
  const std::string data = file({rec("A1", "张三"), rec("A2", "李四")});
  const std::string table =
      kHeader + "\nA2,王五,1000,200,300,40,50,1500\nA3,赵六,1,1,1,1,1,9\n";
  const Rec a3 = {"A3", "赵六", "1", "1", "1", "1", "1", "9"};
  const std::string held =
      "  第 2 行，列“ID”：数据文件中已有 ID 为“A2”的记录（可用 --replace "
      "替换它，或用 --skip 保留它）。\n";
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
    std::string after;
  } cases[] = {
      {{}, "", refused("t.csv", 1) + held, 1, data},
      {{"--replace"},
       "第 2 行：替换数据文件中 ID 为“A2”的记录\n" + imported_line(1, 1, 0, 3),
       "",
       0,
       file({rec("A1", "张三"), rec("A2", "王五"), a3})},
      {{"--skip"},
       "第 2 行：数据文件中已有 ID 为“A2”的记录，保留原记录，跳过此行\n" +
           imported_line(1, 0, 1, 3),
       "",
       0,
       file({rec("A1", "张三"), rec("A2", "李四"), a3})},
      {{"-n", "--replace"},
       "第 2 行：将替换数据文件中 ID 为“A2”的记录\n"
       "第 3 行：将添加 ID 为“A3”的记录\n"
       "试运行：将添加 1 条，替换 1 条，跳过 0 条；数据文件未作改动。\n",
       "",
       0,
       data},
      {{"--dry-run"}, "", refused("t.csv", 1) + held, 1, data},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Workdir w;
    w.put("student_data.txt", data);
    w.put("t.csv", table);
    std::vector<std::string> args = c.args;
    args.push_back("t.csv");
    run_result r = import_in(w, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(w.data(), c.after);
  }
}

TEST(Import, NeverPastTheCapacity) {
  std::vector<Rec> many;
  for (int k = 0; k < 999; k++)
    many.push_back(rec("E" + std::to_string(k), "N"));
  Workdir w;
  w.put("student_data.txt", file(many));
  w.put("t.csv", kHeader + "\nX1,a,1,1,1,1,1,1\nX2,b,1,1,1,1,1,1\n");
  run_result r = import_in(w, {"t.csv"});
  EXPECT_EQ(r.err, refused("t.csv", 1) +
                       "  整个文件：数据文件已有 999 条记录，再添加 2 条就超过"
                       "了 1000 条的容量。\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(w.data(), file(many));
}

// While velmora runs in the folder, an import is turned away with its
// busy message and writes nothing. velmora takes the lock before it asks
// for the password: once it asks, an import meets the lock, and no import
// runs before that to hold the lock as velmora starts.
TEST(Import, RefusedWhileVelmoraRuns) {
  Workdir w;
  const std::string data = file({rec("A1", "张三")});
  w.put("student_data.txt", data);
  w.put("t.csv", kHeader + "\nX1,a,1,1,1,1,1,1\n");
  run_options o;
  o.input = "";  // it waits at the password, holding the lock
  std::unique_ptr<background> velmora = w.start(o);
  ASSERT_TRUE(velmora->printed(kPasswordPrompt)) << velmora->wait().err;
  const std::string busy =
      "velmora-import：数据文件正在被另一个程序使用，请稍后再试。\n";
  const std::vector<std::string> runs[] = {{"-n", "t.csv"}, {"t.csv"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] == "-n" ? "a dry run" : "an import");
    run_result r = import_in(w, args);
    EXPECT_EQ(r.err, busy);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(w.data(), data);
  }
  velmora->wait();
  run_result r = import_in(w, {"t.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A table that cannot be read is named, and nothing is created.
TEST(Import, TablesItCannotReadAreNamed) {
  Workdir w;
  std::filesystem::create_directory(w.path() + "/folder.csv");
  run_result r = import_in(w, {"nope.csv"});
  EXPECT_EQ(r.err.substr(0, r.err.find("：", 20)),
            "velmora-import：无法打开文件 nope.csv");
  EXPECT_EQ(r.status, 1);
  r = import_in(w, {"folder.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(w.names(), std::set<std::string>({"folder.csv", "velmora.conf"}));
}

TEST(Import, HelpVersionAndBadArguments) {
  Workdir w;
  run_result r = import_in(w, {"--help"}, "C");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            gbk("用法：velmora-import [选项] 文件\n"));
  EXPECT_EQ(r.status, 0);
  r = import_in(w, {"-V"});
  EXPECT_EQ(r.out, "velmora-import " VELMORA_VERSION "\n");
  EXPECT_EQ(r.status, 0);
  struct {
    std::vector<std::string> args;
    std::string err;  // between "velmora-import：" and the hint
  } cases[] = {
      {{}, "缺少要导入的文件“”"},
      {{"a.csv", "b.csv"}, "只能导入一个文件，多余的参数“b.csv”"},
      {{"--bogus", "a.csv"}, "无法识别的参数“--bogus”"},
      {{"--csv", "--tsv", "a.csv"}, "与前面的选项冲突，不能同时使用“--tsv”"},
      {{"--skip", "--replace", "a.csv"},
       "与前面的选项冲突，不能同时使用“--replace”"},
      {{"--from", "latin1", "a.csv"},
       "不支持的编码（应为 gbk、utf-8、utf-16、utf-16le 或 utf-16be）“latin1”"},
      {{"a.csv", "--from"}, "缺少值（文件的编码）的选项“--from”"},
      {{"--skip=1", "a.csv"}, "不带值的选项“--skip=1”"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    run_result bad = import_in(w, c.args);
    EXPECT_EQ(bad.err, "velmora-import：" + c.err +
                           "，请运行“velmora-import --help”查看用法。\n");
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.status, 2);
  }
  EXPECT_FALSE(w.exists("student_data.txt"));
  EXPECT_FALSE(w.exists("student_data.txt.lock"));
}

}  // namespace
