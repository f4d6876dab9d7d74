// The GPU 3D renderer as the board sees it: the abstract backend a frame's
// polygons are drawn through, and the records that cross to it. The GPU
// kernels read `gpu_poly` and `gpu_span` byte for byte, so their layouts are
// fixed here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {
struct texture;  // a GPU texture of the GPU layer (video/gpu)
}

namespace render3d {

// gpu_poly flags.
inline constexpr uint32_t gpu_poly_shadow = 0x01;         // darkens, never owns a pixel
inline constexpr uint32_t gpu_poly_mesh = 0x02;           // checkerboard, no depth record
inline constexpr uint32_t gpu_poly_depth_test = 0x04;     // shadow withheld from own-batch non-receivers
inline constexpr uint32_t gpu_poly_takes_shadows = 0x08;
inline constexpr uint32_t gpu_poly_rows = 0x10;           // the GPU scans its rows from the corners
inline constexpr uint32_t gpu_poly_line = 0x20;           // CPU-made spans, no depth record

// One drawable polygon, line or shadow; an array of them in drawing order.
struct gpu_poly {
  float x[4];             // corners in picture pixels, the quad's corner order
  float y[4];
  int32_t clip_min_x;     // clip rectangle, inclusive
  int32_t clip_max_x;
  int32_t clip_min_y;
  int32_t clip_max_y;
  int32_t first_row;      // first row the GPU scans
  int32_t row_count;      // rows the GPU scans (0: the CPU made its spans)
  int32_t span_base;      // first row slot among all of the frame's row slots
  uint32_t colour;        // 0xRRGGBB; bit 24 only on shadows, never read by the GPU
  uint32_t flags;
  int32_t batch;          // batches (viewports) before this polygon's
};
static_assert(sizeof(gpu_poly) == 72 && offsetof(gpu_poly, clip_min_x) == 32 &&
              offsetof(gpu_poly, colour) == 60 && offsetof(gpu_poly, batch) == 68);

// One horizontal run, both columns inclusive; empty when first > last.
struct gpu_span {
  uint32_t polygon;
  int32_t row;
  int32_t first;
  int32_t last;
};
static_assert(sizeof(gpu_span) == 16);

// The ray-tracing inputs of one frame; element layouts in video/raytrace/records.h.
struct tracing_scene {
  const int32_t* receiver_indices = nullptr;  // one per gpu_poly, -1 none
  const void* receivers = nullptr;            // raytrace::receiver, 176 bytes each
  uint64_t receiver_count = 0;
  const void* batches = nullptr;              // raytrace::batch_constants, 1308 bytes each
  uint64_t batch_count = 0;
  const void* nodes = nullptr;                // raytrace::node, 40 bytes each
  uint64_t node_count = 0;
  const void* triangles = nullptr;            // raytrace::gpu_triangle, 44 bytes each
  uint64_t triangle_count = 0;
  uint8_t reflections_on = 0;
  uint8_t shadows_on = 0;
};

// The abstract GPU 3D renderer. The host makes it; every board that draws
// through it holds it shared. One thread at a time calls it. Every operation
// reports failure by its result (and its own log line) and never throws for a
// GPU failure; the caller then draws on the CPU. An optional operation left at
// its default is treated as one that returned false.
//
// Common draw arguments: polygons, polygon count, CPU spans, CPU span count,
// row slot count (2 x the rows of all row polygons). First and last row bound
// the rows any polygon touched and are clamped to the picture. Nothing to draw
// is a polygon count of 0 or last row < first row.
class gpu3d {
 public:
  virtual ~gpu3d() = default;

  virtual const char* name() const = 0;
  // The device is a software rasteriser.
  virtual bool software() const { return false; }

  // Read-back road: composes rows [first_row, last_row] into `pixels`
  // (0xTTRRGGBB, width x height, `pixel_bytes` of storage). False without any
  // work when the size is not positive or the storage too small; true with
  // nothing to draw. `gpu_ms`, when given, receives the GPU time.
  virtual bool draw(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                    uint64_t span_count, uint64_t row_slots, uint32_t* pixels,
                    uint64_t pixel_bytes, int32_t width, int32_t height, int32_t first_row,
                    int32_t last_row, double* gpu_ms) = 0;

  // Traced drawing with read-back exists (after prepare_tracing).
  virtual bool can_trace() const { return false; }
  // Makes what tracing needs, at most once; answers can_trace.
  virtual bool prepare_tracing() { return can_trace(); }
  virtual bool draw_traced(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                           uint64_t span_count, uint64_t row_slots, uint32_t* pixels,
                           uint64_t pixel_bytes, int32_t width, int32_t height,
                           int32_t first_row, int32_t last_row, const tracing_scene& scene,
                           double* gpu_ms) {
    (void)polys, (void)count, (void)spans, (void)span_count, (void)row_slots, (void)pixels,
        (void)pixel_bytes, (void)width, (void)height, (void)first_row, (void)last_row,
        (void)scene, (void)gpu_ms;
    return false;
  }

  // Target road: n render targets of width x height (8-bit RGBA, storage and
  // sampled). True at once when they exist; remade targets raise the version.
  virtual bool make_targets(int32_t width, int32_t height, int32_t n) {
    (void)width, (void)height, (void)n;
    return false;
  }
  virtual gpu::texture* target(int32_t index) const {
    (void)index;
    return nullptr;
  }
  virtual uint64_t targets_version() const { return 0; }
  // Writes the whole target; returns once submitted.
  virtual bool draw_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                         uint64_t span_count, uint64_t row_slots, int32_t width, int32_t height,
                         int32_t first_row, int32_t last_row, int32_t target_index) {
    (void)polys, (void)count, (void)spans, (void)span_count, (void)row_slots, (void)width,
        (void)height, (void)first_row, (void)last_row, (void)target_index;
    return false;
  }
  virtual bool can_trace_into() const { return false; }
  virtual bool draw_traced_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                                uint64_t span_count, uint64_t row_slots, int32_t width,
                                int32_t height, int32_t first_row, int32_t last_row,
                                int32_t target_index, const tracing_scene& scene) {
    (void)polys, (void)count, (void)spans, (void)span_count, (void)row_slots, (void)width,
        (void)height, (void)first_row, (void)last_row, (void)target_index, (void)scene;
    return false;
  }

  // Each frame's compute passes run this many times (GPU3D_REPEAT, timing only).
  int32_t repeat = 1;
};

}  // namespace render3d
