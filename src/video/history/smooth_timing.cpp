// When a smoothed picture sits between the logic frames: the blend weight of
// a picture time, the picture time the host asks for, and the replay
// machine's step back into the frames before the newest.
#include <algorithm>
#include <utility>

#include "video/history/frame_history.h"

namespace history {

double smooth_weight(const logic_frame& older, const logic_frame& newer, double t) {
  const int32_t f = older.frame;
  const int32_t g = newer.frame;
  if (older.list.empty() || f >= g) return 1.0;
  const int64_t d = int64_t{g} - f;
  // Frames one apart are shown a frame later than their spacing alone says:
  // the older frame stays until f + 2, the newer one shows from f + 3.
  const int64_t lag = d == 1 ? 2 : d;
  const double w = (t - static_cast<double>(f) - static_cast<double>(lag)) / static_cast<double>(d);
  // A value below 0 (or no number at all) gives 0.
  if (!(w > 0.0)) return 0.0;
  return std::min(w, 1.0);
}

double picture_time(uint64_t frame_counter, double machine_clock, int64_t frames_run,
                    const logic_frame& older, const logic_frame& newer) {
  // The board's counter goes on through frames run outside the loop (the
  // fast boot, an input replay); only the phase comes from the loop's clock.
  double phase = machine_clock - static_cast<double>(frames_run);
  if (!(phase >= 0.0)) phase = 0.0;
  phase = std::min(phase, 1.0);
  // A logic frame carries the counter it ran at, so the newest one, g, is
  // followed by a counter of g + 1: the time below is g + phase just after it.
  double t = static_cast<double>(frame_counter) - 1.0 + phase;
  const int64_t g = newer.frame;
  if (older.list.empty() || older.frame >= newer.frame) return std::min(t, static_cast<double>(g));
  // The weight's lag is the frames' spacing d, except that frames one apart
  // wait one frame more; the time takes that frame on, so that the weight
  // rises evenly from 0 when the newest frame comes in to 1 d frames later,
  // whatever the spacing, and the picture never stands still for a frame.
  const int64_t d = g - older.frame;
  const int64_t lag = d == 1 ? 2 : d;
  t += static_cast<double>(lag - d);
  return std::min(t, static_cast<double>(g + lag));
}

double newest_picture_time(const logic_frame& older, const logic_frame& newer) {
  const int64_t g = newer.frame;
  if (older.list.empty() || older.frame >= g) return static_cast<double>(g);
  const int64_t d = g - older.frame;
  return static_cast<double>(g + (d == 1 ? 2 : d));
}

bool replay_rewind_applies(const frame_history& frames, double t) {
  const int64_t o = frames.oldest.frame;
  const int64_t f = frames.older.frame;
  const int64_t g = frames.newer.frame;
  if (frames.oldest.list.empty() || frames.older.list.empty()) return false;
  if (!(o < f && f < g)) return false;
  return t < static_cast<double>(f + std::max<int64_t>(2, g - f));
}

replay_rewind::replay_rewind(frame_history& frames, bool isolated_playback, double t)
    : frames_(frames) {
  if (!isolated_playback || !replay_rewind_applies(frames, t)) return;
  aside_ = std::move(frames.newer);
  frames.newer = std::move(frames.older);
  frames.older = std::move(frames.oldest);
  frames.oldest = logic_frame{};
  active_ = true;
}

replay_rewind::~replay_rewind() {
  if (!active_) return;
  frames_.oldest = std::move(frames_.older);
  frames_.older = std::move(frames_.newer);
  frames_.newer = std::move(aside_);
}

}  // namespace history
