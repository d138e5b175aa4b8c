// Command 1: record entry.
#include <string>

#include "commands/commands.h"
#include "commands/record_fields.h"
#include "console/console.h"
#include "store/store.h"

namespace {

// The entry prompts, in the order the fields are shown.
constexpr const char* kPrompts[8] = {
    "请输入职工ID号：",     "请输入职工姓名：",  "请输入职工基本工资：",
    "请输入职工职务工资：", "请输入职工津贴：",  "请输入职工医疗保险：",
    "请输入职工公积金：",   "请输入职工总工资："};

// Takes in one record in the staging slot and saves it, which adds it to
// the table once it is durable.
void entry() {
  clear_screen();
  say_line(
      "***************>>>>>>当前模式为职工信息录入状态<<<<<<*************");
  if (i_entry >= kCapacity) {
    std::string full = "职工人数已达上限（" + std::to_string(kCapacity) +
                       "人），无法继续录入！";
    say_line(full.c_str());
    return;
  }
  staff_record& r = DATA[i_entry];
  ask_fields(&r, kPrompts, 0, 1);
  if (find_record(&staff_record::ID, r.ID) >= 0) {
    say_line("该ID已经存在，如需修改请转到修改命令！");
    // What else was typed on the line belonged to the refused record.
    drop_line();
    return;
  }
  ask_fields(&r, kPrompts, 1, 8);
  file_save(i_entry, r);
}

}  // namespace

void case1() {
  for (int more = 1; more != 0;) {
    entry();
    more = ask_choice("提示：1,继续录入；0,录入完成.是否继续录入：");
  }
}
