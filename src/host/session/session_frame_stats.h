// The session's frame timings: the CPU time of each session frame and the
// intervals between the frame thread's job starts, with their slow and late
// counts, and the percentiles the title and the end report show.
#pragma once

#include <cstdint>
#include <vector>

namespace session_timing {

// One machine frame: a frame that takes longer is slow.
inline constexpr uint64_t machine_frame_ns = 17'384'000;
// One and a half machine frames: a longer interval between job starts is late.
inline constexpr uint64_t late_interval_ns = 26'076'000;

}  // namespace session_timing

struct session_frame_stats {
  std::vector<uint64_t> intervals;  // between job starts
  uint64_t late = 0;
  uint64_t previous_start_ns = 0;  // 0: none yet
  std::vector<uint64_t> cpu_times;
  uint64_t total_cpu_ns = 0;
  uint64_t slow = 0;
};

// A job started at `now_ns`.
void note_frame_start(session_frame_stats& stats, uint64_t now_ns);
// A session frame took `cpu_ns`.
void note_frame_time(session_frame_stats& stats, uint64_t cpu_ns);

// The p-quantile (0..1) of `samples` in milliseconds, 0 for none: sorted in
// place, the sample at max(1, ceil(p x count)), counted from 1.
double frame_time_percentile(std::vector<uint64_t>& samples, double p);
