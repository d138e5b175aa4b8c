// Writes the staff table of a data file to standard output as CSV (or
// TSV) for spreadsheet programs. It reads the file once, with velmora's
// loader, and changes nothing: it takes no lock and needs no password, so
// it can run while velmora works in the same folder.
#include <getopt.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "console/console.h"
#include "console/encoding.h"
#include "console/token.h"
#include "export/export.h"
#include "platform/files.h"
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
    "把职工工资记录表写到标准输出，供电子表格等程序打开。\n"
    "默认读取当前目录中的 student_data.txt，输出 CSV\n"
    "（RFC 4180，CRLF 行尾），UTF-8 编码，带字节顺序标记。\n"
    "数据文件只读一次，不作任何改动；不需要访问密码，\n"
    "也不等待、不占用 velmora 的锁，velmora 运行时也可以导出。\n"
    "最后一行若没有行尾（正在保存），不导出该行。\n"
    "\n"
    "选项：\n"
    "  --tsv          以制表符分隔（TSV，LF 行尾，不加引号，\n"
    "                 字段原样写出）\n"
    "  --raw          CSV 字段原样写出：不在以 =、+、-、@、制表符\n"
    "                 或回车开头而又不是数字的字段前加单引号\n"
    "                 （默认加上，以免电子表格把它当作公式执行）\n"
    "  --from 编码    数据文件中文字的编码：gbk 或 utf-8；默认与\n"
    "                 velmora 相同：环境变量 VELMORA_FILE_ENCODING\n"
    "                 指明的编码，否则由文件内容判断（有 UTF-8\n"
    "                 字节顺序标记或中文都是有效的 UTF-8 时为\n"
    "                 utf-8，否则为 gbk）；混用两种编码的文件\n"
    "                 须用 --from 指明\n"
    "  --to 编码      输出的编码：utf-8（默认，带字节顺序标记）\n"
    "                 或 gbk\n"
    "  --lossy        以 U+FFFD（GBK 中为 ?）代替无效的字节和\n"
    "                 无法表示的字符，而不是报错退出\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本并退出\n"
    "\n"
    "退出状态：0 导出成功；1 数据文件无法读取、载入或转换；\n"
    "2 参数错误。\n";

constexpr program_about kAbout = {"velmora-export", kUsage};

