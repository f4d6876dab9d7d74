// Where the session frame runs: on the main thread, or with the frame thread
// on (KX_MULTIPLAYER_GAME_THREAD without KX_NO_GAME_THREAD) as the one job of
// a side job, which the main thread waits for before it touches a machine
// again. A frame that throws (a link group's error, a game hook) is caught
// on the thread that ran it and told on the main thread as "two cabinets: "
// and its text; the session then ends through its normal end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/threads/side_job.h"

// The session's frame thread (or none) from its two switches.
bool session_frame_thread_wanted(bool multiplayer_game_thread, bool no_game_thread);

class session_frame_job {
 public:
  explicit session_frame_job(bool threaded) : threaded_(threaded) {}

  bool threaded() const { return threaded_; }
  bool pending() const { return pending_; }

  // The thread started with an empty job and waited for, before play.
  void start();
  // Runs `frame` at once, or hands it to the thread; `early` is kept for the
  // waiter.
  void post(std::function<void()> frame, bool early = false);
  // Waits for the frame posted last. False when it threw (told).
  bool wait();

  bool early() const { return early_; }
  uint64_t cpu_ns() const { return cpu_ns_; }

 private:
  void run(const std::function<void()>& frame);

  bool threaded_;
  bool pending_ = false;
  bool early_ = false;
  uint64_t cpu_ns_ = 0;
  std::string error_;  // written by the thread that ran the frame
  side_job job_;
};
