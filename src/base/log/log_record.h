// One log's counts: what it printed, what it counted instead, and the limit.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

class log_record {
 public:
  // Room for a long run's start-up lines, statistics and odd messages, and
  // for some frames of a trace switched on by hand (a watched word's stores
  // run to tens of thousands a frame); what goes past it is counted, not
  // printed.
  static constexpr std::size_t default_message_limit = 100000;

  explicit log_record(std::FILE* out = stderr, std::size_t message_limit = default_message_limit);
  // Ends the record: tells its counts.
  ~log_record();
  log_record(const log_record&) = delete;
  log_record& operator=(const log_record&) = delete;

  // Prints one message: once-only when name is given, an event otherwise.
  void write(const char* topic, const char* name, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));

  // Prints one line per category with repeats ("z80: unknown ED opcode:
  // repeated 12 more times") and per topic with messages held back past the
  // limit, then starts counting afresh.
  void finish();

 private:
  struct entry {
    const char* topic;
    const char* name;  // null for events
    bool printed = false;
    std::uint64_t repeats = 0;  // once-only messages counted after the printed one
    std::uint64_t held = 0;     // messages not printed because of the limit
  };
  entry& entry_for(const char* topic, const char* name);

  std::mutex mutex_;
  std::FILE* out_;
  std::size_t message_limit_;
  std::size_t printed_ = 0;
  std::vector<entry> entries_;  // in the order first seen; one per category or event topic
};

// Makes a record the current one of this thread for the scope's lifetime: a
// machine opens one around its frame so the messages its chips raise count on
// its own record. Scopes nest; the previous record comes back at the end.
class log_scope {
 public:
  explicit log_scope(log_record& record);
  ~log_scope();
  log_scope(const log_scope&) = delete;
  log_scope& operator=(const log_scope&) = delete;

 private:
  log_record* previous_;
};

// The record of this thread: the one a log_scope made current, else the
// process record.
log_record& current_log();

// The process's record, for the host and anything outside a machine. It tells
// its counts when the program exits.
log_record& process_log();
