// The main menu and its loop.
#include <string>

#include "commands/commands.h"
#include "console/console.h"
#include "frontend/frontend.h"
#include "store/store.h"

namespace {

// The menu lines, in the order shown; the number is the command's.
constexpr const char* kMenu[] = {
    "\t\t\t1.职工综合信息输入", "\t\t\t2.职工综合信息显示",
    "\t\t\t3.职工综合信息统计", "\t\t\t4.职工个人信息查询",
    "\t\t\t5.职工综合信息修改", "\t\t\t0. 退  出  系  统",
};

void farewell() {
  say_line("温馨提醒：");
  say_line("\t    ^…………^……^^谢谢您的支持,欢迎再次使用!^^……^…………^ ");
  std::string saved =
      std::string("\t*******职工基本信息已保存在当前目录文件 ") + kDataFile +
      " 下********";
  say_line(saved.c_str());
  LIGHT();
}

void wrong_number() {
  RED();
  say_line(kNoCommandNumber);
  GREEN();
  // deal clears the screen at the start of its next turn, so without the pause the message would
  // vanish before it could be read.
  pause_for_enter();
}

}  // namespace

void notice() {
  RED();
  for (const char* line : kMenu) say_line(line);
  GREEN();
  say("请键入：");
}

void deal() {
  notice();
  // The first turn skips the clearing, which keeps the banners that velmora_run prints just before
  // on the screen above the menu.
  for (bool running = true, first = true; running; first = false) {
    if (!first) {
      clear_screen();
      notice();
    }
    int number = -1;
    bool got = read_number(&number);
    clear_screen();
    if (!got) drop_token();  // unreadable: the notice below, then new input
    // Unreadable input becomes -1 and lands in default, as does a number without a command, such
    // as 7.
    switch (got ? number : -1) {
      case 0:
        farewell();
        // The break leaves only the switch; the loop ends at its next test, after the closing
        // blank lines, and velmora_run then closes the store.
        running = false;
        break;
      case 1:
        case1();
        break;
      case 2:
        case2();
        break;
      case 3:
        case3();
        pause_for_enter();
        break;
      case 4:
        case4();
        break;
      case 5:
        case5();
        pause_for_enter();
        break;
      default:
        wrong_number();
        break;
    }
    say_line("\n");
  }
}
