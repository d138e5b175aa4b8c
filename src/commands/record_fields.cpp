// A record's fields on the screen, shown or asked for.
#include "commands/record_fields.h"

#include <array>
#include <charconv>
#include <iterator>
#include <string>

#include "console/console.h"

void show_records(std::span<const staff_record> records,
                  const int (&widths)[8]) {
  // Each label once, and each record's block printed in one piece: a
  // listing shows eight thousand fields.
  std::array<std::string, 8> labels;
  for (int k = 0; k < 8; k++)
    labels[k] = shown_text(kFieldNames[k]) + shown_text("：");
  std::string block;
  for (const staff_record& r : records) {
    char total[16];
    *std::to_chars(total, std::end(total) - 1, r.total_salary).ptr = '\0';
    block.clear();
    for (int k = 0; k < 8; k++) {
      block += labels[k];
      pad_shown(k < kTextFields ? text_field(r, k) : total, widths[k], &block);
      block += '\n';
    }
    block += '\n';
    put_shown(block);
  }
}

void show_record(const staff_record& r, const int (&widths)[8]) {
  show_records({&r, 1}, widths);
}

void ask_fields(staff_record* r, const char* const (&prompts)[8], int first,
                int last) {
  for (int k = first; k < last; k++) {
    if (k < kTextFields)
      ask_text(prompts[k], text_field(*r, k), kFieldSize);
    else
      ask_number(prompts[k], &r->total_salary);
  }
}
