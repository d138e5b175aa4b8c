// Command 2: listing all records.
#include "commands/commands.h"
#include "commands/record_fields.h"
#include "console/console.h"
#include "store/store.h"

namespace {

void i_printf() {
  say("\n");
  record_printer printer(kListWidths);
  for (int k = 0; k < i_entry; k++) printer.show(DATA[k]);
  int answer;  // any number returns
  do {
    // A refused answer leaves its notice in red, so the grey is set again on each pass, before the
    // prompt is repeated on a new line.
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
