// File names between the program's texts and Windows' UTF-16, for the
// Windows units that hand names to the system.
#ifndef VELMORA_PLATFORM_WINDOWS_WIDE_H_
#define VELMORA_PLATFORM_WINDOWS_WIDE_H_

#include <string>

// name as Windows takes it, in UTF-16; empty when it is valid in neither
// the texts' encoding nor the ANSI code page.
std::wstring wide(const char* name);

// A path from Windows in the texts' encoding; empty when it cannot be
// converted.
std::string narrow(const wchar_t* path);

#endif  // VELMORA_PLATFORM_WINDOWS_WIDE_H_
