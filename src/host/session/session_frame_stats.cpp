/*
 * Collects the session's frame samples in nanoseconds, counts those over the limits as they come
 * in, and works out percentiles from them on request.
 */
#include "host/session/session_frame_stats.h"

#include <algorithm>
#include <cmath>

void note_frame_start(session_frame_stats& stats, uint64_t now_ns) {
  // The first start has no interval, so there is one interval fewer than starts.
  if (stats.previous_start_ns != 0) {
    const uint64_t interval = now_ns - stats.previous_start_ns;
    stats.intervals.push_back(interval);
    if (interval > session_timing::late_interval_ns) ++stats.late;
  }
  stats.previous_start_ns = now_ns;
}

void note_frame_time(session_frame_stats& stats, uint64_t cpu_ns) {
  stats.total_cpu_ns += cpu_ns;
  stats.cpu_times.push_back(cpu_ns);
  if (cpu_ns > session_timing::machine_frame_ns) ++stats.slow;
}

double frame_time_percentile(std::vector<uint64_t>& samples, double p) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const double count = static_cast<double>(samples.size());
  // With 10 samples, p 0.95 gives ceil(9.5) = 10, the largest at index 9; p 0 gives 0, raised to
  // 1, the smallest.
  const double k = std::clamp(std::ceil(std::clamp(p, 0.0, 1.0) * count), 1.0, count);
  return static_cast<double>(samples[static_cast<size_t>(k) - 1]) / 1e6;
}
