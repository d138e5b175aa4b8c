// The screens and the dialogue of a run, built from the program's texts:
// UTF-8 literals, converted to GBK for a non-UTF-8 locale. A screen adds
// the control sequences, the terminal's "\r\n" line ends and the echo of
// typed answers when the run is on a terminal; the dialog helpers give the
// commands' texts as they arrive through pipes (no colours, no clears), so
// that each test states only what differs. Tests compare whole outputs and
// whole files against these.
#ifndef VELMORA_TESTS_SCREENS_H_
#define VELMORA_TESTS_SCREENS_H_

#include <array>
#include <string>
#include <vector>

#include "harness.h"
#include "records.h"

// The program's fixed texts that both the screens and the dialogue show.
inline const std::string kGreeting =
    ">*********     您好 ><欢迎使用Velmora      *********<\n"
    ">******尊敬的用户，请输入正确的密码，超过4次错误将退出系统哦\n";
inline const std::string kPasswordPrompt = "您好，请输入正确密码     ";
inline const std::string kBanners =
    ">**********        欢迎您使用Velmora（1.1）     **********<\n"
    ">**********      请输入以下命令行所对应的数字进行操作：  **********<\n"
    ">**********请确定正确退出程序，否则文件将不能被正常保存。**********<\n";
inline const std::string kMenu =
    "\t\t\t1.职工综合信息输入\n\t\t\t2.职工综合信息显示\n"
    "\t\t\t3.职工综合信息统计\n\t\t\t4.职工个人信息查询\n"
    "\t\t\t5.职工综合信息修改\n\t\t\t0. 退  出  系  统\n";
inline const std::string kMenuPrompt = "请键入：";
inline const std::string kWrongNumber = "请正确键入命令前数字！\n";
inline const std::string kFarewell =
    "温馨提醒：\n"
    "\t    ^…………^……^^谢谢您的支持,欢迎再次使用!^^……^…………^ \n"
    "\t*******职工基本信息已保存在当前目录文件 student_data.txt 下********\n";
// How every refusal of the settings ends: how to set the password, on the
// target's own terms.
inline const std::string kHowToSet =
    target().windows
        ? "请双击同一文件夹中的 velmora-passwd.exe 设置访问密码。"
        : "请在同一目录中运行 velmora-passwd 设置访问密码（尚未安装时为源代码"
          "目录中的 build/velmora-passwd）；在源代码目录中用 make run "
          "启动时会自动设置。";

struct screen {
  bool in_gbk = false;  // texts in GBK (LC_ALL=C)
  bool colour = false;  // colour sequences written
  bool clears = false;  // screen clears written
  bool tty = false;     // a terminal: "\r\n" line ends, answers echoed
  std::string bytes;

  // The usual shapes: pipes in UTF-8 or GBK, a terminal with or without
  // colours and clears.
  static screen pipes(bool gbk_texts = false) {
    screen s;
    s.in_gbk = gbk_texts;
    return s;
  }
  static screen terminal(bool colours = true, bool clear = true) {
    screen s;
    s.colour = colours;
    s.clears = clear;
    s.tty = true;
    return s;
  }

  screen& raw(std::string b) {
    if (tty)
      for (size_t k = 0; (k = b.find('\n', k)) != std::string::npos; k += 2)
        b.replace(k, 1, "\r\n");
    bytes += b;
    return *this;
  }
  // A program text, printed inline.
  screen& text(const std::string& utf8) {
    return raw(in_gbk ? gbk(utf8) : utf8);
  }
  // A program text printed as a line.
  screen& line(const std::string& utf8) { return text(utf8 + "\n"); }
  // What the terminal echoes of a typed answer (nothing through pipes).
  screen& typed(const std::string& answer) { return tty ? raw(answer) : *this; }
  screen& red() { return code("\x1b[0;91m"); }
  screen& green() { return code("\x1b[0;92m"); }
  screen& light() { return code("\x1b[0;90m"); }
  screen& cls() { return clears ? raw("\x1b[H\x1b[2J\x1b[3J") : *this; }

