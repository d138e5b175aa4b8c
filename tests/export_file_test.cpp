// velmora-export -o FILE and --xlsx: the table written to a file, whole or
// not at all, never over the data file or velmora's own files; and the
// workbook read back by the software a clerk opens it with. openpyxl
// reads every cell's type, format and value; LibreOffice Calc, headless,
// saves the workbook as CSV the way a clerk's Calc would. The model of a
// good output file: it holds exactly what standard output would have
// held (the workbook: every field as typed), its folder holds no
// temporary file afterwards, and an earlier file of that name is replaced
// only by a whole new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "spreadsheet.h"

namespace {

// openpyxl prints the sheet's name and frozen cell, then each row: its
// cells as type|number format|bold|value, split by \x1f, each row ended
// by \x1e; then the column widths, rounded down.
const char kCells[] = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
out = [book.sheetnames[0] + ' ' + str(sheet.freeze_panes) + '\n']
for row in sheet.iter_rows():
    out.append('\x1f'.join('%s|%s|%d|%s' % (c.data_type, c.number_format,
               c.font.b, c.value) for c in row) + '\x1e')
out.append('\n' + ' '.join(str(int(sheet.column_dimensions[c].width))
           for c in 'ABCDEFGH'))
sys.stdout.buffer.write(''.join(out).encode())
)";

// What kCells prints for records, up to the widths.
std::string cells(const std::vector<Rec>& records) {
  std::string s = "职工工资表 A2\n";
  for (int k = 0; k < 8; k++)
    s += (k > 0 ? "\x1f" : "") + ("s|General|1|" + kTableHeader[k]);
  s += "\x1e";
  for (const Rec& r : records) {
    for (int k = 0; k < 7; k++) s += "s|@|0|" + r[k] + "\x1f";
    s += "n|General|0|" + r[7] + "\x1e";
  }
  return s + "\n";
}

// The terminal columns of UTF-8 text whose only characters outside ASCII
// are Chinese, two columns each.
int columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += c < 0x80 ? 1 : c >= 0xE0 ? 2 : 0;
  return n;
}

