// One employee's record, and the one order of its fields that the screens,
// the data file and the export all follow.
#ifndef VELMORA_STORE_RECORD_H_
#define VELMORA_STORE_RECORD_H_

#include <array>
#include <string>

// Size of each text field, terminator included.
constexpr int kFieldSize = 100;
// The most records a table, and so a data file, holds.
constexpr int kCapacity = 1000;

// One employee. Every text field is one whitespace-free token of at most
// 99 bytes. The members' order is not the order shown: use text_field.
struct staff_record {
  char ID[kFieldSize];
  char name[kFieldSize];
  char basic_salary[kFieldSize];
  char post_salary[kFieldSize];
  char allowance[kFieldSize];
  char housing_fund[kFieldSize];
  char medical_insurance[kFieldSize];
  int total_salary;
};

// A text field of staff_record, as a member: &staff_record::ID and so on.
using field_of = char (staff_record::*)[kFieldSize];

// The text fields in the order shown and stored: ID, name, basic salary,
// post salary, allowance, medical insurance, housing fund. The total
// follows them as the eighth field.
constexpr int kTextFields = 7;
constexpr field_of kTextFieldOrder[kTextFields] = {
    &staff_record::ID,           &staff_record::name,
    &staff_record::basic_salary, &staff_record::post_salary,
    &staff_record::allowance,    &staff_record::medical_insurance,
    &staff_record::housing_fund};

// Text field k (0 to kTextFields - 1, in the order above) of r.
inline char* text_field(staff_record& r, int k) {
  return r.*kTextFieldOrder[k];
}
inline const char* text_field(const staff_record& r, int k) {
  return r.*kTextFieldOrder[k];
}

// The names of all eight fields, the total last, as the labels of the
// screens and the header of an exported table give them.
constexpr const char* kFieldNames[kTextFields + 1] = {
    "ID",   "姓名",     "基本工资", "职务工资",
    "津贴", "医疗保险", "公积金",   "总工资"};

// The eight fields of r as text, the total in decimal, in the order above.
inline std::array<std::string, kTextFields + 1> shown_fields(
    const staff_record& r) {
  std::array<std::string, kTextFields + 1> f;
  for (int k = 0; k < kTextFields; k++) f[k] = text_field(r, k);
  f[kTextFields] = std::to_string(r.total_salary);
  return f;
}

#endif  // VELMORA_STORE_RECORD_H_
