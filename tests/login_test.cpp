// The access_password setting and the answers the login compares with it.
// A setting that cannot admit anyone stops the program before the greeting
// with a message on standard error, leaving the directory as it was, and
// velmora-passwd --check tells the same ahead.
#include "frontend/login.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input_internal.h"
#include "harness.h"
#include "screens.h"

namespace {

void remove_file(const Workdir& w, const std::string& name) {
  unlink((w.path() + "/" + name).c_str());
}

constexpr const char kData[] = "E01\t\tA\t1\t2\t3\t4\t5\t100\n";

// The exit status of velmora-passwd --check, which make run asks before
// it starts velmora; it prints nothing and changes nothing.
int check_status(const Workdir& w, const std::vector<std::string>& env) {
  std::string conf = w.get("velmora.conf");
  run_options o;
  o.program = VELMORA_PASSWD_BIN;
  o.args = {"--check"};
  o.env = env;
  run_result r = w.run(o);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(w.get("velmora.conf"), conf);
  return r.status;
}

TEST(Login, SettingsThatAdmitNobodyStopBeforeTheGreeting) {
  const std::string good = crypt_hash(kPassword, 1);
  struct {
    const char* name;
    std::string conf;    // velmora.conf; empty for none
    std::string config;  // VELMORA_CONFIG; empty for unset
  } rows[] = {
      {"no settings file", "", ""},
      {"no access_password", "# settings\nother = 1\n", ""},
      {"access_password only in a comment",
       "# access_password = " + good + "\n", ""},
      {"empty value", "access_password =\n", ""},
      {"clear-text password", "access_password = Pa55word\n", ""},
      {"garbage after $y$", "access_password = $y$garbage\n", ""},
      {"cut-off yescrypt hash",
       "access_password = " + good.substr(0, 12) + "\n", ""},
      {"yescrypt hash one character short",
       "access_password = " + good.substr(0, good.size() - 1) + "\n", ""},
      {"yescrypt hash with a character outside its alphabet",
       "access_password = " + good.substr(0, good.size() - 1) + "!\n", ""},
      {"old DES hash", "access_password = abJnggxhB/yWI\n", ""},
      {"MD5 hash", "access_password = $1$saltsalt$qjXMvbEw8oaL.CzflDugX/\n",
       ""},
      {"VELMORA_CONFIG names a missing file",
       "access_password = " + good + "\n", "elsewhere/velmora.conf"},
  };
  for (const auto& row : rows) {
    for (auto [locale, in_gbk] : {std::pair{"C.UTF-8", false}, {"C", true}}) {
      SCOPED_TRACE(std::string(row.name) + " in " + locale);
      Workdir w;
      if (row.conf.empty())
        remove_file(w, "velmora.conf");
      else
        w.put("velmora.conf", row.conf);
      w.put("student_data.txt", kData);
      run_options o;
      o.input = login("0\n");
      o.locale = locale;
      if (!row.config.empty()) o.env = {"VELMORA_CONFIG=" + row.config};
      run_result r = w.run(o);
      std::string path = row.config.empty() ? "velmora.conf" : row.config;
      screen says = screen::pipes(in_gbk);
      says.text("配置文件 " + path);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(says.bytes), std::string::npos) << r.err;
      screen how = screen::pipes(in_gbk);
      how.line(kHowToSet);
      ASSERT_GE(r.err.size(), how.bytes.size());
      EXPECT_EQ(r.err.substr(r.err.size() - how.bytes.size()), how.bytes);
      EXPECT_EQ(w.data(), kData);
      EXPECT_FALSE(w.exists("student_data.txt.lock"));
      EXPECT_EQ(check_status(w, o.env), 1);
    }
  }
}

// That velmora's settings in w admit kPassword: the check says so, and a
// run gets past the login.
void expect_admitted(const Workdir& w) {
  EXPECT_EQ(check_status(w, {}), 0);
  run_result r = w.run(login("0\n"));
  screen want = screen::pipes();
  want.greeting().start(0, true).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Login, EveryAcceptedKindOfHashAdmits) {
  struct {
    const char* prefix;
    unsigned long cost;
  } kinds[] = {{"$y$", 1}, {"$6$", 1000}, {"$5$", 1000}, {"$2b$", 4}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.prefix);
    Workdir w;
    w.put("velmora.conf",
          "access_password = " + crypt_hash(kPassword, kind.cost, kind.prefix) +
              "\n");
    expect_admitted(w);
  }
}

