// A linked race of two test programs on loopback under KX_PERF, each on a
// virtual X display of its own (lan_race_rig.h): once the race has linked,
// the next "two cabinets perf" lines of both computers (each over 120 or
// more machine frames, the first after the start left out, since its first
// interval spans the menu's pause before the race) give the frame interval's
// p95 (its smallest, median and largest over the lines) and the share of
// intervals above 26 ms over all of them.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/program/lan_race_rig.h"

namespace {

struct perf_line {
  int frames = 0;
  double p95_ms = 0;
  int late = 0;
};

bool read_perf_line(const std::string& line, perf_line& out) {
  double seconds = 0, fps = 0, p50 = 0, largest = 0;
  return std::sscanf(line.c_str(),
                     "two cabinets perf: %*d cabinet(s), %d frames in %lfs (%lf fps), frame "
                     "interval p50/p95/max %lf/%lf/%lf ms (%d >26ms)",
                     &out.frames, &seconds, &fps, &p50, &out.p95_ms, &largest, &out.late) == 7;
}

// The perf lines of `computers` running computers after the line `after`.
struct perf_figures {
  std::vector<double> p95s;
  int frames = 0;
  int late = 0;
};
bool read_perf_lines(lan_race::rig& rig, int computers, const std::string& after, int lines,
                     perf_figures& out, benchmark::State& state) {
  for (int number = 1; number <= computers; ++number) {
    lan_race::computer& c = rig.at(number);
    size_t next = rig.wait_for(c, after);
    if (next == std::string::npos) return false;
    rig.line_from(c, "two cabinets perf: ", next, &next);
    for (int k = 0; k < lines; ++k) {
      perf_line read;
      const std::string text = rig.line_from(c, "two cabinets perf: ", next, &next);
      if (!read_perf_line(text, read)) {
        state.SkipWithError("a perf line did not read");
        return false;
      }
      out.p95s.push_back(read.p95_ms);
      out.frames += read.frames;
      out.late += read.late;
    }
  }
  for (int number = computers; number >= 1; --number) rig.stop(rig.at(number), SIGTERM);
  return true;
}

void report(benchmark::State& state, perf_figures& figures) {
  if (figures.p95s.empty()) return;
  std::sort(figures.p95s.begin(), figures.p95s.end());
  state.counters["p95_min_ms"] = figures.p95s.front();
  state.counters["p95_median_ms"] = figures.p95s[figures.p95s.size() / 2];
  state.counters["p95_max_ms"] = figures.p95s.back();
  state.counters["frames"] = figures.frames;
  state.counters["late_percent"] = figures.frames ? 100.0 * figures.late / figures.frames : 0.0;
}

lan_race::rig perf_rig(benchmark::State& state, bool& failed) {
  return lan_race::rig(KX_START_TEST_PROGRAM, KX_ASSETS,
                       [&failed, &state](const std::string& failure) {
                         if (!failed) state.SkipWithError(failure.substr(0, 400).c_str());
                         failed = true;
                       },
                       {{"KX_PERF", "1"}});
}

void linked_race_frame_intervals(benchmark::State& state) {
  perf_figures figures;
  bool failed = false;
  for (auto _ : state) {
    lan_race::rig rig = perf_rig(state, failed);
    if (!rig.start_race(1) || !read_perf_lines(rig, 2, lan_race::linked_notice,
                                               static_cast<int>(state.range(0)), figures, state))
      return;
  }
  report(state, figures);
}
// The same computer alone, for comparison at the same load: its LAN page
// opened and closed again, and no room made.
void single_session_frame_intervals(benchmark::State& state) {
  perf_figures figures;
  bool failed = false;
  for (auto _ : state) {
    lan_race::rig rig = perf_rig(state, failed);
    rig.start("45:Escape,50:Escape");
    if (!read_perf_lines(rig, 1, "test: pass 50: Escape", static_cast<int>(state.range(0)), figures,
                         state))
      return;
  }
  report(state, figures);
}
BENCHMARK(linked_race_frame_intervals)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(single_session_frame_intervals)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
