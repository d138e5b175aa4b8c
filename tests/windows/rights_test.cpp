// The rights the Windows build gives its files and the ones it trusts:
// the descriptor it builds, exactly (Wine turns a file's rights into Unix
// mode bits and back, losing the protection and the groups), and the
// judgement of who else may write.
#include "platform/windows/rights.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

namespace {

// The running user's SID in its string form.
std::string user_sid() {
  HANDLE token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Receives a TOKEN_USER followed by the SID it points to, so the buffer must stay alive until
  // the SID has been turned into text; the token itself can be closed before that.
  unsigned char buf[256];
  DWORD size;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &size));
  CloseHandle(token);
  char* text;
  EXPECT_TRUE(ConvertSidToStringSidA(
      reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text));
  std::string sid = text;
  LocalFree(text);
  return sid;
}

// A SID that cannot be converted gives "?", which equals no wanted SID, so the comparison fails
// and shows it.
std::string sid_text(PSID sid) {
  char* text;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::string s = text;
  LocalFree(text);
  return s;
}

TEST(Rights, PrivateRightsAreTheUserSystemAndAdministratorsOnly) {
  PSECURITY_DESCRIPTOR sd = private_rights();
  ASSERT_NE(sd, nullptr) << GetLastError();
  SECURITY_DESCRIPTOR_CONTROL control;
  DWORD revision;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the folder's rights stay out";
  BOOL present, defaulted;
  PACL dacl;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  // A descriptor without a DACL, or with a null one, grants everyone full access, so both are
  // ruled out before the entries are read.
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  // The order counts: entry k is compared with want[k]. S-1-5-18 is the local system, S-1-5-32-544
  // the Administrators group.
  const std::string want[] = {user_sid(), "S-1-5-18", "S-1-5-32-544"};
  // Must stop the test on a mismatch, since the loop below indexes want by the list's own count.
  ASSERT_EQ(dacl->AceCount, 3u);
  for (DWORD k = 0; k < dacl->AceCount; k++) {
    SCOPED_TRACE(want[k]);
    void* p;
    ASSERT_TRUE(GetAce(dacl, k, &p));
    // The SID lies inside the entry, starting at SidStart, hence the address taken below.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, 0) << "inherited by nothing";
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_EQ(sid_text(&ace->SidStart), want[k]);
  }
  EXPECT_EQ(private_rights(), sd) << "built once";
}

TEST(Rights, OthersMayWriteWhenAnyoneElseIsAllowedToChangeTheFile) {
  const std::string owner = user_sid();
  // In the SDDL, WD means two things: as a right, changing the DACL; as the last field, Everyone.
  // 0x2 is writing data, 0x4 appending. OIIO makes an entry inherit-only, so it grants nothing on
  // the file itself.
  const struct {
    const char* name;
    std::string dacl;  // SDDL
    bool others;
  } rows[] = {
      {"private", "D:P(A;;FA;;;" + owner + ")(A;;FA;;;SY)(A;;FA;;;BA)", false},
      {"others read", "D:(A;;FA;;;" + owner + ")(A;;FR;;;WD)", false},
      {"everyone writes", "D:(A;;FA;;;" + owner + ")(A;;FW;;;WD)", true},
      {"users may append", "D:(A;;0x4;;;BU)", true},
      {"authenticated users may write data", "D:(A;;0x2;;;AU)", true},
      {"users may change the rights", "D:(A;;WD;;;BU)", true},
      {"users may take it", "D:(A;;WO;;;BU)", true},
      {"generic all", "D:(A;;GA;;;BU)", true},
      {"generic write", "D:(A;;GW;;;WD)", true},
      {"only for files below", "D:(A;OIIO;FA;;;WD)", false},
      {"denied", "D:(D;;FA;;;WD)", false},
      {"system and administrators", "D:(A;;FA;;;SY)(A;;FA;;;BA)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string sddl = "O:" + owner + row.dacl;
    PSECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << GetLastError();
    BOOL present, defaulted;
    PACL dacl;
    PSID sid;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &sid, &defaulted));
    // The call above leaves dacl unset when no DACL is present. Both dacl and sid point into sd,
    // so it is freed only afterwards.
    EXPECT_EQ(others_may_write(present ? dacl : nullptr, sid), row.others);
    LocalFree(sd);
  }
  // A null DACL lets everyone in, unlike an empty one, which grants nothing.
  EXPECT_TRUE(others_may_write(nullptr, nullptr)) << "no list at all";
}

}  // namespace
