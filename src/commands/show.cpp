// A record's fields on the screen, shown or asked for.
#include "commands/show.h"

#include <string>

#include "console/console.h"

void show_record(const staff_record& r, const int (&widths)[8]) {
  const char* label[8] = {"ID：",   "姓名：",     "基本工资：", "职务工资：",
                          "津贴：", "医疗保险：", "公积金：",   "总工资："};
  // Must outlive value, whose last entry points into this string.
  std::string total = std::to_string(r.total_salary);
  // Same order as label, since one index picks both.
  const char* value[8] = {r.ID,           r.name,       r.basic_salary,
                          r.post_salary,  r.allowance,  r.medical_insurance,
                          r.housing_fund, total.c_str()};
  for (int k = 0; k < 8; k++) {
    say(label[k]);
    put_padded(value[k], widths[k]);
    say("\n");
  }
  say("\n");
}

void ask_fields(staff_record* r, const char* const (&prompts)[8], int first,
                int last) {
  // These point into *r itself, so each answer lands directly in the record; the order must match
  // the prompts.
  char* text[7] = {r->ID,          r->name,      r->basic_salary,
                   r->post_salary, r->allowance, r->medical_insurance,
                   r->housing_fund};
  for (int k = first; k < last; k++) {
    // Indexes 0 to 6 are text; 7 is the total, an int with its own reader, which is why text has
    // no eighth entry.
    if (k < 7)
      ask_text(prompts[k], text[k], kFieldSize);
    else
      ask_number(prompts[k], &r->total_salary);
  }
}
