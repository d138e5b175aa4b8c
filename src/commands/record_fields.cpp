// A record's fields on the screen, shown or asked for.
#include "commands/record_fields.h"

#include <string>

#include "console/console.h"

void show_record(const staff_record& r, const int (&widths)[8]) {
  // Holds the strings for the whole loop, since put_padded gets pointers into them.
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
  // last is excluded: 0, 1 asks for the ID alone and 1, 8 for the rest, so a caller can check the
  // ID in between.
  for (int k = first; k < last; k++) {
    if (k < kTextFields)
      ask_text(prompts[k], text_field(*r, k), kFieldSize);
    else
      ask_number(prompts[k], &r->total_salary);
  }
}
