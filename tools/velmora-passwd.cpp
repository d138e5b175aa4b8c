// Sets the access password: asks for it twice and stores its yescrypt hash
// as access_password in the settings file.
#include <crypt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "frontend/config.h"
#include "frontend/login.h"

namespace {

// Reads one line without echo; false at end of input. A line longer than
// any password keeps one byte more than the longest, to be refused.
bool ask(const char* prompt, std::string* answer) {
  echo_off();
  say(prompt);
  char line[kPasswordMax + 2];
  size_t n;
  try {
    n = read_line(line, sizeof line);
  } catch (const input_closed&) {
    echo_restore();
    return false;
  }
  if (echo_is_off()) say("\n");  // the line end the echo would have shown
  echo_restore();
  answer->assign(line, std::min(n, sizeof line - 1));
  explicit_bzero(line, sizeof line);
  return true;
}

bool valid(const std::string& p) {
  return !p.empty() && p.size() <= static_cast<size_t>(kPasswordMax) &&
         !has_space(p.data(), p.size());
}

int refuse(const char* message) {
  say_error(message);
  return 1;
}

}  // namespace

int main() {
  console_set_locale();
  console_init(STDIN_FILENO, stdout);
  // The lines after our two are for the program that runs next (make run).
  input_unbuffered();
  std::string first, second;
  if (!ask("请输入新的访问密码：", &first) ||
      !ask("请再次输入新的访问密码：", &second))
    return refuse("没有读到密码，访问密码未改变。");
  if (first.find('\0') != std::string::npos)
    return refuse("密码不能含有NUL字节。访问密码未改变。");
  if (!valid(first))
    return refuse("密码须为1到14个字节，且不含空白字符。访问密码未改变。");
  if (first != second) return refuse("两次输入的密码不一致，访问密码未改变。");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  auto data = std::make_unique<crypt_data>();
  const char* hash = nullptr;
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) != nullptr)
    hash = crypt_rn(first.c_str(), salt, data.get(), sizeof *data);
  explicit_bzero(first.data(), first.size());
  explicit_bzero(second.data(), second.size());
  if (hash == nullptr || hash[0] == '*')
    return refuse("无法生成密码散列值，访问密码未改变。");
  std::string err, path = config_path();
  if (!write_setting(path, "access_password", hash, &err)) {
    std::string m =
        "无法写入配置文件 " + path + "（" + err + "），访问密码未改变。";
    return refuse(m.c_str());
  }
  say_line("访问密码已设置。");
  return 0;
}
