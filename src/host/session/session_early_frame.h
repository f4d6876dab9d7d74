// Whether the next session frame may start early, while the GPU still puts
// the current picture together: only a lone player cabinet on the frame
// thread, nothing holding the session, the picture drawn from logic frames
// and at least half a display frame along, and not much sound queued.
#pragma once

#include <cstdint>

namespace early_frame {

inline constexpr uint64_t most_queued_bytes = 57'600;  // 0.3 s of the stream
inline constexpr double least_phase = 0.5;

}  // namespace early_frame

struct early_frame_conditions {
  bool frame_thread = false;
  int players = 1;
  bool live_monitor = false;
  bool local_multiplayer = true;
  bool menu_open = false;
  bool boot_wait = false;
  bool join_queued = false;
  bool held = false;  // any other hold state of the runner
  // A test shot (KX_SHOT_AT) still to be taken at `shot_frame`.
  bool shot_pending = false;
  uint64_t shot_frame = 0;
  uint64_t next_frame = 0;
  bool frame_limit_reached = false;  // KX_QUIT_AFTER
  bool smoothing = true;             // cabinet 0 draws from logic frames
  double display_phase = 0.0;
  uint64_t queued_bytes = 0;
  bool lan_running = false;
  bool lan_blocks_ready = false;  // every racer's link block for the frame arrived
};

bool cabinet_early_frame_allowed(const early_frame_conditions& c);
