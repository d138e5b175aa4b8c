#include <gtest/gtest.h>

#include "harness.h"

TEST(Smoke, ExitsThroughMenu) {
  Workdir w;
  run_result r = w.run(login("0\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("当前总人数：0"), std::string::npos) << r.out;
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  run_options o;
  o.pty = true;
  o.script = {{"请输入正确密码     ", std::string(kPassword) + "\n"},
              {"请键入：", "0\n"}};
  r = w.run(o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.echo_on);
}
