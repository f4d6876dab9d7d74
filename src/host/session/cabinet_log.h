// The session runner's log lines, under the "cabinets" topic.
#pragma once

#include "base/log/log.h"

namespace cabinet_log {

template <typename... Values>
void say(const char* format, Values... values) {
  log_event("cabinets", format, values...);
}

}  // namespace cabinet_log