// Every field of the workbook is what the data file holds, in UTF-8,
// whatever the data file's encoding; the columns fit the longest text.
TEST(ExportFile, WorkbookCellsAreTheFieldsAsTyped) {
  // A Chinese name for the workbook is typed in a UTF-8 locale only: Wine
  // decodes the command line in the locale it runs under.
  struct {
    const char* name;
    bool gbk_data;
    std::string locale;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"UTF-8 data", false, "C.UTF-8", {}, "工资.xlsx"},
      {"GBK data in the C locale", true, "C", {}, "pay.xlsx"},
      {"GBK data named by --from",
       true,
       "C.UTF-8",
       {"--from", "gbk"},
       "工资.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::vector<Rec> records = awkward_records(c.gbk_data);
    std::string data = file(records);
    w.put("student_data.txt", c.gbk_data ? gbk(data) : data);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--xlsx", "-o", c.out});
    run_result r = export_in(w, args, c.locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::string got = run_python(w, kCells, {c.out});
    size_t widths = got.rfind('\n') + 1;
    EXPECT_EQ(got.substr(0, widths), cells(records));
    // Each column at least as wide as its widest text on a terminal.
    std::vector<int> width;
    std::istringstream in(got.substr(widths));
    for (int k; in >> k;) width.push_back(k);
    ASSERT_EQ(width.size(), 8u);
    for (int k = 0; k < 8; k++) {
      int widest = columns(kTableHeader[k]);
      for (const Rec& r : records) widest = std::max(widest, columns(r[k]));
      EXPECT_GE(width[k], widest) << "column " << k;
    }
  }
}

// Calc opens the workbook with the IDs' zeros, the Chinese and the signs
// as they were, and the totals as numbers: saved as CSV, the text cells
// come out quoted and the totals bare.
TEST(ExportFile, LibreOfficeReadsTheWorkbookAsWritten) {
  Workdir w;
  w.put("student_data.txt",
        file({{"0001", "张三", "-500", "0800", "200", "150", "250", "4100"},
              {"00013", "欧阳建国", "3000", "800", "200", "150", "250",
               std::to_string(INT_MIN)}}));
  run_result r = export_in(w, {"--xlsx", "-o", "table.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = libreoffice_convert(w, "table.xlsx", kCalcCsv);
  ASSERT_NE(csv, "");
  EXPECT_EQ(w.get(csv),
            "\"ID\",\"姓名\",\"基本工资\",\"职务工资\",\"津贴\",\"医疗保险\","
            "\"公积金\",\"总工资\"\n"
            "\"0001\",\"张三\",\"-500\",\"0800\",\"200\",\"150\",\"250\",4100\n"
            "\"00013\",\"欧阳建国\",\"3000\",\"800\",\"200\",\"150\",\"250\","
            "-2147483648\n");
}

// -o writes exactly what standard output would get, in every format, in
// place of an earlier file, mode 0600, and leaves no temporary file.
TEST(ExportFile, OutputFileHoldsTheTableAndReplacesAnEarlierOne) {
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"CSV", {}},
      {"TSV", {"--tsv"}},
      {"GBK CSV", {"--to", "gbk"}},
      {"--output=", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::string data = file(awkward_records(false));
    w.put("student_data.txt", data);
    w.put("表.csv", "an earlier table\n");
    std::set<std::string> before = w.names();
    run_result shown = export_in(w, c.args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> args = c.args;
    if (c.name == std::string("--output="))
      args.push_back("--output=表.csv");
    else
      args.insert(args.end(), {"-o", "表.csv"});
    run_result r = export_in(w, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(w.get("表.csv"), shown.out);
    EXPECT_EQ(w.names(), before);
    EXPECT_EQ(w.data(), data);
    struct stat st;
    if (target().posix_files) {
      ASSERT_EQ(stat((w.path() + "/表.csv").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
  }
}

// The output may not take the place of the data file, nor of velmora's
// lock or temporary file beside it, under any name that leads there; nor
// may the output's own temporary file. Nothing is read or written then.
TEST(ExportFile, OutputNeverOverwritesTheDataFileOrItsCompanions) {
  const std::string data = file({rec("A1", "张三")});
  struct {
    const char* name;
    std::vector<std::string> args;
    void (*make)(const Workdir&);
    const char* err;  // between "velmora-export：" and the hint
    bool posix_only;
  } cases[] = {
      {"the data file",
       {"-o", "student_data.txt"},
       nullptr,
       "输出文件不能是数据文件“student_data.txt”",
       false},
      {"the data file spelt another way",
       {"-o", "./student_data.txt"},
       nullptr,
       "输出文件不能是数据文件“./student_data.txt”",
       false},
      {"the data file from its own folder",
       {"-o", "sub/../student_data.txt", "--tsv"},
       [](const Workdir& w) { mkdir((w.path() + "/sub").c_str(), 0700); },
       "输出文件不能是数据文件“sub/../student_data.txt”",
       false},
      {"a hard link to the data file",
       {"-o", "hard"},
       [](const Workdir& w) {
         link((w.path() + "/student_data.txt").c_str(),
              (w.path() + "/hard").c_str());
       },
       "输出文件不能是数据文件“hard”",
       true},
      {"a symbolic link to the data file",
       {"-o", "soft"},
       [](const Workdir& w) {
         symlink("student_data.txt", (w.path() + "/soft").c_str());
       },
       "输出文件不能是数据文件“soft”",
       true},
      {"the file named for export",
       {"other.txt", "-o", "other.txt"},
       [](const Workdir& w) { w.put("other.txt", file({rec("B1", "李四")})); },
       "输出文件不能是数据文件“other.txt”",
       false},
      {"velmora's data file beside the one named",
       {"other.txt", "--xlsx", "-o", "student_data.txt"},
       [](const Workdir& w) { w.put("other.txt", file({rec("B1", "李四")})); },
       "输出文件不能是数据文件“student_data.txt”",
       false},
      {"the lock file",
       {"-o", "student_data.txt.lock"},
       [](const Workdir& w) { w.put("student_data.txt.lock", ""); },
       "输出文件不能是数据文件的锁文件“student_data.txt.lock”",
       false},
      {"the lock file before velmora made it",
       {"--xlsx", "-o", "student_data.txt.lock"},
       nullptr,
       "输出文件不能是数据文件的锁文件“student_data.txt.lock”",
       false},
      {"the lock file beside a data file in another folder",
       {"sub/student_data.txt", "-o", "sub/student_data.txt.lock"},
       [](const Workdir& w) {
         mkdir((w.path() + "/sub").c_str(), 0700);
         w.put("sub/student_data.txt", file({rec("B1", "李四")}));
       },
       "输出文件不能是数据文件的锁文件“sub/student_data.txt.lock”",
       false},
      {"the temporary file of a save",
       {"-o", "student_data.txt.tmp"},
       nullptr,
       "输出文件不能是数据文件的临时文件“student_data.txt.tmp”",
       false},
      {"the output's temporary file is the data file",
       {"t.tmp", "-o", "t"},
       [](const Workdir& w) { w.put("t.tmp", file({rec("B1", "李四")})); },
       "输出文件的临时文件不能是数据文件“t.tmp”",
       false},
  };
  for (const auto& c : cases) {
    if (c.posix_only && windows_skips_row(c.name, "links made by Linux"))
      continue;
    SCOPED_TRACE(c.name);
    Workdir w;
    w.put("student_data.txt", data);
    if (c.make != nullptr) c.make(w);
    std::set<std::string> before = w.names();
    run_result r = export_in(w, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmora-export：" + std::string(c.err) +
                         "，请运行“velmora-export --help”查看用法。\n");
    EXPECT_EQ(w.data(), data);
    EXPECT_EQ(w.names(), before);
  }
}

// Windows compares names without regard to case: STUDENT_DATA.TXT is the
// data file there, and another file on Linux.
TEST(ExportFile, TheDataFileInOtherLettersOnlyOnWindows) {
  Workdir w;
  const std::string data = file({rec("A1", "张三")});
  w.put("student_data.txt", data);
  run_result r = export_in(w, {"-o", "STUDENT_DATA.TXT"});
  if (target().windows) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "velmora-export：输出文件不能是数据文件“STUDENT_DATA.TXT”，"
              "请运行“velmora-export --help”查看用法。\n");
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(w.data(), data);
}

// A write that fails leaves an earlier output file as it was and no
// temporary file, and says why.
TEST(ExportFile, FailedWriteKeepsTheEarlierFile) {
  SKIP_ON_WINDOWS("a file-size limit stands in for a full disk");
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string last_line;  // of standard error
  } cases[] = {
      {"CSV",
       {"-o", "out"},
       "velmora-export: 无法写入临时文件 out.tmp：File too large\n"},
      {"workbook",
       {"--xlsx", "-o", "out"},
       "velmora-export: libxlsxwriter 无法写出工作簿：Zip generic error "
       "ZIP_ERRNO while creating the xlsx file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::vector<Rec> many;
    for (int k = 0; k < 300; k++)
      many.push_back(rec("E" + std::to_string(k), "职工"));
    w.put("student_data.txt", file(many));
    w.put("out", "earlier\n");
    std::set<std::string> before = w.names();
    run_options o;
    o.program = VELMORA_EXPORT_BIN;
    o.args = c.args;
    o.file_size_limit = 4096;
    run_result r = w.run(o);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), c.last_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line);
    EXPECT_EQ(w.get("out"), "earlier\n");
    EXPECT_EQ(w.names(), before);
  }
}

// The file of each call in a faultfs log ("data", "outtemp", "dir"...).
std::vector<std::string> called_files(const std::string& log) {
  std::vector<std::string> files;
  std::istringstream in(log);
  std::string op, file;
  for (size_t n; in >> op >> file >> n;) files.push_back(file);
  return files;
}

run_options faulted(const std::vector<std::string>& args, const char* mode,
                    size_t at, const std::string& log) {
  run_options o;
  o.program = VELMORA_EXPORT_BIN;
  o.args = args;
  o.env = {std::string("LD_PRELOAD=") + VELMORA_FAULTFS_PRELOAD,
           std::string("VELMORA_FAULT=") + mode,
           "VELMORA_FAULT_AT=" + std::to_string(at)};
  if (!log.empty()) o.env.push_back("VELMORA_FAULT_LOG=" + log);
  return o;
}

// Prints the name of each workbook after the first whose members, names
// and bytes, differ from the first's, or that is no whole workbook: only
// the time it was made may differ (and with it the compressed sizes).
const char kSameBook[] = R"(
import re, sys, zipfile
def members(name):
    out = []
    with zipfile.ZipFile(name) as book:
        for m in book.infolist():
            data = book.read(m)
            if m.filename == 'docProps/core.xml':
                data = re.sub(rb'>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<', b'><', data)
            out.append((m.filename, data))
    return out
whole = members(sys.argv[1])
for name in sys.argv[2:]:
    try:
        same = members(name) == whole
    except Exception:
        same = False
    if not same:
        print(name)
)";

// The faultfs shim at every call that writes, syncs, renames or closes
// export.out, its temporary file or the folder: a crash there, or a power
// loss that takes back all that no sync made durable, leaves export.out
// as it was or the whole new table, never a part of one; an I/O error
// does the same, is reported, and leaves no temporary file.
TEST(ExportFile, OutputCaughtAtEveryCallIsTheOldFileOrTheNew) {
  SKIP_ON_WINDOWS("the LD_PRELOAD fault shim cannot reach a Windows program");
  const std::string earlier = "an earlier export\n";
  const std::string data = file(awkward_records(false));
  struct {
    const char* name;
    std::vector<std::string> args;
  } formats[] = {
      {"CSV", {"-o", "export.out"}},
      {"workbook", {"--xlsx", "-o", "export.out"}},
  };
  // The workbooks that replaced the earlier file, by mode and call.
  Workdir caught;
  std::vector<std::string> books;
  for (const auto& f : formats) {
    Workdir clean;
    clean.put("student_data.txt", data);
    clean.put("export.out", earlier);
    std::string log = clean.path() + "/faultfs.log";
    ASSERT_EQ(clean.run(faulted(f.args, "crash", 0, log)).status, 0);
    const std::string whole = clean.get("export.out");
    if (f.args[0] == "--xlsx") caught.put("whole", whole);
    std::vector<std::string> calls = called_files(clean.get("faultfs.log"));
    ASSERT_GE(calls.size(), 4u);  // the temporary file's sync, close, rename
    for (size_t at = 1; at <= calls.size(); at++) {
      for (const char* mode : {"crash", "power", "eio"}) {
        SCOPED_TRACE(std::string(f.name) + ", " + mode + " at call " +
                     std::to_string(at));
        Workdir w;
        w.put("student_data.txt", data);
        w.put("export.out", earlier);
        run_result r = w.run(faulted(f.args, mode, at, ""));
        std::string got = w.get("export.out");
        if (f.args[0] == "--xlsx" && got != earlier) {
          // Compared below, all at once, member by member.
          std::string name = std::string(mode) + "-" + std::to_string(at);
          caught.put(name, got);
          books.push_back(name);
        } else {
          EXPECT_TRUE(got == earlier || got == whole) << got.substr(0, 200);
        }
        EXPECT_EQ(w.data(), data);
        // The data file is only read: a failed close of it loses nothing.
        if (std::string(mode) != "eio" || calls[at - 1] == "data") continue;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(w.exists("export.out.tmp"));
      }
    }
  }
  ASSERT_FALSE(books.empty());
  std::vector<std::string> args = {"whole"};
  args.insert(args.end(), books.begin(), books.end());
  EXPECT_EQ(run_python(caught, kSameBook, args), "");
}

TEST(ExportFile, MissingFolderIsNamed) {
  Workdir w;
  w.put("student_data.txt", file({rec("A1", "张三")}));
  run_result r = export_in(w, {"-o", "nowhere/out.csv"});
  EXPECT_EQ(r.status, 1);
  // Windows' reasons are the operator's own words.
  EXPECT_EQ(
      r.err,
      std::string("velmora-export: 无法创建临时文件 nowhere/out.csv.tmp：") +
          (target().windows ? "找不到文件夹" : "No such file or directory") +
          "\n");
}

}  // namespace
