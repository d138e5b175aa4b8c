// The checks of a typed text answer.
#include "console/answer.h"

#include "console/token.h"

namespace {

// A check of a typed answer: nullptr when it passes, else its notice.
using answer_check = const char* (*)(std::string* answer);

// A control byte (the Left arrow key types "ESC [ D") would reach the
// terminal each time the record is shown, and could move the cursor or
// rewrite what the screen shows of other records.
const char* no_control_bytes(std::string* answer) {
  if (control_byte_at(*answer) == std::string::npos) return nullptr;
  return "输入内容不能含有控制字符，请重新输入！";
}

// The chain, in the order the checks run.
constexpr answer_check kChecks[] = {
    no_control_bytes,
};

}  // namespace

const char* answer_refusal(std::string* answer) {
  for (answer_check check : kChecks)
    if (const char* notice = check(answer)) return notice;
  return nullptr;
}
