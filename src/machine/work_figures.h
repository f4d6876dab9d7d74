// What the board's picture work has come to, for the host's pass trace: run
// totals (the trace writes their growth over a pass) and the state of the
// last picture drawn. Read between machine frames; reading changes nothing.
#pragma once

#include <cstdint>

struct work_figures {
  // Run totals.
  int64_t tiles_full = 0;     // tile updates that decoded everything
  int64_t tiles_ns = 0;       // time in tile updates
  uint64_t layers_built = 0;  // layer caches built by the layer pass
  int64_t layers_ns = 0;      // time in the layer pass
  uint64_t sky_builds = 0;    // sky pictures built from the game's tiles
  int64_t sky_build_ns = 0;
  uint64_t sky_scalings = 0;  // sky pictures scaled, at once or by a job
  int64_t sky_scale_ns = 0;
  uint64_t padded_copies = 0;  // padded layer copies made for picture parts
  int64_t edge_ns = 0;         // time in the CPU's edge smoothing
  uint64_t pictures = 0;       // pictures drawn, frame-end and smoothed

  // The last picture.
  int32_t quads = 0;  // quads the 3D drew
  // 1 smooth mode, 2 the picture is in parts for the host to put together,
  // 4 its blend followed the camera, 8 it was drawn across a cut.
  uint32_t mode = 0;
  float weight = 0.0f;  // the shown blend weight between the two frames
  // The two logic frames of the blend, older and newer: their object counts
  // and the low 32 bits of their display-list hashes (0 when absent).
  int32_t objects_older = 0;
  int32_t objects_newer = 0;
  uint32_t hash_older = 0;
  uint32_t hash_newer = 0;
  // The frame rows the 3D touched (first, last; both 0 when it drew none).
  uint32_t rows_first = 0;
  uint32_t rows_last = 0;
};

namespace work_mode {
inline constexpr uint32_t smoothed = 1;
inline constexpr uint32_t in_parts = 2;
inline constexpr uint32_t camera_blend = 4;
inline constexpr uint32_t cut = 8;
}  // namespace work_mode
