#include "host/app/game_thread.h"

#include <utility>

game_thread::game_thread() : thread_([this] { thread_loop(); }) {}

game_thread::~game_thread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  job_ = nullptr;
}

void game_thread::post(std::function<void()> job) {
  if (!job) return;  // an empty job would keep the thread busy for ever
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  cv_.notify_all();
}

void game_thread::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return !busy_; });
}

void game_thread::thread_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return busy_ || stop_; });
    // Stopping wins over a posted job that has not been taken.
    if (stop_) return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    job();
    // Destroyed before the job counts as done, so that nothing it holds
    // outlives a wait that has returned.
    job = nullptr;
    lock.lock();
    // A job posted while this one ran runs next instead of being lost.
    if (!job_) {
      busy_ = false;
      cv_.notify_all();
    }
  }
}
