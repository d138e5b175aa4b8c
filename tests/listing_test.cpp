// Commands 2 and 3: the listing and the salary bands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace dialog;

namespace {

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The padding: in GBK (LC_ALL=C) widths count bytes, in UTF-8 terminal
// columns; a Chinese character counts two either way, é is one column in
// UTF-8 but two bytes in GBK. A value at or over its width is printed whole.
TEST(Listing, Padding) {
  struct Case {
    Rec r;
    Rec padded;      // as the block must show it in UTF-8
    Rec padded_gbk;  // in GBK, when it differs
  };
  const std::vector<Case> cases = {
      {{"a01", "张三丰四", "1000", "200", "300", "40", "50", "1500"},
       {"a01" + spaces(15), "张三丰四" + spaces(8), "1000", "200   ", "300   ",
        "40    ", "50    ", "1500  "},
       {}},
      {{"é1", "é", "一", "基本", "津贴", "医", "公积金", "-500"},
       {"é1" + spaces(16), "é" + spaces(15), "一  ", "基本  ", "津贴  ",
        "医    ", "公积金", "-500  "},
       {"é1" + spaces(15), "é" + spaces(14), "一  ", "基本  ", "津贴  ",
        "医    ", "公积金", "-500  "}},
      {{"ID-with-25-bytes-12345678", "一二三四五六七八九", "12345", "1234567",
        "1234567", "1234567", "1234567", "-2147483648"},
       {"ID-with-25-bytes-12345678", "一二三四五六七八九", "12345", "1234567",
        "1234567", "1234567", "1234567", "-2147483648"},
       {}},
      {{"123456789012345678", "一二三四五六七八", "1234", "123456", "123456",
        "123456", "123456", "123456"},
       {"123456789012345678", "一二三四五六七八", "1234", "123456", "123456",
        "123456", "123456", "123456"},
       {}},
      {{"12345678901234567", "一二三四五六七a", "abc", "a", "b", "c", "d", "0"},
       {"12345678901234567 ", "一二三四五六七a ", "abc ", "a     ", "b     ",
        "c     ", "d     ", "0     "},
       {}},
  };
  for (const Case& c : cases) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(utf8 ? "C.UTF-8 " : "C ") + c.r[0]);
      auto enc = [&](const std::string& s) { return utf8 ? s : gbk(s); };
      const Rec& padded =
          utf8 || c.padded_gbk[0].empty() ? c.padded : c.padded_gbk;
      Workdir w;
      w.put("student_data.txt", enc(line(rec("z00", "前")) + line(c.r)));
      run_options o;
      o.locale = utf8 ? "C.UTF-8" : "C";
      o.input = login("2\n0\n0\n");
      run_result r = w.run(o);
      EXPECT_EQ(
          r.out,
          enc(start(2) + listing_head() + block(rec("z00", "前"), kListWidths) +
              padded_block(padded) + listing_hint() + next() + bye()));
    }
  }
}

TEST(Bands, Boundaries) {
  struct Case {
    const char* label;
    std::vector<std::string> totals;
    int above, middle, below;
  };
  const std::vector<Case> cases = {
      {"no records", {}, 0, 0, 0},
      {"edges", {"3001", "3000", "2000", "1999", "1", "0"}, 1, 2, 2},
      {"negative", {"-500"}, 0, 0, 0},
      {"extremes", {"2147483647", "-2147483648", "-1"}, 1, 0, 0},
      {"mixed", {"5000", "-500", "2500", "100", "3000", "2001", "0"}, 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Rec> rs;
    for (size_t k = 0; k < c.totals.size(); k++)
      rs.push_back(rec("id" + std::to_string(k), "名", c.totals[k]));
    Workdir w;
    w.put("student_data.txt", file(rs));
    run_result r = w.run(login("3\n0\n"));
    EXPECT_EQ(r.out, start(static_cast<int>(rs.size())) +
                         bands(c.above, c.middle, c.below) + next() + bye());
  }
}

// Every record is counted, also several with the same ID.
TEST(Bands, DuplicateIdsAllCounted) {
  Workdir w;
  w.put("student_data.txt",
        file({rec("a01", "张三", "2500"), rec("a01", "李四", "2600"),
              rec("a01", "王五", "100")}));
  run_result r = w.run(login("3\n0\n"));
  EXPECT_EQ(r.out, start(3) + bands(0, 2, 1) + next() + bye());
}

}  // namespace
