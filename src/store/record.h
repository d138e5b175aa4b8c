// One employee's record, and the one order of its fields that the screens,
// the data file and the export all follow.
#ifndef VELMORA_STORE_RECORD_H_
#define VELMORA_STORE_RECORD_H_

// Size of each text field, terminator included.
constexpr int kFieldSize = 100;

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

#endif  // VELMORA_STORE_RECORD_H_
