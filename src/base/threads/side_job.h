// One background job at a time on a thread of its own (a cabinet's frame in
// the session runner, tile prerendering). The thread starts with the first
// job and lives until the owner is destroyed.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class side_job {
 public:
  side_job() = default;
  side_job(const side_job&) = delete;
  side_job& operator=(const side_job&) = delete;
  // Stops the thread: a running job finishes first, a stored one never runs.
  ~side_job();

  // Hands `job` to the thread without waiting. A job handed over while
  // another runs waits for it; a newer one replaces a job not yet taken.
  void start(std::function<void()> job);
  // The same as start.
  void post(std::function<void()> job) { start(std::move(job)); }
  // Returns when no job runs or waits to run.
  void wait();

  // For tests: called on the destroying thread once a side job's thread has
  // been told to stop and before it is joined, the one moment a test cannot
  // otherwise see (a job still running then must finish, a stored one must
  // never run). Null outside those tests.
  static inline void (*stopping_for_test)() = nullptr;

 private:
  void thread_loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable job_cv_;
  std::condition_variable done_cv_;
  std::function<void()> job_;
  bool busy_ = false;
  bool stop_ = false;
};
