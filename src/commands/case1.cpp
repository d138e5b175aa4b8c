// Command 1: record entry.
#include <cstring>

#include "commands/commands.h"
#include "console/console.h"
#include "store/store.h"

namespace {

bool id_taken(const char* id) {
  for (int k = 0; k < i_entry; k++)
    if (strcmp(DATA[k].ID, id) == 0) return true;
  return false;
}

// Takes in one record in the staging slot; true when it was saved.
bool entry() {
  clear_screen();
  say_line(
      "***************>>>>>>当前模式为职工信息录入状态<<<<<<*************");
  if (i_entry >= kCapacity) {
    say_line("职工人数已达上限（1000人），无法继续录入！");
    return false;
  }
  staff_record& r = DATA[i_entry];
  ask_text("请输入职工ID号：", r.ID, sizeof r.ID);
  if (id_taken(r.ID)) {
    say_line("该ID已经存在，如需修改请转到修改命令！");
    return false;
  }
  ask_text("请输入职工姓名：", r.name, sizeof r.name);
  ask_text("请输入职工基本工资：", r.basic_salary, sizeof r.basic_salary);
  ask_text("请输入职工职务工资：", r.post_salary, sizeof r.post_salary);
  ask_text("请输入职工津贴：", r.allowance, sizeof r.allowance);
  ask_text("请输入职工医疗保险：", r.medical_insurance,
           sizeof r.medical_insurance);
  ask_text("请输入职工公积金：", r.housing_fund, sizeof r.housing_fund);
  ask_number("请输入职工总工资：", &r.total_salary);
  return file_save(i_entry);
}

}  // namespace

void case1() {
  for (int more = 1; more != 0;) {
    // Only a durable record joins the table.
    if (entry()) i_entry++;
    LIGHT();
    say("提示：1,继续录入；0,录入完成.是否继续录入：");
    GREEN();
    // Not a number: more stays and the text is the next ID. A full table
    // reads no ID, so the text is dropped there, or nothing would ever
    // consume it.
    if (!read_number(&more) && i_entry >= kCapacity) drop_token();
  }
}
