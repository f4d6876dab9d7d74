// Writes files in the background on a thread of its own, newest content per
// path winning. A content whose write fails is written again later, and each
// path tells which of its contents is on the disk, so that a caller counts a
// content as saved only once its write has succeeded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class bg_saver {
 public:
  using write_function = std::function<bool(const std::string& path, const unsigned char* data,
                                            unsigned long long size)>;

  // Starts the writer thread. A failed write is tried again `retry_delay`
  // after its batch, or sooner when new work arrives.
  explicit bg_saver(write_function write,
                    std::chrono::milliseconds retry_delay = std::chrono::seconds(10));
  bg_saver(const bg_saver&) = delete;
  bg_saver& operator=(const bg_saver&) = delete;
  // The same as stop.
  ~bg_saver();

  // Queues a copy of the bytes for `path`, replacing content queued for it
  // and not yet taken. Returns the content's ticket (tickets grow with every
  // queued content), or 0 when the writer has stopped and the bytes are
  // dropped.
  uint64_t queue(const std::string& path, const unsigned char* data, unsigned long long size);

  // The ticket of the newest content of `path` that was written successfully,
  // 0 when none was.
  uint64_t written(const std::string& path) const;

  // Returns once every content queued before the call has been handed to the
  // write function at least once and no write is running. A content whose
  // write failed stays queued for its retry and does not hold the wait, so a
  // failing disk cannot stop the caller.
  void wait_idle();
  // Run by every wait_idle as it begins, on the caller's thread, before it
  // waits: lets a test hold a write until a caller is known to wait for it.
  void on_wait_idle(std::function<void()> hook) { on_wait_idle_ = std::move(hook); }

  // Refuses further work and returns once everything queued has been handed
  // to the write function. A content that failed before the stop gets one
  // more try; one that fails after it is reported and dropped.
  void stop();

 private:
  struct content {
    std::vector<unsigned char> bytes;
    uint64_t ticket = 0;
  };

  void writer_loop();

  write_function write_;
  std::function<void()> on_wait_idle_;
  std::chrono::milliseconds retry_delay_;
  mutable std::mutex mutex_;
  // Notified when work is queued, when a batch has been written and when
  // stopping.
  std::condition_variable cv_;
  std::map<std::string, content> pending_;
  uint64_t last_ticket_ = 0;
  std::map<std::string, uint64_t> written_;
  // Paths whose last write failed: their message is printed once per run of
  // failures, not at every retry.
  std::set<std::string> failing_;
  // Set after a batch with failures; cleared by new work.
  bool retry_waiting_ = false;
  std::chrono::steady_clock::time_point retry_at_;
  bool stopping_ = false;
  // The newest ticket of the last batch whose writes have all returned.
  uint64_t handed_ticket_ = 0;
  std::thread thread_;
};
