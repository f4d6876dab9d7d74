// The session runner's log lines, under the "cabinets" topic.
#pragma once

#include <cstdarg>

#include "base/log/log.h"

namespace cabinet_log {

inline void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v("cabinets", format, args);
  va_end(args);
}

}  // namespace cabinet_log
