// The GPU 3D frame as the board keeps it: the backend and the switches that
// let it draw, the frame's batches (one per flushed viewport) with the GPU
// records built from them, the picture checks against the CPU and their
// counters, and the start-up test's findings.
//
// Files: gpu_batch.cpp builds the batches, gpu_frame.cpp draws and checks a
// frame, gpu_startup_test.cpp draws the start-up scene on both.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "video/picture/bitmap.h"
#include "video/raytrace/records.h"
#include "video/render3d/geometry_store.h"
#include "video/render3d/gpu3d.h"
#include "video/render3d/raster_state.h"

namespace picture {
struct gpu_parts;
}

namespace render3d {

// One flushed viewport of a GPU frame.
struct gpu_batch {
  rectangle clip{0, -1, 0, -1};  // the view's clip rectangle at the flush
  int64_t first_quad = 0;        // index into the frame's quad pointers
  int64_t quad_count = 0;
  std::array<float, 3> light{};               // zero unless the frame traces rays
  std::vector<raytrace::triangle> triangles;  // the flush's triangles when it has a hierarchy
};

// Everything the batches of one frame produce; emptied when a frame opens,
// kept with its capacity from frame to frame.
struct gpu_frame_lists {
  std::vector<gpu_batch> batches;
  std::vector<quad*> quad_pointers;
  std::vector<gpu_poly> polys;
  std::vector<gpu_span> spans;
  // Only while tracing.
  std::vector<int32_t> receiver_indices;
  std::vector<raytrace::receiver> receivers;
  std::vector<raytrace::batch_constants> batch_constants;
  std::vector<raytrace::node> nodes;
  std::vector<raytrace::gpu_triangle> triangles;
  std::vector<raytrace::light> lights;  // the flush being batched

  int32_t row_total = 0;  // rows of all row polygons so far
  row_range rows;         // rows any polygon touched
  row_range shadow_rows;  // rows shadow polygons touched
  double build_ms = 0.0;  // batch building, this frame
  bool cpu_only = false;  // the CPU draws this frame's 3D
  bool tracing = false;   // the frame traces rays on the GPU
  int32_t width = 0;      // the bitmap the frame draws into
  int32_t height = 0;

  // The row slots the GPU appends to the CPU spans: two per scanned row.
  uint64_t row_slots() const { return 2 * static_cast<uint64_t>(row_total); }
};

// The pixel comparison of a CPU picture with a GPU picture.
struct picture_difference {
  int64_t differing = 0;
  int64_t drawn_on_one_only = 0;  // covered on one side only, or a tag differs
  int64_t beyond_rounding = 0;    // a channel more than `rounding_step` apart
  int32_t largest = 0;            // the largest channel difference of the others
  int64_t first_index = -1;       // the first differing pixel, -1 none
};
inline constexpr int32_t rounding_step = 8;

// Compares two pictures of the same size pixel by pixel.
picture_difference compare_pictures(const bitmap_rgb32& cpu, const bitmap_rgb32& gpu);

// How far a GPU picture may be from the CPU's before the GPU is given up.
struct difference_limits {
  int64_t beyond_rounding = 0;
  int64_t drawn_on_one_only = 0;
  bool exceeded_by(const picture_difference& d) const {
    return d.beyond_rounding > beyond_rounding || d.drawn_on_one_only > drawn_on_one_only;
  }
};
// Looser when the player chose the GPU.
difference_limits picture_limits(int32_t width, int32_t height, bool player_chose_gpu);

// The differing count with `pretend` more pixels counted (a negative value
// or one past the picture: every pixel).
int64_t with_pretended(int64_t differing, int64_t pretend, int64_t pixels);

// What the host hands a frame besides the bitmap: where the collected picture
// parts are (the target road draws into a texture for them) and whether edge
// smoothing may run on the GPU.
struct gpu_frame_picture {
  picture::gpu_parts* parts = nullptr;
  bool edge_smoothing_on = false;
  bool edge_pass_allowed = false;
};

// The board's GPU 3D: the backend shared by every board that draws through
// it, the switches, the frame lists and the outcome of the last frame.
struct gpu_frame_state {
  std::shared_ptr<gpu3d> backend;
  bool gpu3d_on = false;                // the GPU draws this machine's 3D
  bool straight_into_textures = false;  // the target road is allowed
  bool player_chose_gpu = false;        // looser check limits
  int32_t next_target = 0;              // 0 or 1

  int32_t checks_left = 0;   // judged checks still to run
  int32_t check_period = 0;  // every n-th GPU frame compared without judging; 0 none
  bitmap_rgb32 check_picture;

  uint64_t gpu_frames = 0;  // drawn by the GPU, either road
  uint64_t failures = 0;    // failed or judged wrong; the host watches it
  uint64_t cpu_drawn = 0;   // drawn by the CPU instead
  uint64_t checked = 0;
  uint64_t differing_checks = 0;
  uint64_t wrong_pictures = 0;
  uint64_t into_texture = 0;  // drawn on the target road

  // The last frame.
  double picture_ms = 0.0;    // the whole 3D
  double gpu_ms = 0.0;        // as the draw reported it
  double recording_ms = 0.0;  // batch building
  bool gpu_drew = false;
  int32_t polygon_count = 0;
  uint64_t frame_number = 0;  // the board's frame of the 3D pass

  // The start-up test's comparison.
  picture_difference startup;

  gpu_frame_lists lists;
};

}  // namespace render3d
