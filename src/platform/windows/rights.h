// Who may use the files the Windows build makes and trusts: the Windows
// counterpart of mode 0600 and of the check that group and others cannot
// write a file. Windows keeps lists of users (a DACL), not modes.
#ifndef VELMORA_PLATFORM_WINDOWS_RIGHTS_H_
#define VELMORA_PLATFORM_WINDOWS_RIGHTS_H_

#include <windows.h>

// A security descriptor whose DACL is protected (the folder's inheritable
// rights do not reach the file) and allows full access to the user running
// the program, SYSTEM and the Administrators group, and nothing to anyone
// else. Built on the first call and kept until exit; nullptr when it cannot
// be built, with GetLastError saying why.
PSECURITY_DESCRIPTOR private_rights();

// Whether anyone but owner, SYSTEM and the Administrators group may change
// the contents or the rights of a file with DACL dacl; a null DACL lets
// everyone do anything.
bool others_may_write(const ACL* dacl, PSID owner);

#endif  // VELMORA_PLATFORM_WINDOWS_RIGHTS_H_
