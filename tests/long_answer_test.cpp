// Answers of any length at each kind of prompt: the password, the menu, a
// text field and the total salary. The model: input goes through one fixed
// buffer, and an answer that does not fit is consumed as it arrives, never
// held whole. So a 100 MiB answer gets exactly the dialogue and the file
// that a 128 KiB one gets (both are too long for the buffer), and the
// program's peak memory does not grow with it. The sanitizers inflate the
// resident size of every run, so the bound is on the growth over the run
// with the shorter answer: a few MiB, where holding the answer would take
// at least its 100. Input comes from a file, so that the harness holds
// none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "screens.h"

namespace {

constexpr size_t kShort = 128 << 10;
constexpr size_t kHuge = 100 << 20;
constexpr long kGrowthKb = 8 << 10;

const std::string P = std::string(kPassword) + "\n";

struct prompt_case {
  const char* name;
  std::string before;  // the input before the long answer
  char fill;           // the answer's one repeated byte
  std::string after;   // the input after it
  std::string out;     // the whole dialogue
  std::string data;    // the data file afterwards
};

std::vector<prompt_case> cases() {
  using namespace dialog;
  const Rec r = rec("a01", "张三", "2600");
  std::string first_seven = answers(r).substr(0, answers(r).rfind(' ') + 1);
  std::string entry_end = "保存成功！" + more_entry() + next() + bye();
  screen password = screen::pipes(), menu = screen::pipes();
  password.greeting().retry().start(0, true).farewell();
  menu.greeting().start(0, true).wrong().next().farewell();
  return {
      {"password", "", 'x', "\n" + P + "0\n", password.bytes, ""},
      // Zeros: a short run of them would be the number 0.
      {"menu", P, '0', "\n0\n", menu.bytes, ""},
      {"text", P + "1\n", 'x', "\n" + answers(r) + "0\n0\n",
       start(0, true) + entry_head() + kEntryPrompts[0] + kTooLong +
           all(kEntryPrompts) + entry_end,
       file({r})},
      {"number", P + "1\n" + first_seven, '0', "\n2600\n0\n0\n",
       start(0, true) + entry_head() + all(kEntryPrompts) + kNotWhole +
           kEntryPrompts[7] + entry_end,
       file({r})},
  };
}

// Writes the input of c with an answer of length bytes to the file name,
// a piece at a time.
void put_answers(const Workdir& w, const std::string& name,
                 const prompt_case& c, size_t length) {
  std::ofstream f(w.path() + "/" + name, std::ios::binary);
  f << c.before;
  const std::string piece(1 << 20, c.fill);
  for (size_t left = length; left > 0; left -= std::min(left, piece.size()))
    f.write(piece.data(),
            static_cast<std::streamsize>(std::min(left, piece.size())));
  f << c.after;
  ASSERT_TRUE(f.good());
}

TEST(LongAnswer, SameDialogueAndBoundedMemoryAtEachPrompt) {
  for (const prompt_case& c : cases()) {
    long peak_kb[2] = {0, 0};
    for (size_t length : {kShort, kHuge}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) +
                   " bytes");
      Workdir w;
      run_options o;
      o.input_file = "answers";
      put_answers(w, o.input_file, c, length);
      run_result r = w.run(o);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(w.data(), c.data);
      peak_kb[length == kHuge] = r.peak_kb;
    }
    SCOPED_TRACE(c.name);
    EXPECT_LT(peak_kb[1] - peak_kb[0], kGrowthKb)
        << "peak " << peak_kb[0] << " KiB, then " << peak_kb[1] << " KiB";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peak_kb[1], 32 << 10);  // without the sanitizers' overhead
#endif
  }
}

// Mend: the bound is what the README says: an answer of up to 64 KiB
// (65,536 bytes) is read whole, so that many zeros are the number 0 at the
// menu and at the total; one byte more is too long, and no number.
TEST(LongAnswer, UpTo64KiBReadWhole) {
  using namespace dialog;
  const Rec r = rec("a01", "张三", "0");
  std::string first_seven = answers(r).substr(0, answers(r).rfind(' ') + 1);
  for (size_t length : {size_t{65535}, size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    bool whole = length <= 65536;
    const std::string zeros(length, '0');
    Workdir w;
    run_result menu = w.run(P + zeros + "\n0\n");
    screen want = screen::pipes();
    want.greeting().start(0, true);
    if (!whole) want.wrong().next();
    EXPECT_EQ(menu.out, want.farewell().bytes);

    run_result total = w.run(P + "1\n" + first_seven + zeros + "\n" +
                             (whole ? "" : "0\n") + "0\n0\n");
    std::string asked = whole ? "" : kNotWhole + kEntryPrompts[7];
    EXPECT_EQ(total.out, start(0) + entry_head() + all(kEntryPrompts) + asked +
                             "保存成功！" + more_entry() + next() + bye());
    EXPECT_EQ(w.data(), file({r}));
  }
}

// In-process, on a block of input read whole or a byte at a time: each
// answer ends at its separator wherever that falls among the bytes the
// readers look at together, whatever bytes below 0x21 that are no
// separator (controls, DEL) or high bytes come just before it.
TEST(LongAnswer, AnswersEndAtTheirSeparatorWhereverItFalls) {
  const std::string kSeparators(" \t\n\r\v\f\0", 7);
  const std::string kNoSeparators = "a\x01\x1f\x7f\x80\xff!b";
  FILE* out = fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  std::vector<char> got(65537);
  for (bool one_byte : {false, true})
    for (size_t length : {1, 7, 8, 9, 15, 16, 17, 33, 65535, 65536, 65537})
      for (char sep : kSeparators) {
        if (one_byte && length > 33) continue;  // a byte per read is slow
        SCOPED_TRACE((one_byte ? "a byte at a time, " : "") +
                     std::to_string(length) + " bytes, separator " +
                     std::to_string(static_cast<unsigned char>(sep)));
        std::string first;
        while (first.size() < length) first += kNoSeparators;
        first.resize(length);
        // A second answer, of another length and so another alignment.
        std::string second = first.substr(length / 2) + "z";
        std::string line = kNoSeparators + " " + kNoSeparators;
        std::string input = first + sep + sep + second + sep + line + "\r\n";
        console_init(-1, out, input.data(), input.size());
        if (one_byte) input_unbuffered();
        bool whole = length <= 65536;
        EXPECT_EQ(read_text(got.data(), got.size()), whole);
        EXPECT_EQ(got.data(), whole ? first : "");
        EXPECT_TRUE(read_text(got.data(), got.size()));
        EXPECT_EQ(got.data(), second);
        // The rest of second's line, or after a line end the next line,
        // without its "\r\n"; read into a field too short for it.
        std::string rest = sep == '\n' ? line : std::string(1, sep) + line;
        if (sep == '\n') drop_line();
        EXPECT_EQ(read_line(got.data(), 8), rest.size());
        EXPECT_EQ(std::string(got.data(), 7), rest.substr(0, 7));
        EXPECT_THROW(read_text(got.data(), got.size()), input_closed);
      }
  console_init(-1, stdout, "", 0);
  fclose(out);
}

}  // namespace
