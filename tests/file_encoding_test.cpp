// The data file has one encoding, decided when it is loaded, from its bytes
// or from VELMORA_FILE_ENCODING, and the console may have another: what is
// shown is converted from the file's encoding into the console's, what is
// typed from the console's into the file's before it is compared or
// stored, and where the two are the same nothing is converted at all. A
// file mixing both is refused untouched; a rewrite keeps a byte order
// mark; velmora-export decides as velmora does. Each case compares the
// whole output and the whole file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"
#include "store/format.h"

using namespace dialog;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
// GBK text that happens to be valid UTF-8 too (Hebrew and Cyrillic there).
const std::string kGbkAsUtf8 = "\xD6\xA3\xD0\xBB";  // 郑谢

// Rec r with its name in GBK.
Rec gbk_named(const std::string& id, const std::string& name) {
  return rec(id, gbk(name));
}

// The operator's message on a file mixing the encodings, naming what.
std::string mixed(const std::string& what) {
  return "数据文件 student_data.txt " + what +
         "，一个文件混用两种编码，无法载入。文件未作改动。请先把文件整个转成"
         "一种编码：用 iconv 转换另一种编码的那些行，或用 velmora-export "
         "--from 编码 --lossy 导出全部记录；若是编码判断有误，请用环境变量 "
         "VELMORA_FILE_ENCODING=gbk 或 utf-8 指明文件的编码。";
}

