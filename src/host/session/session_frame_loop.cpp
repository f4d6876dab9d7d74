/*
 * Runs the due frames by calling the given steps in a fixed order, asking before each frame
 * whether something holds the session. An unset action is skipped and an unset question counts as
 * no. The result tells how many frames ran and what ended the turns.
 */
#include "host/session/session_frame_loop.h"

#include "host/session/session_clock.h"

namespace {

void call(const std::function<void()>& step) {
  if (step) step();
}

bool ask(const std::function<bool()>& step) {
  return step && step();
}

}  // namespace

session_frames_result run_due_frames(session_clock& clock, const session_frame_steps& steps) {
  session_frames_result result;
  // The loop does not lower clock.due itself but reads it again each turn, relying on the pass
  // step to take the frame off. The turn limit bounds the loop, and running into it also ends as
  // none_due.
  for (int turn = 0; clock.due >= 1.0 && turn < static_cast<int>(session_pacing::most_due);
       ++turn) {
    if (ask(steps.quit_reached)) {
      result.end = session_frames_end::quit;
      return result;
    }
    if (ask(steps.lan_held)) {
      restart_session_counters(clock);
      result.end = session_frames_end::held;
      return result;
    }
    if (ask(steps.players_wait)) {
      result.end = session_frames_end::players;
      return result;
    }
    if (ask(steps.lan_waiting)) {
      result.end = session_frames_end::waiting;
      return result;
    }
    call(steps.prepare_players);
    if (ask(steps.held)) {
      restart_session_counters(clock);
      call(steps.clear_audio);
      result.end = session_frames_end::held;
      return result;
    }
    call(steps.release_monitor_inputs);
    if (ask(steps.reset_asked)) {
      result.end =
          ask(steps.reset_cabinets) ? session_frames_end::reset : session_frames_end::failed;
      return result;
    }
    call(steps.note_interval);
    call(steps.start_recordings);
    const uint64_t cpu_ns = steps.run_frame ? steps.run_frame() : 0;
    ++result.frames;
    // The exchange is reached only when the pass succeeded. The frame is already counted, so a
    // failed result still includes it.
    if ((steps.pass && !steps.pass(cpu_ns)) || (steps.exchange && !steps.exchange())) {
      result.end = session_frames_end::failed;
      return result;
    }
  }
  return result;
}
