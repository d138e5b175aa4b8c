// The rights of the Windows build's files, written in the system's own
// descriptor language (SDDL), since advapi32 parses and checks it.
#include "platform/windows/rights.h"

#include <sddl.h>

#include <string>

namespace {

// The string form of the SID of the user running the program; empty when
// the process token cannot tell.
std::wstring user_sid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  wchar_t* text = nullptr;
  bool ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &size) &&
            ConvertSidToStringSidW(info.user.User.Sid, &text);
  CloseHandle(token);
  if (!ok) return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Rights that change what a file holds, or who may.
constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether sid is owner, SYSTEM or the Administrators group.
bool trusted(PSID sid, PSID owner) {
  return (owner != nullptr && EqualSid(sid, owner)) ||
         IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

PSECURITY_DESCRIPTOR private_rights() {
  static PSECURITY_DESCRIPTOR rights = nullptr;
  if (rights != nullptr) return rights;
  std::wstring user = user_sid();
  if (user.empty()) return nullptr;
  // P: protected; FA: all file rights; SY: SYSTEM; BA: Administrators.
  std::wstring sddl = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &rights, nullptr))
    rights = nullptr;
  return rights;
}

bool others_may_write(const ACL* dacl, PSID owner) {
  if (dacl == nullptr) return true;
  for (DWORD k = 0; k < dacl->AceCount; k++) {
    void* p;
    if (!GetAce(const_cast<ACL*>(dacl), k, &p)) return true;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    BYTE type = ace->Header.AceType;
    // Both kinds of allowing entry a file can hold, laid out alike.
    if ((type != ACCESS_ALLOWED_ACE_TYPE &&
         type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) ||
        (ace->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
        (ace->Mask & kWriting) == 0)
      continue;
    if (!trusted(&ace->SidStart, owner)) return true;
  }
  return false;
}
