// A test's hold on the Windows file layer: it can fail or stop the Nth of
// the calls that change a file (writes, flushes, cuts, renames, closes),
// since no preloaded shim reaches a Windows program. Without a plan armed
// the layer only counts them.
#ifndef VELMORA_PLATFORM_WINDOWS_FAULT_H_
#define VELMORA_PLATFORM_WINDOWS_FAULT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class fault_mode {
  none,   // every call goes ahead
  error,  // the struck call and the times - 1 after it fail
  stop,   // the process "dies" at the struck call: it and every later
          // call fail and change nothing, only closes still close
};

struct fault_plan {
  fault_mode mode = fault_mode::none;
  long at = 0;             // the counted call struck, from 1
  int times = 1;           // error: how many calls in a row fail
  size_t keep = 0;         // a struck write first puts down this many bytes
  unsigned long code = 0;  // error: the Windows error the calls fail with
};

// One counted call: what it did ("write", "flush", "cut", "rename",
// "close") and how many bytes it was asked to write.
struct fault_call {
  std::string op;
  size_t bytes = 0;
};

// Arms plan and starts the count and the log afresh.
void fault_arm(const fault_plan& plan);

// The counted calls since the last fault_arm, in order.
const std::vector<fault_call>& fault_log();

// Whether a stop plan has struck.
bool fault_stopped();

#endif  // VELMORA_PLATFORM_WINDOWS_FAULT_H_
