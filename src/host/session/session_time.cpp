/*
 * Reads two kernel clocks as nanosecond counts and sleeps against the monotonic one, so a deadline
 * has to be built from session_now_ns, not session_boot_ns.
 */
#include "host/session/session_time.h"

#include <cerrno>
#include <ctime>

namespace {

uint64_t read_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t session_now_ns() {
  return read_ns(CLOCK_MONOTONIC);
}

uint64_t session_boot_ns() {
  return read_ns(CLOCK_BOOTTIME);
}

void sleep_until_ns(uint64_t deadline_ns) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000u);
  at.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000u);
  // The deadline is absolute, so a signal merely restarts the same wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}
