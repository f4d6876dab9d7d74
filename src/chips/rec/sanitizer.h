// AddressSanitizer's view of the coroutine: it must be told about every stack
// switch and about stack memory that abandoned frames left poisoned. Without
// the sanitizer these do nothing. Internal to the recompiler.
#pragma once

#include <cstddef>

#include "base/util/sanitizers.h"

#ifdef KX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace rec::sanitizer {

inline void unpoison([[maybe_unused]] void* memory, [[maybe_unused]] size_t size) {
#ifdef KX_ADDRESS_SANITIZER
  __asan_unpoison_memory_region(memory, size);
#endif
}

// Before a switch: the stack being switched to; fake_stack keeps the
// leaving side's fake frames until it resumes.
inline void start_switch([[maybe_unused]] void** fake_stack, [[maybe_unused]] const void* bottom,
                         [[maybe_unused]] size_t size) {
#ifdef KX_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#endif
}

// After a switch, on the arriving side: the stack that was left.
inline void finish_switch([[maybe_unused]] void* fake_stack,
                          [[maybe_unused]] const void** old_bottom,
                          [[maybe_unused]] size_t* old_size) {
#ifdef KX_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#endif
}

}  // namespace rec::sanitizer
