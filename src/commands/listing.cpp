// Command 2: listing all records.
#include "commands/commands.h"
#include "commands/record_fields.h"
#include "console/console.h"
#include "store/store.h"

namespace {

void i_printf() {
  say("\n");
  show_records({DATA, static_cast<size_t>(i_entry)}, kListWidths);
  int answer;  // any number returns
  do {
    LIGHT();
    say_line("提示：退出请按0并按回车键。");
  } while (!read_choice(&answer));
}

}  // namespace

void case2() {
  say_line(
      "***************>>>>>>当前模式为职工信息显示状态<<<<<<*************");
  i_printf();
}
