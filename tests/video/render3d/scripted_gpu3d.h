// A GPU 3D backend whose draws the test scripts: each read-back draw runs the
// test's painter on the picture (typically the CPU's own redraw of the
// frame's batches, perhaps spoilt a little), and every call is counted with
// the arguments it got.
#pragma once

#include <cstdint>
#include <functional>

#include "video/render3d/gpu3d.h"

namespace kx_test {

struct scripted_gpu3d : render3d::gpu3d {
  // Paints the read-back picture; false makes the draw fail. Empty: true,
  // pixels untouched.
  std::function<bool(uint32_t* pixels, int32_t width, int32_t height)> paint;
  bool targets_work = true;   // make_targets and draw_into succeed
  bool tracing = false;       // prepare_tracing and can_trace answer this
  bool tracing_into = false;  // can_trace_into

  int draws = 0;
  int traced_draws = 0;
  int draws_into = 0;
  int prepare_calls = 0;
  uint64_t last_count = 0;
  uint64_t last_span_count = 0;
  uint64_t last_row_slots = 0;
  int32_t last_first_row = 0;
  int32_t last_last_row = 0;
  int32_t last_target = -1;
  render3d::tracing_scene last_scene;

  const char* name() const override { return "scripted"; }
  bool draw(const render3d::gpu_poly*, uint64_t count, const render3d::gpu_span*,
            uint64_t span_count, uint64_t row_slots, uint32_t* pixels, uint64_t, int32_t width,
            int32_t height, int32_t first_row, int32_t last_row, double* gpu_ms) override {
    draws += 1;
    note(count, span_count, row_slots, first_row, last_row);
    if (gpu_ms != nullptr) *gpu_ms = 0.5;
    return !paint || paint(pixels, width, height);
  }
  bool can_trace() const override { return tracing; }
  bool prepare_tracing() override {
    prepare_calls += 1;
    return tracing;
  }
  bool draw_traced(const render3d::gpu_poly* polys, uint64_t count, const render3d::gpu_span* spans,
                   uint64_t span_count, uint64_t row_slots, uint32_t* pixels, uint64_t pixel_bytes,
                   int32_t width, int32_t height, int32_t first_row, int32_t last_row,
                   const render3d::tracing_scene& scene, double* gpu_ms) override {
    traced_draws += 1;
    last_scene = scene;
    return draw(polys, count, spans, span_count, row_slots, pixels, pixel_bytes, width, height,
                first_row, last_row, gpu_ms);
  }
  bool make_targets(int32_t, int32_t, int32_t) override { return targets_work; }
  bool draw_into(const render3d::gpu_poly*, uint64_t count, const render3d::gpu_span*,
                 uint64_t span_count, uint64_t row_slots, int32_t, int32_t, int32_t first_row,
                 int32_t last_row, int32_t target_index) override {
    draws_into += 1;
    note(count, span_count, row_slots, first_row, last_row);
    last_target = target_index;
    return targets_work;
  }
  bool can_trace_into() const override { return tracing_into; }

 private:
  void note(uint64_t count, uint64_t span_count, uint64_t row_slots, int32_t first_row,
            int32_t last_row) {
    last_count = count;
    last_span_count = span_count;
    last_row_slots = row_slots;
    last_first_row = first_row;
    last_last_row = last_row;
  }
};

// A backend that keeps every default of the interface.
struct plain_gpu3d : render3d::gpu3d {
  const char* name() const override { return "plain"; }
  bool draw(const render3d::gpu_poly*, uint64_t, const render3d::gpu_span*, uint64_t, uint64_t,
            uint32_t*, uint64_t, int32_t, int32_t, int32_t, int32_t, double*) override {
    return true;
  }
};

}  // namespace kx_test
