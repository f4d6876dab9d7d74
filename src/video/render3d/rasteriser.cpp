// The CPU drawing of a flush: routing, the row jobs on the row pool, the
// shadow-depth pass with its owner stamps, and the pick report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/log/log.h"
#include "base/threads/row_pool.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/raytrace/shading.h"
#include "video/render3d/depth_order.h"
#include "video/render3d/render_state.h"
#include "video/render3d/scan_convert.h"

namespace render3d {

namespace {

// Bounds are inclusive and run min_x, max_x, min_y, max_y. Rectangles that do not meet give a
// maximum below its minimum, which empty() recognises: rows 0..9 and 20..29 give 20..9.
rectangle intersect(const rectangle& a, const rectangle& b) {
  return {std::max(a.min_x, b.min_x), std::min(a.max_x, b.max_x), std::max(a.min_y, b.min_y),
          std::min(a.max_y, b.max_y)};
}

bool empty(const rectangle& r) {
  return r.max_x < r.min_x || r.max_y < r.min_y;
}

// raster_quads calls this in painter's order for each quad that changed the picked pixel, so the
// last line a flush logs names the quad left showing there.
void report_pick(const quad& q, int position, int count) {
  std::string line;
  char part[160];
  std::snprintf(part, sizeof part, "pick: quad %d/%d obj %06x col %06x z %.2f:", position, count,
                q.polygon_address, q.colour & 0xffffff, static_cast<double>(q.depth));
  line += part;
  for (const point* p : {q.p0, q.p1, q.p2, q.p3}) {
    std::snprintf(part, sizeof part, " (%d,%d z%.2f)", p->sx_int, p->sy_int,
                  static_cast<double>(p->z));
    line += part;
  }
  line += '\n';
  log_event("renderer", "%s", line.c_str());
}

// What every ray-traced quad of a flush shares: the hierarchy, the lights,
// the light direction and the switches.
struct flush_tracing {
  const raytrace::bvh* hierarchy = nullptr;
  std::span<const raytrace::light> lights;
  glm::vec3 light_direction{0.0f};
  bool shadows = false;
  bool shadow_half_res = false;
  bool reflection_half_res = false;
};

// One quad; a ray-traced quad first sets up the thread's tracing of it.
void raster_quad(draw_context& ctx, const quad& q, const flush_tracing& tracing) {
  // Tracing needs a hierarchy, a triangle of the quad's own, an opaque colour and something to
  // trace: shadows for the whole flush or a reflection of this quad. Otherwise the quad is filled
  // with ctx.tracer null.
  if (tracing.hierarchy == nullptr || q.ray_triangle == -1 || (q.colour & colour_translucent) ||
      !(tracing.shadows || q.reflect_kind != 0)) {
    scan_quad(ctx, q);
    return;
  }
  const std::array<const point*, 4> corners{q.p0, q.p1, q.p2, q.p3};
  if (std::find(corners.begin(), corners.end(), nullptr) != corners.end()) {
    scan_quad(ctx, q);
    return;
  }
  // Spares the tracing set-up for a quad wholly above or below the clip. Integer and float rows
  // must agree, the float one by more than a row: with rows 100..103, sy_int 99 and sy 98.9 count
  // as above, sy 99.0 does not. A NaN fails the comparison and keeps the quad. With the override
  // hook set, no quad is dropped here.
  if (ctx.polygon_override == nullptr || !*ctx.polygon_override) {
    const float top = static_cast<float>(ctx.clip.min_y);
    const float bottom = static_cast<float>(ctx.clip.max_y);
    bool above = true, below = true;
    for (const point* p : corners) {
      above = above && p->sy_int < ctx.clip.min_y && p->sy < top - 1.0f;
      below = below && p->sy_int > ctx.clip.max_y && p->sy > bottom + 1.0f;
    }
    if (above || below) return;
  }
  // Each drawing thread keeps its caches from quad to quad.
  thread_local raytrace::tracing_caches caches;
  raytrace::quad_tracer tracer;
  tracer.hierarchy = tracing.hierarchy;
  tracer.lights = tracing.lights;
  tracer.mode = (tracing.shadows ? raytrace::receiver_sun_shadow : 0) | q.reflect_kind;
  glm::vec3 view[4];
  glm::vec2 screen[4];
  for (size_t k = 0; k < 4; ++k) {
    view[k] = {corners[k]->x, corners[k]->y, corners[k]->z};
    screen[k] = {corners[k]->sx, corners[k]->sy};
  }
  tracer.context.build(view, screen, tracing.light_direction, q.ray_triangle,
                       {q.reflect_normal[0], q.reflect_normal[1], q.reflect_normal[2]});
  const int32_t width = ctx.bitmap->width;
  if (tracing.shadow_half_res && tracing.shadows) {
    caches.shadow.begin(width);
    tracer.shadow_cache = &caches.shadow;
  }
  // The lights share the shadows' half-resolution switch but do not need shadows on: a flush that
  // only reflects still gets the light cache when it has lights.
  if (tracing.shadow_half_res && !tracing.lights.empty()) {
    caches.light.begin(width);
    tracer.light_cache = &caches.light;
  }
  if (tracing.reflection_half_res && q.reflect_kind != 0) {
    caches.reflection.begin(width);
    tracer.reflection_cache = &caches.reflection;
  }
  // The tracer lives on this call's stack while ctx goes on to the next quad, which may be
  // untraced, so the pointer is cleared straight after the fill.
  ctx.tracer = &tracer;
  scan_quad(ctx, q);
  ctx.tracer = nullptr;
}

}  // namespace

void renderer_state::order_quads() {
  // Run this before flush_quads, which reads store.order by position and takes its count from the
  // pending quads.
  const size_t count = store.fill_store_order();
  render3d::order_quads(std::span<quad*>(store.order.data(), count), store.radix_a, store.radix_b,
                        board.presentation);
}

// Each flush takes one route: the sink if set, else the open GPU frame, else the CPU, which a
// refused parts pass skips. Quad count and dirty rows are recorded before the choice, so they
// cover all routes.
void renderer_state::flush_quads(bitmap_rgb32& bitmap, const rectangle& clip) {
  const int count = static_cast<int>(store.pending_quads());
  raster.quads_drawn += count;
  if (count > 0) {
    raster.dirty_rows.first =
        std::min(raster.dirty_rows.first, std::max(clip.min_y, view->clip_min_y));
    raster.dirty_rows.last =
        std::max(raster.dirty_rows.last, std::min(clip.max_y, view->clip_max_y));
  }
  const clip_restore restore(*view);
  // raster_quads takes its limits from the view, and the sink is handed it, so the narrowed
  // rectangle is written there before routing.
  const rectangle inside = intersect(restore.saved, clip);
  view->clip_min_x = inside.min_x;
  view->clip_max_x = inside.max_x;
  view->clip_min_y = inside.min_y;
  view->clip_max_y = inside.max_y;

  if (quad_sink) {
    if (count > 0) {
      quad_sink(std::span<quad* const>(store.order.data(), count), *view, bitmap, clip);
    }
    return;
  }
  if (gpu_frame_open) {
    if (count > 0) gpu3d_batch(inside, count);
    return;
  }
  const uint64_t start = picture::clock_ns();
  bool draw = true;
  if (raster.parts_3d_pass) {
    if (count > 0 && !empty(inside)) {
      // An empty rectangle must be replaced, not merged: {0, -1, 0, -1} merged with {100, 200, 50,
      // 60} would give {0, 200, 0, 60}, reaching the corner for nothing.
      raster.parts_3d_rect = empty(raster.parts_3d_rect)
                                 ? inside
                                 : rectangle{std::min(raster.parts_3d_rect.min_x, inside.min_x),
                                             std::max(raster.parts_3d_rect.max_x, inside.max_x),
                                             std::min(raster.parts_3d_rect.min_y, inside.min_y),
                                             std::max(raster.parts_3d_rect.max_y, inside.max_y)};
    }
    // One translucent quad refuses the whole flush, and the flag is not cleared here, so later
    // flushes of the pass draw nothing either, though their rectangles still join the union.
    if (!raster.parts_refused) {
      for (int i = 0; i < count; ++i) {
        if (store.order[i]->colour & colour_translucent) raster.parts_refused = true;
      }
    }
    draw = !raster.parts_refused;
  }
  if (draw) raster_quads(bitmap, *view, count);
  raster.raster_ms += static_cast<double>(picture::clock_ns() - start) / 1000000.0;
}

// Prepares the owner stamps and the shared tracing data, then draws by row jobs or in one serial
// loop. Both go through the order array from the front, so within any row later quads still cover
// earlier ones.
void renderer_state::raster_quads(bitmap_rgb32& bitmap, const view_t& v, int count,
                                  const glm::vec3* light) {
  const picture::picture_geometry* picture = board.picture;
  const bool scaled_picture = picture && picture->scaled_picture;
  const bool hi_res_raster = picture && picture->hi_res_raster;
  const uint32_t receiver_bound =
      board.presentation ? board.presentation->shadow_receiver_bound : 0;
  const int32_t width = bitmap.width;
  const int32_t height = bitmap.height;

  // Pick: parsed on every call while x is negative (a text that does not
  // parse leaves it at -1).
  const std::string& pick_text = switches.from_start.pick;
  if (raster.pick_x < 0 && !pick_text.empty()) {
    std::sscanf(pick_text.c_str(), "%d,%d,%d", &raster.pick_x, &raster.pick_y, &raster.pick_frame);
  }
  // A text giving only x and y leaves pick_frame at -1, which matches only a frame whose low 32
  // bits are all ones.
  const bool pick = raster.pick_x >= 0 && raster.pick_x < width && raster.pick_y >= 0 &&
                    raster.pick_y < height &&
                    static_cast<uint32_t>(raster.pick_frame) == static_cast<uint32_t>(frame());

  const bool shadow_depth = hi_res_raster && scaled_picture &&
                            !switches.from_start.no_shadow_depth && receiver_bound != 0;
  if (shadow_depth) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The buffer is not cleared between flushes; the base moves past the last flush's range
    // instead: base 0 with 100 quads makes the next base 101. A new width, a larger picture or a
    // sum near the limit zeroes the buffer and restarts at 0. The sum is taken in 64 bits so that
    // it cannot wrap.
    if (raster.owner_width == width && raster.owner_buffer.size() >= pixels &&
        int64_t{raster.owner_stamp_base} + raster.owner_last_count + count < owner_stamp_limit) {
      raster.owner_stamp_base += raster.owner_last_count + 1;
    } else {
      raster.owner_width = width;
      raster.owner_buffer.assign(std::max(pixels, raster.owner_buffer.size()), 0);
      raster.owner_stamp_base = 0;
    }
    raster.owner_last_count = count;
    raster.shadow_receivers.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      raster.shadow_receivers[i] = (store.order[i]->polygon_address & 0x7fffff) < receiver_bound;
    }
    raster.shadow_pass = 1;
  }
  const auto is_shadow = [&](const quad& q) {
    return shadow_depth && (q.colour & colour_translucent) &&
           (q.polygon_address & 0x7fffff) >= receiver_bound;
  };

  quad* const* order = store.order.data();
  // Ray tracing: a hierarchy when shadows are on or some quad reflects.
  flush_tracing tracing;
  const std::array<float, 3> view_light = shading_light(cameras, v);
  tracing.light_direction = light ? *light : glm::vec3{view_light[0], view_light[1], view_light[2]};
  tracing.shadows = rt_shadows_on();
  bool reflecting = false;
  // With shadows on the hierarchy is wanted anyway, so the search is skipped; raster_quad still
  // looks at each quad's reflect_kind.
  if (!tracing.shadows && rt_reflections_on()) {
    for (int i = 0; i < count && !reflecting; ++i) {
      const quad& q = *order[i];
      reflecting = q.reflect_kind != 0 && q.ray_triangle != -1 && !(q.colour & colour_translucent);
    }
  }
  // acquire_bvh may return this object's address once the cache slots are used up, so it must live
  // until the last quad is drawn.
  raytrace::bvh spare;
  if ((tracing.shadows || reflecting) && !rt_triangles.empty()) {
    tracing.hierarchy = acquire_bvh(spare);
  }
  // tracing.lights only views this vector: it is set after the filling, and the vector must
  // outlive the drawing.
  std::vector<raytrace::light> lights;
  raytrace::collect_lights(lights, rt_triangles);
  tracing.lights = lights;
  tracing.shadow_half_res = switches.shadow_half_res;
  tracing.reflection_half_res = switches.reflection_half_res;
  // A 2 x 2 block answered once must be drawn by one thread, whatever the
  // number of workers: the row jobs then take whole row pairs.
  const bool block_rows =
      tracing.hierarchy != nullptr && (tracing.shadow_half_res || tracing.reflection_half_res);

  draw_context base;
  base.bitmap = &bitmap;
  base.shared = &raster;
  base.clip = intersect({v.clip_min_x, v.clip_max_x, v.clip_min_y, v.clip_max_y}, bitmap.whole());
  base.line_clip = base.clip;
  base.scaled_picture = scaled_picture;
  base.hi_res_raster = hi_res_raster;
  base.polygon_override = board.gameplay ? &board.gameplay->polygon_override : nullptr;

  const rectangle& view_rect = base.clip;
  // A pick compares one pixel before and after each quad, which needs the serial loop.
  if ((hi_res_raster || tracing.hierarchy) && !pick && !switches.from_start.serial_polys &&
      count >= 1 && view_rect.max_y >= view_rect.min_y) {
    // Each job passes over the quads that cannot reach its rows: the rows a
    // quad may touch, from its float and integer corners with a margin of
    // two rows (not finite: every row). The game's outline hook sees every
    // quad as before.
    const bool outline_hook = base.polygon_override != nullptr && *base.polygon_override;
    std::vector<std::pair<float, float>>& reach = raster.quad_rows;
    reach.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const quad& q = *order[i];
      // A quad whose corners are all null keeps this inverted range and is passed over by every
      // job.
      float lo = INFINITY, hi = -INFINITY;
      for (const point* p : {q.p0, q.p1, q.p2, q.p3}) {
        if (p == nullptr) continue;
        lo = std::min({lo, p->sy, static_cast<float>(p->sy_int)});
        hi = std::max({hi, p->sy, static_cast<float>(p->sy_int)});
        // std::min and std::max would let a NaN drop out unnoticed. Once set, the infinities
        // survive the remaining corners.
        if (std::isnan(p->sy)) lo = -INFINITY, hi = INFINITY;
      }
      reach[i] = outline_hook ? std::pair{-INFINITY, INFINITY} : std::pair{lo - 2.0f, hi + 2.0f};
    }
    std::mutex merge;
    const int row_step = block_rows ? 2 : 1;
    // With block rows and a view of 5..10, first_row is 4 and steps is (10 - 4) / 2 + 1 = 4: pairs
    // 4-5, 6-7, 8-9 and 10-11, cut back to 5..10 by each job's clip.
    const int first_row = block_rows ? view_rect.min_y & ~1 : view_rect.min_y;
    const int steps = (view_rect.max_y - first_row) / row_step + 1;
    row_pool::get().run(
        steps,
        [&](int first, int end) {
          draw_context ctx = base;
          ctx.clip.min_y = std::max(view_rect.min_y, first_row + first * row_step);
          ctx.clip.max_y = std::min(view_rect.max_y, first_row + end * row_step - 1);
          ctx.band_first = ctx.clip.min_y;
          ctx.band_last = ctx.clip.max_y;
          const float top = static_cast<float>(ctx.clip.min_y);
          const float bottom = static_cast<float>(ctx.clip.max_y);
          for (int i = 0; i < count; ++i) {
            if (reach[i].second < top || reach[i].first > bottom) continue;
            // The position stays the index in the order array even when quads are passed over,
            // because shadow_receivers is filled by that index.
            ctx.quad_position = i;
            ctx.shadow = is_shadow(*order[i]);
            raster_quad(ctx, *order[i], tracing);
          }
          // Each job widens its own copy of marker_rows and merges it once at the end; raster is
          // shared by all jobs, hence the lock.
          std::lock_guard<std::mutex> lock(merge);
          raster.marker_rows.take(ctx.marker_rows);
        },
        4);
  } else {
    draw_context ctx = base;
    for (int i = 0; i < count; ++i) {
      const quad& q = *order[i];
      ctx.quad_position = i;
      ctx.shadow = is_shadow(q);
      // A quad that writes the colour already there is not reported.
      const uint32_t before = pick ? bitmap.row(raster.pick_y)[raster.pick_x] : 0;
      raster_quad(ctx, q, tracing);
      if (pick && bitmap.row(raster.pick_y)[raster.pick_x] != before) report_pick(q, i, count);
    }
    raster.marker_rows.take(ctx.marker_rows);
  }
  raster.shadow_pass = 0;
}

void renderer_state::release_cpu_draw_buffers() {
  // Both sizes are read before anything is freed. The check picture counts in whole blocks,
  // rounded up.
  const size_t check_bytes = gpu.check_picture.pixels.size() * sizeof(uint32_t);
  const size_t bytes =
      raster.owner_buffer.capacity() * sizeof(int32_t) +
      (check_bytes + picture::block_bytes - 1) / picture::block_bytes * picture::block_bytes;
  // Swapping with an empty vector frees the memory, where clear() would keep the capacity. The
  // size test in raster_quads then fails, and the next shadow-depth pass makes the buffer again.
  std::vector<int32_t>().swap(raster.owner_buffer);
  gpu.check_picture = {};
  log_event("renderer",
            "the 3D on the GPU: the CPU's drawing buffers let go (%.1f MB; made again if it "
            "draws)\n",
            static_cast<double>(bytes) / 1000000.0);
}

}  // namespace render3d
