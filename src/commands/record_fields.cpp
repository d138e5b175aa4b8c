// A record's fields on the screen, shown or asked for.
#include "commands/record_fields.h"

#include <array>
#include <charconv>
#include <iterator>
#include <string>

#include "console/console.h"

// widths_ is a reference, so the array must outlive the printer, as kListWidths and kQueryWidths
// do.
record_printer::record_printer(const int (&widths)[8]) : widths_(widths) {
  for (int k = 0; k < 8; k++)
    labels_[k] = shown_text(kFieldNames[k]) + shown_text("：");
}

void record_printer::show(const staff_record& r) {
  // The longest 32-bit total, -2147483648, takes 11 characters, so the conversion and its
  // terminator fit.
  char total[16];
  *std::to_chars(total, std::end(total) - 1, r.total_salary).ptr = '\0';
  block_.clear();
  for (int k = 0; k < 8; k++) {
    block_ += labels_[k];
    pad_shown(k < kTextFields ? text_field(r, k) : total, widths_[k], &block_);
    block_ += '\n';
  }
  block_ += '\n';
  put_shown(block_);
}

// Callers ask for the ID alone (0, 1), check it for duplicates, then ask for the rest (1, 8).
void ask_fields(staff_record* r, const char* const (&prompts)[8], int first,
                int last) {
  for (int k = first; k < last; k++) {
    if (k < kTextFields)
      ask_text(prompts[k], text_field(*r, k), kFieldSize);
    else
      ask_number(prompts[k], &r->total_salary);
  }
}
