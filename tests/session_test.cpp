// Whole sessions through pipes, from the greeting to the exit: the login,
// the main menu's answers and the end of input at each prompt. Every row
// runs in a UTF-8 locale and in the C locale (GBK texts), and its whole
// output is compared byte for byte; the directory must hold afterwards
// exactly what the row expects, the data file unchanged.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace {

// Names in the directory, velmora.conf included.
std::set<std::string> files(const Workdir& w) {
  std::set<std::string> names;
  DIR* d = opendir(w.path().c_str());
  while (struct dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') names.insert(e->d_name);
  if (d) closedir(d);
  return names;
}

constexpr const char kTwoRecords[] =
    "E01\t\t张三\t3000\t500\t200\t100\t300\t3500\n"
    "E02\t\t李四\t1800\t200\t100\t50\t100\t1900\n";

struct session {
  const char* name;
  const char* data;  // the data file before the run; nullptr for none
  std::string input;
  bool admitted;  // whether the run gets past the login, and ends with 0
  std::function<void(screen&)> expect;
};

const std::string P = kPassword;

const session kSessions[] = {
    {"correct at the third attempt", nullptr, "no\nPa55wor\n" + P + "\n0\n",
     true,
     [](screen& s) {
       s.greeting().password().retry().password().retry().password();
       s.start(0, true).answer("0\n").farewell();
     }},
    // Added, removed and changed-case characters are each wrong.
    {"near misses are refused", kTwoRecords, P + "1\nPa55wor\npa55word\n",
     false, [](screen& s) { s.greeting().retry().retry().refused(); }},
    // One line is one attempt, whatever it holds: whitespace anywhere in
    // it makes it wrong, a "\r\n" line end does not.
    {"password and menu answer on one line", nullptr, P + " 0\n" + P + "\n0\n",
     true, [](screen& s) { s.greeting().retry().start(0, true).farewell(); }},
    {"wrong answer and password on one line", kTwoRecords,
     "nope " + P + "\n " + P + "\n" + P + "\r\n0\n", true,
     [](screen& s) { s.greeting().retry().retry().start(2).farewell(); }},
    {"three answers on one line", nullptr, "a b c\n" + P + "\n0\n", true,
     [](screen& s) { s.greeting().retry().start(0, true).farewell(); }},
    {"empty lines are attempts", kTwoRecords, "\n\n" + P + "\n0\n", true,
     [](screen& s) { s.greeting().retry().retry().start(2).farewell(); }},
    {"exit", kTwoRecords, login("0\n"), true,
     [](screen& s) { s.greeting().start(2).answer("0\n").farewell(); }},
    {"numbers outside the menu", kTwoRecords, login("6\n9\n-1\n0\n"), true,
     [](screen& s) {
       s.greeting().start(2);
       for (const char* n : {"6\n", "9\n", "-1\n"}) s.answer(n).wrong().next();
       s.answer("0\n").farewell();
     }},
    {"unreadable answer", kTwoRecords, login("abc\n0\n"), true,
     [](screen& s) {
       s.greeting().start(2).answer("abc\n").wrong().next();
       s.answer("0\n").farewell();
     }},
    // Only the offending token is dropped; the 0 after it still counts.
    {"unreadable answer before 0", kTwoRecords, login("abc 0\n"), true,
     [](screen& s) { s.greeting().start(2).wrong().next().farewell(); }},
    // Beyond 32 bits the digits are no number, and are dropped whole.
    {"digits beyond 32 bits", kTwoRecords, login("99999999999\n0\n"), true,
     [](screen& s) {
       s.greeting().start(2).answer("99999999999\n").wrong().next();
       s.answer("0\n").farewell();
     }},
    {"end of input at the first password prompt", kTwoRecords, "", false,
     [](screen& s) { s.greeting(); }},
    {"end of input at the third password prompt", nullptr, "x\ny\n", false,
     [](screen& s) { s.greeting().retry().retry(); }},
    {"end of input inside the password", kTwoRecords, "Pa55", false,
     [](screen& s) { s.greeting().retry(); }},
    {"end of input at the first menu", kTwoRecords, login(), true,
     [](screen& s) { s.greeting().start(2); }},
    {"end of input at a later menu", kTwoRecords, login("7\n"), true,
     [](screen& s) { s.greeting().start(2).answer("7\n").wrong().next(); }},
    {"end of input after an unreadable answer", kTwoRecords, login("x"), true,
     [](screen& s) { s.greeting().start(2).wrong().next(); }},
};

void run_session(const session& row, const std::string& locale, bool in_gbk) {
  SCOPED_TRACE(std::string(row.name) + " in " + locale);
  Workdir w;
  if (row.data != nullptr) w.put("student_data.txt", row.data);
  std::set<std::string> want_files = files(w);
  // The lock is taken before the greeting; the data file only after login.
  want_files.insert("student_data.txt.lock");
  if (row.admitted) want_files.insert("student_data.txt");
  run_options o;
  o.input = row.input;
  o.locale = locale;
  run_result r = w.run(o);
  screen want = screen::pipes(in_gbk);
  row.expect(want);
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, row.admitted ? 0 : 1);
  EXPECT_EQ(files(w), want_files);
  EXPECT_EQ(w.data(), row.data != nullptr ? row.data : "");
}

