// The title statistics (F9, KX_PERF or the frame_timings setting): what the
// session's passes, pictures, presents and sleeps took beside the frames'
// own timings, the window title they give after 120 frames and the perf
// line printed then, before they start again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/session_pass.h"

struct session_statistics {
  uint64_t start_ns = 0;
  uint64_t loops = 0;
  std::vector<uint64_t> draw_ns;     // per view prepared
  std::vector<uint64_t> present_ns;  // per present
  uint64_t sleep_ns = 0;
};

// The frames counted since the statistics started.
inline uint64_t counted_frames(const cabinet_pass_state& pass) {
  return pass.stats.cpu_times.size();
}

// "<product> | 57.5 FPS | CPU 1.23 ms | Draw 0.45 ms | Present 0.67 ms".
std::string session_title_text(const std::string& product, const session_statistics& stats,
                               const cabinet_pass_state& pass, uint64_t now_ns);

// The "two cabinets perf: ..." line (with its newline); sorts the samples.
std::string session_perf_line(int cabinets, session_statistics& stats, cabinet_pass_state& pass,
                              uint64_t now_ns);

// Everything counted from `now_ns` again.
void reset_session_statistics(session_statistics& stats, cabinet_pass_state& pass, uint64_t now_ns);
