// The CPU side of one GPU 3D frame before anything touches the device: the
// clamped rows, the row jobs, every buffer's size, the upload layout and the
// dispatch sizes, all counted in 64 bits, and the checks that keep a frame
// within what the kernels' 32-bit arithmetic and the device can take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/render3d/gpu3d.h"

namespace gpu3d_backend {

// Groups of one dispatch.
struct groups {
  uint64_t x = 0;
  uint64_t y = 0;
  bool empty() const { return x == 0 || y == 0; }
};

// What the device allows (the GPU layer's limits).
struct device_bounds {
  uint64_t max_binding = 0;     // bytes one storage binding may span
  uint64_t max_groups[2] = {};  // groups per dispatch in x and y
};

// The row jobs of a frame: one per polygon that the GPU scans, with the
// running row count before it. Kept between frames to avoid reallocation.
struct row_jobs {
  std::vector<uint32_t> jobpoly;
  std::vector<uint32_t> jobbase;
  uint64_t rows_total = 0;
  bool any_shadow = false;
};

// The traced part of a frame's input, as counts.
struct traced_counts {
  uint64_t receivers = 0;
  uint64_t batches = 0;
  uint64_t nodes = 0;
  uint64_t triangles = 0;
  uint32_t mode = 0;  // shadows x 2 + reflections
};

struct frame_plan {
  int32_t first_row = 0;
  int32_t last_row = -1;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t rows = 0;        // R: rows drawn
  uint64_t row_groups = 0;  // G: groups of four pixels in a row
  uint64_t polygons = 0;
  uint64_t cpu_spans = 0;
  uint64_t row_slots = 0;
  uint64_t rows_total = 0;  // rows the GPU scans
  bool traced = false;
  bool readback = true;
  traced_counts tracing;

  // Bytes each buffer needs.
  uint64_t polys_bytes = 0;
  uint64_t spans_bytes = 0;
  uint64_t jobs_bytes = 0;     // each of jobpoly and jobbase
  uint64_t picture_bytes = 0;  // each of owner, depth and shade
  uint64_t res_bytes = 0;
  uint64_t kind_bytes = 0;
  uint64_t indices_bytes = 0;
  uint64_t receivers_bytes = 0;
  uint64_t batches_bytes = 0;
  uint64_t nodes_bytes = 0;
  uint64_t triangles_bytes = 0;

  // Byte offsets in the upload transfer buffer.
  uint64_t spans_offset = 0;
  uint64_t jobpoly_offset = 0;
  uint64_t jobbase_offset = 0;
  uint64_t indices_offset = 0;
  uint64_t receivers_offset = 0;
  uint64_t batches_offset = 0;
  uint64_t nodes_offset = 0;
  uint64_t triangles_offset = 0;
  uint64_t upload_bytes = 0;
  uint64_t download_bytes = 0;

  // Dispatches (empty: not run).
  groups clear;
  groups rows_pass;
  groups solid;
  groups rt_half;
  groups pixels;  // pixels or rt_pixels
  groups target;  // target or rt_target
};

// Clamps the rows to the picture and tells whether there is anything to draw.
bool clamp_rows(int32_t height, uint64_t count, int32_t& first_row, int32_t& last_row);

// Fills the job lists from the polygons' row flags and counts. Empty string
// when the polygons' rows fit their row slots, else the failure line.
std::string build_row_jobs(const render3d::gpu_poly* polys, uint64_t count, uint64_t row_slots,
                           row_jobs& jobs);

// Sizes, layout and dispatches of a frame whose rows are clamped and whose
// jobs are built.
frame_plan plan_frame(uint64_t width, uint64_t height, int32_t first_row, int32_t last_row,
                      uint64_t count, uint64_t cpu_spans, uint64_t row_slots, const row_jobs& jobs,
                      bool readback, const traced_counts* tracing);

// Empty string when the frame fits the kernels and the device, else the one
// failure line (the caller then draws the frame on the CPU).
std::string check_frame(const frame_plan& plan, const device_bounds& bounds);

// A one-dimensional dispatch of `threads` threads in groups of 64, more than
// 65535 groups going out as a second dimension.
groups linear_groups(uint64_t threads);

// The growth rule of every buffer: the capacity a buffer of `capacity` bytes
// must be made again with for `need` bytes (0: it is reused), at most `cap`
// (storage buffers are bound whole, so never beyond one binding's range).
uint64_t grown_capacity(uint64_t capacity, uint64_t need, uint64_t cap);

}  // namespace gpu3d_backend
