// The command line of both programs: --help and --version answer and exit
// 0, any other argument is named on standard error with exit 2, and in
// every one of these cases nothing else is done: no prompt, no file read,
// created or changed. A run without arguments (or with a lone "--") is the
// usual one.
#include "cli/options.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct program {
  const char* name;
  const char* path;
};
const program kPrograms[] = {{"velmora", VELMORA_BIN},
                             {"velmora-passwd", VELMORA_PASSWD_BIN}};

// Input that would log in and leave, or set a password, were it read.
const std::string kAnswers = login("0\n") + kPassword + "\n";

std::set<std::string> names_in(const Workdir& w) {
  std::set<std::string> names;
  DIR* d = opendir(w.path().c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

// Runs p with args in a fresh directory and checks that the run left the
// directory exactly as it found it.
run_result run_untouched(const program& p, std::vector<std::string> args,
                         const std::string& locale = "C.UTF-8") {
  Workdir w;
  std::set<std::string> before = names_in(w);
  std::string conf = w.get("velmora.conf");
  run_options o;
  o.program = p.path;
  o.args = std::move(args);
  o.input = kAnswers;
  o.locale = locale;
  run_result r = w.run(o);
  EXPECT_EQ(names_in(w), before);
  EXPECT_EQ(w.get("velmora.conf"), conf);
  return r;
}

std::string refusal(const std::string& name, const std::string& arg) {
  return name + "：无法识别的参数“" + arg + "”，请运行“" + name +
         " --help”查看用法。\n";
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

TEST(Options, HelpAndVersionAnswerAndExit) {
  for (const program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::string usage = run_untouched(p, {"--help"}).out;
    EXPECT_EQ(usage.rfind(std::string("用法：") + p.name + " [选项]\n", 0), 0u)
        << usage;
    EXPECT_NE(usage.find("\n  -h, --help "), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  -V, --version "), std::string::npos) << usage;
    EXPECT_EQ(usage.back(), '\n');
    // The last line points to the manual that comes with the program.
    const std::string more = target().windows
                                 ? "\n详见与程序放在一起的 README.txt。\n"
                                 : std::string("\n详见 man ") + p.name + "。\n";
    EXPECT_EQ(usage.substr(usage.size() - std::min(usage.size(), more.size())),
              more);
    const std::string version = std::string(p.name) + " " VELMORA_VERSION "\n";
    struct {
      std::vector<std::string> args;
      const char* locale;
      std::string out;
    } rows[] = {
        {{"--help"}, "C.UTF-8", usage},
        {{"-h"}, "C.UTF-8", usage},
        {{"--help"}, "C", gbk(usage)},
        {{"--version"}, "C.UTF-8", version},
        {{"-V"}, "C", version},
        {{"-h", "--version"}, "C.UTF-8", usage},
        {{"-V", "--help"}, "C.UTF-8", version},
        {{"--help", "--"}, "C.UTF-8", usage},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(joined(row.args) + " " + row.locale);
      run_result r = run_untouched(p, row.args, row.locale);
      EXPECT_EQ(r.out, row.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

TEST(Options, AnyOtherArgumentIsNamedAndRefused) {
  struct {
    std::vector<std::string> args;
    std::string named;
  } rows[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"extra"}, "extra"},
      {{""}, ""},
      {{"-"}, "-"},
      {{"--hel"}, "--hel"},
      {{"-hV"}, "-hV"},
      {{"--help=yes"}, "--help=yes"},
      {{"--help", "extra"}, "extra"},
      {{"extra", "--version"}, "extra"},
      {{"--", "--help"}, "--help"},
      {{"--", "--"}, "--"},
      {{"--bogus", "--other"}, "--bogus"},
      {{"名字"}, "名字"},
  };
  for (const program& p : kPrograms) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(p.name) + " " + joined(row.args));
      run_result r = run_untouched(p, row.args);
      EXPECT_EQ(r.err, refusal(p.name, row.named));
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.status, 2);
    }
  }
}

// The argument is shown as it was typed, in whatever encoding that was,
// while the program's own words take the console's.
TEST(Options, RefusalQuotesTheArgumentsBytesUnchanged) {
  SKIP_ON_WINDOWS("Wine hands a program its arguments decoded by the locale");
  const std::string typed = "\xd6\xd0";  // GBK for 中, not UTF-8
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    run_result r = run_untouched(kPrograms[0], {typed}, locale);
    std::string before = "velmora：无法识别的参数“";
    std::string after = "”，请运行“velmora --help”查看用法。";
    if (std::string(locale) == "C") {
      before = gbk(before);
      after = gbk(after);
    }
    EXPECT_EQ(r.err, before + typed + after + "\n");
    EXPECT_EQ(r.status, 2);
  }
}

// A lone "--" ends the options and leaves nothing to refuse.
TEST(Options, ALoneDoubleDashRunsAsNoArguments) {
  for (const program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    run_result plain[2];
    std::string files[2];
    for (int with_dashes = 0; with_dashes < 2; with_dashes++) {
      Workdir w;
      run_options o;
      o.program = p.path;
      if (with_dashes) o.args = {"--"};
      o.input = p.path == std::string(VELMORA_BIN) ? login("0\n")
                                                   : "s3cret\ns3cret\n";
      plain[with_dashes] = w.run(o);
      files[with_dashes] = w.data();
    }
    EXPECT_EQ(plain[1].out, plain[0].out);
    EXPECT_EQ(plain[1].err, plain[0].err);
    EXPECT_EQ(plain[1].status, 0) << plain[1].err;
    EXPECT_EQ(files[1], files[0]);
  }
}

// Help sent to a full disk is not help given.
TEST(Options, AnswerThatCannotBeWrittenFails) {
  SKIP_ON_WINDOWS("/dev/full through a POSIX shell is the full disk");
  for (const program& p : kPrograms) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p.name) + " " + option);
      Workdir w;
      run_options o;
      o.program = "/bin/sh";
      o.args = {"-c",
                std::string("exec ") + p.path + " " + option + " >/dev/full"};
      run_result r = w.run(o);
      EXPECT_EQ(r.err,
                std::string(p.name) +
                    "：无法写出到标准输出（No space left on device）。\n");
      EXPECT_EQ(r.status, 1);
    }
  }
}

// A program with arguments of its own gets them back, in order, to judge.
TEST(Options, RestKeepsTheProgramsOwnArguments) {
  using args = std::vector<std::string>;
  struct {
    args given;
    args rest;
  } rows[] = {
      {{}, {}},
      {{"--tsv", "--from", "gbk", "file.txt"},
       {"--tsv", "--from", "gbk", "file.txt"}},
      {{"--bogus", "-"}, {"--bogus", "-"}},
      {{"--from=utf-8", "--", "-h", "--version"},
       {"--from=utf-8", "--", "-h", "--version"}},
  };
  const program_about about = {"velmora-export", "usage\n", false};
  for (const auto& row : rows) {
    SCOPED_TRACE(joined(row.given));
    std::vector<char*> argv = {const_cast<char*>("velmora-export")};
    args given = row.given;
    for (auto& a : given) argv.push_back(a.data());
    args rest;
    EXPECT_EQ(
        read_options(static_cast<int>(argv.size()), argv.data(), about, &rest),
        kRun);
    EXPECT_EQ(rest, row.rest);
  }
}

}  // namespace
