// Record text on the console: the one place that converts between the
// data file's encoding and the console's, both ways, and the notices of
// the checks (check_record_text) that a typed text answer passes before it
// is compared or stored.
#ifndef VELMORA_CONSOLE_RECORD_TEXT_H_
#define VELMORA_CONSOLE_RECORD_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.h"

// Record text is in e from now on: the data file's encoding, once the
// store has decided it. When reads_back is given, an answer in e for which
// it is false is refused as well: the data file could hold it but would not
// be read back as it was. console_init sets the console's, without one.
// Each call also takes the console's encoding from the locale as it is
// then, for every function below until the next call.
void record_text_in(encoding e, bool (*reads_back)(std::string_view text));

// Appends record text to *shown as the console shows it: the very bytes
// when the console's encoding is the records', else converted, with a
// replacement for each byte or character the console cannot show.
void record_text_shown(const char* text, std::string* shown);

// Puts an answer typed in the console's encoding into *value as record
// text, through the checks every record text passes (check_record_text,
// from the console's encoding into the records'), in order: it holds
// no control byte (is_control), its bytes are text in the console's
// encoding, its characters have a code in the records' encoding, it holds
// no C1 control there (c1_control_at), it takes fewer than size bytes
// there, and the data file reads it back (record_text_in). Empty when it
// passes; otherwise the notice (a program text) that refuses it, and *value is
// unspecified; *for_keys, when given, then tells whether the refusal stands for
// a search key as well (a control), rather than only saying that no record
// could hold the answer. When the two encodings are the same, *value is the
// very bytes typed.
std::string typed_record_text(const std::string& typed, size_t size,
                              std::string* value, bool* for_keys = nullptr);

// The notice that refuses an answer too long for a field of size bytes,
// terminator included.
std::string too_long_notice(size_t size);

#endif  // VELMORA_CONSOLE_RECORD_TEXT_H_
