// The program's log. Every message goes to stderr (the host points stderr at
// log.txt when it is no terminal) through a log record that counts what it
// printed: a message of a category already printed on that record is counted,
// not printed, and the count is told once when the record ends; an event
// prints every time. No record prints more than its message limit, so a guest
// program cannot flood the log.
//
// Each machine owns a record and makes it current for its thread while it
// runs; everything else (the host, tools, tests) logs on the process record.
//
// Map of this folder:
//   log.h            this header: log_category, log_once, log_event and their va_list forms
//                    (log_write.cpp)
//   log_record.h     log_record, one machine's or the process's counts; log_scope, which
//                    makes a record current for its thread; process_log (log_record.cpp)
#pragma once

#include <cstdarg>

#include "base/log/log_record.h"

// What a once-only message is about: its topic ("z80", "rec", "display") and
// the name of its kind of message ("unknown ED opcode"). Both are string
// literals; two categories are the same when their texts are.
struct log_category {
  const char* topic;
  const char* name;
};

// Odd behaviour that may repeat (mostly driven by the guest): printed the first
// time its category appears on the current record, counted after that.
void log_once(log_category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_once_v(log_category category, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// A message printed every time it happens (start-up, settings, test passes,
// clock events, fatal errors), still within the record's message limit. The
// topic names it in the count of messages held back past the limit.
void log_event(const char* topic, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_event_v(const char* topic, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
