// One long scripted run through pipes: 1000 entries, a query for each, then
// a modification of every record, each modification rewriting the whole
// file. Afterwards the file must hold exactly the final table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"

namespace {

std::string id(char letter, int k) {
  char s[8];
  snprintf(s, sizeof s, "%c%04d", letter, k);
  return s;
}

TEST(LongSession, ThousandEntriesQueriesAndModifications) {
  std::string answers = "1\n";
  for (int k = 0; k < 1000; k++)
    answers += staff_answers(id('E', k), "N" + std::to_string(k), 1000 + k) +
               (k < 999 ? "1\n" : "0\n");
  answers += "4\n1\n";
  for (int k = 0; k < 1000; k++)
    answers += id('E', k) + (k < 999 ? "\n1\n" : "\n0\n");
  std::string final_table;
  for (int k = 0; k < 1000; k++) {
    answers += "5\n1\n" + id('E', k) + "\n" +
               staff_answers(id('F', k), "M" + std::to_string(k), -k);
    final_table += staff_line(id('F', k), "M" + std::to_string(k), -k);
  }
  Workdir w;
  run_options o;
  o.input = login(answers + "0\n");
  // About 3,000 fsyncs: an entry's one, a modification's file and folder.
  // At 10 ms each, as on a spinning disk, they alone take 30 s; the budget
  // grows by four times what they cost here.
  o.extra_ms = static_cast<long long>(4 * 3000 * fsync_ms(w.path()));
  run_result r = w.run(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("保存失败"), std::string::npos);
  EXPECT_EQ(r.out.find("未查找到该职工信息"), std::string::npos);
  EXPECT_EQ(r.out.find("不存在"), std::string::npos);
  EXPECT_NE(r.out.find("欢迎再次使用"), std::string::npos);
  EXPECT_TRUE(w.data() == final_table) << w.data().substr(0, 200);
  EXPECT_FALSE(w.exists("student_data.txt.tmp"));
  r = w.run(login("0\n"));
  EXPECT_NE(r.out.find("当前总人数：1000\n"), std::string::npos);
  EXPECT_TRUE(w.data() == final_table);
}

}  // namespace
