/*
 * Runs a posted frame at once or on the side job's thread, with the same post() then wait() order
 * for the caller either way. run() leaves the error text and the time taken in members that the
 * waiting side reads after wait().
 */
#include "host/session/session_frame_job.h"

#include <exception>

#include "base/log/log.h"
#include "host/session/session_time.h"

bool session_frame_thread_wanted(bool multiplayer_game_thread, bool no_game_thread) {
  return multiplayer_game_thread && !no_game_thread;
}

void session_frame_job::start() {
  if (!threaded_) return;
  job_.post([] {});
  job_.wait();
}

void session_frame_job::run(const std::function<void()>& frame) {
  const uint64_t start = session_now_ns();
  try {
    frame();
  } catch (const std::exception& failure) {
    error_ = failure.what();
    // An empty error_ means success to wait(), so an exception without words still needs a text.
    if (error_.empty()) error_ = "unknown failure";
  } catch (...) {
    error_ = "unknown failure";
  }
  cpu_ns_ = session_now_ns() - start;
}

void session_frame_job::post(std::function<void()> frame, bool early) {
  pending_ = true;
  early_ = early;
  error_.clear();
  if (!threaded_) {
    run(frame);
    return;
  }
  job_.post([this, frame = std::move(frame)] { run(frame); });
}

bool session_frame_job::wait() {
  // With nothing posted since the last wait there is nothing to report, so an error is told once.
  if (!pending_) return true;
  if (threaded_) job_.wait();
  pending_ = false;
  if (error_.empty()) return true;
  log_event("cabinets", "two cabinets: %s\n", error_.c_str());
  return false;
}
