#include "host/session/session_early_frame.h"

#include <algorithm>

bool cabinet_early_frame_allowed(const early_frame_conditions& c) {
  if (!c.frame_thread || c.players != 1 || c.live_monitor || !c.local_multiplayer) return false;
  if (c.menu_open || c.boot_wait || c.join_queued || c.held) return false;
  if (c.shot_pending && c.next_frame >= c.shot_frame) return false;
  if (c.frame_limit_reached || !c.smoothing) return false;
  if (std::clamp(c.display_phase, 0.0, 1.0) < early_frame::least_phase) return false;
  if (c.queued_bytes > early_frame::most_queued_bytes) return false;
  return !c.lan_running || c.lan_blocks_ready;
}
