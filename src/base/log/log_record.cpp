/*
 * Counts and prints messages under one mutex per record. write finds the entry for a topic and
 * name, then prints the message, counts it as a repeat or counts it as held back; finish turns
 * those counts into closing lines and empties the record. The current record is a thread-local
 * pointer that log_scope swaps and restores, and current_log falls back to process_log when it is
 * null.
 */
#include "base/log/log_record.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

// Each thread's current record; null outside any machine's scope.
thread_local log_record* current_record = nullptr;

// Compares by text, since equal literals in different source files may have different addresses.
// Two nulls are equal, so the events of one topic, which have no name, share one entry.
bool same_text(const char* a, const char* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

}  // namespace

log_record::log_record(std::FILE* out, std::size_t message_limit)
    : out_(out), message_limit_(message_limit) {}

log_record::~log_record() {
  finish();
}

// The caller must hold mutex_. The returned reference lasts until the next new entry, which may
// move the vector's storage. The entry keeps the two pointers without copying their texts.
log_record::entry& log_record::entry_for(const char* topic, const char* name) {
  for (entry& e : entries_) {
    if (same_text(e.name, name) && same_text(e.topic, topic)) return e;
  }
  return entries_.emplace_back(entry{topic, name});
}

void log_record::write(const char* topic, const char* name, const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry& e = entry_for(topic, name);
  // Repeats are tested before the limit, so a category that was printed goes on counting as
  // repeated after the limit is reached. One first seen past the limit stays unprinted and counts
  // as held. With a limit of 1, the messages A, A, B, B print A once, then give A one repeat and B
  // two held.
  if (name && e.printed) {
    e.repeats += 1;
    return;
  }
  if (printed_ >= message_limit_) {
    e.held += 1;
    return;
  }
  std::vfprintf(out_, format, args);
  printed_ += 1;
  e.printed = true;
}

void log_record::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const entry& e : entries_) {
    if (e.repeats)
      std::fprintf(out_, "%s: %s: repeated %" PRIu64 " more time%s\n", e.topic, e.name, e.repeats,
                   e.repeats == 1 ? "" : "s");
  }
  for (const entry& e : entries_) {
    if (!e.held) continue;
    if (e.name)
      std::fprintf(out_, "%s: %s: %" PRIu64 " times, not printed (past the log's %zu messages)\n",
                   e.topic, e.name, e.held, message_limit_);
    else
      std::fprintf(out_, "%s: %" PRIu64 " more messages not printed (past the log's %zu)\n",
                   e.topic, e.held, message_limit_);
  }
  std::fflush(out_);
  // Emptying the entries lets the destructor call finish again after an explicit call without
  // telling the same counts twice.
  entries_.clear();
  printed_ = 0;
}

log_scope::log_scope(log_record& record) : previous_(current_record) {
  current_record = &record;
}

// Scopes must end in the reverse order of their making, on the thread that made them, because each
// puts back the pointer it saved.
log_scope::~log_scope() {
  current_record = previous_;
}

log_record& current_log() {
  return current_record ? *current_record : process_log();
}

log_record& process_log() {
  // Never destroyed: objects that outlive it at exit may still log. Its counts
  // are told from an exit handler, after everything made later is gone.
  static log_record* const record = [] {
    auto* made = new log_record;
    // Registered while the static is being made, so it happens once, on the first use of the
    // process record.
    std::atexit([] { process_log().finish(); });
    return made;
  }();
  return *record;
}
