// The thread beside the main thread that runs one posted job at a time (a
// machine frame while the main thread presents). Whoever posts a job touches
// what the job uses again only after wait() has returned.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class game_thread {
 public:
  // Starts the thread at once.
  game_thread();
  game_thread(const game_thread&) = delete;
  game_thread& operator=(const game_thread&) = delete;
  // Stops and joins the thread; a running job finishes, a posted one that was
  // not taken never runs.
  ~game_thread();

  // Stores the job (replacing one not yet taken) and wakes the thread.
  void post(std::function<void()> job);
  // Returns when no job runs or waits to run.
  void wait();

 private:
  void thread_loop();

  std::mutex mutex_;
  // One condition for both directions: a job posted, a job finished.
  std::condition_variable cv_;
  std::function<void()> job_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};