  // The greeting and the first password prompt.
  screen& greeting() {
    green();
    text(kGreeting);
    return text(kPasswordPrompt);
  }
  // A password answer: not echoed, but its line end is printed on a
  // terminal.
  screen& password() { return tty ? raw("\n") : *this; }
  // The prompt of the second and third attempts.
  screen& retry() { return text("您好，您的密码有误，请重新输入"); }
  screen& refused() {
    green();
    line(" 》****** 您好，您的密码输入有误，sorry");
    return end();
  }
  // From the open of the store to the first menu prompt.
  screen& start(int headcount, bool created = false) {
    if (created) line("FILE");
    light();
    line("当前总人数：" + std::to_string(headcount));
    green();
    text(kBanners);
    return menu();
  }
  screen& menu() {
    red();
    text(kMenu);
    green();
    return text(kMenuPrompt);
  }
  // A menu answer typed on its own line, and the clear that follows it.
  screen& answer(const std::string& typed_line) {
    typed(typed_line);
    return cls();
  }
  // The red notice for a number outside the menu.
  screen& wrong() {
    red();
    text(kWrongNumber);
    return green();
  }
  // The pause after the notice on a terminal, answered with Enter.
  screen& pause() {
    light();
    text("按回车键返回主菜单……");
    green();
    return typed("\n");
  }
  // The blank lines after a command, then the next menu on a clear screen.
  screen& next() {
    line("\n");
    cls();
    return menu();
  }
  // Command 0: the farewell, grey, and the blank lines.
  screen& farewell() {
    text(kFarewell);
    light();
    line("\n");
    return end();
  }
  // The end of input at a prompt: the line is ended on a terminal.
  screen& closed() {
    if (tty) raw("\n");
    return end();
  }
  // The end of a run that wrote colours: the terminal's own colours back.
  screen& end() { return code("\x1b[0m"); }

 private:
  screen& code(const char* seq) { return colour ? raw(seq) : *this; }
};

