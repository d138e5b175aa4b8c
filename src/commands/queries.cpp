// Command 4: queries by ID and by name.
#include "commands/commands.h"
#include "commands/record_fields.h"
#include "console/console.h"
#include "store/store.h"

namespace {

// Asks for keys until the operator answers 0, showing every record whose
// field equals the key, in table order.
void query(const char* header, const char* prompt, field_of field) {
  clear_screen();
  say_line(header);
  record_printer printer(kQueryWidths);
  for (int more = 1; more != 0;) {
    char key[kFieldSize];
    // One no record can hold matches nothing.
    bool fits = ask_key(prompt, key, sizeof key);
    int k = fits ? find_record(field, key) : -1;
    bool found = k >= 0;
    for (; k >= 0; k = find_record(field, key, k + 1)) printer.show(DATA[k]);
    if (!found) say_line("未查找到该职工信息，如需录入信息请重新键入命令.");
    more = ask_choice(
        "请按照文字提示键入命令：\n\t\t1.继续查询\n\t\t0."
        "退出查询\n请键入命令:");
  }
}

void ID_find() {
  query("***************>>>>>>当前模式以ID查询信息状态<<<<<<*************",
        "请键入职工ID： ", &staff_record::ID);
}

void name_find() {
  query("***************>>>>>>当前模式以姓名查询信息状态<<<<<<*************",
        "请键入职工姓名： ", &staff_record::name);
}

}  // namespace

void case4() {
  int choice = ask_choice("提示：1,按照ID查询；2,按照姓名查询.请键入：");
  if (choice == 1) ID_find();
  if (choice == 2) name_find();
}
