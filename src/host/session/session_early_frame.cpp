// The early-frame rule, and the session frame posted on the frame job and
// waited for.
#include "host/session/session_early_frame.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/game/local_cabinet_link.h"
#include "host/controls/live_inputs.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_frame_stats.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

bool cabinet_early_frame_allowed(const early_frame_conditions& c) {
  if (!c.frame_thread || c.players != 1 || c.live_monitor || !c.local_multiplayer) return false;
  if (c.menu_open || c.boot_wait || c.join_queued || c.held) return false;
  if (c.shot_pending && c.next_frame >= c.shot_frame) return false;
  if (c.frame_limit_reached || !c.smoothing) return false;
  if (std::clamp(c.display_phase, 0.0, 1.0) < early_frame::least_phase) return false;
  if (c.queued_bytes > early_frame::most_queued_bytes) return false;
  return !c.lan_running || c.lan_blocks_ready;
}

// The session frame on the frame job, ahead of its time or not.

bool cabinet_session::early_frame_ready() {
  if (switches_.host.no_early_frame || !frame_job_ || frame_job_->pending()) return false;
  const cabinet* first = cabinets_[0].get();
  if (!first || !menu_context_) return false;
  early_frame_conditions c;
  c.frame_thread = frame_job_->threaded();
  c.players = players_;
  c.live_monitor = cabinets_[live_monitor_slot] != nullptr;
  // A linked LAN game runs in the session joined on demand too: its next
  // frame may run ahead once every peer's block for it has come in.
  c.local_multiplayer = on_demand_;
  c.menu_open = menu_open();
  c.boot_wait = pass_state_.boot_wait;
  c.join_queued = join_queued_;
  c.held = paused_ || fast_forward_ || reset_wanted_ || restart_wanted_;
  c.shot_pending = shot_at_ > 0 && !shot_done_;
  c.shot_frame = static_cast<uint64_t>(std::max(0L, shot_at_));
  c.next_frame = pass_state_.frames_run + 1;
  c.frame_limit_reached =
      quit_after_ >= 0 && pass_state_.frames_run >= static_cast<uint64_t>(quit_after_);
  c.smoothing = first->board->smoothing();
  c.display_phase = clock_.due;
  // The stepped pace leaves the sound out of the frames' count.
  c.queued_bytes =
      audio_open_ && !session_pace_stepped(pace_) ? static_cast<uint64_t>(audio_.queued()) : 0;
  c.lan_running = lan_game_runs(lan_);
  c.lan_blocks_ready = c.lan_running && linked_game_ready(lan_.link, *first->board);
  if (!cabinet_early_frame_allowed(c)) return false;
  // Cabinet 0's inputs for the frame, once: a pad command that acted (the
  // menu opened, the scale or shape changed, the free camera) holds the
  // frame back.
  if (!early_inputs_ready_) {
    if (two_cabinet_menu_buttons(*menu_context_, 0) != menu_command_none) return false;
    early_inputs_ready_ = true;
  }
  return !menu_open() && !paused_;
}

void cabinet_session::post_cabinet_frame(bool early, bool ahead) {
  std::vector<karvex*> machines;
  for (int slot = 0; slot < loop_count(); ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get()) machines.push_back(c->board);
  if (statistics_) note_frame_start(pass_state_.stats, session_now_ns());
  frame_ahead_ = ahead;
  early_inputs_ready_ = false;
  // A frame beside the picture leaves the frame end's own picture until the
  // main thread has the machine again.
  if (early) cabinets_[0]->board->frames().defer_draw = true;
  // Linked cabinets run their frame through the link, line by line.
  if (local_cabinet_link* group = link_.get()) {
    const uint64_t frame = link_frames_++;
    frame_job_->post([group, frame] { group->run_frame(frame); }, early);
    return;
  }
  // A linked LAN game runs the local cabinet line by line, the link's group
  // loaded before line 384.
  lan_link* link = lan_game_runs(lan_) ? &lan_.link : nullptr;
  frame_job_->post(
      [machines, link] {
        if (link) {
          run_linked_lan_frame(*link, *machines[0]);
          return;
        }
        for (karvex* machine : machines) machine->run_frame();
      },
      early);
}

bool cabinet_session::collect_cabinet_frame() {
  const bool early = frame_job_->early();
  const bool ahead = frame_ahead_;
  frame_ahead_ = false;
  const bool ran = frame_job_->wait();
  if (early) {
    karvex& machine = *cabinets_[0]->board;
    machine.frames().defer_draw = false;
    machine.redraw_if_pending();
    ++early_frames_;
  }
  if (ahead) {
    ++ahead_frames_;
    if (lan_game_runs(lan_)) ++lan_.ahead_frames;
  }
  if (!ran) {
    failed_ = true;
    return false;
  }
  // The retired cabinets run on in the group, unheard.
  for (const std::unique_ptr<cabinet>& c : retired_) c->board->audio_samples().clear();
  if (switches_.host.attract_trace) {
    std::vector<cabinet_ref> traced = player_refs();
    if (cabinet* monitor = cabinets_[live_monitor_slot].get())
      traced.push_back({monitor->board, monitor->host, live_monitor_slot, 0});
    print_attract_trace(attract_trace_, traced);
  }
  return true;
}

bool cabinet_session::finish_cabinet_pass(uint64_t cpu_ns) {
  if (failed_) return false;
  const std::vector<cabinet_ref> players = player_refs();
  cabinet_pass_context context;
  context.players = players;
  context.live_monitor =
      cabinets_[live_monitor_slot] ? cabinets_[live_monitor_slot]->board : nullptr;
  context.clock = &clock_;
  if (audio_open_)
    context.queue = [this](const std::vector<int16_t>& samples) {
      return audio_.queue(samples) ? std::string() : std::string(SDL_GetError());
    };
  context.sound_held = paused_;
  context.now_ns = pace_ns();
  context.lan_cabinet = lan_.link.own_cabinet;
  context.boot_shown = [this] {
    if (audio_open_) audio_.restart_queue(SDL_GetTicks64());
  };
  return run_cabinet_pass(pass_state_, context, pass_state_.boot_wait, cpu_ns);
}

bool cabinet_session::wait_for_cabinet_frames() {
  if (!frame_job_ || !frame_job_->pending()) return true;
  if (!collect_cabinet_frame()) return false;
  if (!finish_cabinet_pass(frame_job_->cpu_ns())) return false;
  return !lan_game_runs(lan_) || exchange_lan_blocks();
}
