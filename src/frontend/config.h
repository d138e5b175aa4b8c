// The settings file: lines "name = value", blank lines and # comments.
#ifndef VELMORA_FRONTEND_CONFIG_H_
#define VELMORA_FRONTEND_CONFIG_H_

#include <string>

// The settings file: $VELMORA_CONFIG when set and non-empty, else
// velmora.conf in the working directory.
std::string config_path();

// Looks up name in the file at path. False with *err set when the file
// cannot be read; otherwise *found tells whether the setting is there and
// *value holds it, surrounding blanks removed.
bool read_setting(const std::string& path, const char* name, std::string* value,
                  bool* found, std::string* err);

// Sets name to value in the file at path, keeping every other line, by
// writing a new file (mode 0600), fsyncing it and renaming it over the old
// one. False with *err set on any failure; the old file is then untouched.
bool write_setting(const std::string& path, const char* name,
                   const std::string& value, std::string* err);

#endif  // VELMORA_FRONTEND_CONFIG_H_
