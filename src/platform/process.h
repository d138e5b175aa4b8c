// What a program settles with the system before anything else.
#ifndef VELMORA_PLATFORM_PROCESS_H_
#define VELMORA_PLATFORM_PROCESS_H_

#include <string>

// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// so that no file the program opens later becomes standard input or
// output and takes the dialogue's bytes. Call first thing in main. False
// when one of them could not be filled; the program must then stop.
bool open_standard_descriptors();

// From now on a write past the file-size limit fails as an ordinary
// write error instead of ending the program.
void ignore_file_size_limit_signal();

// True when the working folder is one of the system's own, where no
// records or settings belong: on Windows the Windows folder, its system
// folder or SysWOW64, where "以管理员身份运行" starts a program. *why then
// gets the operator's message: which folder, why the program is there and
// what to do instead. Never on POSIX.
bool working_folder_is_system(std::string* why);

// This process's number, unique among the processes running now.
unsigned long process_number();

#endif  // VELMORA_PLATFORM_PROCESS_H_
