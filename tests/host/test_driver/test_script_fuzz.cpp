// Any text as a test script: no crash, no undefined behaviour, never more
// frames than the limit, and no NVRAM write beyond the 64 KB RAM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "host/test_driver/test_script.h"
#include "tests/machine/synthetic_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
  (void)quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const test_script script = run_test_script(in, synthetic_game::id);
  if (script.input.frames.size() > max_script_frames) __builtin_trap();
  if (script.capture_from != test_script::no_frame &&
      script.capture_from > script.input.frames.size())
    __builtin_trap();
  return 0;
}
