// A GPU 3D frame on the CPU side: the row jobs, the sizes counted in 64 bits,
// the frames the kernels or the device cannot take, the growth rule and the
// read-back composition.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/threads/row_pool.h"
#include "video/gpu3d/frame_plan.h"
#include "video/gpu3d/readback.h"

namespace {

using gpu3d_backend::device_bounds;
using gpu3d_backend::frame_plan;
using gpu3d_backend::row_jobs;
using render3d::gpu_poly;

// lavapipe's limits.
constexpr device_bounds lavapipe{134217728, {65535, 65535}};

// Starts from a zeroed polygon, so fields not set here stay zero. The rows flag is set whatever
// the caller passes, and extra flags such as the shadow bit are added to it.
gpu_poly row_poly(int32_t first_row, int32_t rows, int32_t span_base, uint32_t flags = 0) {
  gpu_poly p{};
  p.first_row = first_row;
  p.row_count = rows;
  p.span_base = span_base;
  p.flags = render3d::gpu_poly_rows | flags;
  return p;
}

// Plans the whole picture, from row 0 to height - 1, with no tracing counts. Pass readback as
// false for a frame drawn into a target, which takes the target limits instead.
frame_plan plain_plan(uint64_t width, uint64_t height, uint64_t polygons, uint64_t spans,
                      uint64_t slots, const row_jobs& jobs, bool readback = true) {
  return gpu3d_backend::plan_frame(width, height, 0, static_cast<int32_t>(height - 1), polygons,
                                   spans, slots, jobs, readback, nullptr);
}

// Polygons 0 and 3 have 4 and 2 rows, so their jobs start at rows 0 and 4 of a running total that
// ends at 6. Polygons 1 and 2 have none and leave no job, yet jobpoly still holds indices into the
// full polygon list, hence 3 and not 1.
TEST(gpu3d_frame_plan, row_jobs_skip_polygons_without_rows_and_sum_the_rows_before_each) {
  std::vector<gpu_poly> polys = {row_poly(3, 4, 0), gpu_poly{}, row_poly(0, 0, 8),
                                 row_poly(10, 2, 8, render3d::gpu_poly_shadow)};
  polys[1].flags = render3d::gpu_poly_rows;  // rows flag but no rows
  row_jobs jobs;
  EXPECT_EQ(gpu3d_backend::build_row_jobs(polys.data(), polys.size(), 12, jobs), "");
  EXPECT_EQ(jobs.jobpoly, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(jobs.jobbase, (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(jobs.rows_total, 6u);
  EXPECT_TRUE(jobs.any_shadow);
}

// A row takes two slots: five rows from base 2 end at 2 + 5 * 2 = 12, which fits 12 slots, while
// base 3 ends at 13. The int32 limit applies to the last row, first_row + row_count - 1, so three
// rows from INT32_MAX - 2 just fit.
TEST(gpu3d_frame_plan, rows_that_leave_their_slots_or_int32_are_refused) {
  struct row {
    const char* name;
    gpu_poly poly;
    uint64_t slots;
    bool refused;
  };
  const row rows[] = {
      {"slots exactly used", row_poly(0, 5, 2), 12, false},
      {"one slot short", row_poly(0, 5, 3), 12, true},
      {"negative span base", row_poly(0, 1, -2), 12, true},
      {"last row past int32", row_poly(INT32_MAX - 1, 3, 0), 12, true},
      {"last row at int32's end", row_poly(INT32_MAX - 2, 3, 0), 12, false},
  };
  for (const row& r : rows) {
    row_jobs jobs;
    // An empty string means the jobs were built; otherwise it holds the refusal message.
    const std::string line = gpu3d_backend::build_row_jobs(&r.poly, 1, r.slots, jobs);
    EXPECT_EQ(!line.empty(), r.refused) << r.name;
    if (r.refused) {
      EXPECT_EQ(line.rfind("gpu3d sdl_gpu: ", 0), 0u) << line;
    }
  }
}

// Rows 5 to 9 are inclusive, giving 5 rows, and four pixels share one code word, so 10 pixels need
// 3 words. The span buffer holds the 4 spans and the 20 slots at 16 bytes each, but only the 4
// spans are uploaded, which is why the job arrays start 64 bytes after spans_offset. The download
// is 10 * 5 * 4 = 200 bytes of colour plus 3 * 5 * 4 = 60 of codes.
TEST(gpu3d_frame_plan, sizes_and_upload_layout_of_a_frame) {
  row_jobs jobs;
  jobs.jobpoly = {1, 2};
  jobs.jobbase = {0, 7};
  jobs.rows_total = 10;
  const frame_plan plan = gpu3d_backend::plan_frame(10, 20, 5, 9, 3, 4, 20, jobs, true, nullptr);
  EXPECT_EQ(plan.rows, 5u);
  EXPECT_EQ(plan.row_groups, 3u);
  EXPECT_EQ(plan.polys_bytes, 216u);
  EXPECT_EQ(plan.spans_bytes, 16u * 24);
  EXPECT_EQ(plan.jobs_bytes, 8u);
  EXPECT_EQ(plan.picture_bytes, 800u);
  EXPECT_EQ(plan.res_bytes, 200u);
  EXPECT_EQ(plan.kind_bytes, 60u);
  EXPECT_EQ(plan.download_bytes, 260u);
  EXPECT_EQ(plan.spans_offset, 216u);
  EXPECT_EQ(plan.jobpoly_offset, 216u + 64);
  EXPECT_EQ(plan.jobbase_offset, 216u + 64 + 8);
  EXPECT_EQ(plan.upload_bytes, 216u + 64 + 16);
  EXPECT_EQ(plan.clear.x, 1u);  // 50 pixels
  EXPECT_EQ(plan.solid.x, 3u);  // 8 x 24 threads
  EXPECT_EQ(plan.pixels.x, 1u);
  EXPECT_EQ(plan.pixels.y, 1u);

  // A traced frame: the receiver indices and the four arrays after the jobs,
  // the half-resolution blocks only with a mode.
  gpu3d_backend::traced_counts tracing{2, 1, 3, 5, 2};
  const frame_plan traced = gpu3d_backend::plan_frame(10, 20, 5, 9, 3, 4, 20, jobs, true, &tracing);
  // The index buffer is larger than its uploaded part: 12 bytes of indices, then 8 bytes for each
  // of the 5 x 10 half-resolution pixels, which the upload size leaves out.
  EXPECT_EQ(traced.indices_bytes, 12u + 8 * 5 * 10);
  EXPECT_EQ(traced.receivers_offset, traced.indices_offset + 12);
  EXPECT_EQ(traced.upload_bytes, traced.indices_offset + 12 + 2 * 176 + 1308 + 3 * 40 + 5 * 44);
  EXPECT_EQ(traced.rt_half.x, 1u);
  EXPECT_EQ(traced.rt_half.y, 2u);
  tracing.mode = 0;
  EXPECT_EQ(gpu3d_backend::plan_frame(10, 20, 5, 9, 3, 4, 20, jobs, true, &tracing).indices_bytes,
            12u);
}

// A group runs 64 threads. Once x reaches 65535 the rest goes into y, rounded up, so a single
// thread too many adds a full second row of groups. The last case needs 67108864 groups, 1024 more
// than 1024 full rows hold, so y is 1025.
TEST(gpu3d_frame_plan, one_dimensional_dispatches_split_at_65535_groups) {
  struct row {
    uint64_t threads;
    uint64_t x;
    uint64_t y;
  };
  const row rows[] = {{0, 0, 0},
                      {1, 1, 1},
                      {64, 1, 1},
                      {65, 2, 1},
                      {65535ull * 64, 65535, 1},
                      {65535ull * 64 + 1, 65535, 2},
                      {0xffffffffull, 65535, 1025}};
  for (const row& r : rows) {
    const gpu3d_backend::groups g = gpu3d_backend::linear_groups(r.threads);
    EXPECT_EQ(g.x, r.x) << r.threads;
    EXPECT_EQ(g.y, r.y) << r.threads;
  }
}

// The other cases sit just past one limit: 65536 squared is 2^32 pixels, 2^29 spans at 8 threads
// each make 2^32 threads, 2^23 + 1 spans take 16 bytes more than the binding, and the target needs
// 65536 groups of 8 pixels. Several also break a buffer limit, so the word checks which limit is
// reported.
TEST(gpu3d_frame_plan, frames_beyond_32_bits_or_the_device_are_refused_with_one_line) {
  row_jobs none;
  struct row {
    const char* name;
    frame_plan plan;
    const char* word;  // what the line names; null: accepted
  };
  // A 16:9 picture is 662 x 384 at render scale 1: at scale 11 each
  // per-pixel buffer still fits lavapipe's 128 MiB binding, at scale 12 the
  // owner buffer alone passes it.
  const std::vector<row> rows = {
      {"scale 11 in 16:9", plain_plan(7282, 4224, 1000, 1000, 0, none), nullptr},
      {"scale 12 in 16:9", plain_plan(7944, 4608, 1000, 1000, 0, none), "owner"},
      {"65536 x 65536 pixels", plain_plan(65536, 65536, 1, 1, 0, none), "pixels"},
      {"spans over 32 bits of threads", plain_plan(64, 64, 1, 1ull << 29, 0, none), "span threads"},
      {"polygons over 32 bits", plain_plan(64, 64, 1ull << 32, 1, 0, none), "polygons"},
      {"a span buffer over the binding range", plain_plan(64, 64, 1, (1ull << 23) + 1, 0, none),
       "spans"},
      {"a target wider than the group count", plain_plan(65535 * 8 + 8, 2, 1, 1, 0, none, false),
       "target"},
  };
  for (const row& r : rows) {
    const std::string line = gpu3d_backend::check_frame(r.plan, lavapipe);
    if (r.word == nullptr) {
      EXPECT_EQ(line, "") << r.name;
      continue;
    }
    EXPECT_NE(line.find(r.word), std::string::npos) << r.name << ": " << line;
    EXPECT_EQ(line.rfind("gpu3d sdl_gpu: ", 0), 0u) << r.name;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << r.name;
  }
}

TEST(gpu3d_frame_plan, traced_frames_keep_the_upload_and_cache_limits) {
  row_jobs none;
  // The count comes to 65075263, and at 44 bytes each that is 2863311572 bytes, just above
  // 0xaaaaaaab though still below 2^32.
  gpu3d_backend::traced_counts big_upload{1, 1, 0, 0xaaaaaaabull / 44 + 1, 0};
  // Unlimited device bounds, so a refusal can only come from the fixed limits of the check itself.
  device_bounds roomy{~0ull, {~0ull, ~0ull}};
  EXPECT_EQ(gpu3d_backend::check_frame(
                gpu3d_backend::plan_frame(16, 16, 0, 15, 1, 0, 0, none, true, &big_upload), roomy),
            "gpu3d sdl_gpu: shadow data exceeds upload limit\n");
  // The cache follows the whole picture, not the single row drawn: 30000 x 30000 half-resolution
  // pixels at 8 bytes are 7.2 billion bytes, beyond 32 bits.
  gpu3d_backend::traced_counts mode{1, 1, 0, 0, 3};
  EXPECT_EQ(gpu3d_backend::check_frame(
                gpu3d_backend::plan_frame(60000, 60000, 0, 0, 1, 0, 0, none, true, &mode), roomy),
            "gpu3d sdl_gpu: ray-tracing cache exceeds buffer limit\n");
}

// Spans and slots together reach 2^64 - 2 entries, so their size at 16 bytes each cannot fit 64
// bits. A wrapped product could look small enough to pass the check.
TEST(gpu3d_frame_plan, sizes_saturate_instead_of_wrapping) {
  row_jobs none;
  const frame_plan plan = plain_plan(0x7fffffff, 0x7fffffff, ~0ull / 2, ~0ull / 2, ~0ull / 2, none);
  EXPECT_GT(plan.picture_bytes, 0xffffffffull);
  EXPECT_GT(plan.spans_bytes, 0xffffffffull);
  EXPECT_GT(plan.upload_bytes, 0xffffffffull);
  EXPECT_NE(gpu3d_backend::check_frame(plan, {~0ull, {~0ull, ~0ull}}), "");
}

// The new capacity is the need plus half of it, not the old capacity plus half: 25 gives 25 + 12 =
// 37. It is at least 24 and at most the cap, so 800 stops at 1000 instead of 1200.
TEST(gpu3d_frame_plan, buffers_grow_by_half_again_within_one_binding) {
  struct row {
    uint64_t capacity;
    uint64_t need;
    uint64_t cap;
    uint64_t made;  // 0: reused
  };
  const row rows[] = {
      {0, 0, 1000, 24},       {0, 10, 1000, 24},       {24, 16, 1000, 0},     {24, 25, 1000, 37},
      {100, 800, 1000, 1000}, {100, 1000, 1000, 1000}, {1000, 1000, 1000, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(gpu3d_backend::grown_capacity(r.capacity, r.need, r.cap), r.made)
        << r.capacity << " for " << r.need;
  }
}

TEST(gpu3d_readback, codes_replace_blend_or_keep_and_a_word_ends_at_its_last_code) {
  constexpr uint32_t empty = 0xff000000u;
  constexpr uint32_t drawn = 0x00806040u;
  // W = 5: the second group holds one pixel and its code bytes 1 to 3 are 0.
  std::vector<uint32_t> picture = {empty, drawn, empty, drawn, empty,  //
                                   drawn, drawn, drawn, drawn, drawn};
  const std::vector<uint32_t> res = {0, 0x112233, 0x102030, 0x102030, 0x445566,  //
                                     7, 7,        7,        7,        7};
  // Codes are read from the lowest byte up: 0x02020100 gives pixels 0 to 3 the codes 0, 1, 2 and
  // 2.
  const std::vector<uint32_t> kind = {0x02020100u, 0x00000001u,  //
                                      0, 0};
  gpu3d_backend::compose_readback(picture.data(), 5, 0, 2, res.data(), kind.data());
  EXPECT_EQ(picture[0], empty);                                  // code 0
  EXPECT_EQ(picture[1], 0x112233u);                              // code 1
  EXPECT_EQ(picture[2], 0x102030u | 0xfd000000u);                // 2 over empty: marker
  // Only the old colour is halved, 0x806040 to 0x403020; the read-back colour is added as it
  // stands, giving 0x01505050.
  EXPECT_EQ(picture[3], (0x102030u + 0x403020u) | 0x01000000u);  // 2 over drawn: halves
  EXPECT_EQ(picture[4], 0x445566u);
  for (int x = 5; x < 10; ++x) EXPECT_EQ(picture[x], drawn);
}

TEST(gpu3d_readback, rows_spread_over_the_pool_give_the_serial_picture) {
  // Enough rows for the pool to cut them into chunks; each row its own codes.
  constexpr uint64_t width = 37;
  constexpr int rows = 64;
  const uint64_t groups = (width + 3) / 4;
  std::vector<uint32_t> res(width * rows), kind(groups * rows);
  for (uint64_t i = 0; i < res.size(); ++i)
    res[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
  // The multiplier repeats one code of 0 to 2 in bytes 0, 2 and 3. With 37 pixels the last word of
  // a row covers just one, so its upper bytes may hold codes that must not spill into the next
  // row.
  for (uint64_t i = 0; i < kind.size(); ++i)
    kind[i] = static_cast<uint32_t>(i * 0x9e3779b9u) % 3 * 0x01010001u;
  std::vector<uint32_t> picture(width * (rows + 3));
  for (uint64_t i = 0; i < picture.size(); ++i) picture[i] = i % 5 == 0 ? 0xff000000u : 0x00123456u;
  std::vector<uint32_t> expected = picture;
  for (int y = 0; y < rows; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      const uint32_t code = (kind[y * groups + x / 4] >> (8 * (x % 4))) & 0xff;
      uint32_t& p = expected[(y + 2) * width + x];
      p = gpu3d_backend::composed_pixel(p, res[y * width + x], code);
    }
  }
  // Row 2 is where drawing starts in the picture, while res and kind start at their own row 0.
  // Comparing the full picture also shows that the two rows before and the one after stay
  // untouched.
  gpu3d_backend::compose_readback(picture.data(), width, 2, rows, res.data(), kind.data());
  EXPECT_EQ(picture, expected);
}

}  // namespace
