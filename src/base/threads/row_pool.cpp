#include "base/threads/row_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "base/threads/processors.h"

namespace {

// True on a thread while it takes chunks of a run, on the caller and on the
// workers alike: a run started from inside a job then takes the serial path
// instead of waiting for the run it is part of.
thread_local bool in_pool_work = false;

// Waking a sleeping thread costs tens of microseconds, far more than a run of
// light rows, and picture work comes in runs close behind one another. So the
// pool's threads try its mutex a while before they block on it, and poll a
// condition a while before they sleep on it.
constexpr auto poll_time = std::chrono::microseconds(50);
constexpr int lock_tries = 256;

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

void relock_soon(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < lock_tries; ++i) {
    if (lock.try_lock()) return;
    cpu_pause();
  }
  lock.lock();
}

std::unique_lock<std::mutex> lock_soon(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  relock_soon(lock);
  return lock;
}

// Polls `ready` (under the held lock) for up to poll_time, releasing the lock
// between polls and only trying it while polling, so that pollers never queue
// on the mutex ahead of the threads doing the work; returns with the lock held.
template <typename ready_type>
void poll_briefly(std::unique_lock<std::mutex>& lock, ready_type ready) {
  if (ready()) return;
  auto deadline = std::chrono::steady_clock::now() + poll_time;
  lock.unlock();
  for (;;) {
    for (int i = 0; i < 8; ++i) cpu_pause();
    if (lock.try_lock()) {
      if (ready()) return;
      lock.unlock();
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  lock.lock();
}

std::atomic<row_pool*> shared_pool{nullptr};
std::mutex shared_pool_making;

}  // namespace

row_pool& row_pool::get() {
  if (row_pool* pool = shared_pool.load(std::memory_order_acquire)) return *pool;
  return start_shared(std::nullopt);
}

row_pool& row_pool::start_shared(std::optional<long> threads) {
  std::lock_guard lock(shared_pool_making);
  if (row_pool* pool = shared_pool.load(std::memory_order_acquire)) return *pool;
  // Destroyed at exit, when its workers are joined.
  static std::optional<row_pool> storage;
  storage.emplace(worker_count(threads, usable_processors()));
  shared_pool.store(&*storage, std::memory_order_release);
  return *storage;
}

int row_pool::worker_count(std::optional<long> threads, unsigned hardware_threads) {
  if (threads) return static_cast<int>(std::clamp(*threads, 1L, 64L) - 1);
  return std::clamp(static_cast<int>(hardware_threads) - 2, 0, 7);
}

int row_pool::chunk_count(int rows, int units, int chunks_per_unit) {
  return static_cast<int>(std::min<int64_t>(rows, int64_t{units} * std::max(1, chunks_per_unit)));
}

row_pool::row_pool(int workers) {
  start_workers(std::max(0, workers));
}

void row_pool::start_workers(int count) {
  workers_.reserve(count);
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { worker_loop(); });
}

row_pool::~row_pool() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void row_pool::take_chunks() {
  std::unique_lock<std::mutex> lock = lock_soon(state_mutex_);
  while (next_chunk_ < chunks_) {
    int index = next_chunk_++;
    int chunks = chunks_;
    int rows = rows_;
    const range_job& job = *job_;
    lock.unlock();
    auto [first, end] = chunk_rows(rows, chunks, index);
    job(first, end);
    relock_soon(lock);
    if (--pending_ == 0) done_cv_.notify_one();
  }
}

void row_pool::worker_loop() {
  uint32_t seen_generation = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock = lock_soon(state_mutex_);
      auto ready = [&] { return stop_ || generation_ != seen_generation; };
      poll_briefly(lock, ready);
      work_cv_.wait(lock, ready);
      if (stop_) return;
      seen_generation = generation_;
    }
    // A worker that wakes late finds the chunks taken and goes back to
    // sleep, or finds a newer run and helps there: a run waits only for its
    // chunks, never for a worker that has not woken up yet.
    in_pool_work = true;
    take_chunks();
    in_pool_work = false;
  }
}

void row_pool::parallel_run(int rows, int chunks, const range_job& job) {
  std::lock_guard<std::mutex> run_lock(run_mutex_);
  in_pool_work = true;
  {
    std::unique_lock<std::mutex> lock = lock_soon(state_mutex_);
    job_ = &job;
    rows_ = rows;
    chunks_ = chunks;
    next_chunk_ = 0;
    pending_ = chunks;
    ++generation_;
  }
  work_cv_.notify_all();
  take_chunks();
  {
    std::unique_lock<std::mutex> lock = lock_soon(state_mutex_);
    auto done = [this] { return pending_ == 0; };
    poll_briefly(lock, done);
    done_cv_.wait(lock, done);
    job_ = nullptr;
  }
  in_pool_work = false;
}

void row_pool::run(int rows, const range_job& job, int chunks_per_unit, bool small_ok) {
  int minimum = small_ok ? 2 : 2 * units();
  if (workers_.empty() || rows < minimum || in_pool_work) {
    job(0, rows);
    return;
  }
  parallel_run(rows, chunk_count(rows, units(), chunks_per_unit), job);
}

void row_pool::run_jobs(int count, const std::function<void(int)>& job) {
  if (count < 2 || workers_.empty() || in_pool_work) {
    for (int i = 0; i < count; ++i) job(i);
    return;
  }
  range_job each = [&job](int first, int end) {
    for (int i = first; i < end; ++i) job(i);
  };
  parallel_run(count, std::min(units(), count), each);
}

void parallel_jobs(int count, const std::function<void(int)>& job, const char* /*name*/) {
  row_pool::get().run_jobs(count, job);
}