TEST(Session, WholeOutputInUtf8) {
  for (const session& row : kSessions) run_session(row, "C.UTF-8", false);
}

TEST(Session, WholeOutputInGbk) {
  for (const session& row : kSessions) run_session(row, "C", true);
}

// "3x": command 3 runs, and the x left pending is the next menu's answer,
// dropped with the notice. The command's own output is whatever a run of
// "3" alone shows before its next menu.
TEST(Session, PendingTextAfterACommandIsTheNextMenuAnswer) {
  for (auto [locale, in_gbk] : {std::pair{"C.UTF-8", false}, {"C", true}}) {
    SCOPED_TRACE(locale);
    Workdir w;
    w.put("student_data.txt", "");
    run_options o;
    o.locale = locale;
    o.input = login("3\n");
    std::string three = w.run(o).out;
    screen head = screen::pipes(in_gbk), tail = screen::pipes(in_gbk);
    head.greeting().start(0);
    tail.next();
    ASSERT_EQ(three.compare(0, head.bytes.size(), head.bytes), 0) << three;
    ASSERT_GE(three.size(), head.bytes.size() + tail.bytes.size());
    ASSERT_EQ(three.substr(three.size() - tail.bytes.size()), tail.bytes);

    o.input = login("3x\n0\n");
    run_result r = w.run(o);
    screen rest = screen::pipes(in_gbk);
    rest.wrong().next().farewell();
    EXPECT_EQ(r.out, three + rest.bytes);
    EXPECT_EQ(r.status, 0);
  }
}

// The answer after the listing, and one other than 1 or 2 at the query's
// and the modification's first question, ends the command silently, with
// the table and the file as they were; a non-number is dropped with the
// red notice and the question asked again (answered 0 here).
TEST(Commands, OtherAnswersReturnToTheMenu) {
  using namespace dialog;
  const Rec a = rec("a01", "张三"), b = rec("b02", "李四", "-500");
  struct {
    const char* command;
    std::function<std::string(const std::vector<Rec>&)> shows;
    std::string again;  // the question asked again
  } commands[] = {
      {"2", [](const std::vector<Rec>& rs) { return listing(rs); },
       listing_hint()},
      {"4", [](const std::vector<Rec>&) { return query_menu(); }, query_menu()},
      {"5", [](const std::vector<Rec>&) { return modify_head(); },
       kModifyChoice},
  };
  for (const auto& c : commands) {
    for (const char* answer : {"0", "3", "5", "-1", "-2", "x"}) {
      for (const std::vector<Rec>& rs :
           {std::vector<Rec>{}, std::vector<Rec>{a, b}}) {
        SCOPED_TRACE(std::string(c.command) + " then " + answer + ", " +
                     std::to_string(rs.size()) + " records");
        Workdir w;
        w.put("student_data.txt", file(rs));
        bool text = answer[0] == 'x';
        run_result r = w.run(login(c.command + ("\n" + std::string(answer)) +
                                   (text ? "\n0\n0\n" : "\n0\n")));
        std::string again = text ? kWrongNumber + c.again : "";
        EXPECT_EQ(r.out, start(static_cast<int>(rs.size())) + c.shows(rs) +
                             again + next() + bye());
        EXPECT_EQ(w.data(), file(rs));
      }
    }
  }
}