TEST(FileEncoding, DecidedFromTheBytes) {
  SKIP_ON_WINDOWS("in-process, so the Linux build's loader: the same code");
  const encoding G = encoding::gbk, U = encoding::utf8;
  Rec utf8_allowance = gbk_named("a2", "李四");
  utf8_allowance[4] = "补贴";
  struct {
    const char* name;
    std::string bytes;
    encoding console;
    std::optional<encoding> forced;
    encoding want;
    std::string refused;  // the message, when the file is refused
  } rows[] = {
      {"empty file: the console's", "", U, {}, U, ""},
      {"empty file in a GBK console", "", G, {}, G, ""},
      {"ASCII only: the console's", file({rec("a1", "Li")}), G, {}, G, ""},
      {"a byte order mark means UTF-8",
       kBom + file({rec("a1", "Li")}),
       G,
       {},
       U,
       ""},
      {"Chinese in UTF-8", file({rec("a1", "张三")}), G, {}, U, ""},
      {"Chinese in GBK", file({gbk_named("a1", "张三")}), U, {}, G, ""},
      {"UTF-8 of other scripts with Chinese",
       file({rec("a1", "José"), rec("a2", "张三")}),
       G,
       {},
       U,
       ""},
      // 郑谢 in GBK reads as Hebrew and Cyrillic in UTF-8.
      {"GBK valid as UTF-8 alone: the GBK console's",
       file({rec("a1", kGbkAsUtf8)}),
       G,
       {},
       G,
       ""},
      {"GBK valid as UTF-8 alone: the UTF-8 console's",
       file({rec("a1", kGbkAsUtf8)}),
       U,
       {},
       U,
       ""},
      {"GBK valid as UTF-8 beside other GBK is no mix",
       file({rec("a1", kGbkAsUtf8), gbk_named("a2", "张三")}),
       U,
       {},
       G,
       ""},
      {"forced, whatever the bytes",
       file({gbk_named("a1", "张三"), rec("a2", "李四")}), U, G, G, ""},
      {"UTF-8 among GBK",
       file({gbk_named("a1", "张三"), gbk_named("a2", "李四"),
             rec("a3", "王五")}),
       G,
       {},
       G,
       mixed("中的文字多为 GBK 编码，但第 3 行的第 2 列（姓名）是 UTF-8 "
             "编码")},
      {"GBK among UTF-8",
       file({rec("a1", "张三"), gbk_named("a2", "李四"), rec("a3", "王五")}),
       U,
       {},
       G,
       mixed("中的文字多为 UTF-8 编码，但第 2 行的第 2 列（姓名）是 GBK "
             "编码")},
      {"as many of each: the later is the odd one",
       file({gbk_named("a1", "张三"), rec("a2", "李四")}),
       U,
       {},
       G,
       mixed("中的文字多为 GBK 编码，但第 2 行的第 2 列（姓名）是 UTF-8 "
             "编码")},
      {"another column",
       file({gbk_named("a1", "张三"), utf8_allowance, gbk_named("a3", "王五")}),
       G,
       {},
       G,
       mixed("中的文字多为 GBK 编码，但第 2 行的第 5 列（津贴）是 UTF-8 "
             "编码")},
      {"GBK after a byte order mark",
       kBom + file({rec("a1", "张三"), gbk_named("a2", "李四")}),
       G,
       {},
       G,
       mixed("以 UTF-8 的字节顺序标记开头，但第 2 行的第 2 列（姓名）不是 "
             "UTF-8 编码")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    encoding e = row.console == G ? U : G;
    std::string err;
    bool ok = decide_file_encoding(row.bytes, "student_data.txt", row.forced,
                                   row.console, &e, &err);
    EXPECT_EQ(ok, row.refused.empty());
    EXPECT_EQ(err, row.refused);
    EXPECT_EQ(e, ok ? row.want : e);
    // A load decides from what its one pass noted: the same, word for word.
    static staff_record records[kCapacity];
    int n = 0;
    text_survey survey;
    std::string parse_err, survey_err;
    ASSERT_TRUE(parse_records(row.bytes, "student_data.txt", records, &n,
                              &parse_err, &survey))
        << parse_err;
    encoding from_survey = row.console == G ? U : G;
    EXPECT_EQ(decide_file_encoding(survey, "student_data.txt", row.forced,
                                   row.console, &from_survey, &survey_err),
              ok);
    EXPECT_EQ(survey_err, err);
    EXPECT_EQ(from_survey, e);
  }
}

// One session: the file before, the console's locale ("C" for GBK, whose
// expected output is the UTF-8 text converted), what is typed, and the
// file after.
struct Session {
  const char* name;
  std::string locale;
  std::string before;
  std::string typed;
  std::string shown;  // UTF-8 text, in GBK on a GBK console
  std::string after;
};

void run_sessions(const std::vector<Session>& rows) {
  for (const Session& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", row.before);
    run_options o;
    o.locale = row.locale;
    o.input = login(row.typed);
    run_result r = w.run(o);
    EXPECT_EQ(r.out, row.locale == "C" ? gbk(row.shown) : row.shown);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.data(), row.after);
  }
}

// Entry, query by name and listing, in each pairing of the two encodings.
TEST(FileEncoding, ShownAndTypedInTheConsolesEncoding) {
  const Rec zhang = rec("a1", "张三"), wang = rec("b2", "王五");
  const std::string shown = start(1) + saved_entry() + next() + query_menu() +
                            query_head(false) + query(false, {zhang}) + next() +
                            listing({zhang, wang}) + next() + bye();
  auto typed = [](bool in_gbk) {
    auto in = [&](const std::string& s) { return in_gbk ? gbk(s) : s; };
    return "1\n" + answers(rec("b2", in("王五"))) + "0\n4\n2\n" + in("张三") +
           "\n0\n2\n0\n0\n";
  };
  const std::string in_gbk = file({gbk_named("a1", "张三")}),
                    gbk_after = file(
                        {gbk_named("a1", "张三"), gbk_named("b2", "王五")});
  run_sessions({
      {"UTF-8 console, GBK file", "C.UTF-8", in_gbk, typed(false), shown,
       gbk_after},
      {"GBK console, UTF-8 file", "C", file({zhang}), typed(true), shown,
       file({zhang, wang})},
      // The shipped pairing: the bytes as typed, the widths in bytes.
      {"GBK console, GBK file", "C", in_gbk, typed(true), shown, gbk_after},
      {"UTF-8 console, UTF-8 file", "C.UTF-8", file({zhang}), typed(false),
       shown, file({zhang, wang})},
  });
}

