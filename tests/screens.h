// The screens of a run, built from the program's texts: UTF-8 literals,
// converted to GBK for a non-UTF-8 locale, with the control sequences, the
// terminal's "\r\n" line ends and the echo of typed answers when the run
// is on a terminal. Tests compare whole outputs against these.
#ifndef VELMORA_TESTS_SCREENS_H_
#define VELMORA_TESTS_SCREENS_H_

#include <string>

#include "harness.h"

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
    line(">*********     您好 ><欢迎使用Velmora      *********<");
    line(">******尊敬的用户，请输入正确的密码，超过4次错误将退出系统哦");
    return text("您好，请输入正确密码     ");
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
    line(">**********        欢迎您使用Velmora（1.1）     **********<");
    line(
        ">**********      请输入以下命令行所对应的数字进行操作：  **********<");
    line(
        ">**********请确定正确退出程序，否则文件将不能被正常保存。**********<");
    return menu();
  }
  screen& menu() {
    red();
    line("\t\t\t1.职工综合信息输入");
    line("\t\t\t2.职工综合信息显示");
    line("\t\t\t3.职工综合信息统计");
    line("\t\t\t4.职工个人信息查询");
    line("\t\t\t5.职工综合信息修改");
    line("\t\t\t0. 退  出  系  统");
    green();
    return text("请键入：");
  }
  // A menu answer typed on its own line, and the clear that follows it.
  screen& answer(const std::string& typed_line) {
    typed(typed_line);
    return cls();
  }
  // The red notice for a number outside the menu.
  screen& wrong() {
    red();
    line("请正确键入命令前数字！");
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
    line("温馨提醒：");
    line("\t    ^…………^……^^谢谢您的支持,欢迎再次使用!^^……^…………^ ");
    line(
        "\t*******职工基本信息已保存在当前目录文件 student_data.txt "
        "下********");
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

#endif  // VELMORA_TESTS_SCREENS_H_
