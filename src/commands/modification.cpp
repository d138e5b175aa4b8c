// Command 5: record modification.
#include "commands/commands.h"
#include "commands/record_fields.h"
#include "console/console.h"
#include "store/store.h"

namespace {

// The modification prompts, in the order the fields are shown.
constexpr const char* kPrompts[8] = {
    "请输入修改后的职工ID：",       "请输入修改后的职工姓名：",
    "请输入修改后的职工基本工资：", "请输入修改后的职工职务工资：",
    "请输入修改后的职工津贴：",     "请输入修改后的职工医疗保险：",
    "请输入修改后的职工公积金：",   "请输入修改后的职工总工资："};

// Asks for all eight fields, then saves them in place of record index.
void Change(int index) {
  staff_record r{};
  ask_fields(&r, kPrompts, 0, 8);
  file_save(index, r, "数据修改完成！");
}

// Asks for the key in grey and changes the first record whose field
// equals it.
void search(const char* prompt, field_of field, const char* missing) {
  LIGHT();
  say(prompt);
  char key[kFieldSize];
  // One no record can hold matches nothing.
  bool fits = read_key(key, sizeof key);
  GREEN();
  int k = fits ? find_record(field, key) : -1;
  if (k >= 0) return Change(k);
  say_line(missing);
}

}  // namespace

void case5() {
  clear_screen();
  say_line(
      "***************>>>>>>当前模式为职工信息修改状态<<<<<<*************");
  LIGHT();
  say("选定检索方式：1.ID检索\t2.姓名检索.   请键入：");
  GREEN();
  int choice = 0;
  read_number(&choice);
  if (choice == 2)
    search("请输入需要修改的职工姓名：", &staff_record::name,
           "该姓名不存在，请检查输入是否有误！");
  if (choice == 1)
    search("请输入需要修改的职工ID：", &staff_record::ID,
           "该ID不存在，请检查输入是否有误！");
}
