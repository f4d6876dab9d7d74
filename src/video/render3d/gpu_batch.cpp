// GPU batches: a GPU frame's opening, and each flush's ordered quads turned
// into the frame's GPU records. Lines and (without the float fill) polygons
// get their runs from the CPU's own scan; with the float fill the GPU scans
// each polygon's rows from its corners. Nothing is drawn here.
#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/raytrace/shading.h"
#include "video/render3d/render_state.h"
#include "video/render3d/scan_convert.h"
#include "video/render3d/transforms.h"

namespace render3d {

namespace {

// Corners at or past this magnitude send the frame to the CPU.
constexpr float vertex_range = 10000000.0f;

// Bounds are inclusive, and rectangles that do not meet give a minimum above the maximum: columns
// 0 to 99 and 200 to 299 give 200 to 99, which holds no pixel.
rectangle intersect(const rectangle& a, const rectangle& b) {
  return {std::max(a.min_x, b.min_x), std::min(a.max_x, b.max_x), std::max(a.min_y, b.min_y),
          std::min(a.max_y, b.max_y)};
}

// Reads all four corners, so the caller must have skipped quads with a null one. A coordinate that
// is not a number compares false and is left to the corner checks after this one.
bool out_of_range(const quad& q) {
  for (const point* p : {q.p0, q.p1, q.p2, q.p3}) {
    if (std::fabs(p->sx) >= vertex_range || std::fabs(p->sy) >= vertex_range) return true;
  }
  return false;
}

}  // namespace

void renderer_state::begin_gpu3d_frame(const bitmap_rgb32& bitmap) {
  gpu_frame_lists& lists = gpu.lists;
  lists.width = bitmap.width;
  lists.height = bitmap.height;
  bvh_cache_next = 0;
  // While this is set, end_segment keeps each flushed segment, so the quad pointers collected by
  // the batches stay valid until the next frame rewinds the store.
  gpu_frame_open = true;
  lists.tracing = gpu_tracing_ready();
  // With a polygon override the batches and their quad pointers are still collected, but no GPU
  // records are built.
  lists.cpu_only = board.gameplay != nullptr && board.gameplay->polygon_override;
  lists.batches.clear();
  lists.quad_pointers.clear();
  lists.polys.clear();
  lists.spans.clear();
  lists.receiver_indices.clear();
  lists.receivers.clear();
  lists.batch_constants.clear();
  lists.nodes.clear();
  lists.triangles.clear();
  store.rewind();
  lists.row_total = 0;
  lists.build_ms = 0.0;
  lists.rows = {};
  lists.shadow_rows = {};
}

// Appends one flush to the frame's lists, taking the first `count` entries of store.order, which
// must already be in painter's order. While tracing, each record pushed to polys gets exactly one
// entry in receiver_indices, so the two arrays share their indices.
void renderer_state::gpu3d_batch(const rectangle& clip, int count) {
  const uint64_t start = picture::clock_ns();
  gpu_frame_lists& lists = gpu.lists;
  const int32_t batch_index = static_cast<int32_t>(lists.batches.size());
  gpu_batch& batch = lists.batches.emplace_back();
  batch.clip = clip;
  batch.first_quad = static_cast<int64_t>(lists.quad_pointers.size());
  batch.quad_count = count;
  quad* const* order = store.order.data();
  const bool shadows = lists.tracing && rt_shadows_on();
  bool has_hierarchy = false;
  bool has_lights = false;
  if (lists.tracing) {
    batch.light = shading_light(cameras, *view);
    raytrace::batch_constants& constants = lists.batch_constants.emplace_back();
    constants = {};
    std::copy(batch.light.begin(), batch.light.end(), constants.light_direction);
    for (raytrace::light& l : constants.lights) l.strength = 1.0f;
    raytrace::collect_lights(lists.lights, rt_triangles);
    constants.light_count =
        static_cast<uint32_t>(std::min<size_t>(lists.lights.size(), raytrace::max_lights));
    std::copy_n(lists.lights.begin(), constants.light_count, constants.lights);
    has_lights = constants.light_count > 0;
    // The bases are taken before the export appends to the shared arrays, and the count is the
    // growth. With 500 nodes already there and 120 added, the base is 500 and the count 120.
    constants.node_base = static_cast<uint32_t>(lists.nodes.size());
    constants.triangle_base = static_cast<uint32_t>(lists.triangles.size());
    // Without shadows, a hierarchy is worth building only if some opaque quad reflects and has a
    // triangle; the search stops at the first one.
    bool needed = shadows;
    for (int i = 0; i < count && !needed; ++i) {
      const quad& q = *order[i];
      needed = q.reflect_kind != 0 && q.ray_triangle != -1 && !(q.colour & colour_translucent);
    }
    if (needed && !rt_triangles.empty()) {
      // Copied because flush_view clears rt_triangles once the flush is over.
      batch.triangles = rt_triangles;
      raytrace::bvh spare;
      acquire_bvh(spare)->export_gpu(lists.nodes, lists.triangles);
      constants.node_count = static_cast<uint32_t>(lists.nodes.size()) - constants.node_base;
      has_hierarchy = true;
    }
  }
  lists.quad_pointers.insert(lists.quad_pointers.end(), order, order + count);

  const picture::picture_geometry* picture = board.picture;
  const bool scaled_picture = picture && picture->scaled_picture;
  const bool hi_res_raster = picture && picture->hi_res_raster;
  const uint32_t shadow_bound = board.presentation ? board.presentation->shadow_receiver_bound : 0;
  const bool shadow_depth =
      scaled_picture && hi_res_raster && !switches.from_start.no_shadow_depth && shadow_bound != 0;
  // The CPU draws inside the view and the picture; so do the records.
  const rectangle inside = intersect(clip, {0, lists.width - 1, 0, lists.height - 1});

  draw_context capture;
  capture.clip = inside;
  capture.line_clip = inside;
  capture.scaled_picture = scaled_picture;
  capture.span_capture = &lists.spans;

  for (int i = 0; i < count && !lists.cpu_only && clip.max_y >= clip.min_y; ++i) {
    const quad& q = *order[i];
    if (!q.p0 || !q.p1 || !q.p2 || !q.p3) continue;
    // The index this quad's record will have if it is pushed. A quad that is dropped must leave no
    // span behind, or that span would be taken for part of the next record.
    const auto p = static_cast<uint32_t>(lists.polys.size());
    const uint32_t c = prepared_colour(q.colour);
    const bool translucent = (c & colour_translucent) != 0;
    gpu_poly poly{};
    poly.clip_min_x = inside.min_x;
    poly.clip_max_x = inside.max_x;
    poly.clip_min_y = inside.min_y;
    poly.clip_max_y = inside.max_y;
    poly.batch = batch_index;
    // A positive result is the index of the corner where the line ends; the line starts at corner
    // 0.
    const int other = line_end(q);
    if (other > 0) {
      // Corners the CPU cannot convert draw nothing there either.
      if (!integer_corners_ok(q)) continue;
      const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
      // Neighbouring pixels of a translucent line's run are two columns apart. Columns 10, 12 and
      // 14 are stored as one run from 10 to 14, and the mesh flag leaves the gaps to the GPU's
      // checkerboard.
      const int32_t step = translucent ? 2 : 1;
      bool plotted = false;
      plot_line_clipped(inside.min_x, inside.max_x, inside.min_y, inside.max_y, lists.width,
                        lists.height, corners[0]->sx_int, corners[0]->sy_int,
                        corners[other]->sx_int, corners[other]->sy_int, translucent, -0x40000000,
                        0x40000000, [&](int32_t x, int32_t y) {
                          plotted = true;
                          // A pixel extends the last run only if it has the same polygon and row
                          // and lies one step beyond either end, so lines running left or right
                          // both merge.
                          if (!lists.spans.empty()) {
                            gpu_span& last = lists.spans.back();
                            if (last.polygon == p && last.row == y &&
                                (x == last.last + step || x == last.first - step)) {
                              if (x > last.last) last.last = x;
                              if (x < last.first) last.first = x;
                              return;
                            }
                          }
                          lists.spans.push_back({p, y, x, x});
                          lists.rows.widen(y);
                        });
      if (!plotted) continue;
      gpu_poly line{};
      line.colour = c & ~colour_translucent;
      line.flags = gpu_poly_line | (translucent ? gpu_poly_mesh : 0);
      line.batch = batch_index;
      lists.polys.push_back(line);
      if (lists.tracing) lists.receiver_indices.push_back(-1);
      continue;
    }

    const bool takes_shadows = (q.polygon_address & 0x7fffff) < shadow_bound;
    uint32_t flags = takes_shadows ? gpu_poly_takes_shadows : 0;
    poly.colour = c;
    if (translucent) {
      // With shadow depth, a translucent quad is a shadow, depth-tested unless it takes shadows
      // itself. Otherwise it is a plain shadow in a scaled picture and a checkerboard in an
      // unscaled one, where the translucent bit is removed from the colour.
      if (shadow_depth) {
        flags = takes_shadows ? gpu_poly_shadow | gpu_poly_takes_shadows
                              : gpu_poly_shadow | gpu_poly_depth_test;
      } else {
        flags |= scaled_picture ? gpu_poly_shadow : gpu_poly_mesh;
      }
      if (flags & gpu_poly_mesh) poly.colour &= ~colour_translucent;
    }

    int32_t first = 0, last = -1;
    if (hi_res_raster) {
      if (out_of_range(q)) {
        if (switches.from_start.log_gpu3d) {
          log_event("renderer",
                    "gpu3d: a vertex out of range (frame %llu, obj %06x: %g,%g %g,%g %g,%g "
                    "%g,%g)\n",
                    static_cast<unsigned long long>(frame()), q.polygon_address,
                    static_cast<double>(q.p0->sx), static_cast<double>(q.p0->sy),
                    static_cast<double>(q.p1->sx), static_cast<double>(q.p1->sy),
                    static_cast<double>(q.p2->sx), static_cast<double>(q.p2->sy),
                    static_cast<double>(q.p3->sx), static_cast<double>(q.p3->sy));
        }
        // One such corner gives up the GPU records for the whole frame, and the loop condition
        // stops at the next quad.
        lists.cpu_only = true;
        continue;
      }
      if (!integer_corners_ok(q) || !float_corners_ok(q)) continue;
      const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
      float y_min = corners[0]->sy, y_max = corners[0]->sy;
      for (int k = 0; k < 4; ++k) {
        poly.x[k] = corners[k]->sx;
        poly.y[k] = corners[k]->sy;
        y_min = std::min(y_min, corners[k]->sy);
        y_max = std::max(y_max, corners[k]->sy);
      }
      // A row belongs to the polygon when its centre lies from y_min up to, but not including,
      // y_max. Corners from 10.2 to 13.7 give rows 10 to 13; from 10.6 to 11.4 no centre is
      // covered, last falls below first and the quad is dropped.
      first = std::max(inside.min_y, static_cast<int32_t>(std::ceil(y_min - 0.5f)));
      last = std::min(inside.max_y, static_cast<int32_t>(std::ceil(y_max - 0.5f)) - 1);
      if (last < first) continue;
      poly.first_row = first;
      poly.row_count = last - first + 1;
      // Each row has two slots, so polygons of 4 and 3 rows start at slots 0 and 8, and the next
      // one at 14.
      poly.span_base = 2 * lists.row_total;
      lists.row_total += poly.row_count;
      flags |= gpu_poly_rows;
    } else {
      if (!integer_corners_ok(q)) continue;
      const size_t before = lists.spans.size();
      // The CPU scan tags its runs with this index, so it must be set before the fill.
      capture.capture_polygon = p;
      fill_quad_fixed(capture, q, c);
      if (lists.spans.size() == before) continue;
      first = 0x40000000;
      for (size_t k = before; k < lists.spans.size(); ++k) {
        first = std::min(first, lists.spans[k].row);
        last = std::max(last, lists.spans[k].row);
      }
      // row_count stays 0 here, which tells the GPU that the spans are already made.
      poly.first_row = first;
    }
    lists.rows.widen(first);
    lists.rows.widen(last);
    if (flags & gpu_poly_shadow) {
      lists.shadow_rows.widen(first);
      lists.shadow_rows.widen(last);
    }
    poly.flags = flags;
    lists.polys.push_back(poly);
    if (!lists.tracing) continue;
    // Stays -1 unless an opaque quad with a triangle needs a shadow or reflection ray and the
    // batch has a hierarchy to trace against.
    int32_t receiver_index = -1;
    if (has_hierarchy && q.ray_triangle != -1 && !(q.colour & colour_translucent) &&
        (shadows || q.reflect_kind != 0)) {
      const point* corners[4] = {q.p0, q.p1, q.p2, q.p3};
      glm::vec3 view_corners[4];
      glm::vec2 screen[4];
      for (int k = 0; k < 4; ++k) {
        view_corners[k] = {corners[k]->x, corners[k]->y, corners[k]->z};
        screen[k] = {corners[k]->sx, corners[k]->sy};
      }
      raytrace::quad_context context;
      context.build(view_corners, screen, {batch.light[0], batch.light[1], batch.light[2]},
                    q.ray_triangle,
                    {q.reflect_normal[0], q.reflect_normal[1], q.reflect_normal[2]});
      const int32_t mode = (shadows ? raytrace::receiver_sun_shadow : 0) | q.reflect_kind;
      raytrace::pack_receiver(lists.receivers.emplace_back(), context, batch_index, mode,
                              has_lights);
      receiver_index = static_cast<int32_t>(lists.receivers.size()) - 1;
    }
    lists.receiver_indices.push_back(receiver_index);
  }
  lists.build_ms += static_cast<double>(picture::clock_ns() - start) / 1000000.0;
}

}  // namespace render3d
