// Command 5: record modification, with its guards:
// the file is rewritten to hold exactly the table, over-long and
// unreadable answers are asked again, and a failed rewrite changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace dialog;

namespace {

const Rec a = rec("a01", "张三", "2500");
const Rec b = rec("b02", "李四", "1800");
const Rec c = rec("c03", "张三", "3100");  // a second 张三

struct Case {
  const char* label;
  bool by_id;
  std::string key;
  size_t index;  // of the record changed
  Rec now;       // its new fields
};

// The first record with the key is changed in place and the file holds
// exactly the table afterwards, also at the next start.
TEST(Modify, ChangesFirstMatchAndRewritesFile) {
  const std::vector<Case> cases = {
      {"by ID", true, "b02", 1, rec("b02", "李四", "1900")},
      {"first of two same names", false, "张三", 0, rec("x09", "赵六", "10")},
      {"ID changed to a new one", true, "c03", 2, rec("e05", "王五", "-500")},
      {"name changed to another record's name", true, "a01", 0,
       rec("a01", "李四", "0")},
  };
  for (const Case& m : cases) {
    SCOPED_TRACE(m.label);
    Workdir w;
    w.put("student_data.txt", file({a, b, c}));
    std::vector<Rec> after = {a, b, c};
    after[m.index] = m.now;
    run_result r =
        w.run(login(std::string("5\n") + (m.by_id ? "1" : "2") + "\n" + m.key +
                    "\n" + answers(m.now) + "2\n0\n0\n"));
    EXPECT_EQ(r.out, start(3) + changed(m.by_id) + next() + listing(after) +
                         next() + bye());
    EXPECT_EQ(w.data(), file(after));
    EXPECT_FALSE(w.exists("student_data.txt.tmp"));
    // The next start loads the table once: no old line comes back.
    r = w.run(login("2\n0\n0\n"));
    EXPECT_EQ(r.out, start(3) + listing(after) + next() + bye());
  }
}

// After a change the queries find the record by its new ID and name, and
// no longer by the old ID.
TEST(Modify, QueriesSeeTheChange) {
  Workdir w;
  w.put("student_data.txt", file({a, b, c}));
  Rec now = rec("e05", "孙七", "4000");
  run_result r = w.run(login("5\n2\n李四\n" + answers(now) +
                             "4\n1\ne05\n1\nb02\n0\n4\n2\n孙七\n0\n0\n"));
  EXPECT_EQ(r.out, start(3) + changed(false) + next() + query_menu() +
                       query_head(true) + query(true, {now}) + query(true, {}) +
                       next() + query_menu() + query_head(false) +
                       query(false, {now}) + next() + bye());
  EXPECT_EQ(w.data(), file({a, now, c}));
}

// Mend: a modification cannot give a record an ID that another record
// holds: the entry's words, the rest of the line dropped with the ID, and
// the ID asked again. A record keeps its own ID, also one that a file
// already holds twice (such a file loads and counts each record).
TEST(Modify, IdHeldByAnotherRecordAskedAgain) {
  const Rec twin = rec("a01", "王五", "-500");  // a second a01
  const std::string held = "该ID已经存在，请重新输入！\n";
  struct IdCase {
    const char* label;
    std::vector<Rec> loaded;
    bool by_id;
    std::string key;
    std::string typed;
    bool refused;  // the first ID typed
    size_t index;
    Rec now;
  };
  const std::vector<IdCase> cases = {
      {"another record's ID, whole record on the line",
       {a, b, c},
       true,
       "c03",
       answers(rec("a01", "王五", "-500")),
       true,
       2,
       rec("c09", "王五", "-500")},
      {"another record's ID on its own line",
       {a, b, c},
       false,
       "李四",
       "c03\n",
       true,
       1,
       rec("b05", "李四", "1")},
      {"own ID kept",
       {a, b, c},
       true,
       "b02",
       "",
       false,
       1,
       rec("b02", "李四", "1")},
      {"own ID kept while another holds it too",
       {a, b, twin},
       false,
       "王五",
       "",
       false,
       2,
       rec("a01", "王五", "9")},
      {"the other of a shared ID refused",
       {a, b, twin},
       false,
       "王五",
       "b02 王五 1000 200 300 40 50 9\n",
       true,
       2,
       rec("a02", "王五", "9")},
  };
  for (const IdCase& m : cases) {
    SCOPED_TRACE(m.label);
    Workdir w;
    w.put("student_data.txt", file(m.loaded));
    std::vector<Rec> after = m.loaded;
    after[m.index] = m.now;
    run_result r =
        w.run(login(std::string("5\n") + (m.by_id ? "1" : "2") + "\n" + m.key +
                    "\n" + m.typed + answers(m.now) + "0\n"));
    std::string asked = m.refused ? kChangePrompts[0] + held : "";
    EXPECT_EQ(r.out, start(3) + modify_head() + search_prompt(m.by_id) + asked +
                         all(kChangePrompts) + "数据修改完成！\n保存成功！" +
                         next() + bye());
    EXPECT_EQ(w.data(), file(after));
    EXPECT_EQ(restart(w), start(3) + bye());
  }
}

// Mend: a search key holding a control byte is refused with a notice and
// asked again, rather than searched for.
TEST(Modify, ControlByteInKeyAskedAgain) {
  Workdir w;
  w.put("student_data.txt", file({a, b}));
  Rec now = rec("b02", "李四", "7");
  run_result r = w.run(login("5\n1\nb\x1b[D02 b02\n" + answers(now) + "0\n"));
  EXPECT_EQ(r.out, start(2) + modify_head() + search_prompt(true) +
                       kControlByte + search_prompt(true) +
                       all(kChangePrompts) + "数据修改完成！\n保存成功！" +
                       next() + bye());
  EXPECT_EQ(w.data(), file({a, now}));
}

TEST(Modify, NotFound) {
  const std::vector<std::pair<bool, std::string>> cases = {
      {true, "zz"},
      {true, "a0"},
      {true, "A01"},
      {true, "张三"},
      {false, "张"},
      {false, "a01"},
      {true, std::string(100, 'a')},
      {false, std::string(200, 'n')},
  };
  for (const auto& [by_id, key] : cases) {
    SCOPED_TRACE(key);
    Workdir w;
    w.put("student_data.txt", file({a, b, c}));
    run_result r = w.run(
        login(std::string("5\n") + (by_id ? "1" : "2") + "\n" + key + "\n0\n"));
    EXPECT_EQ(r.out, start(3) + modify_head() + search_prompt(by_id) +
                         missing(by_id) + next() + bye());
    EXPECT_EQ(w.data(), file({a, b, c}));
  }
}

// Mend: over-long text answers and unreadable totals are asked again at
// the modification's prompts too; the record gets only what was typed.
TEST(Modify, AnswersAskedAgain) {
  struct Ask {
    int field;
    std::string bad;
    std::string notice;
  };
  std::vector<Ask> asks;
  for (int k = 0; k < 7; k++)
    asks.push_back({k, std::string(100, 'x'), kTooLong});
  for (int k = 0; k < 7; k++) asks.push_back({k, "x\x1b[8m", kControlByte});
  for (const char* t : {"abc", "2.5", "3000x", "2147483648", "-2147483649"})
    asks.push_back({7, t, kNotWhole});
  for (const Ask& q : asks) {
    SCOPED_TRACE(std::to_string(q.field) + " " + q.bad);
    Workdir w;
    w.put("student_data.txt", file({a, b}));
    Rec now = rec("n01", "新名", "2222");
    Rec typed = now;
    typed[q.field] = q.bad + " " + now[q.field];
    std::string out = start(2) + modify_head() + search_prompt(true);
    for (int k = 0; k <= q.field; k++) out += kChangePrompts[k];
    out += q.notice;
    for (int k = q.field; k < 8; k++) out += kChangePrompts[k];
    run_result r = w.run(login("5\n1\nb02\n" + answers(typed) + "0\n"));
    EXPECT_EQ(r.out, out + "数据修改完成！\n保存成功！" + next() + bye());
    EXPECT_EQ(w.data(), file({a, now}));
  }
}

// Mend: when the rewrite fails the old file and the old record stay, no
// temporary file is left, and only the red failure line is printed.
TEST(Modify, WriteFailure) {
  SKIP_ON_WINDOWS("RLIMIT_FSIZE stands in for the full disk");
  Workdir w;
  w.put("student_data.txt", file({a, b}));
  Rec now = rec("b02", std::string(60, 'L'), "1900");
  run_options o;
  o.file_size_limit = file({a, b}).size() + 5;
  o.input = login("5\n1\nb02\n" + answers(now) + "2\n0\n4\n2\n" + now[1] +
                  "\n0\n0\n");
  run_result r = w.run(o);
  EXPECT_EQ(r.out, start(2) + modify_head() + search_prompt(true) +
                       all(kChangePrompts) + kSaveFailed + next() +
                       listing({a, b}) + next() + query_menu() +
                       query_head(false) + query(false, {}) + next() + bye());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.data(), file({a, b}));
  EXPECT_FALSE(w.exists("student_data.txt.tmp"));
  EXPECT_EQ(restart(w), start(2) + bye());
}

// An entry saved after a modification lands in the new file and is there
// at the next start.
TEST(Modify, EntryAfterModification) {
  Workdir w;
  w.put("student_data.txt", file({a, b}));
  Rec now = rec("a01", "张三", "2600"), d = rec("d04", "赵六");
  run_result r = w.run(login("5\n1\na01\n" + answers(now) + "1\n" + answers(d) +
                             "0\n5\n2\n李四\n" + answers(b) + "1\n" +
                             answers(c) + "0\n0\n"));
  EXPECT_EQ(r.out, start(2) + changed(true) + next() + saved_entry() + next() +
                       changed(false) + next() + saved_entry() + next() +
                       bye());
  EXPECT_EQ(w.data(), file({now, b, d, c}));
  EXPECT_FALSE(w.exists("student_data.txt.tmp"));
  r = w.run(login("2\n0\n0\n"));
  EXPECT_EQ(r.out, start(4) + listing({now, b, d, c}) + next() + bye());
}

}  // namespace
