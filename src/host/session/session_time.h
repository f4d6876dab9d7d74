// The session's two clocks and its sleep. The pass time is the monotonic
// clock, the one the single-cabinet loop paces by; the gap test reads the
// boot clock as well, which keeps counting while the computer sleeps.
#pragma once

#include <cstdint>

uint64_t session_now_ns();
uint64_t session_boot_ns();
// Sleeps until the monotonic time `deadline_ns` (at once when it has passed).
void sleep_until_ns(uint64_t deadline_ns);
