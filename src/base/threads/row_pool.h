// One process-wide pool of worker threads for row-parallel picture work. A run
// cuts [0, rows) into consecutive chunks that the workers and the calling
// thread take in increasing order; it returns when every chunk is done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class row_pool {
 public:
  using range_job = std::function<void(int first, int end)>;

  // The pool every user shares: the one start_shared made, or, wanted before
  // the start made it, one counted from the usable processors alone
  // (usable_processors, processors.h).
  static row_pool& get();
  // Makes the shared pool with its workers counted from the start's
  // KX_THREADS (unset: from the usable processors); once made, the pool stays.
  static row_pool& start_shared(std::optional<long> threads);

  // Starts exactly `workers` workers (tests and benchmarks).
  explicit row_pool(int workers);
  row_pool(const row_pool&) = delete;
  row_pool& operator=(const row_pool&) = delete;
  ~row_pool();

  // Calls `job` over consecutive ranges that together cover [0, rows) and
  // returns when all calls have returned. Small runs, runs on a pool without
  // workers and runs from inside a job take the serial path: one call with
  // (0, rows) on the calling thread.
  void run(int rows, const range_job& job, int chunks_per_unit = 1, bool small_ok = false);

  // Calls job(i) for every i in [0, count) over the pool.
  void run_jobs(int count, const std::function<void(int)>& job);

  int workers() const { return static_cast<int>(workers_.size()); }
  // The threads that work on one run, the caller included.
  int units() const { return workers() + 1; }

  // Worker count for KX_THREADS's number (unset: none given) and the number
  // of processors the program may use (0 when unknown).
  static int worker_count(std::optional<long> threads, unsigned hardware_threads);
  // The number of chunks a parallel run of `rows` rows is cut into.
  static int chunk_count(int rows, int units, int chunks_per_unit);
  // Rows [first, end) of chunk `index` of `chunks`.
  static std::pair<int, int> chunk_rows(int rows, int chunks, int index) {
    return {static_cast<int>(int64_t{rows} * index / chunks),
            static_cast<int>(int64_t{rows} * (index + 1) / chunks)};
  }

 private:
  void start_workers(int count);
  void worker_loop();
  void parallel_run(int rows, int chunks, const range_job& job);
  void take_chunks();

  std::vector<std::thread> workers_;
  std::mutex state_mutex_;
  // Held for the whole of one parallel run, so that runs from different
  // threads follow one another.
  std::mutex run_mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  const range_job* job_ = nullptr;
  int rows_ = 0;
  int chunks_ = 0;
  int next_chunk_ = 0;
  // Chunks of the current run not yet finished.
  int pending_ = 0;
  uint32_t generation_ = 0;
  bool stop_ = false;
};

// Calls job(i) for every i in [0, count) over the process-wide pool and
// returns when all have returned. `name` labels the work only.
void parallel_jobs(int count, const std::function<void(int)>& job, const char* name);
