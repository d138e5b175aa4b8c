// Standard output on NUL, a character device that is no console: the C
// runtime would write it a byte at a time, a system call each, unless the
// terminal unit gives it a buffer.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

namespace {

TEST(Terminal, StandardOutputOnNulIsBuffered) {
  fflush(stdout);
  int saved = _dup(1);
  ASSERT_GE(saved, 0);
  // A fresh stream on NUL, as a program started with ">NUL" has.
  ASSERT_NE(freopen("NUL", "wb", stdout), nullptr);
  terminal_prepare();
  fputs("abc", stdout);
  // Still in the stream's buffer: no write has reached the device.
  ptrdiff_t held = stdout->_base != nullptr ? stdout->_ptr - stdout->_base : 0;
  EXPECT_EQ(fflush(stdout), 0);
  _dup2(saved, 1);
  _close(saved);
  EXPECT_EQ(held, 3);
}

}  // namespace
