// Records as the tests write them: the eight fields as text, in the order
// the program shows and asks for them and the data file keeps them (ID,
// name, basic salary, post salary, allowance, medical insurance, housing
// fund, total salary), and the data-file lines and answers made of them.
#ifndef VELMORA_TESTS_RECORDS_H_
#define VELMORA_TESTS_RECORDS_H_

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "store/record.h"

using Rec = std::array<std::string, 8>;

// The lock file's note of an append in progress at offset, as this build
// writes it (fixed width, leading zeros) and as older ones did; and the
// lock file once a note has served: the note's width of blanks, written
// over it in place.
inline std::string note_at(size_t offset) {
  std::string digits = std::to_string(offset);
  return "append at " + std::string(19 - digits.size(), '0') + digits + "\n";
}
inline std::string old_note_at(size_t offset) {
  return "append at " + std::to_string(offset) + "\n";
}
inline const std::string kServedNote = std::string(29, ' ') + "\n";

// The line end of the data files the programs under test write: "\r\n"
// when they are the Windows build (VELMORA_TEST_TARGET=windows), else "\n".
const std::string& written_line_end();

// The header row of the exported table: the fields' names in order.
inline const Rec kTableHeader = {"ID",   "姓名",     "基本工资", "职务工资",
                                 "津贴", "医疗保险", "公积金",   "总工资"};

// Records with every field a table or a spreadsheet likes to change:
// separators and quotes, formula looks (only "=1+2" and "@x" among them
// are no plain numbers), leading zeros, signs, numbers in other
// notations, Chinese, the extreme totals, and the longest text field the
// data file holds in either encoding: 99 bytes, 33 Chinese characters in
// UTF-8, 49 and a letter once the data file's text is GBK (gbk_data;
// the records themselves are UTF-8 either way). Their IDs differ.
std::vector<Rec> awkward_records(bool gbk_data);

// A record with small fixed salary components.
inline Rec rec(const std::string& id, const std::string& name,
               const std::string& total = "1500") {
  return {id, name, "1000", "200", "300", "40", "50", total};
}

// A record with the salary components the durability tests use.
inline Rec staff(const std::string& id, const std::string& name, int total) {
  return {id, name, "3000", "800", "200", "150", "250", std::to_string(total)};
}

// The record's line in the data file: the ID, an empty column's tab, then
// the other fields.
inline std::string line(const Rec& r) {
  std::string s = r[0] + "\t";
  for (int k = 1; k < 8; k++) s += "\t" + r[k];
  return s + written_line_end();
}

inline std::string file(const std::vector<Rec>& rs) {
  std::string s;
  for (const Rec& r : rs) s += line(r);
  return s;
}

// The eight answers of an entry or a modification on one line.
inline std::string answers(const Rec& r) {
  std::string s = r[0];
  for (int k = 1; k < 8; k++) s += " " + r[k];
  return s + "\n";
}

// The same answers, each on a line of its own as an operator types them.
inline std::string answer_lines(const Rec& r) {
  std::string s;
  for (const std::string& f : r) s += f + "\n";
  return s;
}

inline std::string staff_line(const std::string& id, const std::string& name,
                              int total) {
  return line(staff(id, name, total));
}
inline std::string staff_answers(const std::string& id, const std::string& name,
                                 int total) {
  return answer_lines(staff(id, name, total));
}

// The fields of a record as the program holds it, the total written out.
inline Rec fields_of(const staff_record& r) {
  Rec f;
  for (int k = 0; k < kTextFields; k++) f[k] = text_field(r, k);
  f[kTextFields] = std::to_string(r.total_salary);
  return f;
}

// The record holding f, every text cut to what its field can take.
inline staff_record record_of(const Rec& f) {
  staff_record r{};
  for (int k = 0; k < kTextFields; k++)
    snprintf(text_field(r, k), kFieldSize, "%s", f[k].c_str());
  r.total_salary = std::stoi(f[kTextFields]);
  return r;
}

#endif  // VELMORA_TESTS_RECORDS_H_