struct arguments {
  export_options options;        // its from is decided once the file is read
  std::optional<encoding> from;  // given by --from
  std::string file = kDataFile;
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

enum long_only { kTsv = 256, kFrom, kTo, kLossy, kRaw };

// The complaint about the argument getopt_long stopped at with c.
int refuse_option(int c, char** argv) {
  std::string arg = optopt > 0 && optopt < 256
                        ? std::string("-") + static_cast<char>(optopt)
                        : std::string(argv[optind - 1]);
  // A value given to an option that takes none ends in ':' too with the
  // BSD getopt_long of MinGW; glibc's gives '?'. Only a missing one has no
  // "=".
  if (c == ':' && arg.find('=') == std::string::npos)
    return bad_argument(kAbout, arg.c_str(), "缺少值（gbk 或 utf-8）的选项");
  if (optopt >= kTsv)  // --tsv=1
    return bad_argument(kAbout, arg.c_str(), "不带值的选项");
  return bad_argument(kAbout, arg.c_str());
}

constexpr option kOptions[] = {
    {"tsv", no_argument, nullptr, kTsv},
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
  for (int c; (c = getopt_long(argc, argv, ":hV", kOptions, nullptr)) != -1;) {
    int status = kGoOn;
    switch (c) {
      case 'h':
        return print_usage(kAbout);
      case 'V':
        return print_version(kAbout);
      case kTsv:
        a->options.format = table_format::tsv;
        break;
      case kFrom:
        a->from.emplace();
        status = encoding_value(optarg, &*a->from);
        break;
      case kTo:
        status = encoding_value(optarg, &a->options.to);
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
  return kGoOn;
}

// Reads the whole file at path through one descriptor, taking no lock.
bool read_file(const std::string& path, std::string* bytes, std::string* err) {
  // A FIFO put in the file's place must not hang us.
  int fd = file_open_read(path.c_str());
  if (fd < 0) {
    *err = "无法打开数据文件 " + path + "：" + last_error_text();
    return false;
  }
  file_info info;
  bool ok = file_info_of(fd, &info) && info.regular;
  if (!ok) *err = "数据文件 " + path + " 不是普通文件。";
  // Refused before it fills the memory; capped for one that grows.
  ok = ok && size_acceptable(info.size, path, err);
  if (ok && !read_all(fd, bytes, kMaxFileBytes + 1)) {
    *err = "无法读取数据文件 " + path + "：" + last_error_text();
    ok = false;
  }
  ok = ok && size_acceptable(static_cast<int64_t>(bytes->size()), path, err);
  file_close(fd);  // read only: nothing a failed close could lose
  return ok;
}

// A save appends its line with one write, and a rewrite replaces the file
// whole by rename, so what follows the last line end is a save still
// under way (or one a crash cut short): not yet part of the table.
size_t whole_lines(const std::string& bytes) {
  size_t nl = bytes.rfind('\n');
  return nl == std::string::npos ? 0 : nl + 1;
}

bool blank(const std::string& s) {
  for (char c : s)
    if (!is_space(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string fault_message(const export_fault& f, const arguments& a) {
  if (f.kind == conversion::unavailable)
    return "iconv 不能在 GBK 和 UTF-8 之间转换，无法导出。";
  std::string where = "数据文件 " + a.file + " 第 " + std::to_string(f.record) +
                      " 条记录的第 " + std::to_string(f.field + 1) + " 列（" +
                      kFieldNames[f.field] + "）";
  if (f.kind == conversion::invalid)
    return where + "含有不是 " + encoding_name(a.options.from) +
           " 编码的字节。请用 --from 指明数据文件的编码，或用 --lossy "
           "以 U+FFFD 代替这些字节。";
  return where + "含有 " + encoding_name(a.options.to) +
         " 无法表示的字符。请改用 UTF-8 输出，或用 --lossy 以 ? 代替。";
}

// The encoding of the file's text, as velmora decides it, unless --from
// says otherwise.
bool decide_encoding(std::string_view table, arguments* a, std::string* err) {
  std::optional<encoding> forced = a->from;
  if (!forced && !file_encoding_setting(&forced, err)) return false;
  return decide_file_encoding(table, a->file, forced, console_encoding(),
                              &a->options.from, err);
}

int export_file(arguments* a) {
  std::string bytes, err, table;
  if (!read_file(a->file, &bytes, &err)) return complain(err);
  size_t whole = whole_lines(bytes);
  if (!blank(bytes.substr(whole)))
    // A warning only: the rest is exported.
    complain("数据文件 " + a->file +
             " 的最后一行没有行尾（可能正在保存），未导出该行。");
  // The table of one file, which need not be the data file of this folder.
  static staff_record records[kCapacity];
  int n;
  std::string_view lines = std::string_view(bytes).substr(0, whole);
  if (!parse_records(lines, a->file, records, &n, &err) ||
      !decide_encoding(lines, a, &err))
    return complain(err);
  export_fault fault;
  if (!export_table(a->options, records, n, &table, &fault))
    return complain(fault_message(fault, *a));
  // Only a whole table goes out: nothing is written before this point.
  if (!write_all(standard_output(), table))
    return complain("无法写出表格：" + last_error_text());
  return kExported;
}

// The program's whole work, under run_guarded.
int run(int argc, char** argv) {
  if (!start_program(argc, &argv)) return complain("无法打开 /dev/null");
  arguments a;
  int status = parse_arguments(argc, argv, &a);
  return status == kGoOn ? export_file(&a) : status;
}

}  // namespace

int main(int argc, char** argv) { return run_guarded(run, argc, argv); }
