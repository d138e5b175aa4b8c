// The settings file: lines "name = value", blank lines and # comments.
#ifndef VELMORA_SETTINGS_SETTINGS_FILE_H_
#define VELMORA_SETTINGS_SETTINGS_FILE_H_

#include <string>

// The settings file: $VELMORA_CONFIG when set and non-empty, else
// velmora.conf in the working directory.
std::string config_path();

// How a look-up in the settings file ended.
enum class lookup {
  found,       // the setting is there
  absent,      // no line sets it
  unreadable,  // the file cannot be opened or read, or is no regular file
  untrusted,   // group or others may write the file
};

// Looks up name in the file at path, following a symbolic link. found:
// *value holds it, surrounding blanks removed. unreadable: *err says why.
// untrusted: the file is not read, since whoever else may write it could
// set the password; the permission judged is the one of the file itself,
// read through the same descriptor, never of a link to it.
lookup read_setting(const std::string& path, const char* name,
                    std::string* value, std::string* err);

// Sets name to value in the file at path, keeping every other line, by
// writing a new file (mode 0600, and when run as root the old file's owner
// and group), fsyncing it and renaming it over the old one. When path is a
// symbolic link, the file it points to is replaced and the link is kept.
// False with *err set on any failure; the old file is then untouched.
bool write_setting(const std::string& path, const char* name,
                   const std::string& value, std::string* err);

#endif  // VELMORA_SETTINGS_SETTINGS_FILE_H_
