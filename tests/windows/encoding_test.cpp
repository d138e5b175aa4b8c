// Which encoding the Windows build takes: the locale variables when one is
// set, in their order of precedence, else the console's output code page
// (none here: the tests run on pipes, where it reads 0 and means GBK).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace {

TEST(Encoding, FromTheFirstLocaleVariableElseTheConsole) {
  const struct {
    const char *all, *ctype, *lang;
    encoding want;
  } kCases[] = {
      {"zh_CN.UTF-8", "", "", encoding::utf8},
      {"C.utf8", "", "", encoding::utf8},
      {"C", "", "zh_CN.UTF-8", encoding::gbk},
      {"", "en_US.Utf-8", "C", encoding::utf8},
      {"", "", "zh_CN.GBK", encoding::gbk},
      {"", "", "UTF-8", encoding::utf8},
      {"", "", "", encoding::gbk},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.all) + "|" + c.ctype + "|" + c.lang);
    // An empty value removes the variable.
    _putenv_s("LC_ALL", c.all);
    _putenv_s("LC_CTYPE", c.ctype);
    _putenv_s("LANG", c.lang);
    EXPECT_EQ(locale_encoding(), c.want);
    EXPECT_EQ(console_encoding(), c.want);
  }
}

// A Chinese value of the environment reaches the program in the encoding
// of its texts, not as the ANSI code page's "?".
TEST(Encoding, TheEnvironmentInTheTextsEncoding) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_TEST_NAME", L"工资.conf"));
  EXPECT_EQ(text_environment("VELMORA_TEST_NAME", encoding::utf8), "工资.conf");
  EXPECT_EQ(text_environment("VELMORA_TEST_NAME", encoding::gbk),
            "\xb9\xa4\xd7\xca.conf");
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_TEST_NAME", nullptr));
  EXPECT_EQ(text_environment("VELMORA_TEST_NAME", encoding::utf8), "");
}

}  // namespace
