// Command 1, record entry, with its guards: the full
// table, over-long text answers, unreadable totals and a failed save.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace dialog;

namespace {

// One typed entry: the record and whether its ID is new.
struct Typed {
  Rec r;
  bool accepted;
};

struct IdCase {
  const char* label;
  std::vector<Rec> loaded;
  std::vector<Typed> typed;
};

// Enters every typed record in one command 1 (continue 1 between them,
// 0 after the last), then leaves.
TEST(Entry, DuplicateIdsRefusedOthersAccepted) {
  const std::vector<IdCase> cases = {
      {"existing ID refused",
       {rec("a01", "张三")},
       {{rec("a01", "李四"), false}, {rec("b02", "李四"), true}}},
      {"ID entered earlier in the run refused",
       {},
       {{rec("a01", "张三"), true}, {rec("a01", "李四"), false}}},
      {"letter case differs",
       {rec("a01", "张三")},
       {{rec("A01", "李四"), true}, {rec("a01", "王五"), false}}},
      {"01 and 1 differ",
       {rec("01", "张三")},
       {{rec("1", "李四"), true},
        {rec("01", "王五"), false},
        {rec("1", "赵六"), false}}},
      {"prefix of an ID is new",
       {rec("a01", "张三")},
       {{rec("a0", "李四"), true}, {rec("a011", "王五"), true}}},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir w;
    w.put("student_data.txt", file(c.loaded));
    std::string in = "1\n", out = start(static_cast<int>(c.loaded.size()));
    std::vector<Rec> kept = c.loaded;
    for (size_t k = 0; k < c.typed.size(); k++) {
      const Typed& t = c.typed[k];
      in += t.accepted ? answers(t.r) : t.r[0] + "\n";
      in += k + 1 < c.typed.size() ? "1\n" : "0\n";
      out += t.accepted ? saved_entry() : refused_entry();
      if (t.accepted) kept.push_back(t.r);
    }
    run_result r = w.run(login(in + "2\n0\n0\n"));
    EXPECT_EQ(r.out, out + next() + listing(kept) + next() + bye());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.data(), file(kept));
    EXPECT_EQ(restart(w), start(static_cast<int>(kept.size())) + bye());
  }
}

TEST(Entry, TwoRecordsInOneRunSavedInOrderAndLoadedAgain) {
  Workdir w;  // no data file: it is created
  Rec a = {"a01", "张三", "1000", "200", "300", "41", "52", "1593"};
  Rec b = {"b02", "李四", "900", "100", "50", "43", "54", "-7"};
  run_result r =
      w.run(login("1\n" + answers(a) + "1\n" + answers(b) + "0\n2\n0\n0\n"));
  EXPECT_EQ(r.out, start(0, true) + saved_entry() + saved_entry() + next() +
                       listing({a, b}) + next() + bye());
  // Medical insurance (41, 43) before the housing fund (52, 54).
  EXPECT_EQ(w.data(), written("a01\t\t张三\t1000\t200\t300\t41\t52\t1593\n"
                              "b02\t\t李四\t900\t100\t50\t43\t54\t-7\n"));
  r = w.run(login("2\n0\n0\n"));
  EXPECT_EQ(r.out, start(2) + listing({a, b}) + next() + bye());
}

// Every continue answer but 0 continues, and the answers typed after it
// on its line answer the next record's prompts; a non-number is dropped
// with the rest of its line and the continue prompt asked again, so that
// it never becomes the next record's ID.
TEST(Entry, ContinueAnswers) {
  Rec a = rec("a01", "张三"), b = rec("b02", "李四");
  const std::string wrong = kWrongNumber + more_entry();
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"2", "2\n" + answers(b), saved_entry()},
      {"-1", "-1\n" + answers(b), saved_entry()},
      {"+1", "+1\n" + answers(b), saved_entry()},
      {"1 and the record on one line", "1 " + answers(b), saved_entry()},
      {"否 dropped", "否\n1\n" + answers(b), wrong + saved_entry()},
      {"n dropped", "n\n1\n" + answers(b), wrong + saved_entry()},
      {"2x dropped", "2x\n1\n" + answers(b), wrong + saved_entry()},
      {"the rest of its line dropped", "x 1 c03\n1 " + answers(b),
       wrong + saved_entry()},
      {"a record typed at the prompt", answers(b) + "1\n" + answers(b),
       wrong + saved_entry()},
  };
  for (const auto& [label, then, shows] : cases) {
    SCOPED_TRACE(label);
    Workdir w;
    w.put("student_data.txt", "");
    run_result r = w.run(login("1\n" + answers(a) + then + "0\n0\n"));
    EXPECT_EQ(r.out, start(0) + saved_entry() + shows + next() + bye());
    EXPECT_EQ(w.data(), file({a, b}));
  }
}

