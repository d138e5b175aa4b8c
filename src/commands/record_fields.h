// A record's eight fields as the program shows them: their names, the
// labelled block in which the listing and the queries show a record, and
// the prompts that ask for it.
#ifndef VELMORA_COMMANDS_RECORD_FIELDS_H_
#define VELMORA_COMMANDS_RECORD_FIELDS_H_

#include <array>
#include <string>

#include "store/store.h"

// Field widths of the listing's block, in field order as shown.
constexpr int kListWidths[8] = {18, 16, 4, 6, 6, 6, 6, 6};
// The queries show the same block with wider fields.
constexpr int kQueryWidths[8] = {18, 16, 4, 6, 12, 16, 16, 15};

// Prints records as eight labelled lines each, each value left-aligned in
// its width (a longer value is printed whole), and an empty line after the
// last. The labels are made once for all the records one printer shows,
// and each record is printed in one piece: a listing shows eight thousand
// fields, a query as many as match.
class record_printer {
 public:
  explicit record_printer(const int (&widths)[8]);
  void show(const staff_record& r);

 private:
  const int (&widths_)[8];
  std::array<std::string, 8> labels_;
  std::string block_;
};

// Asks for fields first to last - 1 of *r, in the order shown, each with
// its prompt; text answers are re-asked when too long, the total when it
// is not a whole number.
void ask_fields(staff_record* r, const char* const (&prompts)[8], int first,
                int last);

#endif  // VELMORA_COMMANDS_RECORD_FIELDS_H_
