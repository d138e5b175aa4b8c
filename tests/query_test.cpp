// Command 4: queries by ID and by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace dialog;

namespace {

const Rec a = rec("a01", "张三", "2500");
const Rec b = rec("b02", "李四", "1800");
const Rec c = rec("a01", "王五", "-500");  // a second a01, as a file may hold
const Rec d = rec("d04", "张三", "3100");  // a second 张三
const Rec e = rec(std::string(99, 'i'), std::string(99, 'n'), "7");
const std::vector<Rec> table = {a, b, c, d, e};

// One query step: the key typed, what it must show, and the continue
// answer typed after it.
struct Step {
  std::string key;  // "" when typed after the last continue answer
  std::vector<Rec> found;
  std::string more;
};

struct Case {
  const char* label;
  bool by_id;
  std::vector<Step> steps;  // the last one's more is 0
};

TEST(Query, Table) {
  const std::vector<Case> cases = {
      {"ID held by two records, table order", true, {{"a01", {a, c}, "0"}}},
      {"name shared by two, table order", false, {{"张三", {a, d}, "0"}}},
      {"unique name", false, {{"李四", {b}, "0"}}},
      {"prefix of an ID", true, {{"a0", {}, "0"}}},
      {"ID with more after it", true, {{"a011", {}, "0"}}},
      {"letter case", true, {{"A01", {}, "0"}}},
      {"prefix of a name", false, {{"张", {}, "0"}}},
      {"ID as a name", false, {{"a01", {}, "0"}}},
      {"not found after found",
       true,
       {{"b02", {b}, "1"}, {"zz", {}, "1"}, {"a01", {a, c}, "0"}}},
      {"continue answers 2 and -1",
       false,
       {{"李四", {b}, "2"}, {"王五", {c}, "-1"}, {"nobody", {}, "0"}}},
      {"the next key after the continue answer on its line",
       true,
       {{"b02", {b}, "1 d04"}, {"", {d}, "0"}}},
      {"99-byte key matches", true, {{std::string(99, 'i'), {e}, "0"}}},
      {"99-byte name matches", false, {{std::string(99, 'n'), {e}, "0"}}},
      {"key over 99 bytes matches nothing",
       true,
       {{std::string(99, 'i') + "i", {}, "1"},
        {std::string(300, 'i'), {}, "1"},
        {"b02", {b}, "0"}}},
      {"name over 99 bytes matches nothing",
       false,
       {{std::string(100, 'n'), {}, "0"}}},
  };
  for (const Case& q : cases) {
    SCOPED_TRACE(q.label);
    Workdir w;
    w.put("student_data.txt", file(table));
    std::string in = std::string("4\n") + (q.by_id ? "1" : "2") + "\n";
    std::string out = start(5) + query_menu() + query_head(q.by_id);
    for (const Step& s : q.steps) {
      in += (s.key.empty() ? "" : s.key + "\n") + s.more + "\n";
      out += query(q.by_id, s.found);
    }
    run_result r = w.run(login(in + "0\n"));
    EXPECT_EQ(r.out, out + next() + bye());
    EXPECT_EQ(w.data(), file(table));
  }
}

// Mend: a key holding a control byte is refused with a notice and asked
// again, by ID and by name.
TEST(Query, ControlByteInKeyAskedAgain) {
  for (bool by_id : {true, false}) {
    SCOPED_TRACE(by_id ? "by ID" : "by name");
    Workdir w;
    w.put("student_data.txt", file(table));
    std::string key = by_id ? "b02" : "李四";
    run_result r = w.run(login(std::string("4\n") + (by_id ? "1" : "2") +
                               "\n\x1b]0;x\x07\n" + key + "\n0\n0\n"));
    EXPECT_EQ(r.out, start(5) + query_menu() + query_head(by_id) +
                         query_prompt(by_id) + kControlByte +
                         query(by_id, {b}) + next() + bye());
  }
}

TEST(Query, EmptyTable) {
  for (bool by_id : {true, false}) {
    Workdir w;
    w.put("student_data.txt", "");
    run_result r = w.run(
        login(std::string("4\n") + (by_id ? "1" : "2") + "\na01\n0\n0\n"));
    EXPECT_EQ(r.out, start(0) + query_menu() + query_head(by_id) +
                         query(by_id, {}) + next() + bye());
  }
}

}  // namespace
