// The thread beside the main thread that runs one posted job at a time (a
// machine frame while the main thread presents). Whoever posts a job touches
// what the job uses again only after wait() has returned. It is a side job
// whose thread is up before the loop's first frame, so that no frame pays
// for starting it.
#pragma once

#include <functional>

#include "base/threads/side_job.h"

class game_thread {
 public:
  // Starts the thread at once.
  game_thread();
  game_thread(const game_thread&) = delete;
  game_thread& operator=(const game_thread&) = delete;

  // Stores the job (replacing one not yet taken) and wakes the thread.
  void post(std::function<void()> job) { job_.start(std::move(job)); }
  // Returns when no job runs or waits to run.
  void wait() { job_.wait(); }

 private:
  // Stopped and joined with the owner: a running job finishes, a posted one
  // that was not taken never runs.
  side_job job_;
};
