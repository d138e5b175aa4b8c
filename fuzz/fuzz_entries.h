// In-process entry points shared by the libFuzzer targets and by the
// regression test that replays every input that once failed them.
#ifndef VELMORA_FUZZ_FUZZ_ENTRIES_H_
#define VELMORA_FUZZ_FUZZ_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Loads bytes as a data file, both through a table_reader given them in
// pieces and through store_open and init on a file, without a note in the
// lock file and with the note of an append at its last line, and checks
// what the loader promises: whole, well-formed records, a cut only of a
// last line without line end where the note says an append began, both
// files left as they were when refused, and a table that reads back the
// same once written out. Returns what broke, or "" when everything held.
std::string fuzz_loader(const uint8_t* data, size_t size);

// Runs the whole program in-process on bytes as the operator's input, in
// a fresh scratch directory holding a small data file (or, after a first
// line "@N", one of N records), with a fresh store. In the input, up to
// four times, "\xFFrun" and the byte after it stand for 64 KiB of that
// byte: the console's longest answer.
// Checks that the run ends with status 0 (1 after a refused login) and
// that the file then holds exactly the table the run ended with. Aborts
// when the dialogue keeps printing without reading. Returns what broke, or
// "" when all held.
std::string fuzz_dialogue(const uint8_t* data, size_t size);

// The data file a dialogue run starts from when its table holds n records
// (3, or from 4 to kCapacity after a first line "@n"). The first call
// loads some of them in the working directory (a scratch directory) and
// leaves it without the data file and its companions.
std::string_view dialogue_start(int n);
// What fuzz_dialogue checks once a run that started from dialogue_start(n)
// has ended admitted, with the table DATA[0..i_entry-1] and the files in
// the working directory: no temporary file is left, and the data file
// loads, as the next start would load it, as exactly that table. Returns
// what broke, or "" when all held; the store is closed and reset then.
std::string dialogue_check(int n);

#endif  // VELMORA_FUZZ_FUZZ_ENTRIES_H_
