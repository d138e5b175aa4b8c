// A libFuzzer target around one entry of fuzz_entries.h, chosen by the
// build through VELMORA_FUZZ_ENTRY. A broken promise aborts the run, so
// that libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = VELMORA_FUZZ_ENTRY(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "%s\n", broken.c_str());
    abort();
  }
  return 0;
}
