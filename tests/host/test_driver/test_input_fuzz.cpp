// KX_EVENTS_AT and KX_MENU_KEYS read any text without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/test_driver/test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const timed_event& event : read_timed_events(text.c_str()))
    if (event.action.size() > 31) __builtin_trap();
  for (const std::string& name : menu_key_names(text.c_str()))
    if (name.empty() || name.find(',') != std::string::npos) __builtin_trap();
  return 0;
}
