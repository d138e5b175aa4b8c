// Command 5: record modification.
#include <cstring>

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

// Whether another record than DATA[index] holds id. Files that already
// hold one ID twice still load, so a record may keep an ID it shares.
bool held_by_another(const char* id, int index) {
  if (strcmp(id, DATA[index].ID) == 0) return false;
  return find_record(&staff_record::ID, id) >= 0;
}

// Asks for all eight fields, then saves them in place of record index. An
// ID that another record holds is refused and asked again, since two
// records with one ID could no longer both be reached by it.
void Change(int index) {
  staff_record r{};
  for (;;) {
    ask_fields(&r, kPrompts, 0, 1);
    if (!held_by_another(r.ID, index)) break;
    say_line("该ID已经存在，请重新输入！");
    drop_line();  // what followed on the line belonged to the refused ID
  }
  ask_fields(&r, kPrompts, 1, 8);
  file_save(index, r, "数据修改完成！");
}

// Asks for the key in grey and changes the first record whose field
// equals it.
void search(const char* prompt, field_of field, const char* missing) {
  LIGHT();
  char key[kFieldSize];
  // One no record can hold matches nothing.
  bool fits = ask_key(prompt, key, sizeof key);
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
  int choice = ask_choice("选定检索方式：1.ID检索\t2.姓名检索.   请键入：");
  if (choice == 2)
    search("请输入需要修改的职工姓名：", &staff_record::name,
           "该姓名不存在，请检查输入是否有误！");
  if (choice == 1)
    search("请输入需要修改的职工ID：", &staff_record::ID,
           "该ID不存在，请检查输入是否有误！");
}