// A whole record typed on one line with an ID that exists: the notice,
// and the rest of the line goes with the refused ID instead of becoming
// the answers of the continue prompt and of a record after it.
TEST(Entry, RefusedIdTakesTheRestOfItsLine) {
  Rec a = rec("a01", "张三"), b = rec("b02", "李四");
  Workdir w;
  w.put("student_data.txt", file({a}));
  run_result r = w.run(login("1\n" + answers(rec("a01", "1500")) + "1\n" +
                             answers(b) + "0\n0\n"));
  EXPECT_EQ(r.out, start(1) + refused_entry() + saved_entry() + next() + bye());
  EXPECT_EQ(w.data(), file({a, b}));
}

// Command 1 on a pseudo-terminal in w: the login, then each (awaited
// text, typed line) of typing, then 0 at the continue prompt and at the
// menu. What the screen showed, without its control sequences.
std::string entry_on_terminal(
    const Workdir& w,
    const std::vector<std::pair<std::string, std::string>>& typing) {
  run_options o;
  o.pty = true;
  o.script = {{"密码", std::string(kPassword) + "\n"}, {"请键入：", "1\n"}};
  o.script.insert(o.script.end(), typing.begin(), typing.end());
  o.script.push_back({"是否继续录入：", "0\n"});
  o.script.push_back({"请键入：", "0\n"});
  return strip_controls(w.run(o).out);
}

// On a terminal the refusal stays on the screen: the continue prompt
// waits for the operator instead of clearing it off for the next record.
TEST(Entry, RefusedIdNoticeStaysOnTheScreen) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  w.put("student_data.txt", file({rec("a01", "张三")}));
  std::string shown = entry_on_terminal(
      w, {{"请输入职工ID号：", "a01 李四 1000 200 300 40 50 1500\n"}});
  EXPECT_NE(shown.find("请输入职工ID号：a01 李四 1000 200 300 40 50 1500\r\n"
                       "该ID已经存在，如需修改请转到修改命令！\r\n"
                       "提示：1,继续录入；0,录入完成.是否继续录入：0\r\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(w.data(), file({rec("a01", "张三")}));
}

// On a terminal the name typed after the ID on the same line answers the
// name prompt at once: the next prompt shows without further typing.
TEST(Entry, IdAndNameOnOneLine) {
  SKIP_ON_WINDOWS("a pseudo-terminal; the screen test shows the console");
  Workdir w;
  w.put("student_data.txt", "");
  std::string shown = entry_on_terminal(
      w, {{"请输入职工ID号：", "a01 张三\n"},
          {"请输入职工基本工资：", "1000 200 300 40 50 1500\n"}});
  EXPECT_NE(shown.find("请输入职工ID号：a01 "
                       "张三\r\n请输入职工姓名：请输入职工基本工资：1000"),
            std::string::npos)
      << shown;
  EXPECT_EQ(w.data(), file({rec("a01", "张三")}));
  // Under pipes the same line gives the same dialogue as separate lines.
  Workdir p;
  p.put("student_data.txt", "");
  run_result q =
      p.run(login("1\na01 张三\n1000\n200\n300\n40\n50\n1500\n0\n0\n"));
  EXPECT_EQ(q.out, start(0) + saved_entry() + next() + bye());
  EXPECT_EQ(p.data(), file({rec("a01", "张三")}));
}

// Mend: a text answer over 99 bytes, or one holding a control byte (the
// Left arrow key's ESC [ D, a title or colour sequence, any of 0x01-0x08,
// 0x0E-0x1F, 0x7F), is refused with its notice and asked again at each of
// the seven text prompts, the next word answering it; 99 bytes fit, and
// the bytes from 0x09 to 0x0D separate answers, as before.
TEST(Entry, TextAnswersRefusedAskedAgain) {
  struct Case {
    int field;
    std::string typed;
    std::string notice;  // empty when the answer is taken
  };
  std::vector<Case> cases;
  for (int field = 0; field < 7; field++) {
    for (size_t len : {100u, 101u, 250u})
      cases.push_back({field, std::string(len, 'x'), kTooLong});
    cases.push_back({field, std::string(99, 'y'), ""});
    cases.push_back({field, "x\x1b[8m", kControlByte});
  }
  for (const char* bad : {"\x01", "a\x08", "张\x1b[D三", "\x0e", "\x1f",
                          "1\x7f", "\x1b]0;title\x07", "\x10", "\x1b",
                          "张\xC2\x9B"
                          "8m"})
    cases.push_back({1, bad, kControlByte});
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + ", " +
                 std::to_string(c.typed.size()) +
                 " bytes: " + c.typed.substr(0, 12));
    Workdir w;
    w.put("student_data.txt", "");
    Rec want = rec("a01", "张三");
    Rec typed = want;
    std::string out = start(0) + entry_head();
    for (int k = 0; k <= c.field; k++) out += kEntryPrompts[k];
    if (c.notice.empty()) {
      typed[c.field] = want[c.field] = c.typed;
    } else {
      typed[c.field] = c.typed + " " + want[c.field];
      out += c.notice + kEntryPrompts[c.field];
    }
    for (int k = c.field + 1; k < 8; k++) out += kEntryPrompts[k];
    out += "保存成功！" + more_entry();
    run_result r = w.run(login("1\n" + answers(typed) + "0\n0\n"));
    EXPECT_EQ(r.out, out + next() + bye());
    EXPECT_EQ(w.data(), file({want}));
  }
  // Whitespace control bytes still separate answers.
  Workdir w;
  w.put("student_data.txt", "");
  run_result r =
      w.run(login("1\na01\t张三\v1000\f200\r\n300 40 50 1500\n0\n0\n"));
  EXPECT_EQ(r.out, start(0) + saved_entry() + next() + bye());
  EXPECT_EQ(w.data(), file({rec("a01", "张三")}));
}

