// Where files are: the folder a path names, the full path the operator is
// shown, whether two paths lead to one file, and a name as the C runtime
// takes it for a library that opens its files itself. Paths are in the
// encoding of the program's texts, as its arguments are.
#ifndef VELMORA_PLATFORM_PATHS_H_
#define VELMORA_PLATFORM_PATHS_H_

#include <string>

// The folder that holds path: its part before the last separator ("/",
// and "\" on Windows), or "." when it has none.
std::string path_folder(const std::string& path);

// name inside folder; name alone when folder is ".".
std::string path_in(const std::string& folder, const std::string& name);

// path made absolute against the working folder, for messages; path
// itself when the system cannot tell.
std::string path_full(const std::string& path);

// Whether a and b lead to one file: both exist and are one file (by
// identity, following symbolic links, so a hard link or a link to it
// counts), or their folders are one folder by identity and their last
// parts one name as the system compares names, whether or not the file
// exists. False when a folder cannot be looked at.
bool path_same_file(const std::string& a, const std::string& b);

// Puts in *out the name path as the C runtime's own fopen takes it: path
// itself on POSIX; on Windows in the ANSI code page, or, when path holds
// a character that code page lacks, the short (8.3) form of the file,
// which must exist then. False when neither can be had.
bool path_for_runtime(const std::string& path, std::string* out);

#endif  // VELMORA_PLATFORM_PATHS_H_
