/*
 * Turns the times gathered by the session's passes into the window title and the perf line, then
 * clears them for the next stretch. Samples stay in nanoseconds and become milliseconds only in
 * the results, while rates divide counts by the seconds since start_ns. Both texts read the same
 * two records, and neither clears them: reset_session_statistics() has to follow, or the next
 * figures still include the old samples.
 */
#include "host/session/session_statistics.h"

#include <cstdio>
#include <numeric>

namespace {

double session_stats_ms(uint64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

double session_average_ms(const std::vector<uint64_t>& samples) {
  if (samples.empty()) return 0.0;
  return session_stats_ms(std::accumulate(samples.begin(), samples.end(), uint64_t{0})) /
         static_cast<double>(samples.size());
}

// Scans every sample, so it doesn't matter whether the percentiles have sorted them yet. No
// samples give 0.
double session_largest_ms(const std::vector<uint64_t>& samples) {
  uint64_t most = 0;
  for (uint64_t sample : samples) most = sample > most ? sample : most;
  return session_stats_ms(most);
}

// A time at or before the start gives 0 instead of a wrapped unsigned difference; callers take 0
// as "no rate yet".
double session_seconds_since(const session_statistics& stats, uint64_t now_ns) {
  return now_ns > stats.start_ns ? static_cast<double>(now_ns - stats.start_ns) / 1e9 : 0.0;
}

}  // namespace

std::string session_title_text(const std::string& product, const session_statistics& stats,
                               const cabinet_pass_state& pass, uint64_t now_ns) {
  const double seconds = session_seconds_since(stats, now_ns);
  // 120 frames in 2 seconds give 60.0.
  const double fps = seconds > 0.0 ? static_cast<double>(counted_frames(pass)) / seconds : 0.0;
  // A very long product name cuts the text short at 255 characters.
  char text[256];
  std::snprintf(text, sizeof text, "%s | %.1f FPS | CPU %.2f ms | Draw %.2f ms | Present %.2f ms",
                product.c_str(), fps, session_average_ms(pass.stats.cpu_times),
                session_average_ms(stats.draw_ns), session_average_ms(stats.present_ns));
  return text;
}

// Takes the records as non-const because the percentiles reorder the samples in place; afterwards
// their order in time is lost, while sums, counts and maxima still hold.
std::string session_perf_line(int cabinets, session_statistics& stats, cabinet_pass_state& pass,
                              uint64_t now_ns) {
  const double seconds = session_seconds_since(stats, now_ns);
  const uint64_t frames = counted_frames(pass);
  // Kept as a factor so that the frame and present rates both become 0 when no time has passed.
  const double per_second = seconds > 0.0 ? 1.0 / seconds : 0.0;
  session_frame_stats& frame = pass.stats;
  const double interval_p50 = frame_time_percentile(frame.intervals, 0.5);
  const double interval_p95 = frame_time_percentile(frame.intervals, 0.95);
  const double cpu_average = session_average_ms(frame.cpu_times);
  const double cpu_p95 = frame_time_percentile(frame.cpu_times, 0.95);
  const double draw_average = session_average_ms(stats.draw_ns);
  const double draw_p95 = frame_time_percentile(stats.draw_ns, 0.95);
  const double present_average = session_average_ms(stats.present_ns);
  const double present_p95 = frame_time_percentile(stats.present_ns, 0.95);
  char line[1024];
  // The per-frame and per-loop figures test their divisor first. With 240 loops, 120 frames and
  // 480 ms slept, the line ends in 2.00 ms/loop and 2.00 loops/frame.
  std::snprintf(
      line, sizeof line,
      "two cabinets perf: %d cabinet(s), %d frames in %.2fs (%.1f fps), frame interval "
      "p50/p95/max %.2f/%.2f/%.2f ms (%d >26ms), emulation avg/p95/max %.2f/%.2f/%.2f ms (%d "
      ">%.2fms), mix %.2f ms/frame, render avg/p95 %.2f/%.2f ms/view (%llu views), "
      "compose/present avg/p95 %.2f/%.2f ms (%zu presents, %.1f presents/s), idle %.2f ms/loop, "
      "%.2f loops/frame\n",
      cabinets, static_cast<int>(frames), seconds, static_cast<double>(frames) * per_second,
      interval_p50, interval_p95, session_largest_ms(frame.intervals), static_cast<int>(frame.late),
      cpu_average, cpu_p95, session_largest_ms(frame.cpu_times), static_cast<int>(frame.slow),
      session_stats_ms(session_timing::machine_frame_ns),
      frames ? session_stats_ms(pass.sound_ns) / static_cast<double>(frames) : 0.0, draw_average,
      draw_p95, static_cast<unsigned long long>(stats.draw_ns.size()), present_average, present_p95,
      stats.present_ns.size(), static_cast<double>(stats.present_ns.size()) * per_second,
      stats.loops ? session_stats_ms(stats.sleep_ns) / static_cast<double>(stats.loops) : 0.0,
      frames ? static_cast<double>(stats.loops) / static_cast<double>(frames) : 0.0);
  return line;
}

void reset_session_statistics(session_statistics& stats, cabinet_pass_state& pass,
                              uint64_t now_ns) {
  stats = session_statistics{};
  stats.start_ns = now_ns;
  // Carried over the reset so that the next frame's interval can still be measured from the frame
  // before it, not from 0.
  const uint64_t previous_start = pass.stats.previous_start_ns;
  pass.stats = session_frame_stats{};
  pass.stats.previous_start_ns = previous_start;
  pass.sound_ns = 0;
  pass.sound_passes = 0;
}