// Mend: a total that is not a whole 32-bit number is dropped with a notice
// and asked again; the record gets only what the operator typed.
TEST(Entry, TotalMustBeAWholeNumber) {
  struct Case {
    std::string typed;
    bool accepted;
    std::string saved;  // the total in the file
  };
  const std::vector<Case> cases = {
      {"abc", false, "1500"},
      {"1.5", false, "1500"},
      {"12abc", false, "1500"},
      {"2147483648", false, "1500"},
      {"-2147483649", false, "1500"},
      {"99999999999999999999", false, "1500"},
      {"+-3", false, "1500"},
      {"-", false, "1500"},
      {"2147483647", true, "2147483647"},
      {"-2147483648", true, "-2147483648"},
      {"+7", true, "7"},
      {"007", true, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Workdir w;
    w.put("student_data.txt", "");
    Rec typed = rec("a01", "张三", c.typed);
    std::string out = start(0) + entry_head() + all(kEntryPrompts);
    std::string in = "1\n" + answers(typed);
    if (!c.accepted) {
      out += kNotWhole + kEntryPrompts[7];
      in += "1500\n";
    }
    out += "保存成功！" + more_entry();
    run_result r = w.run(login(in + "0\n0\n"));
    EXPECT_EQ(r.out, out + next() + bye());
    EXPECT_EQ(w.data(), file({rec("a01", "张三", c.saved)}));
  }
}

std::vector<Rec> thousand() {
  std::vector<Rec> rs;
  for (int k = 0; k < 1000; k++)
    rs.push_back(rec("r" + std::to_string(k), "名" + std::to_string(k % 7),
                     std::to_string(k * 10)));
  return rs;
}

// Mend: with 1000 records entry asks nothing and saves nothing; the
// continue prompt follows as usual. Modification still works.
TEST(Entry, FullTable) {
  Workdir w;
  std::vector<Rec> rs = thousand();
  w.put("student_data.txt", file(rs));
  // The continue answers are read where the ID would have been; a
  // non-number is dropped there as anywhere.
  run_result r = w.run(login("1\n1\n2\nx\n0\n0\n"));
  EXPECT_EQ(r.out, start(1000) + full_entry() + full_entry() + full_entry() +
                       kWrongNumber + more_entry() + next() + bye());
  EXPECT_EQ(w.data(), file(rs));
  EXPECT_EQ(restart(w), start(1000) + bye());

  Rec last = rec("new999", "新人", "4000");
  Rec first = rec("new0", "新名", "100");
  r = w.run(login("5\n1\nr999\n" + answers(last) + "5\n2\n名0\n" +
                  answers(first) + "0\n"));
  EXPECT_EQ(r.out, start(1000) + changed(true) + next() + changed(false) +
                       next() + bye());
  rs[999] = last;
  rs[0] = first;
  EXPECT_EQ(w.data(), file(rs));
  EXPECT_EQ(restart(w), start(1000) + bye());
  // A search key that matches nothing when the table is full.
  r = w.run(login("5\n1\nnobody\n5\n2\n" + std::string(100, 'k') + "\n0\n"));
  EXPECT_EQ(r.out, start(1000) + modify_head() + search_prompt(true) +
                       missing(true) + next() + modify_head() +
                       search_prompt(false) + missing(false) + next() + bye());
  EXPECT_EQ(w.data(), file(rs));
}

// Mend: a save that the file-size limit makes fail is reported in red,
// the record is not counted, and the file keeps what it had.
TEST(Entry, WriteFailure) {
  SKIP_ON_WINDOWS("RLIMIT_FSIZE stands in for the full disk");
  Workdir w;
  Rec a = rec("a01", "张三"), b = rec("b02", "李四");
  w.put("student_data.txt", file({a}));
  run_options o;
  o.file_size_limit = file({a}).size();
  // The same ID again is not "existing": the failed record never counted.
  o.input = login("1\n" + answers(b) + "1\n" + answers(b) + "0\n2\n0\n3\n0\n");
  run_result r = w.run(o);
  std::string failed =
      entry_head() + all(kEntryPrompts) + kSaveFailed + more_entry();
  EXPECT_EQ(r.out, start(1) + failed + failed + next() + listing({a}) + next() +
                       bands(0, 0, 1) + next() + bye());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.data(), file({a}));
  EXPECT_EQ(restart(w), start(1) + bye());
  // Without the limit the same entry is saved after the old line.
  r = w.run(login("1\n" + answers(b) + "0\n0\n"));
  EXPECT_EQ(r.out, start(1) + saved_entry() + next() + bye());
  EXPECT_EQ(w.data(), file({a, b}));
}

}  // namespace
