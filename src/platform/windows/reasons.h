// Why a Windows file call failed, in the operator's words: the one table
// from Windows error codes to the Chinese reasons every message names.
#ifndef VELMORA_PLATFORM_WINDOWS_REASONS_H_
#define VELMORA_PLATFORM_WINDOWS_REASONS_H_

// The operator's words (UTF-8) for Windows error code, saying what to do
// where the operator can do something; nullptr for a code the table does
// not name, which FormatMessage then words. The file layer reports a file
// whose read-only attribute refused a write as ERROR_FILE_READ_ONLY, where
// Windows itself says only ERROR_ACCESS_DENIED.
const char* reason_words(unsigned long code);

#endif  // VELMORA_PLATFORM_WINDOWS_REASONS_H_
