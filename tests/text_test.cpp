// The platform's text unit, the same table on both builds: glibc's iconv
// on Linux and code page 936 with the own UTF-8 decoder on Windows must
// convert, refuse and replace alike, and measure typed text alike.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct conversion_case {
  const char* name;
  std::string text;
  encoding from, to;
  bool lossy;
  conversion want;
  std::string out;  // when want is ok
};

const encoding G = encoding::gbk, U = encoding::utf8;

const conversion_case kConversions[] = {
    {"name to GBK", "E01 张三", U, G, false, conversion::ok,
     "E01 \xd5\xc5\xc8\xfd"},
    {"name from GBK", "\xd5\xc5\xc8\xfd", G, U, false, conversion::ok, "张三"},
    {"punctuation both ways", "·—’", U, G, false, conversion::ok,
     "\xa1\xa4\xa1\xaa\xa1\xaf"},
    {"euro sign is one GBK byte", "€", U, G, false, conversion::ok, "\x80"},
    {"and back", "\x80", G, U, false, conversion::ok, "€"},
    {"GBK checked and copied", "\xd5\xc5", G, G, false, conversion::ok,
     "\xd5\xc5"},
    {"UTF-8 checked and copied", "张", U, U, false, conversion::ok, "张"},
    {"empty", "", U, G, false, conversion::ok, ""},
    {"stray UTF-8 byte", "a\xff", U, G, false, conversion::invalid, ""},
    {"UTF-8 cut short", "\xe5\xbc", U, U, false, conversion::invalid, ""},
    {"overlong slash", "\xc0\xaf", U, G, false, conversion::invalid, ""},
    {"surrogate half", "\xed\xa0\x80", U, G, false, conversion::invalid, ""},
    {"GBK lead byte alone", "\xd5", G, U, false, conversion::invalid, ""},
    {"GBK 0xFF", "\xff", G, U, false, conversion::invalid, ""},
    {"GBK trail byte in ASCII",
     "\xd5"
     "A",
     G, U, false, conversion::ok, "誂"},
    {"GBK trail byte 0x7F", "\xd5\x7f", G, U, false, conversion::invalid, ""},
    {"past U+10FFFF", "\xf4\x90\x80\x80", U, U, false, conversion::invalid, ""},
    {"emoji has no GBK code", "a😀", U, G, false, conversion::unmappable, ""},
    {"lossy: bad UTF-8 bytes", "a\xffz\xe5\xbc", U, U, true, conversion::ok,
     "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd"},
    {"lossy: cut GBK lead", "\xd5\xc5\xd5", G, U, true, conversion::ok,
     "张\xef\xbf\xbd"},
    {"lossy: emoji in GBK", "a😀b", U, G, true, conversion::ok, "a?b"},
    {"lossy: bad byte into GBK", "\xff", U, G, true, conversion::ok, "?"},
};

TEST(Text, ConvertsRefusesAndReplacesAsOnEveryBuild) {
  for (const conversion_case& c : kConversions) {
    SCOPED_TRACE(c.name);
    std::string out = "left over";
    conversion got = convert(c.text, c.from, c.to, c.lossy, &out);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want));
    if (c.want == conversion::ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// check_text is convert's verdict on the way in: a text that converts,
// or whose only fault is a character the target lacks, is valid text.
TEST(Text, ChecksTextAsConvertReadsIt) {
  for (const conversion_case& c : kConversions) {
    if (c.lossy) continue;
    SCOPED_TRACE(c.name);
    conversion want =
        c.want == conversion::invalid ? conversion::invalid : conversion::ok;
    EXPECT_EQ(static_cast<int>(check_text(c.text, c.from)),
              static_cast<int>(want));
  }
}

TEST(Text, ColumnsOfTypedUtf8) {
  // The POSIX build measures in the locale's character type.
  setlocale(LC_CTYPE, "C.UTF-8");
  const struct {
    const char* text;
    int columns;
  } kCases[] = {
      {"", 0},
      {"E01", 3},
      {"张三", 4},
      {"é", 1},
      {"e\xcc\x81", 1},
      {"Ａ", 2},
      {"ｱ", 1},
      {"한", 2},
      {"\xff"
       "a",
       2},
      {"\xe5\xbc", 2},
      {"张\xff", 3},
      {"E01张三x", 8},
      {"\xe5\xbc"
       "a",
       3},
      {"a\tb\x7f", 4},
      // ASCII before, between and after runs of eight bytes.
      {"12345678张三", 12},
      {"1234567张", 9},
      {"张三123456789", 13},
      {"123456789012345678901234", 24},
      {"1234567890\xff", 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_columns(c.text), c.columns);
  }
}

}  // namespace
