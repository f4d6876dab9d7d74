// One background job on a thread of its own. The thread starts with the first
// job; at most one job waits while another runs, and a newer one replaces it.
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
  // Stops the thread: a running job finishes, a pending one is dropped.
  ~side_job();

  // Queues a job, replacing one that has not started yet.
  void post(std::function<void()> job);
  // Waits until no job runs or waits.
  void wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::function<void()> pending_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};
