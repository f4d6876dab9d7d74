#include "base/threads/side_job.h"

#include <utility>

side_job::~side_job() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (stopping_for_test) stopping_for_test();
  job_cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  job_ = nullptr;
}

void side_job::start(std::function<void()> job) {
  if (!job) return;  // an empty job would keep the thread busy for ever
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Started under the lock, so the new thread first blocks on the mutex.
    if (!thread_.joinable()) thread_ = std::thread([this] { thread_loop(); });
    job_ = std::move(job);
    busy_ = true;
  }
  job_cv_.notify_one();
}

void side_job::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_cv_.wait(lock, [this] { return !busy_; });
}

void side_job::thread_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (busy_ && job_) {
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      // Destroyed before the job counts as done, so that nothing it holds
      // outlives a wait that has returned.
      job = nullptr;
      lock.lock();
      // A job handed over while this one ran keeps the thread busy and runs
      // next, instead of being left behind with nobody to take it.
      if (!job_) {
        busy_ = false;
        done_cv_.notify_all();
      }
      continue;
    }
    job_cv_.wait(lock);
  }
}
