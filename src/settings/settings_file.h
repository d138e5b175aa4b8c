// The settings file: lines "name = value", blank lines and # comments.
#ifndef VELMORA_SETTINGS_SETTINGS_FILE_H_
#define VELMORA_SETTINGS_SETTINGS_FILE_H_

#include <cstdint>
#include <string>

// The settings file: $VELMORA_CONFIG when set and non-empty, else
// velmora.conf in the working directory.
std::string config_path();

// How a look-up in the settings file ended.
enum class lookup {
  found,       // the setting is there
  absent,      // no line sets it
  unreadable,  // the file cannot be opened or read, or is no regular file
  untrusted,   // the file, or a link to it, fails the rules of trust.h
};

// The most a settings file holds; a larger one is refused unread.
constexpr int64_t kMaxSettingsBytes = 64 * 1024;

// Looks up name in the file at path, following a symbolic link only as
// trust.h allows, and judging the file opened, never another of the same
// name. found: *value holds it, surrounding blanks removed. unreadable:
// *err says why, in a few words. untrusted: the file is not read, since
// whoever else may change it could set the password and whoever else may
// read it could guess at the hash; *err is the operator's whole message,
// naming the file or the link and how to put it right.
lookup read_setting(const std::string& path, const char* name,
                    std::string* value, std::string* err);

// How write_setting ended.
enum class written {
  ok,        // the file holds the new value, durably
  unsynced,  // it holds it, but the folder could not be synced, even
             // after retries: a power loss may bring the old file back
  failed,    // the file is unchanged; *err says why, in a few words
  refused,   // the file is untrusted and unchanged; *err is the whole
             // message, as read_setting gives it
};

// Sets name to value in the file at path, keeping every other line, by
// writing a new file (mode 0600, with the old file's owner and group when
// run as root) under a name of this run's own, fsyncing it and renaming
// it over the old one. The file must pass replaceable_setting; a missing
// file is created. When path is a symbolic link, the file it
// leads to is replaced and the link is kept. Two programs changing the
// same file take turns: each waits for the other's change to end, and
// keeps its lines.
// Whether write_setting may replace the settings at path: false with
// *err the operator's message (as read_setting gives it) when the file,
// or a link to it, fails the rules of trust.h for its owner or its links.
// A file that others may read or write passes: its replacement is private.
bool replaceable_setting(const std::string& path, std::string* err);

written write_setting(const std::string& path, const char* name,
                      const std::string& value, std::string* err);

#endif  // VELMORA_SETTINGS_SETTINGS_FILE_H_