// Mend: at every prompt that asks for a command's number inside a command
// (entry's continue prompt, the listing's exit, the query's two and the
// modification's first), an answer that is no number is dropped with the
// rest of its line, with the red notice, and the prompt asked again: it
// never becomes the answer to the prompt after it. A number keeps what
// follows it on its line as the next answers. In UTF-8 and GBK alike.
TEST(Commands, NonNumberAtAChoiceAskedAgain) {
  using namespace dialog;
  const Rec a = rec("a01", "张三"), b = rec("b02", "李四"),
            c = rec("c03", "王五");
  struct prompt {
    const char* name;
    std::string before;  // the input up to the prompt
    std::string shows;   // the output up to it
    std::string again;   // the prompt asked again
    std::string after;   // the number that answers it, and what follows
    std::string then;    // the output after that
    std::vector<Rec> data;
  };
  const prompt prompts[] = {
      {"continue",
       "1\n" + answers(c),
       saved_entry(),
       more_entry(),
       "1 " + answers(b) + "0\n0\n",
       saved_entry() + next() + bye(),
       {a, c, b}},
      {"listing",
       "2\n",
       listing({a}),
       listing_hint(),
       "0\n0\n",
       next() + bye(),
       {a}},
      {"query by",
       "4\n",
       query_menu(),
       query_menu(),
       "1 a01\n0\n0\n",
       query_head(true) + query(true, {a}) + next() + bye(),
       {a}},
      {"query again",
       "4\n2\n张三\n",
       query_menu() + query_head(false) + query(false, {a}),
       query_more(),
       "1 a01\n0\n0\n",
       query(false, {}) + next() + bye(),
       {a}},
      {"modify by",
       "5\n",
       modify_head(),
       kModifyChoice,
       "1 a01 " + answers(b) + "0\n",
       search_prompt(true) + all(kChangePrompts) +
           "数据修改完成！\n保存成功！" + next() + bye(),
       {b}},
  };
  for (const prompt& p : prompts) {
    for (const char* typed : {"否", "n", "2x", "x 1 0", "１x"}) {
      for (auto [locale, in_gbk] : {std::pair{"C.UTF-8", false}, {"C", true}}) {
        SCOPED_TRACE(std::string(p.name) + ", " + typed + ", " + locale);
        auto enc = [&](const std::string& t) { return in_gbk ? gbk(t) : t; };
        Workdir w;
        w.put("student_data.txt", enc(file({a})));
        run_options o;
        o.locale = locale;
        o.input = enc(login(p.before + typed + "\n" + p.after));
        run_result r = w.run(o);
        EXPECT_EQ(r.out,
                  enc(start(1) + p.shows + kWrongNumber + p.again + p.then));
        EXPECT_EQ(w.data(), enc(file(p.data)));
      }
    }
  }
}

// Mend: full-width digits and signs, as a Chinese input method types them
// in its full-width mode, are the ASCII ones at every numeric prompt: the
// menu, the continue prompt, the total (stored in ASCII digits), the
// listing's exit and the sub-menus. In the console's encoding, UTF-8 or
// GBK.
TEST(Commands, FullWidthDigitsAreDigits) {
  using namespace dialog;
  const Rec a = rec("a01", "张三"), b = rec("b02", "李四", "-500");
  struct row {
    const char* name;
    std::string input;
    std::string out;
    std::vector<Rec> data;
  };
  const row rows[] = {
      {"menu 3, then 0", "３\n０\n", bands(0, 0, 1) + next() + bye(), {a}},
      {"entry, total, continue",
       "１\nb02 李四 1000 200 300 40 50 －５００\n１\nc03 王五 1000 200 300 "
       "40 50 ＋１５\n０\n０\n",
       saved_entry() + saved_entry() + next() + bye(),
       {a, b, rec("c03", "王五", "15")}},
      {"mixed with ASCII",
       "1\nb02 李四 1000 200 300 40 50 -５0０\n0\n0\n",
       saved_entry() + next() + bye(),
       {a, b}},
      {"a full-width sign inside is no number",
       "1\nb02 李四 1000 200 300 40 50 ５－\n-500\n0\n0\n",
       entry_head() + all(kEntryPrompts) + kNotWhole + kEntryPrompts[7] +
           "保存成功！" + more_entry() + next() + bye(),
       {a, b}},
      {"listing exit", "２\n０\n０\n", listing({a}) + next() + bye(), {a}},
      {"query by name, then leave",
       "４\n２\n张三\n０\n０\n",
       query_menu() + query_head(false) + query(false, {a}) + next() + bye(),
       {a}},
      {"modify by ID",
       "５\n１\na01\nb02 李四 1000 200 300 40 50 －５００\n0\n",
       changed(true) + next() + bye(),
       {b}},
  };
  for (const row& c : rows) {
    for (auto [locale, in_gbk] : {std::pair{"C.UTF-8", false}, {"C", true}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + locale);
      auto enc = [&](const std::string& t) { return in_gbk ? gbk(t) : t; };
      Workdir w;
      w.put("student_data.txt", enc(file({a})));
      run_options o;
      o.locale = locale;
      o.input = enc(login(c.input));
      run_result r = w.run(o);
      EXPECT_EQ(r.out, enc(start(1) + c.out));
      EXPECT_EQ(w.data(), enc(file(c.data)));
    }
  }
}

}  // namespace
