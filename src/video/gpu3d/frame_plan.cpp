/*
 * Turns a frame's polygon list and picture size into a frame_plan, and refuses frames that do not
 * fit. The caller goes in order: clamp_rows trims the row range, build_row_jobs lists the polygons
 * to scan, plan_frame derives sizes, offsets and dispatches from both, and check_frame tests the
 * result. Sizes saturate instead of wrapping, so plan_frame reports no errors and an impossible
 * size is caught afterwards in check_frame. No state is kept here; the job lists belong to the
 * caller.
 */
#include "video/gpu3d/frame_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace gpu3d_backend {

namespace {

constexpr uint64_t limit_32 = 0xffffffffull;

// Adding the remainder test after the division avoids the overflow that (a + b - 1) / b would have
// when a is a saturated UINT64_MAX.
uint64_t ceil_div(uint64_t a, uint64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

// Products and sums that stick at the largest value instead of wrapping, so
// that no size of any input can come out small.
uint64_t mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
uint64_t mul(uint64_t a, uint64_t b, uint64_t c) {
  return mul(mul(a, b), c);
}
uint64_t add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off, not written past the array.
std::string line(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

// A height of 0 gives last_row = -1, so an empty picture also returns false.
bool clamp_rows(int32_t height, uint64_t count, int32_t& first_row, int32_t& last_row) {
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, height - 1);
  return count > 0 && last_row >= first_row;
}

// For polygon 0 with 3 rows and polygon 2 with 5, polygon 1 not being scanned, jobpoly is {0, 2},
// jobbase {0, 3} and rows_total 8. On failure the lists stay partly filled.
std::string build_row_jobs(const render3d::gpu_poly* polys, uint64_t count, uint64_t row_slots,
                           row_jobs& jobs) {
  jobs.jobpoly.clear();
  jobs.jobbase.clear();
  jobs.rows_total = 0;
  jobs.any_shadow = false;
  for (uint64_t i = 0; i < count; ++i) {
    const render3d::gpu_poly& p = polys[i];
    // Tested before the skip below, so shadow polygons whose spans come from the CPU count too.
    if ((p.flags & render3d::gpu_poly_shadow) != 0) jobs.any_shadow = true;
    if ((p.flags & render3d::gpu_poly_rows) == 0 || p.row_count <= 0) continue;
    // The kernel writes slots span_base .. span_base + 2 x rows - 1 on rows
    // first_row .. first_row + rows - 1; both must stay in range.
    const int64_t rows = p.row_count;
    // The sign test must come first, because the cast would turn a negative base into a huge
    // number. With span_base 10 and 3 rows, slots 10 to 15 are used and row_slots must be at least
    // 16.
    if (p.span_base < 0 ||
        static_cast<uint64_t>(p.span_base) + 2 * static_cast<uint64_t>(rows) > row_slots ||
        int64_t{p.first_row} + rows - 1 > INT32_MAX || i >= limit_32) {
      return line("gpu3d sdl_gpu: polygon %" PRIu64 "'s rows do not fit the frame's %" PRIu64
                  " row slots\n",
                  i, row_slots);
    }
    jobs.jobpoly.push_back(static_cast<uint32_t>(i));
    // A base clamped here means a total that check_frame refuses as too many scanned rows.
    jobs.jobbase.push_back(static_cast<uint32_t>(std::min(jobs.rows_total, limit_32)));
    jobs.rows_total = add(jobs.rows_total, static_cast<uint64_t>(rows));
  }
  return {};
}

// 5,000,000 threads need 78125 groups, which go out as 65535 x 2. That grid runs more threads than
// were asked for.
groups linear_groups(uint64_t threads) {
  const uint64_t g = ceil_div(threads, 64);
  if (g == 0) return {};
  return {std::min<uint64_t>(g, 65535), ceil_div(g, 65535)};
}

frame_plan plan_frame(uint64_t width, uint64_t height, int32_t first_row, int32_t last_row,
                      uint64_t count, uint64_t cpu_spans, uint64_t row_slots, const row_jobs& jobs,
                      bool readback, const traced_counts* tracing) {
  frame_plan plan;
  plan.first_row = first_row;
  plan.last_row = last_row;
  plan.width = width;
  plan.height = height;
  // Widened before subtracting; the range 1..0 of an idle frame gives 0 rows.
  plan.rows = static_cast<uint64_t>(int64_t{last_row} - first_row + 1);
  plan.row_groups = ceil_div(width, 4);
  plan.polygons = count;
  plan.cpu_spans = cpu_spans;
  plan.row_slots = row_slots;
  plan.rows_total = jobs.rows_total;
  plan.readback = readback;
  plan.traced = tracing != nullptr;
  if (tracing != nullptr) plan.tracing = *tracing;

  const uint64_t jobs_count = jobs.jobpoly.size();
  plan.polys_bytes = mul(72, count);
  // CPU spans and row slots share one buffer, and the minimum of one entry keeps it from having no
  // size.
  plan.spans_bytes = mul(16, std::max<uint64_t>(1, add(cpu_spans, row_slots)));
  plan.jobs_bytes = mul(4, std::max<uint64_t>(1, jobs_count));
  plan.picture_bytes = mul(4, width, height);
  if (readback) {
    plan.res_bytes = mul(4, width, plan.rows);
    plan.kind_bytes = mul(4, plan.row_groups, plan.rows);
    plan.download_bytes = add(plan.res_bytes, plan.kind_bytes);
  }
  if (plan.traced) {
    plan.indices_bytes = mul(4, count);
    if (plan.tracing.mode != 0) {
      // The half-resolution pass writes its results behind the polygon indices, 8 bytes for each 2
      // x 2 block of pixels.
      plan.indices_bytes = add(plan.indices_bytes, mul(8, ceil_div(width, 2), ceil_div(height, 2)));
    }
    // These strides also set how many bytes the frame copies out of the scene's arrays, so they
    // have to change together with those records.
    plan.receivers_bytes = mul(176, plan.tracing.receivers);
    plan.batches_bytes = mul(1308, plan.tracing.batches);
    plan.nodes_bytes = mul(40, plan.tracing.nodes);
    plan.triangles_bytes = mul(44, plan.tracing.triangles);
  }

  // The upload: polygons, CPU spans, the two job lists, then the traced
  // arrays back to back.
  plan.spans_offset = mul(72, std::max<uint64_t>(count, 1));
  plan.jobpoly_offset = add(plan.spans_offset, mul(16, cpu_spans));
  plan.jobbase_offset = add(plan.jobpoly_offset, plan.jobs_bytes);
  plan.indices_offset = add(plan.jobbase_offset, plan.jobs_bytes);
  // Just the indices are uploaded; the half-resolution part behind them is written on the GPU.
  plan.receivers_offset = add(plan.indices_offset, plan.traced ? mul(4, count) : 0);
  plan.batches_offset = add(plan.receivers_offset, plan.receivers_bytes);
  plan.nodes_offset = add(plan.batches_offset, plan.batches_bytes);
  plan.triangles_offset = add(plan.nodes_offset, plan.nodes_bytes);
  plan.upload_bytes = add(plan.triangles_offset, plan.triangles_bytes);

  plan.clear = linear_groups(mul(width, plan.rows));
  plan.rows_pass = linear_groups(jobs.rows_total);
  plan.solid = linear_groups(mul(8, add(cpu_spans, row_slots)));
  if (plan.traced && plan.tracing.mode != 0) {
    // A 1920 x 1080 picture halves to 960 x 540, which takes 120 x 68 groups of 8 x 8.
    plan.rt_half = {ceil_div(ceil_div(width, 2), 8), ceil_div(ceil_div(height, 2), 8)};
  }
  if (readback) {
    // One thread handles four pixels across, so 1920 x 1080 takes 60 x 135 groups here, against
    // 240 x 135 for a target, which is covered whole and not just in its drawn rows.
    plan.pixels = {ceil_div(plan.row_groups, 8), ceil_div(plan.rows, 8)};
  } else {
    plan.target = {ceil_div(width, 8), ceil_div(height, 8)};
  }
  return plan;
}

std::string check_frame(const frame_plan& plan, const device_bounds& bounds) {
  if (plan.traced) {
    if (plan.upload_bytes > 0xaaaaaaaaull) {
      return "gpu3d sdl_gpu: shadow data exceeds upload limit\n";
    }
    if (plan.indices_bytes > 0xaaaaaaaaull) {
      return "gpu3d sdl_gpu: ray-tracing cache exceeds buffer limit\n";
    }
  }
  // Thread numbers, pixel and slot indices and polygon numbers are 32-bit
  // in the kernels.
  struct count_check {
    const char* what;
    uint64_t value;
  };
  const uint64_t slots = add(plan.cpu_spans, plan.row_slots);
  // Passing these checks is what makes the later casts of these counts to 32 bits lossless.
  const count_check counts[] = {
      {"polygons", add(plan.polygons, 1)}, {"pixels", mul(plan.width, plan.height)},
      {"span threads", mul(8, slots)},     {"scanned rows", plan.rows_total},
      {"upload bytes", plan.upload_bytes}, {"read-back bytes", plan.download_bytes},
  };
  for (const count_check& c : counts) {
    if (c.value > limit_32) {
      return line("gpu3d sdl_gpu: the frame's %s (%" PRIu64 ") pass 32 bits\n", c.what, c.value);
    }
  }
  const count_check bindings[] = {
      {"polys", plan.polys_bytes},
      {"spans", plan.spans_bytes},
      {"jobs", plan.jobs_bytes},
      {"owner", plan.picture_bytes},
      {"res", plan.res_bytes},
      {"kind", plan.kind_bytes},
      {"indices", plan.indices_bytes},
      {"receivers", plan.receivers_bytes},
      {"batches", plan.batches_bytes},
      {"nodes", plan.nodes_bytes},
      {"triangles", plan.triangles_bytes},
  };
  for (const count_check& b : bindings) {
    if (b.value > bounds.max_binding) {
      return line("gpu3d sdl_gpu: the frame's %s buffer of %" PRIu64
                  " bytes exceeds the device's binding range of %" PRIu64 " bytes\n",
                  b.what, b.value, bounds.max_binding);
    }
  }
  struct dispatch_check {
    const char* what;
    groups g;
  };
  const dispatch_check dispatches[] = {
      {"clear", plan.clear},     {"rows", plan.rows_pass}, {"solid", plan.solid},
      {"rt_half", plan.rt_half}, {"pixels", plan.pixels},  {"target", plan.target},
  };
  for (const dispatch_check& d : dispatches) {
    if (d.g.x > bounds.max_groups[0] || d.g.y > bounds.max_groups[1]) {
      return line("gpu3d sdl_gpu: the frame's %s pass of %" PRIu64 " x %" PRIu64
                  " groups exceeds the device's %" PRIu64 " x %" PRIu64 "\n",
                  d.what, d.g.x, d.g.y, bounds.max_groups[0], bounds.max_groups[1]);
    }
  }
  return {};
}

uint64_t grown_capacity(uint64_t capacity, uint64_t need, uint64_t cap) {
  const uint64_t wanted = std::max<uint64_t>(16, need);
  if (capacity >= wanted) return 0;
  // A need at or above the cap gets no headroom. Otherwise half is added up to the cap: a need of
  // 1000 gives 1500, or 1200 under a cap of 1200.
  if (cap <= wanted) return wanted;
  return wanted + std::min(wanted / 2, cap - wanted);
}

}  // namespace gpu3d_backend
