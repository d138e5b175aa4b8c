// The files of the working folder as the system gives them: whole reads
// and writes, syncs, private creation, the lock, a file's identity and
// atomic replacement. Nothing here knows records, settings or dialogues;
// each system has its own implementation (src/platform/<system>/).
#ifndef VELMORA_PLATFORM_FILES_H_
#define VELMORA_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An open file, as the C library numbers it; -1 for none. Every call
// below that fails leaves the reason in errno, for last_error_text.
using os_file = int;

// The line end of the lines the program writes.
extern const char kLineEnd[];

// The reason of the last failed call, as the system words it.
std::string last_error_text();

// Standard input, which the console reads the operator's answers from.
os_file standard_input();

// Standard output, for a program's whole result.
os_file standard_output();

// How a file is opened for writing: anywhere, or always at its end.
enum class file_access { read_write, append };

// Opens the existing file name, never through a symbolic link (errno
// ELOOP then) and never as a controlling terminal. -1 when it cannot be
// opened; errno ENOENT when there is no such file.
os_file file_open(const char* name, file_access access);

// Opens path for reading only, following a symbolic link, without
// blocking on a FIFO. -1 when it cannot be opened. Where the system lets
// open files stand in the way of a rename (Windows), the file is opened
// so that it stands in the way of no replacement.
os_file file_open_read(const char* path);

// Creates name, which must not exist (errno EEXIST), with mode 0600
// whatever the umask, so that a restrictive one cannot leave a file the
// next start cannot write; never through a symbolic link. On Windows the
// counterpart: a protected DACL for the user, SYSTEM and Administrators.
os_file file_create_private(const char* name, file_access access);

// Removes name; true when it is gone, also when there was none.
bool file_remove(const char* name);

// Closes f; false when the close reports a failure of an earlier write.
bool file_close(os_file f);

// Writes all of bytes at f's position (at its end for file_access::append),
// looping over short writes and interruptions.
bool write_all(os_file f, std::string_view bytes);

// Writes all of bytes at offset off of f, whatever its position.
bool write_all_at(os_file f, std::string_view bytes, int64_t off);

// Reads f from its start into *bytes: all of it, or its first limit bytes.
bool read_all(os_file f, std::string* bytes, size_t limit = SIZE_MAX);

// Reads up to size bytes of f from offset off on into buf, whatever f's
// position: how many it read, 0 at the end of the file, -1 on failure.
int64_t read_at(os_file f, char* buf, size_t size, int64_t off);

// Makes f's bytes durable.
bool file_sync(os_file f);

// Makes the names created or renamed in the folder of file name durable.
bool dir_sync_of(const char* name);

// Cuts f back to size bytes.
bool file_cut(os_file f, int64_t size);

// A file as the system knows it, whatever its name.
struct file_id {
  uint64_t volume = 0;
  uint64_t index = 0;
};

// A user as the system numbers the owners of files.
using user_id = uint64_t;

struct file_info {
  file_id id;
  bool regular = false;  // a plain file: no directory, FIFO, device
  // Group or others may write it; on Windows anyone but its owner, SYSTEM
  // and Administrators.
  bool others_may_write = false;
  bool others_may_read = false;  // group or others may read it
  uint64_t links = 1;            // the names it has (hard links)
  user_id owner = 0;
  int64_t size = 0;  // in bytes
};

// What f is.
bool file_info_of(os_file f, file_info* info);

// Which file f is: file_info_of's id alone, without the questions about
// its rights, which on Windows cost more than the answer.
bool file_id_of(os_file f, file_id* id);

// Whether the data and lock files are refused when others may write them.
// Where files have POSIX modes, the modes are what keeps other users out;
// on Windows only the settings file's rights are judged, since the data
// files that earlier builds made carry their folder's inherited rights,
// and a refusal there would leave the clerk no remedy of the program's own
// (new files are made private anyway).
extern const bool kRecordRightsJudged;

// The user this program acts as, the owner of the files it creates.
user_id running_user();

// The user's name as the system knows it, else the number.
std::string user_name(user_id user);

// A folder, as far as it decides whom its names can be trusted to.
struct folder_info {
  user_id owner = 0;
  bool others_may_write = false;  // group or others may add, remove or
                                  // rename names in it (/tmp included)
};

// What the folder holding name is (the path up to its last slash; the
// working folder when there is none).
bool folder_info_of(const char* name, folder_info* info);

// A symbolic link met on the way to a file, as it was when read.
struct link_step {
  std::string path;  // the link, as reached
  user_id owner = 0;
  folder_info folder;  // the folder it sits in
};

// What file_open_followed met on its way to the file it opened.
struct followed_path {
  std::vector<link_step> links;  // the links followed, in order
  std::string path;              // the file at the end of them
  folder_info folder;            // its folder
};

// Opens path for reading, without blocking on a FIFO and never as a
// controlling terminal, following symbolic links one at a time (at most
// eight, else errno ELOOP). Each link is read through a descriptor of the
// link itself and every name is looked up in an opened folder, the one
// *way tells of, so that what the caller judges afterwards is what was
// opened, whoever renames things meanwhile. *way is filled as far as the
// walk got, also when the file cannot be opened (errno ENOENT when there
// is none: way->path is then the name a new file would take). Where the
// system has no owners of its own (Windows), links are followed as the
// system follows them and none is reported.
os_file file_open_followed(const std::string& path, followed_path* way);

// Waits for and takes the exclusive lock that orders the changes of the
// file name among the programs that take it too, and -1 when it cannot be
// had. It is held until the returned file is closed (file_close), and
// lasts over the renames of name.
os_file change_lock(const char* name);

// What the operator does so that only the owner may write the file at
// path, as a sentence: a command here, a program there.
std::string private_file_remedy(const std::string& path);

// Whether name, not followed when it is a symbolic link, is the file id.
// Cheap for a name this layer holds open where the system keeps others
// from moving an open file (Windows).
bool file_is(const char* name, file_id id);

// Takes the exclusive lock on f without waiting. False with *busy set when
// another open file holds it.
bool file_lock(os_file f, bool* busy);

// Creates tmp_name afresh for a replacement (a file left there is removed
// first), as file_create_private does, open for appending. With like (an
// open file, else -1) the new file gets its owner and group when they
// differ, which only root can give (false for anyone else then), and its
// mode too when with_mode; without with_mode the owner is taken only when
// this program may give files away, and the mode stays 0600. On Windows,
// which gives no owners away, with_mode gives the new file like's DACL.
os_file file_create_replacement(const char* tmp_name, os_file like,
                                bool with_mode);

// How file_replace ended.
enum class replaced {
  ok,        // name is the new file, durably
  failed,    // name untouched, tmp_name removed
  unsynced,  // name is the new file, but its folder could not be synced
  unopened,  // name is the new file, durably, but *data could not be
             // opened again (another program held it): *data is -1, to be
             // opened again before the next write; only where the system
             // renames over no open file (Windows)
};

// Puts the file *tmp, made by file_create_replacement and written whole at
// tmp_name, in the place of name: syncs it, renames it over name and syncs
// the folder. With data (name's open file): afterwards *data is the new
// file, open as *tmp was, and the old one is closed, unless failed.
// Without it, *tmp is closed: on POSIX, checked, before the rename; on
// Windows, which renames it through its own handle, after. *tmp is -1
// afterwards either way.
replaced file_replace(os_file* data, os_file* tmp, const char* tmp_name,
                      const char* name);

#endif  // VELMORA_PLATFORM_FILES_H_
