// Where an export goes when it is given a file: which names it must never
// take, and the file written whole or not at all, through a temporary
// file beside it that is synced and renamed into place.
#ifndef VELMORA_EXPORT_OUTPUT_H_
#define VELMORA_EXPORT_OUTPUT_H_

#include <functional>
#include <string>
#include <string_view>

// What an output file would overwrite that it must not.
enum class clash {
  none,
  data,       // the data file being exported, or velmora's in its folder
  lock,       // velmora's lock file in the data file's folder
  temporary,  // velmora's temporary file there, which a save renames
};

// What writing the file path would overwrite, data being the data file
// read: compared by identity, so that a link, a hard link or another
// spelling of the name is caught too, and by folder and name for a file
// that does not exist yet. Both the output and its temporary file
// (output_temp_name) must be asked about.
clash output_clash(const std::string& path, const std::string& data);

// The temporary file out is written at before it is renamed into place:
// out with ".tmp" added, in out's folder.
std::string output_temp_name(const std::string& out);

// Writes bytes as the file out, mode 0600 (the table is the staff's pay),
// replacing an earlier out only once the new one is durable; a symbolic
// link at out is replaced, not followed. False with
// *err set to the operator's message; out is then as it was.
bool write_output(const std::string& out, std::string_view bytes,
                  std::string* err);

// The same for a library that opens its file itself: the temporary file is
// created (mode 0600), then fill writes it by the name it gets, which is
// as the C runtime takes it, and only when fill returns true and the file
// at that name is still the one created is it renamed into place. fill
// returns false with *err set.
using output_filler = std::function<bool(const char* name, std::string* err)>;
bool write_output_with(const std::string& out, const output_filler& fill,
                       std::string* err);

#endif  // VELMORA_EXPORT_OUTPUT_H_
