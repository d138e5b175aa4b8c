// Sets the access password: asks for it twice and stores its yescrypt hash
// as access_password in the settings file. With --check it only tells, by
// its exit status and silently, whether velmora would accept the settings.
#include <crypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/options.h"
#include "console/console.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "settings/password.h"
#include "settings/settings_file.h"

namespace {

constexpr program_about kAbout = {
    "velmora-passwd",
    "用法：velmora-passwd [选项]\n"
    "设置 velmora 的访问密码：把新密码输入两遍，其散列值写入 velmora.conf\n"
    "（或环境变量 VELMORA_CONFIG 指定的文件），文件中的其他行保持不变。\n"
    "密码为 1 到 14 个字节，不能含空白字符。\n"
    "\n"
    "选项：\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本号并退出\n"
    "      --check    不作改动，只以退出状态回答 velmora 能否使用现有的设置\n"
    "                 （0 能，1 不能）\n"
    "\n"
    "退出状态：0 访问密码已设置；1 访问密码未改变；2 参数有误。\n",
    true};

// Reads one line without echo; false at end of input. A line longer than
// any password keeps one byte more than the longest, to be refused.
bool ask(const char* prompt, std::string* answer) {
  char line[kPasswordMax + 2];
  size_t n;
  try {
    n = ask_secret(prompt, line, sizeof line);
  } catch (const input_closed&) {
    return false;
  }
  answer->assign(line, std::min(n, sizeof line - 1));
  wipe_secret(line, sizeof line);
  return true;
}

bool valid(const std::string& p) {
  return !p.empty() && p.size() <= static_cast<size_t>(kPasswordMax) &&
         !has_space(p.data(), p.size());
}

// Writes hash into the settings and tells how it went: 0 when the new
// password is in force, 1 when the old one still is.
int store_hash(const char* hash) {
  std::string err, path = config_path();
  switch (write_setting(path, "access_password", hash, &err)) {
    case written::ok:
      say_line("访问密码已设置。");
      return 0;
    case written::unsynced:
      // In force now: saying "unchanged" would be false.
      say_line(("访问密码已设置，但配置文件 " + name_text(path) +
                " 所在的目录未能同步到磁盘，断电后可能恢复为原来的密码。")
                   .c_str());
      return 0;
    case written::refused:
      return fatal(err + "访问密码未改变。");
    case written::failed:
      break;
  }
  return fatal("无法写入配置文件 " + name_text(path) + "（" + err +
               "），访问密码未改变。");
}

// Everything from the start to the end, under run_guarded; the exit
// status.
int run(int argc, char** argv) {
  if (!start_program(argc, &argv))
    return fatal("无法打开 /dev/null，访问密码未改变。");
  // make run asks this before starting velmora: 0 when velmora would
  // accept the settings as they are, 1 when it would refuse them.
  std::string why;
  if (argc == 2 && strcmp(argv[1], "--check") == 0)
    return login_setup(&why) && !working_folder_is_system(&why) ? 0 : 1;
  int asked = read_options(argc, argv, kAbout);
  if (asked != kRun) return asked;
  if (working_folder_is_system(&why)) return fatal(why + "访问密码未改变。");
  // Refused before a password is typed for it; judged again at the change.
  if (!replaceable_setting(config_path(), &why))
    return fatal(why + "访问密码未改变。");
  // The lines after our two are for the program that runs next (make run).
  input_unbuffered();
  std::string first, second;
  if (!ask("请输入新的访问密码：", &first) ||
      !ask("请再次输入新的访问密码：", &second))
    return fatal("没有读到密码，访问密码未改变。");
  if (first.find('\0') != std::string::npos)
    return fatal("密码不能含有NUL字节。访问密码未改变。");
  if (!valid(first))
    return fatal("密码须为1到14个字节，且不含空白字符。访问密码未改变。");
  if (first != second) return fatal("两次输入的密码不一致，访问密码未改变。");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  auto data = std::make_unique<crypt_data>();
  const char* hash = nullptr;
  if (new_salt(salt, sizeof salt))
    hash = crypt_rn(first.c_str(), salt, data.get(), sizeof *data);
  wipe_secret(first.data(), first.size());
  wipe_secret(second.data(), second.size());
  if (hash == nullptr || hash[0] == '*')
    return fatal("无法生成密码散列值，访问密码未改变。");
  return store_hash(hash);
}

}  // namespace

int main(int argc, char** argv) {
  return end_program(run_guarded(run, argc, argv));
}
