// The fault seam in a program that never arms it, as the shipped ones:
// it keeps no log, however many calls the run makes.
#include <gtest/gtest.h>

#include "folder.h"
#include "platform/files.h"
#include "platform/windows/fault.h"

namespace {

class UnarmedSeam : public Folder {
 protected:
  UnarmedSeam() : Folder({"data"}) {}
};

TEST_F(UnarmedSeam, LogsNothingUntilArmed) {
  os_file f = file_create_private("data", file_access::append);
  ASSERT_GE(f, 0);
  for (int k = 0; k < 10000; k++) ASSERT_TRUE(write_all(f, "x"));
  ASSERT_TRUE(file_sync(f));
  EXPECT_TRUE(fault_log().empty()) << fault_log().size() << " calls logged";
  fault_arm({});
  ASSERT_TRUE(write_all(f, "x"));
  EXPECT_EQ(fault_log().size(), 1u) << "armed, it counts";
  EXPECT_TRUE(file_close(f));
}

}  // namespace
