// KX_PERF's and KX_TRACE's pass rows as the single-cabinet loop fills them:
// the row of the pass under way, its frames and its present, the passes
// that took longer than one and a half display periods (with a machine
// frame, with a new picture only, or with neither), and every 120 passes
// under KX_PERF a line that counts them.
#pragma once

#include <cstdint>

#include "host/test_driver/trace_file.h"

class pass_trace {
 public:
  // The pass begins: `game_ns` is the loop's count of machine-frame time so
  // far, `frames_run` its count of machine frames.
  void begin(uint64_t now_ns, uint64_t game_ns, int64_t frames_run);
  // The machine frames due by the clock in this pass, and the display's
  // refresh rate (0: unknown).
  void frames_due(int due, double refresh_hz);
  // The present of the pass began and returned at these times.
  void presented(uint64_t began_ns, uint64_t returned_ns);

  // The row of the pass, for the columns the loop fills itself.
  trace_row& row() { return row_; }

  // The pass ends (the counts as at `begin`): its row goes to the trace with
  // the machine-frame time of the pass, the pass is counted when it was
  // long, and with `perf` the counts go to the trace every 120 passes;
  // `during_present`: the frames run during presents so far.
  void end(trace_file& trace, uint64_t game_ns, int64_t frames_run, bool perf,
           long long during_present);

  int long_with_frames() const { return long_frames_; }
  int long_picture_only() const { return long_picture_; }
  int long_neither() const { return long_neither_; }

 private:
  trace_row row_;
  uint64_t began_ns_ = 0;
  uint64_t game_ns_ = 0;
  int64_t frames_run_ = 0;
  uint64_t presented_ns_ = 0;
  double refresh_hz_ = 0.0;
  int long_frames_ = 0;
  int long_picture_ = 0;
  int long_neither_ = 0;
};
