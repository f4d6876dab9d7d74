// What follows each session frame: the LAN boot wait's end, the frame's
// timing, the count of frames run and the clock, and the player cabinets'
// sound mixed and queued on the one stream. The Live Monitor is never heard.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/session/cabinet_ref.h"
#include "host/session/session_frame_stats.h"

struct session_clock;

struct cabinet_pass_state {
  // A started LAN race boots this computer's cabinet: frames run unthrottled
  // and unheard until its game says it has booted.
  bool boot_wait = false;
  uint64_t boot_frames = 0;
  uint64_t boot_wait_start_ns = 0;
  bool frame_timings = false;
  session_frame_stats stats;
  uint64_t sound_ns = 0;  // spent queueing and clearing, with frame timings
  uint64_t sound_passes = 0;
  uint64_t frames_run = 0;
  std::vector<int16_t> mix;
  uint64_t bytes_queued = 0;
};

struct cabinet_pass_context {
  std::span<const cabinet_ref> players;
  karvex* live_monitor = nullptr;
  session_clock* clock = nullptr;
  // Queues the mix; empty text when it was taken, else why not. Empty: no stream.
  std::function<std::string(const std::vector<int16_t>&)> queue;
  bool sound_held = false;  // the runner holds its sound (paused, menu over the attract)
  int lan_cabinet = 0;      // the local cabinet's LAN number
  // The boot wait's end: the game shown and the audio keep-alive started again.
  std::function<void()> boot_shown;
  uint64_t now_ns = 0;
};

// One pass after a session frame that took `cpu_ns`. False, told, when the
// stream refused the sound: the session ends.
bool run_cabinet_pass(cabinet_pass_state& state, const cabinet_pass_context& context,
                      bool in_boot_wait, uint64_t cpu_ns);
