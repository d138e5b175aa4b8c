// Adds the records of a CSV or TSV table, as velmora-export writes it or
// a spreadsheet saves it, to the data file of the current folder: every
// cell checked as velmora checks a typed answer, all of them or none,
// through the store's lock and atomic rewrite.

#include <string>

#include "cli/options.h"
#include "console/console.h"
#include "import/import.h"
#include "platform/command_line.h"
#include "platform/process.h"

namespace {

// 1: the table was refused or could not be written (import_table);
// kExitUsage: bad arguments (bad_argument).
// What parse_arguments returns when the import is to go ahead.
constexpr int kGoOn = -1;

constexpr const char kUsage[] =
    "用法：velmora-import [选项] 文件\n"
    "把 CSV 或 TSV 表格（velmora-export 的输出，或电子表格程序另存的\n"
    "CSV、“Unicode 文本”）中的职工记录添加到当前目录的 student_data.txt，\n"
    "文件不存在时新建。表头须为 ID、姓名、基本工资、职务工资、津贴、\n"
    "医疗保险、公积金、总工资八列，顺序不限。每个单元格都像 velmora\n"
    "检查输入一样检查；有任何问题就逐条列出（行、列和原因），一条也\n"
    "不导入。数据文件整个重写，保持原有的行尾和编码；velmora 运行时\n"
    "不能导入。\n"
    "\n"
    "选项：\n"
    "  --from 编码    文件的编码：gbk、utf-8、utf-16、utf-16le 或\n"
    "                 utf-16be；默认按字节顺序标记判断，没有时按内容\n"
    "                 判断（UTF-16、UTF-8，否则为 GBK）\n"
    "  --csv          以逗号分隔（默认按表头行判断）\n"
    "  --tsv          以制表符分隔\n"
    "  --replace      ID 已在数据文件中的记录，替换原记录\n"
    "  --skip         ID 已在数据文件中的记录，保留原记录，跳过该行\n"
    "  -n, --dry-run  只报告将添加、替换和跳过的记录，不写入\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本并退出\n"
    "\n"
    "退出状态：0 导入成功；1 表格有问题或无法写入，数据文件未改动；\n"
    "2 参数错误。\n";

constexpr program_about kAbout = {"velmora-import", kUsage, true};

enum long_only { kFrom = 256, kCsv, kTsv, kReplace, kSkip };

constexpr option kOptions[] = {
    {"from", required_argument, nullptr, kFrom},
    {"csv", no_argument, nullptr, kCsv},
    {"tsv", no_argument, nullptr, kTsv},
    {"replace", no_argument, nullptr, kReplace},
    {"skip", no_argument, nullptr, kSkip},
    {"dry-run", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The complaint about the argument getopt_long stopped at with c.
int refuse_option(int c, char** argv) {
  std::string arg = optopt > 0 && optopt < 256
                        ? std::string("-") + static_cast<char>(optopt)
                        : std::string(argv[optind - 1]);
  if (c == ':')
    return bad_argument(kAbout, arg.c_str(), "缺少值（文件的编码）的选项");
  if (optopt >= kCsv)  // --csv=1
    return bad_argument(kAbout, arg.c_str(), "不带值的选项");
  return bad_argument(kAbout, arg.c_str());
}

// Sets *slot to value, refusing a second, different choice for it, as in
// "--csv --tsv" or "--replace --skip".
template <typename T>
int choose(T* slot, T value, T unset, const char* arg) {
  if (*slot != unset && *slot != value)
    return bad_argument(kAbout, arg, "与前面的选项冲突，不能同时使用");
  *slot = value;
  return kGoOn;
}

// Applies option c (with optarg) to *r.
int take_option(int c, char** argv, import_request* r) {
  const char* arg = argv[optind - 1];
  switch (c) {
    case 'h':
      return print_usage(kAbout);
    case 'V':
      return print_version(kAbout);
    case 'n':
      r->dry_run = true;
      return kGoOn;
    case kFrom:
      if (table_encoding_named(optarg, &r->from)) return kGoOn;
      return bad_argument(kAbout, optarg,
                          "不支持的编码（应为 gbk、utf-8、utf-16、utf-16le 或 "
                          "utf-16be）");
    case kCsv:
    case kTsv:
      return choose(&r->separator,
                    c == kCsv ? table_separator::comma : table_separator::tab,
                    table_separator::automatic, arg);
    case kReplace:
    case kSkip:
      return choose(&r->policy,
                    c == kReplace ? existing_id::replace : existing_id::skip,
                    existing_id::refuse, arg);
    default:  // ':' for a missing value, '?' for anything else
      return refuse_option(c, argv);
  }
}

// Reads the command line into *r. kGoOn to import; otherwise the exit
// status, after the usage, the version or the one-line complaint.
int parse_arguments(int argc, char** argv, import_request* r) {
  opterr = 0;  // our own messages, in the operator's language
  for (int c; (c = next_option(argc, argv, ":nhV", kOptions)) != -1;) {
    int status = take_option(c, argv, r);
    if (status != kGoOn) return status;
  }
  if (optind == argc) return bad_argument(kAbout, "", "缺少要导入的文件");
  r->path = argv[optind];
  if (optind + 1 < argc)
    return bad_argument(kAbout, argv[optind + 1],
                        "只能导入一个文件，多余的参数");
  return kGoOn;
}

// Everything from the start to the end; the exit status.
int run(int argc, char** argv) {
  if (!start_program(argc, &argv))
    return fatal("velmora-import：无法打开 /dev/null，未导入任何记录。");
  import_request r;
  int status = parse_arguments(argc, argv, &r);
  // The records would be written where they do not belong.
  std::string why;
  if (status == kGoOn && working_folder_is_system(&why))
    return fatal("velmora-import：" + why + "未导入任何记录。");
  return status == kGoOn ? import_table(r) : status;
}

}  // namespace

int main(int argc, char** argv) {
  return end_program(run_guarded(run, argc, argv));
}
