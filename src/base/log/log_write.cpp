/*
 * Passes each message to the current thread's record, the variadic forms wrapping their arguments
 * in a va_list for the _v forms, which leave va_end to their caller.
 */
#include "base/log/log.h"

void log_once(log_category category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_once_v(category, format, args);
  va_end(args);
}

void log_once_v(log_category category, const char* format, va_list args) {
  current_log().write(category.topic, category.name, format, args);
}

void log_event(const char* topic, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v(topic, format, args);
  va_end(args);
}

void log_event_v(const char* topic, const char* format, va_list args) {
  // The null name marks an event: write then skips its repeat test, and the topic alone chooses
  // the entry.
  current_log().write(topic, nullptr, format, args);
}
