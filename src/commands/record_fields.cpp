// A record's fields on the screen, shown or asked for.
#include "commands/record_fields.h"

#include <string>

#include "console/console.h"

std::array<std::string, 8> shown_fields(const staff_record& r) {
  return {r.ID,           r.name,
          r.basic_salary, r.post_salary,
          r.allowance,    r.medical_insurance,
          r.housing_fund, std::to_string(r.total_salary)};
}

void show_record(const staff_record& r, const int (&widths)[8]) {
  std::array<std::string, 8> value = shown_fields(r);
  for (int k = 0; k < 8; k++) {
    say(kFieldNames[k]);
    say("：");
    put_padded(value[k].c_str(), widths[k]);
    say("\n");
  }
  say("\n");
}

void ask_fields(staff_record* r, const char* const (&prompts)[8], int first,
                int last) {
  char* text[7] = {r->ID,          r->name,      r->basic_salary,
                   r->post_salary, r->allowance, r->medical_insurance,
                   r->housing_fund};
  for (int k = first; k < last; k++) {
    if (k < 7)
      ask_text(prompts[k], text[k], kFieldSize);
    else
      ask_number(prompts[k], &r->total_salary);
  }
}
