// Writes the staff table of a data file as CSV or TSV to standard output,
// or as CSV, TSV or an Excel workbook to a file, for spreadsheet programs.
// It reads the data file once, with velmora's loader, and changes nothing
// there: it takes no lock and needs no password, so it can run while
// velmora works in the same folder. It reads the lock file's note, as
// velmora does at its start, to tell an append in progress from a last
// line written by hand. Double-clicked on Windows, it writes the workbook
// beside the data file and waits before its window closes.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "console/console.h"
#include "console/encoding.h"
#include "export/export.h"
#include "export/output.h"
#include "export/xlsx.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "store/format.h"
#include "store/store.h"

namespace {

constexpr int kExported = 0;
// 1: the file cannot be read, loaded or converted (fatal); kExitUsage:
// bad arguments (bad_argument).
// What parse_arguments returns when the export is to go ahead.
constexpr int kGoOn = -1;

constexpr const char kUsage[] =
    "用法：velmora-export [选项] [数据文件]\n"
    "把职工工资记录表写到标准输出或文件，供电子表格等程序打开。\n"
    "默认读取当前目录中的 student_data.txt，输出 CSV\n"
    "（RFC 4180，CRLF 行尾），UTF-8 编码，带字节顺序标记。\n"
    "Excel、WPS 和 LibreOffice 请用 --xlsx：CSV 在电子表格中\n"
    "打开时，ID 和工资的前导零会丢失，工作簿则原样保留。\n"
    "数据文件只读一次，不作任何改动；不需要访问密码，\n"
    "也不等待、不占用 velmora 的锁，velmora 运行时也可以导出。\n"
    "最后一行没有行尾时，按 velmora 的规则处理：锁文件（数据文件名\n"
    "加 .lock）记着这一行是正在进行的保存时不导出该行；否则该行\n"
    "是手工写的，完整时照常导出，不完整时与 velmora 一样拒绝。\n"
    "\n"
    "选项：\n"
    "  --tsv          以制表符分隔（TSV，LF 行尾，不加引号，\n"
    "                 字段原样写出），适合脚本处理\n"
    "  --raw          CSV 字段原样写出：不在以 =、+、-、@、制表符\n"
    "                 或回车开头而又不是数字的字段前加单引号\n"
    "                 （默认加上，以免电子表格把它当作公式执行）\n"
    "  --xlsx         写出 Excel 工作簿（需同时用 -o 指定文件）：\n"
    "                 ID、姓名和五项工资为文本单元格，总工资为数字\n"
    "  -o, --output 文件\n"
    "                 写到文件而不是标准输出：先写临时文件（文件名\n"
    "                 加 .tmp），同步到磁盘后再改名替换；不能是\n"
    "                 数据文件、它的锁文件或临时文件\n"
    "  --from 编码    数据文件中文字的编码：gbk 或 utf-8；默认与\n"
    "                 velmora 相同：环境变量 VELMORA_FILE_ENCODING\n"
    "                 指明的编码，否则由文件内容判断（有 UTF-8\n"
    "                 字节顺序标记或中文都是有效的 UTF-8 时为\n"
    "                 utf-8，否则为 gbk）；混用两种编码的文件\n"
    "                 须用 --from 指明\n"
    "  --to 编码      输出的编码：utf-8（默认，带字节顺序标记）\n"
    "                 或 gbk；工作簿总是 UTF-8\n"
    "  --lossy        以 U+FFFD（GBK 中为 ?）代替无效的字节和\n"
    "                 无法表示的字符，而不是报错退出\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本并退出\n"
    "\n"
    "在 Windows 中双击 velmora-export.exe（不带参数）时，把表格写成\n"
    "数据文件所在文件夹中的 职工工资表.xlsx（替换原有的），\n"
    "然后等待按回车键再关闭窗口。\n"
    "\n"
    "退出状态：0 导出成功；1 数据文件无法读取、载入或转换，\n"
    "或输出文件无法写出；2 参数错误。\n";

constexpr program_about kAbout = {"velmora-export", kUsage, false};

// The workbook a double-click writes, in the data file's folder.
constexpr const char kWorkbookName[] = "职工工资表.xlsx";

struct arguments {
  export_options options;        // its from is decided once the file is read
  std::optional<encoding> from;  // given by --from
  std::string file = kDataFile;
  std::string output;  // the file to write; empty for standard output
  bool format_given = false;
  bool to_given = false;
};

// Every message of ours names the program first.
int complain(const std::string& message) {
  return fatal("velmora-export: " + message);
}

// Reads the value of --from or --to into *e.
int encoding_value(const char* value, encoding* e) {
  if (encoding_named(value, e)) return kGoOn;
  return bad_argument(kAbout, value, "不支持的编码（应为 gbk 或 utf-8）");
}

enum long_only { kTsv = 256, kXlsx, kOutput, kFrom, kTo, kLossy, kRaw };

// Takes format f from option arg; only one format may be asked for.
int format_value(table_format f, const char* arg, arguments* a) {
  if (a->format_given && a->options.format != f)
    return bad_argument(kAbout, arg, "--tsv 和 --xlsx 只能选一个");
  a->options.format = f;
  a->format_given = true;
  return kGoOn;
}

// The complaint about the argument getopt_long stopped at with c.
int refuse_option(int c, char** argv) {
  std::string arg = optopt > 0 && optopt < 256
                        ? std::string("-") + static_cast<char>(optopt)
                        : std::string(argv[optind - 1]);
  if (c == ':')
    return bad_argument(kAbout, arg.c_str(),
                        optopt == 'o' || optopt == kOutput
                            ? "缺少值（输出文件）的选项"
                            : "缺少值（gbk 或 utf-8）的选项");
  if (optopt >= kTsv)  // --tsv=1
    return bad_argument(kAbout, arg.c_str(), "不带值的选项");
  return bad_argument(kAbout, arg.c_str());
}

// What output_clash's answer c says the output would overwrite.
constexpr const char* kClashes[] = {
    nullptr,
    "数据文件",
    "数据文件的锁文件",
    "数据文件的临时文件",
};

// The complaint when path, the output (or its temporary file when temp),
// would overwrite what the data file needs; kGoOn when it would not.
int refuse_clash(const std::string& path, const std::string& data, bool temp) {
  clash c = output_clash(path, data);
  if (c == clash::none) return kGoOn;
  std::string problem = std::string(temp ? "输出文件的临时文件" : "输出文件") +
                        "不能是" + kClashes[static_cast<int>(c)];
  return bad_argument(kAbout, path.c_str(), problem.c_str());
}

// Whether the output asked for can be written: a workbook only to a file,
// always in UTF-8, and never over the data file or velmora's files.
int check_output(const arguments& a) {
  bool xlsx = a.options.format == table_format::xlsx;
  if (xlsx && a.output.empty())
    return bad_argument(kAbout, "--xlsx", "需要同时用 -o 指定输出文件的选项");
  if (xlsx && a.to_given)
    return bad_argument(kAbout, "--to",
                        "不能与 --xlsx 同用（工作簿总是 UTF-8）");
  if (a.output.empty()) return kGoOn;
  int status = refuse_clash(a.output, a.file, false);
  if (status != kGoOn) return status;
  return refuse_clash(output_temp_name(a.output), a.file, true);
}

constexpr option kOptions[] = {
    {"tsv", no_argument, nullptr, kTsv},
    {"xlsx", no_argument, nullptr, kXlsx},
    {"output", required_argument, nullptr, kOutput},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"lossy", no_argument, nullptr, kLossy},
    {"raw", no_argument, nullptr, kRaw},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Reads the command line into *a. kGoOn to export; otherwise the exit
// status, after the usage, the version or the one-line complaint.
int parse_arguments(int argc, char** argv, arguments* a) {
  opterr = 0;  // our own messages, in the operator's language
  for (int c; (c = next_option(argc, argv, ":hVo:", kOptions)) != -1;) {
    int status = kGoOn;
    switch (c) {
      case 'h':
        return print_usage(kAbout);
      case 'V':
        return print_version(kAbout);
      case kTsv:
        status = format_value(table_format::tsv, argv[optind - 1], a);
        break;
      case kXlsx:
        status = format_value(table_format::xlsx, argv[optind - 1], a);
        break;
      case 'o':
      case kOutput:
        a->output = optarg;
        break;
      case kFrom:
        a->from.emplace();
        status = encoding_value(optarg, &*a->from);
        break;
      case kTo:
        status = encoding_value(optarg, &a->options.to);
        a->to_given = true;
        break;
      case kLossy:
        a->options.lossy = true;
        break;
      case kRaw:
        a->options.raw = true;
        break;
      default:  // ':' for a missing value, '?' for anything else
        return refuse_option(c, argv);
    }
    if (status != kGoOn) return status;
  }
  if (optind < argc) a->file = argv[optind];
  if (optind + 1 < argc)
    return bad_argument(kAbout, argv[optind + 1],
                        "只能指定一个数据文件，多余的参数");
  return check_output(*a);
}

// Reads the whole file at path through one descriptor, taking no lock.
bool read_file(const std::string& path, std::string* bytes, std::string* err) {
  // A FIFO put in the file's place must not hang us.
  int fd = file_open_read(path.c_str());
  if (fd < 0) {
    *err = "无法打开数据文件 " + name_text(path) + "：" + last_error_text();
    return false;
  }
  file_info info;
  bool ok = file_info_of(fd, &info) && info.regular;
  if (!ok) *err = "数据文件 " + name_text(path) + " 不是普通文件。";
  // Refused before it fills the memory; capped for one that grows.
  ok = ok && size_acceptable(info.size, name_text(path), err);
  if (ok && !read_all(fd, bytes, kMaxFileBytes + 1)) {
    *err = "无法读取数据文件 " + name_text(path) + "：" + last_error_text();
    ok = false;
  }
  ok = ok && size_acceptable(static_cast<int64_t>(bytes->size()),
                             name_text(path), err);
  file_close(fd);  // read only: nothing a failed close could lose
  return ok;
}

// Where the lock file beside the data file at path notes that an append
// began, or -1 when it notes none (or is missing or unreadable). Read
// without taking the lock, which is velmora's to hold meanwhile.
long long noted_append_beside(const std::string& path) {
  int fd = file_open_read((path + ".lock").c_str());
  if (fd < 0) return -1;
  file_info info;
  std::string note;
  bool ok =
      file_info_of(fd, &info) && info.regular && read_all(fd, &note, kNoteMax);
  file_close(fd);  // read only: nothing a failed close could lose
  return ok ? noted_append(note) : -1;
}

// How much of bytes is the table: velmora's own rule (kept_length). The
// note is read before and after the data file, since an append may begin
// or end while it is read; a last line that either names is left out.
size_t table_length(const std::string& bytes, long long before,
                    long long after) {
  size_t keep = kept_length(bytes, before);
  return keep < bytes.size() ? keep : kept_length(bytes, after);
}

std::string fault_message(const export_fault& f, const arguments& a) {
  if (f.kind == conversion::unavailable)
    return "iconv 不能在 GBK 和 UTF-8 之间转换，无法导出。";
  std::string where = "数据文件 " + name_text(a.file) + " 第 " +
                      std::to_string(f.record) + " 条记录的第 " +
                      std::to_string(f.field + 1) + " 列（" +
                      kFieldNames[f.field] + "）";
  if (f.kind == conversion::invalid)
    return where + "含有不是 " + encoding_name(a.options.from) +
           " 编码的字节。请用 --from 指明数据文件的编码，或用 --lossy "
           "以 U+FFFD 代替这些字节。";
  return where + "含有 " + encoding_name(a.options.to) +
         " 无法表示的字符。请改用 UTF-8 输出，或用 --lossy 以 ? 代替。";
}

// Writes records[0..n-1] as the workbook a.output.
bool write_xlsx(const arguments& a, const staff_record* records, int n,
                std::string* err) {
  std::vector<table_row> rows;
  export_fault fault;
  if (!export_rows(a.options, records, n, &rows, &fault)) {
    *err = fault_message(fault, a);
    return false;
  }
  return write_output_with(
      a.output,
      [&](const char* name, std::string* e) {
        return write_workbook(rows, records, name, e);
      },
      err);
}

// Writes the table of records[0..n-1] where a asks.
bool write_table(const arguments& a, const staff_record* records, int n,
                 std::string* err) {
  if (a.options.format == table_format::xlsx)
    return write_xlsx(a, records, n, err);
  std::string table;
  export_fault fault;
  if (!export_table(a.options, records, n, &table, &fault)) {
    *err = fault_message(fault, a);
    return false;
  }
  // Only a whole table goes out: nothing is written before this point.
  if (!a.output.empty()) return write_output(a.output, table, err);
  if (write_all(standard_output(), table)) return true;
  *err = "无法写出表格：" + last_error_text();
  return false;
}

// The encoding of the file's text, as velmora decides it, unless --from
// says otherwise; the messages name the file as shown.
bool decide_encoding(std::string_view table, std::string_view shown,
                     arguments* a, std::string* err) {
  std::optional<encoding> forced = a->from;
  if (!forced && !file_encoding_setting(&forced, err)) return false;
  return decide_file_encoding(table, shown, forced, console_encoding(),
                              &a->options.from, err) &&
         no_c1_controls(table, shown, a->options.from, err);
}

// Exports the data file a->file as a asks; *n gets the number of records.
int export_file(arguments* a, int* n) {
  std::string bytes, err, shown = name_text(a->file);
  long long before = noted_append_beside(a->file);
  if (!read_file(a->file, &bytes, &err)) return complain(err);
  size_t whole = table_length(bytes, before, noted_append_beside(a->file));
  if (whole < bytes.size())
    // A warning only: the rest is exported.
    complain("数据文件 " + shown +
             " 的最后一行是一次未完成的保存，未导出该行。");
  // The table of one file, which need not be the data file of this folder.
  static staff_record records[kCapacity];
  std::string_view lines = std::string_view(bytes).substr(0, whole);
  if (!parse_records(lines, shown, records, n, &err) ||
      !decide_encoding(lines, shown, a, &err))
    return complain(err);
  if (!write_table(*a, records, *n, &err)) return complain(err);
  return kExported;
}

// A double-click: the workbook beside the data file, and where it went;
// end_program then keeps the window open until the clerk has read it.
int export_by_double_click(arguments* a) {
  a->options.format = table_format::xlsx;
  std::string name;
  convert(kWorkbookName, encoding::utf8, console_encoding(), true, &name);
  a->output = path_in(path_folder(a->file), name);
  int n = 0;
  int status = export_file(a, &n);
  if (status == kExported) {
    sayf("已把 %d 条记录导出到：\n", n);
    put_padded(path_full(a->output).c_str(), 0);
    say_line("");
  }
  return status;
}

// Everything from the start to the end, under run_guarded; the exit
// status.
int run(int argc, char** argv) {
  if (!start_program(argc, &argv)) return complain("无法打开 /dev/null");
  // A write past the file-size limit fails as any other failed write.
  ignore_file_size_limit_signal();
  arguments a;
  if (argc == 1 && window_is_own()) return export_by_double_click(&a);
  int status = parse_arguments(argc, argv, &a);
  int n;
  return status == kGoOn ? export_file(&a, &n) : status;
}

}  // namespace

int main(int argc, char** argv) {
  return end_program(run_guarded(run, argc, argv));
}
