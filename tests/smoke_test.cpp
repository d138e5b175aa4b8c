#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

// A start through a runner that dies before the program (as Wine's now and
// then does: nothing printed, status 1) is run once more, and only that:
// the program's own refusals and results stand as they are.
TEST(Smoke, AStartThatNeverReachedTheProgramIsRunOnceMore) {
  SKIP_ON_WINDOWS("the test puts its own runner where Wine's is");
  Workdir w;
  temp_dir state("velmora-runner");
  // Fails silently, as a start that never reaches main, while it counts
  // down in state/fails.
  const std::string runner = state.file("runner.sh");
  state.put("runner.sh", "n=$(cat '" + state.file("fails") +
                             "')\n"
                             "echo $((n + 1)) >>'" +
                             state.file("calls") +
                             "'\n"
                             "[ \"$n\" -gt 0 ] && { echo $((n - 1)) >'" +
                             state.file("fails") +
                             "'; exit 1; }\nexec \"$@\"\n");
  setenv("VELMORA_TEST_RUNNER", runner.c_str(), 1);
  struct {
    const char* name;
    int fails;  // starts that die before the program
    int status, calls;
  } rows[] = {
      {"every start reaches it", 0, 0, 1},
      {"the first start dies", 1, 0, 2},
      {"two starts die: one retry only", 2, 1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state.put("fails", std::to_string(row.fails) + "\n");
    state.put("calls", "");
    run_result r = w.run(login("0\n"));
    EXPECT_EQ(r.status, row.status) << r.err;
    std::string calls = state.get("calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), row.calls);
  }
  // A start that dies while another program changes the folder is run
  // again only when the program itself writes no file there (an export to
  // standard output): otherwise the change might be its own.
  w.put("student_data.txt", "E1\t\tLi\t1\t1\t1\t1\t1\t3\n");
  const std::string quiet = state.get("runner.sh");
  state.put("runner.sh", "echo changed >>noise.txt\n" + quiet);
  for (bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "it may write files" : "it writes none");
    run_options exported;
    exported.program = VELMORA_EXPORT_BIN;
    exported.args = {"--tsv"};
    exported.writes_files = writes;
    state.put("fails", "1\n");
    state.put("calls", "");
    EXPECT_EQ(w.run(exported).status, writes ? 1 : 0);
    std::string calls = state.get("calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), writes ? 1 : 2);
  }
  state.put("runner.sh", quiet);
  // A silent refusal that changes nothing is asked twice, and stays one.
  run_options check;
  check.program = VELMORA_PASSWD_BIN;
  check.args = {"--check"};
  w.put("velmora.conf", "");
  state.put("fails", "0\n");
  state.put("calls", "");
  EXPECT_EQ(w.run(check).status, 1);
  EXPECT_EQ(state.get("calls"), "1\n1\n");
  unsetenv("VELMORA_TEST_RUNNER");
}
