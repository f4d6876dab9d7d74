// When the sound output's playback device is reopened: after it stopped
// consuming the queue for two seconds while the game plays, after a return
// from suspension, and every two seconds while there is no stream at all.
#pragma once

#include <cstdint>

struct playback_keepalive {
  int last_queued = 0;            // bytes queued at the last check
  uint64_t last_progress_ms = 0;  // when the queue was last seen moving
  uint64_t retry_after_ms = 0;    // no reopen before this time
};

struct playback_check {
  bool stream = false;          // a stream exists
  int queued = 0;               // bytes queued on it
  bool expect_playing = false;  // not paused, menu closed, no fast-forward
  uint64_t now_ms = 0;
  bool resuming = false;  // reopen whatever the state (back from suspension)
};

// The reason to reopen the device now ("playback stalled", "resuming after
// suspension", "retrying playback"), or null to leave it alone. A reason
// also moves the record on as a reopen attempt does.
const char* playback_reopen_reason(playback_keepalive& keepalive, const playback_check& check);

// The queue was emptied on purpose (a clock gap restarted the pacing): what
// it held before says nothing of the device, so the stall watch starts again
// at `now_ms` and the device is left open.
void playback_queue_restarted(playback_keepalive& keepalive, uint64_t now_ms);