namespace dialog {

inline std::string menu() { return screen::pipes().menu().bytes; }

// Greeting, login (one right answer), headcount, banners and first menu.
inline std::string start(int headcount, bool created = false) {
  return screen::pipes().greeting().start(headcount, created).bytes;
}

// What follows a command's own output: two line feeds and the menu.
inline std::string next() { return screen::pipes().next().bytes; }

// Command 0 and the end of the run.
inline std::string bye() { return screen::pipes().farewell().bytes; }

// --- Command 1 ---------------------------------------------------------

inline const std::array<std::string, 8> kEntryPrompts = {
    "请输入职工ID号：",     "请输入职工姓名：",  "请输入职工基本工资：",
    "请输入职工职务工资：", "请输入职工津贴：",  "请输入职工医疗保险：",
    "请输入职工公积金：",   "请输入职工总工资："};

inline const std::string kTooLong =
    "输入内容过长（最多99个字节），请重新输入！\n";
inline const std::string kNotWhole = "总工资必须是整数，请重新输入！\n";
inline const std::string kControlByte =
    "输入内容不能含有控制字符，请重新输入！\n";
inline const std::string kSaveFailed = "保存失败，数据未能写入文件！\n";

inline std::string entry_head() {
  return "***************>>>>>>当前模式为职工信息录入状态<<<<<<*************\n";
}
inline std::string more_entry() {
  return "提示：1,继续录入；0,录入完成.是否继续录入：";
}
inline std::string all(const std::array<std::string, 8>& prompts) {
  std::string s;
  for (const auto& p : prompts) s += p;
  return s;
}
// One accepted entry, saved, and the continue prompt.
inline std::string saved_entry() {
  return entry_head() + all(kEntryPrompts) + "保存成功！" + more_entry();
}
// One entry refused for an existing ID.
inline std::string refused_entry() {
  return entry_head() + kEntryPrompts[0] +
         "该ID已经存在，如需修改请转到修改命令！\n" + more_entry();
}
// One entry refused for a full table.
inline std::string full_entry() {
  return entry_head() + "职工人数已达上限（1000人），无法继续录入！\n" +
         more_entry();
}

// --- Command 2 ---------------------------------------------------------

constexpr std::array<int, 8> kListWidths = {18, 16, 4, 6, 6, 6, 6, 6};
constexpr std::array<int, 8> kQueryWidths = {18, 16, 4, 6, 12, 16, 16, 15};
inline const std::array<std::string, 8> kLabels = {
    "ID：",   "姓名：",     "基本工资：", "职务工资：",
    "津贴：", "医疗保险：", "公积金：",   "总工资："};

// Terminal columns of UTF-8 text: a three- or four-byte character (CJK)
// counts two, every other character one.
inline int columns(const std::string& s) {
  int cols = 0;
  for (size_t k = 0; k < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cols += len >= 3 ? 2 : 1;
    k += static_cast<size_t>(len);
  }
  return cols;
}

inline std::string pad(const std::string& v, int width) {
  int used = columns(v);
  return v +
         std::string(used < width ? static_cast<size_t>(width - used) : 0, ' ');
}

inline std::string block(const Rec& r, const std::array<int, 8>& widths) {
  std::string s;
  for (int k = 0; k < 8; k++) s += kLabels[k] + pad(r[k], widths[k]) + "\n";
  return s + "\n";
}

// The same block from values already padded by the caller.
inline std::string padded_block(const Rec& padded) {
  std::string s;
  for (int k = 0; k < 8; k++) s += kLabels[k] + padded[k] + "\n";
  return s + "\n";
}

inline std::string listing_head() {
  return "***************>>>>>>当前模式为职工信息显示状态<<<<<<*************"
         "\n\n";
}
inline std::string listing_hint() { return "提示：退出请按0并按回车键。\n"; }

inline std::string listing(const std::vector<Rec>& rs) {
  std::string s = listing_head();
  for (const Rec& r : rs) s += block(r, kListWidths);
  return s + listing_hint();
}

// --- Command 3 ---------------------------------------------------------

inline std::string bands(int above, int middle, int below) {
  return "        总工资在3000元以上的职工人数有：    " +
         std::to_string(above) +
         "\n\n        总工资在2000元至3000元的职工人数有：" +
         std::to_string(middle) +
         "\n\n        总工资在2000元以下的职工人数有：    " +
         std::to_string(below) + "\n\n";
}

// --- Command 4 ---------------------------------------------------------

inline std::string query_menu() {
  return "提示：1,按照ID查询；2,按照姓名查询.请键入：";
}
inline std::string query_head(bool by_id) {
  return by_id ? "***************>>>>>>当前模式以ID查询信息状态<<<<<<**********"
                 "***\n"
               : "***************>>>>>>当前模式以姓名查询信息状态<<<<<<********"
                 "*****\n";
}
inline std::string query_prompt(bool by_id) {
  return by_id ? "请键入职工ID： " : "请键入职工姓名： ";
}
inline std::string query_more() {
  return "请按照文字提示键入命令：\n\t\t1.继续查询\n\t\t0."
         "退出查询\n请键入命令:";
}
// One query: the prompt, the matching blocks (or the notice), the
// continue prompt.
inline std::string query(bool by_id, const std::vector<Rec>& found) {
  std::string s = query_prompt(by_id);
  for (const Rec& r : found) s += block(r, kQueryWidths);
  if (found.empty()) s += "未查找到该职工信息，如需录入信息请重新键入命令.\n";
  return s + query_more();
}

// --- Command 5 ---------------------------------------------------------

inline const std::array<std::string, 8> kChangePrompts = {
    "请输入修改后的职工ID：",       "请输入修改后的职工姓名：",
    "请输入修改后的职工基本工资：", "请输入修改后的职工职务工资：",
    "请输入修改后的职工津贴：",     "请输入修改后的职工医疗保险：",
    "请输入修改后的职工公积金：",   "请输入修改后的职工总工资："};

// The modification's first question, as it is asked again.
inline const std::string kModifyChoice =
    "选定检索方式：1.ID检索\t2.姓名检索.   请键入：";
inline std::string modify_head() {
  return "***************>>>>>>当前模式为职工信息修改状态<<<<<<*************"
         "\n" +
         kModifyChoice;
}
inline std::string search_prompt(bool by_id) {
  return by_id ? "请输入需要修改的职工ID：" : "请输入需要修改的职工姓名：";
}
inline std::string missing(bool by_id) {
  return by_id ? "该ID不存在，请检查输入是否有误！\n"
               : "该姓名不存在，请检查输入是否有误！\n";
}
// A search that found its record, the eight prompts and the saved change.
inline std::string changed(bool by_id) {
  return modify_head() + search_prompt(by_id) + all(kChangePrompts) +
         "数据修改完成！\n保存成功！";
}

// What the next start shows when the operator leaves at once: the
// headcount tells how many records the file holds.
inline std::string restart(const Workdir& w) { return w.run(login("0\n")).out; }

}  // namespace dialog

#endif  // VELMORA_TESTS_SCREENS_H_
