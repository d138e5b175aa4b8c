// The one chain of checks and conversions that makes text record text,
// whoever typed or read it: the console's answers and an import's cells
// pass the same rules, each caller wording the refusal for its operator.
#ifndef VELMORA_CONSOLE_RECORD_CHECK_H_
#define VELMORA_CONSOLE_RECORD_CHECK_H_

#include <cstddef>
#include <string>

#include "platform/text.h"

// Why a text cannot be record text, in the order the checks run: the
// first that fails is the one returned.
enum class record_fault {
  none,
  control,      // a control byte (is_control) or a NUL byte
  not_text,     // bytes that are not text in the source encoding
  unmappable,   // a character the records' encoding has no code for
  unconverted,  // any other failure to convert, the platform's included
  c1_control,   // a C1 control (c1_control_at) in the records' encoding
  too_long,     // size bytes or more in the records' encoding
};

// Puts text, in encoding from, into *value as record text in encoding to
// for a field of size bytes (its terminator included), checking in order:
// no control byte, valid text in from, a code in to for each character,
// no C1 control in to (which the loader refuses in a data file), and
// fewer than size bytes in to. When from is to, *value is the very bytes.
// Returns none, or the first fault, *value then unspecified. value must
// not be &text.
record_fault check_record_text(const std::string& text, encoding from,
                               encoding to, size_t size, std::string* value);

// The first character of text (valid in from) that to has no code for,
// in UTF-8; empty when there is none.
std::string first_unmappable(const std::string& text, encoding from,
                             encoding to);

#endif  // VELMORA_CONSOLE_RECORD_CHECK_H_