// Mend: a settings file may begin with a UTF-8 byte order mark, as
// Notepad's "UTF-8 with BOM" and PowerShell 5's Set-Content write it,
// with CRLF line ends; the mark is no part of the first line's name.
TEST(Login, SettingsFileWithAByteOrderMark) {
  const std::string hash = crypt_hash(kPassword, 1);
  for (std::string conf :
       {"\xEF\xBB\xBF"
        "access_password = " +
            hash + "\r\n",
        "\xEF\xBB\xBF# velmora\r\naccess_password = " + hash + "\r\n"}) {
    SCOPED_TRACE(conf.substr(3, 9));
    Workdir w;
    w.put("velmora.conf", conf);
    expect_admitted(w);
  }
}

TEST(Login, SettingsFileFromVelmoraConfig) {
  Workdir w;
  remove_file(w, "velmora.conf");
  w.put("my.conf", "access_password = " + crypt_hash("s3cret", 1) + "\n");
  run_options o;
  o.input = std::string(kPassword) + "\ns3cret\n0\n";
  o.env = {"VELMORA_CONFIG=my.conf"};
  EXPECT_EQ(check_status(w, o.env), 0);
  run_result r = w.run(o);
  screen want = screen::pipes();
  want.greeting().retry().start(0, true).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Fourteen bytes is the longest password; a longer answer is wrong as a
// whole, never cut down to one that matches.
TEST(Login, AnswersLongerThanFourteenBytesAreWrong) {
  const std::string fourteen = "abcdefghijklm1";
  Workdir w;
  w.put("velmora.conf",
        "access_password = " + crypt_hash(fourteen.c_str(), 1) + "\n");
  run_result r = w.run(fourteen + "X\n" + fourteen + std::string(1000, 'X') +
                       "\n" + fourteen + "\n0\n");
  screen want = screen::pipes();
  want.greeting().retry().retry().start(0, true).farewell();
  EXPECT_EQ(r.out, want.bytes);
  EXPECT_EQ(r.status, 0) << r.err;

  r = w.run(fourteen + "X\n" + fourteen + "XX\n" + fourteen + "XXX\n");
  want = screen::pipes();
  want.greeting().retry().retry().refused();
  EXPECT_EQ(r.out, want.bytes);
}

// The program's login; the harness's login() builds input instead.
bool (*const login_dialogue)() = login;

// After each attempt the typed line is wiped from the input buffer itself,
// not only from the login's copy, and what follows it is still there.
TEST(Login, TypedPasswordIsWipedFromTheInputBuffer) {
  const std::string p = kPassword;
  login_set_hash(crypt_hash(kPassword, 1));
  FILE* out = fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  for (std::string input :
       {p + "\n5\n", p + "\r\n5\n", p + "X\n" + p + "\n5\n", p + "\n5"}) {
    SCOPED_TRACE(input);
    console_init(-1, out, input.data(), input.size());
    ASSERT_TRUE(login_dialogue());
    size_t size;
    const char* buffer = input_buffer(&size);
    EXPECT_EQ(std::string(buffer, size).find(p), std::string::npos);
    int next = 0;
    EXPECT_TRUE(read_number(&next));
    EXPECT_EQ(next, 5);
  }
  console_init(-1, stdout, "", 0);
  fclose(out);
}

// A setting refused in-process leaves no hash of an earlier run behind:
// the earlier password must not admit anyone then.
TEST(Login, RefusedSettingKeepsNoEarlierHash) {
  Workdir w;
  w.put("velmora.conf", "access_password = $y$cut-off\n");
  login_set_hash(crypt_hash(kPassword, 1));
  ASSERT_TRUE(password_matches(kPassword));
  std::string err;
  setenv("VELMORA_CONFIG", (w.path() + "/velmora.conf").c_str(), 1);
  EXPECT_FALSE(login_setup(&err));
  unsetenv("VELMORA_CONFIG");
  EXPECT_FALSE(password_matches(kPassword));
}

}  // namespace
