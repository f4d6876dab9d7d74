/*
 * Measures each pass of the loop, writes its row to the trace and keeps running totals of the long
 * ones. A pass goes from begin, through frames_due and presented, to end, which compares the
 * counts it is given with those stored by begin.
 */
#include "host/test_driver/pass_trace.h"

#include <cstdio>

namespace {

// A display period when the display does not say its rate.
constexpr double unknown_period_ns = 8333333.0;

}  // namespace

void pass_trace::begin(uint64_t now_ns, uint64_t game_ns, int64_t frames_run) {
  // The pass number alone outlives the clearing of the row.
  const long long pass = row_.pass;
  row_ = trace_row{};
  row_.pass = pass;
  began_ns_ = now_ns;
  // A pass that presents nothing thus has length 0 and is not counted as long.
  presented_ns_ = now_ns;
  game_ns_ = game_ns;
  frames_run_ = frames_run;
}

void pass_trace::frames_due(int due, double refresh_hz) {
  row_.due = due;
  refresh_hz_ = refresh_hz;
}

void pass_trace::presented(uint64_t began_ns, uint64_t returned_ns) {
  row_.present_ms = static_cast<double>(returned_ns - began_ns) / 1e6;
  presented_ns_ = returned_ns;
}

void pass_trace::end(trace_file& trace, uint64_t game_ns, int64_t frames_run, bool perf,
                     long long during_present) {
  // The times are unsigned, so a smaller end value would wrap without this test.
  row_.emu_ms = game_ns >= game_ns_ ? static_cast<double>(game_ns - game_ns_) / 1e6 : 0.0;
  trace.write_row(row_);
  const double period_ns = refresh_hz_ > 0.0 ? 1e9 / refresh_hz_ : unknown_period_ns;
  // At 60 Hz a pass is long above 25 ms, with an unknown rate above 12.5 ms.
  if (static_cast<double>(presented_ns_ - began_ns_) > 1.5 * period_ns) {
    if (frames_run != frames_run_) {
      long_frames_ += 1;
    } else if (row_.kind == 'W' || row_.kind == 'N') {
      long_picture_ += 1;
    } else {
      long_neither_ += 1;
    }
  }
  row_.pass += 1;
  if (!perf || row_.pass % 120 != 0) return;
  char line[200];
  std::snprintf(line, sizeof line,
                "# pass %lld long passes: %d with a frame, %d a picture only, %d neither; frames "
                "run during the present %lld",
                row_.pass, long_frames_, long_picture_, long_neither_, during_present);
  trace.write_line(line);
}
