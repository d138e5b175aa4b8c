// The entry point: settings, locale and console, then one run.

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "console/console.h"
#include "frontend/frontend.h"
#include "frontend/login.h"
#include "platform/process.h"

namespace {

constexpr program_about kAbout = {
    "velmora",
    "用法：velmora [选项]\n"
    "职工工资档案：输入访问密码后，用数字菜单录入、显示、统计、查询和修改\n"
    "当前目录中 student_data.txt 的职工记录。\n"
    "\n"
    "选项：\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本号并退出\n"
    "\n"
    "访问密码的散列值保存在 velmora.conf（或环境变量 VELMORA_CONFIG\n"
    "指定的文件）中，用 velmora-passwd 设置。\n"
    "数据文件的编码（GBK 或 UTF-8）按其内容判断，判断有误时可用环境变量\n"
    "VELMORA_FILE_ENCODING=gbk 或 utf-8 指明；与终端的编码不同时自动转换。\n"
    "退出状态：0 登录后正常结束；1 拒绝启动或登录失败；2 参数有误。\n",
    true};

// Everything from the start to the end of the run, under run_guarded;
// the exit status.
int run(int argc, char** argv) {
  // A file-size limit becomes an ordinary write error, not a kill.
  ignore_file_size_limit_signal();
  if (!start_program(argc, &argv))
    return fatal("无法打开 /dev/null，程序不能安全运行。");
  int asked = read_options(argc, argv, kAbout);
  if (asked != kRun) return asked;
  std::string err;
  if (working_folder_is_system(&err) || !login_setup(&err)) return fatal(err);
  int status = velmora_run();
  fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return end_program(run_guarded(run, argc, argv));
}
