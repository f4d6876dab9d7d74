/*
 * Runs posted jobs on one thread, started by the first post. The mutex guards the pending slot and
 * both flags; wake_ carries news to the thread, idle_ back to wait.
 */
#include "host/app/side_job.h"

#include <utility>

side_job::~side_job() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  pending_ = nullptr;
}

void side_job::post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = std::move(job);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void side_job::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && !pending_; });
}

void side_job::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) break;
    std::function<void()> job = std::move(pending_);
    pending_ = nullptr;
    // Set under the same lock that empties pending_, so wait never finds both clear between the
    // two.
    running_ = true;
    lock.unlock();
    job();
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}
