// The session's restart: raised where a running session cannot go on as it
// stands (a GPU start that failed under the menu), taken between passes.
// Every cabinet is saved by the session's rules, everything is released as
// at the end, and the session is brought up again from its cabinets with
// the same players; the frame count, the test timelines and the screenshot
// count go on.
#include "base/log/log.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_session.h"

namespace {

using cabinet_log::say;

}  // namespace

void cabinet_session::raise_restart_after_gpu_failure() {
  say("two cabinets: the GPU couldn't start; restarting the session with the GPU's 3D left for "
      "the next launch\n");
  gpu_for_next_launch_ = true;
  restart_wanted_ = true;
}

bool cabinet_session::restart_session() {
  restart_wanted_ = false;
  if (frame_job_ && !frame_job_->wait()) return false;
  const bool keep_saves = quit_after_ < 0 || switches_.host.save;
  if (keep_saves && !save_cabinet_files(files_session())) {
    say("two cabinets: the session could not be saved for its restart\n");
    release();
    return false;
  }
  release();

  // What the released session held; the players' controls, pad choices and
  // the play style stay.
  const uint64_t frames = pass_state_.frames_run;
  pass_state_ = cabinet_pass_state{};
  pass_state_.frames_run = frames;
  for (cabinet_view& view : views_) {
    view.place = {};
    view.aspect = 0;
    view.next_picture_ns = 0;
    view.fresh = false;
  }
  replays_.reset();
  attract_trace_ = {};
  paused_ = key_paused_ = menu_was_open_ = attract_menu_ = false;
  fast_forward_ = reset_wanted_ = screenshot_wanted_ = false;
  resume_request_ = replay_request_ = watch_replay_request_ = lan_request_ = solo_request_ = false;
  restart_request_ = quick_restart_request_ = game_settings_changed_ = false;
  live_monitor_changed_ = shape_accepted_ = false;
  menu_request_slot_ = -1;
  frame_ahead_ = early_inputs_ready_ = false;
  fps_since_ns_ = presents_counted_ = 0;
  flight_ns_ = pads_checked_ns_ = 0;

  ++restarts_;
  if (bring_up() != 0) {
    say("two cabinets: the session could not be set up again\n");
    release();
    return false;
  }
  log_event("cabinets", "two cabinets: session restarted (%d), %d cabinet(s) running\n", restarts_,
            players_);
  return true;
}
