/*
 * Decides when audio playback should be opened again, by watching whether the queued byte count
 * falls between checks. Giving a reason also restarts the progress timer and holds off further
 * stall and retry attempts for two seconds; resuming ignores that wait.
 */
#include "host/pacing/playback_keepalive.h"

namespace {
constexpr uint64_t stall_ms = 2000;
constexpr uint64_t retry_ms = 2000;
}  // namespace

const char* playback_reopen_reason(playback_keepalive& keepalive, const playback_check& check) {
  const int q = check.stream ? check.queued : 0;
  // A queue that grew counts as stalled too. After a restart last_queued is 0, so the first filled
  // queue looks stalled, but that alone gives no reason until two seconds pass without a fall.
  const bool stalled = check.stream && check.expect_playing && q > 0 && q >= keepalive.last_queued;
  const char* reason = nullptr;
  if (stalled) {
    keepalive.last_queued = q;
    if (check.resuming) {
      reason = "resuming after suspension";
    } else if (check.now_ms - keepalive.last_progress_ms >= stall_ms &&
               check.now_ms >= keepalive.retry_after_ms) {
      reason = "playback stalled";
    }
  } else {
    keepalive.last_progress_ms = check.now_ms;
    keepalive.last_queued = q;
    if (check.resuming) {
      reason = "resuming after suspension";
    } else if (!check.stream && check.now_ms >= keepalive.retry_after_ms) {
      reason = "retrying playback";
    }
  }
  if (!reason) return nullptr;
  keepalive.last_progress_ms = check.now_ms;
  keepalive.last_queued = 0;
  keepalive.retry_after_ms = check.now_ms + retry_ms;
  return reason;
}

void playback_queue_restarted(playback_keepalive& keepalive, uint64_t now_ms) {
  keepalive.last_progress_ms = now_ms;
  keepalive.last_queued = 0;
}