// A name the file cannot hold as typed is refused and asked again: a
// character its encoding lacks, bytes that are no text in the console's
// (Backspace over half a GBK character), or more than 99 bytes in the
// file's encoding, whatever it takes on the console.
TEST(FileEncoding, NamesTheFileCannotHoldAreAskedAgain) {
  std::string chars40, chars50;  // 120 bytes (80 in GBK), and 150 (100)
  for (int k = 0; k < 50; k++) (k < 40 ? chars40 : chars50) += "张";
  chars50 = chars40 + chars50;
  auto asked = [](const std::string& notice) {
    return entry_head() + kEntryPrompts[0] + kEntryPrompts[1] + notice +
           kEntryPrompts[1];
  };
  auto rest = [] {
    std::string s;
    for (int k = 2; k < 8; k++) s += kEntryPrompts[k];
    return s + "保存成功！" + more_entry() + next() + bye();
  };
  const std::string gbk_file = file({gbk_named("a1", "张三")});
  run_sessions({
      {"an emoji into a GBK file", "C.UTF-8", gbk_file,
       "1\nb2\n😀\n王五\n1000\n200\n300\n40\n50\n1500\n0\n0\n",
       start(1) +
           asked(
               "字符“😀”（U+1F600）无法存入GBK编码的数据文件，请重新输入！\n") +
           rest(),
       gbk_file + line(gbk_named("b2", "王五"))},
      {"half a GBK character", "C", gbk_file,
       "1\nb2\n" + gbk("张") + "\xC8" + gbk("四") + "\n" + gbk("张四") +
           "\n1000\n200\n300\n40\n50\n1500\n0\n0\n",
       start(1) +
           asked("输入内容含有不是GBK编码文字的字节（可能是删去了半个汉字），"
                 "请重新输入！\n") +
           rest(),
       gbk_file + line(gbk_named("b2", "张四"))},
      {"half a UTF-8 character", "C.UTF-8", file({rec("a1", "张三")}),
       "1\nb2\n\xE5\xBC\n张四\n1000\n200\n300\n40\n50\n1500\n0\n0\n",
       start(1) +
           asked("输入内容含有不是UTF-8编码文字的字节（可能是删去了半个汉字），"
                 "请重新输入！\n") +
           rest(),
       file({rec("a1", "张三"), rec("b2", "张四")})},
      {"99 bytes in the file's encoding", "C.UTF-8", gbk_file,
       "1\nb2\n" + chars50 + "\n" + chars40 +
           "\n1000\n200\n300\n40\n50\n1500\n0\n0\n",
       start(1) + asked(kTooLong) + rest(),
       gbk_file + line(gbk_named("b2", chars40))},
  });
}

