// One run of the program, from the greeting to the close of the store.
#include <string>

#include "console/console.h"
#include "console/record_text.h"
#include "frontend/frontend.h"
#include "frontend/login.h"
#include "store/store.h"

namespace {

void banners() {
  LIGHT();
  sayf("当前总人数：%d\n", i_entry);
  GREEN();
  say_line(">**********        欢迎您使用Velmora（1.1）     **********<");
  say_line(
      ">**********      请输入以下命令行所对应的数字进行操作：  **********<");
  say_line(
      ">**********请确定正确退出程序，否则文件将不能被正常保存。**********<");
}

// The store must be closed before the message, which may end the output.
int close_and_fail(const std::string& message) {
  store_close();
  return fatal(message);
}

}  // namespace

int velmora_run() {
  store_reset();
  bool admitted = false;
  std::string err;
  // A second program is turned away before anyone types a password for it.
  if (!store_lock(&err)) return close_and_fail(err);
  try {
    GREEN();
    say_line(">*********     您好 ><欢迎使用Velmora      *********<");
    say_line(">******尊敬的用户，请输入正确的密码，超过4次错误将退出系统哦");
    if (!login()) {
      store_close();
      GREEN();
      say_line(" 》****** 您好，您的密码输入有误，sorry");
      return 1;
    }
    admitted = true;
    if (!store_open(&err) || !init(&err)) return close_and_fail(err);
    record_text_in(store_encoding(), store_reads_back);
    banners();
    deal();
  } catch (const input_closed&) {
    // End of input: every save is already durable, so just close.
  }
  store_close();
  // Input that ends before the password was given is a refused login too.
  return admitted ? 0 : 1;
}
