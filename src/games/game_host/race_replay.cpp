// The replay bar's texts: the speed's label, the shown moment and the
// recording's length.
#include "games/game_host/race_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace race_replay {

std::string speed_label(double speed) {
  if (speed == 0.25) return "0.25x";
  if (speed == 0.5) return "0.5x";
  if (speed == 2.0) return "2x";
  if (speed == 4.0) return "4x";
  return "1x";
}

std::string time_text(unsigned long long seconds) {
  char text[64];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return text;
}

namespace {

// Whole seconds of a non-negative count of frames, rounded by `round`; a rate
// that is no positive number counts nothing.
template <typename rounding>
unsigned long long replay_text_seconds(double frames, double rate, rounding round) {
  if (!(rate > 0.0) || !(frames > 0.0)) return 0;
  const double seconds = round(frames / rate);
  if (!(seconds < 1.8e19)) return 18000000000000000000ull;
  return static_cast<unsigned long long>(seconds);
}

}  // namespace

std::string position_text(unsigned long long position, unsigned long long last,
                          const playback_clock& clock, double rate) {
  const double phase = std::isfinite(clock.phase) ? std::clamp(clock.phase, -1.0, 1.0) : 0.0;
  const double moment =
      std::clamp(static_cast<double>(position) + clock.direction * phase, 0.0,
                 static_cast<double>(last));
  return time_text(replay_text_seconds(moment, rate, [](double s) { return std::floor(s); }));
}

std::string duration_text(unsigned long long frames, double rate) {
  return time_text(replay_text_seconds(static_cast<double>(frames), rate,
                                       [](double s) { return std::ceil(s); }));
}

}  // namespace race_replay