// GBK bytes that are valid UTF-8 Chinese as well (涓颁鞍 reads as 丰䰰) would
// have the next start read a GBK file as UTF-8, or refuse it as mixed: such
// a name, entered or changed, is asked again, unless VELMORA_FILE_ENCODING
// names GBK. Whatever the session stored, the next start loads the file and
// shows it right.
TEST(FileEncoding, GbkThatReadsAsUtf8IsAskedAgain) {
  const std::string notice =
      "输入内容在 GBK 编码中恰好也是有效的 UTF-8 文字，存入后 velmora "
      "会把数据文件当作 UTF-8 读取或无法载入（可设环境变量 "
      "VELMORA_FILE_ENCODING=gbk 后再存入），请重新输入！\n";
  const std::string lookalike = "涓颁鞍";
  const Rec zhang = rec("a1", "张三"), li = rec("a1", "Li");
  // The name prompt, once more after the notice when the name is refused.
  auto prompts = [&](const std::array<std::string, 8>& p, bool refused) {
    std::string s = p[0] + p[1] + (refused ? notice + p[1] : "");
    for (int k = 2; k < 8; k++) s += p[k];
    return s;
  };
  auto as_gbk = [](const Rec& r) { return gbk_named(r[0], r[1]); };
  struct {
    const char* name;
    std::string locale, setting;
    Rec held;
    bool modify, refused;
  } rows[] = {
      {"beside GBK names, which the file would then mix", "C", "", zhang, false,
       true},
      {"into an ASCII file that a GBK console made GBK", "C", "", li, false,
       true},
      {"typed on a UTF-8 console into a GBK file", "C.UTF-8", "", zhang, false,
       true},
      {"a modification beside GBK names", "C", "", rec("a2", "李四"), true,
       true},
      {"the setting names GBK", "C", "VELMORA_FILE_ENCODING=gbk", zhang, false,
       false},
      {"a modification, the setting naming GBK", "C",
       "VELMORA_FILE_ENCODING=gbk", rec("a2", "李四"), true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto in = [&](const std::string& t) {
      return row.locale == "C" ? gbk(t) : t;
    };
    // Entry adds b2; modification makes a1 of 张三, beside the held record.
    const Rec stored =
        rec(row.modify ? "a1" : "b2", row.refused ? "王五" : lookalike);
    std::vector<Rec> before = {as_gbk(row.held)}, after = before;
    std::vector<Rec> listed = {row.held}, listed_after = listed;
    if (row.modify) {
      before.insert(before.begin(), as_gbk(zhang));
      listed.insert(listed.begin(), zhang);
      after = before, listed_after = listed;
      after[0] = as_gbk(stored), listed_after[0] = stored;
    } else {
      after.push_back(as_gbk(stored)), listed_after.push_back(stored);
    }
    const std::string typed =
        stored[0] + "\n" + (row.refused ? in(lookalike) + "\n" : "") +
        in(stored[1]) + "\n1000\n200\n300\n40\n50\n1500\n";
    const std::string out =
        row.modify
            ? start(2) + modify_head() + search_prompt(false) +
                  prompts(kChangePrompts, row.refused) +
                  "数据修改完成！\n保存成功！" + next() + bye()
            : start(1) + entry_head() + prompts(kEntryPrompts, row.refused) +
                  "保存成功！" + more_entry() + next() + bye();
    Workdir w;
    w.put("student_data.txt", file(before));
    run_options o;
    o.locale = row.locale;
    if (!row.setting.empty()) o.env.push_back(row.setting);
    o.input = login(row.modify ? "5\n2\n" + in("张三") + "\n" + typed + "0\n"
                               : "1\n" + typed + "0\n0\n");
    run_result r = w.run(o);
    EXPECT_EQ(r.out, in(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.data(), file(after));
    o.input = login("2\n0\n0\n");
    r = w.run(o);
    EXPECT_EQ(r.out, in(start(static_cast<int>(after.size())) +
                        listing(listed_after) + next() + bye()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Keys are converted as answers are: a name typed on a UTF-8 console finds
// the record of a GBK file, and the changed record is stored in GBK; the
// rewrite keeps the file's byte order mark and its line ends.
TEST(FileEncoding, RewriteKeepsTheByteOrderMark) {
  const Rec renamed = rec("a1", "张四");
  std::string out = start(1) + changed(false) + next() + bye();
  run_sessions({
      {"UTF-8 with a byte order mark", "C.UTF-8",
       kBom + file({rec("a1", "张三")}),
       "5\n2\n张三\n" + answers(renamed) + "0\n", out, kBom + file({renamed})},
      {"GBK typed into a marked UTF-8 file, CRLF", "C",
       kBom + "a1\t\t张三\t1000\t200\t300\t40\t50\t1500\r\n",
       "5\n2\n" + gbk("张三") + "\n" + answers(gbk_named("a1", "张四")) + "0\n",
       out, kBom + "a1\t\t张四\t1000\t200\t300\t40\t50\t1500\r\n"},
      {"UTF-8 typed into a GBK file", "C.UTF-8",
       file({gbk_named("a1", "张三")}),
       "5\n2\n张三\n" + answers(renamed) + "0\n", out,
       file({gbk_named("a1", "张四")})},
  });
}

// VELMORA_FILE_ENCODING decides instead of the bytes; a name it does not
// know stops the program before the file is loaded. A file that mixes the
// two encodings is refused at start and left as it was.
TEST(FileEncoding, SettingOverridesAndMixesAreRefused) {
  const std::string guessed = file({rec("a1", kGbkAsUtf8)});
  const std::string mix =
      file({rec("a1", "张三"), gbk_named("a2", "李四"), rec("a3", "王五")});
  struct {
    const char* name;
    std::string before;
    std::string setting;
    std::string out, err;
  } rows[] = {
      {"the setting reads the file as GBK", guessed,
       "VELMORA_FILE_ENCODING=gbk",
       start(1) + listing({rec("a1", "郑谢")}) + next() + bye(), ""},
      {"a setting that names no encoding", guessed,
       "VELMORA_FILE_ENCODING=latin1", screen::pipes().greeting().bytes,
       "环境变量 VELMORA_FILE_ENCODING 的值 latin1 不是支持的编码（应为 gbk 或 "
       "utf-8）。\n"},
      {"a mixed file", mix, "", screen::pipes().greeting().bytes,
       mixed("中的文字多为 UTF-8 编码，但第 2 行的第 2 列（姓名）是 GBK 编码") +
           "\n"},
      {"an empty setting is none", mix,
       "VELMORA_FILE_ENCODING=", screen::pipes().greeting().bytes,
       mixed("中的文字多为 UTF-8 编码，但第 2 行的第 2 列（姓名）是 GBK 编码") +
           "\n"},
      // Read as GBK, UTF-8's 张三 is 寮犱笁: the mojibake is the operator's
      // choice then.
      {"a mixed file read as the setting says", mix,
       "VELMORA_FILE_ENCODING=GBK",
       start(3) +
           listing(
               {rec("a1", "寮犱笁"), rec("a2", "李四"), rec("a3", "鐜嬩簲")}) +
           next() + bye(),
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workdir w;
    w.put("student_data.txt", row.before);
    run_options o;
    o.input = login("2\n0\n0\n");
    if (!row.setting.empty()) o.env.push_back(row.setting);
    run_result r = w.run(o);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.err.empty() ? 0 : 1);
    EXPECT_EQ(w.data(), row.before);
    EXPECT_EQ(w.get("student_data.txt.lock"), "");
  }
}

// On a GBK terminal, Backspace takes one byte of a Chinese character's two
// (the line discipline knows no GBK), and what is left is refused.
TEST(FileEncoding, BackspaceOverHalfAGbkCharacterOnATerminal) {
  SKIP_ON_WINDOWS("a pseudo-terminal's line discipline");
  const std::string gbk_file = file({gbk_named("a1", "张三")});
  Workdir w;
  w.put("student_data.txt", gbk_file);
  run_options o;
  o.locale = "C";
  o.pty = true;
  o.script = {
      {gbk("请输入正确密码     "), std::string(kPassword) + "\n"},
      {gbk("请键入："), "1\n"},
      {gbk("请输入职工ID号："), "b2\n"},
      // 张 and half of 三, two Backspaces, then 四: D5 CB C4.
      {gbk("请输入职工姓名："),
       gbk("张三").substr(0, 3) + "\x7f\x7f" + gbk("四") + "\n"},
      {gbk("请重新输入！"),
       gbk("张四") + "\n1000\n200\n300\n40\n50\n1500\n0\n0\n"},
  };
  run_result r = w.run(o);
  EXPECT_NE(r.out.find(gbk("输入内容含有不是GBK编码文字的字节（可能是删去了"
                           "半个汉字），请重新输入！")),
            std::string::npos);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.data(), gbk_file + line(gbk_named("b2", "张四")));
}

}  // namespace
