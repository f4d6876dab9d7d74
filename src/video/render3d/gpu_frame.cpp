// The GPU frame: what lets the GPU draw a machine's 3D, the draw of a frame's
// batches (into a target of the picture parts or back into the bitmap), the
// CPU's redraw of the same batches whenever the GPU fails, and the checks
// that compare a few GPU pictures with the CPU's.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/log/log.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/picture/picture_parts.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

// The budget reset_gpu3d_checks puts into checks_left. gpu3d_frame takes one off for each judged
// picture it accepts and drops the rest at the first picture it rejects.
constexpr int32_t judged_checks = 3;
// Judged checks take frames at least this many GPU frames apart.
constexpr uint64_t judged_check_spacing = 60;
// Frames with fewer records are never judged.
constexpr size_t judged_check_polygons = 200;

// Gives the largest gap among the three low bytes; the loop stops at shift 24, so the top byte is
// left to the caller. For 0x102030 against 0x10283f the gaps are 0, 8 and 15, and the result is
// 15.
int32_t channel_difference(uint32_t a, uint32_t b) {
  int32_t largest = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Both sides become signed before the subtraction, since an unsigned 0 - 1 would wrap to a
    // huge value.
    const int32_t d =
        static_cast<int32_t>((a >> shift) & 0xff) - static_cast<int32_t>((b >> shift) & 0xff);
    largest = std::max(largest, d < 0 ? -d : d);
  }
  return largest;
}

// Turns the index of the first difference into a position: index 1290 in a picture 640 wide is x
// 10, y 2. With no difference (first_index -1) it logs zero pixels at 0,0 instead of indexing with
// a negative value.
void report_difference(uint64_t frame, const bitmap_rgb32& cpu, const bitmap_rgb32& gpu,
                       const picture_difference& d, int64_t differing) {
  const int64_t first = std::max<int64_t>(d.first_index, 0);
  // At least 1, so the remainder and the division below never divide by zero.
  const size_t width = static_cast<size_t>(std::max(cpu.width, 1));
  const uint32_t cpu_pixel = d.first_index >= 0 ? cpu.pixels[static_cast<size_t>(first)] : 0;
  const uint32_t gpu_pixel = d.first_index >= 0 ? gpu.pixels[static_cast<size_t>(first)] : 0;
  log_event("renderer",
            "gpu3d check: frame %llu %dx%d: %zu pixels differ (first at %zu,%zu: cpu %08x gpu "
            "%08x)\n",
            static_cast<unsigned long long>(frame), cpu.width, cpu.height,
            static_cast<size_t>(differing), static_cast<size_t>(first) % width,
            static_cast<size_t>(first) / width, cpu_pixel, gpu_pixel);
}

}  // namespace

// Puts each differing pixel into one of two groups: drawn on one side only, or drawn on both with
// colours apart. Only the second group feeds largest and beyond_rounding. The count is the smaller
// of the two sizes, so neither picture is read past its end.
picture_difference compare_pictures(const bitmap_rgb32& cpu, const bitmap_rgb32& gpu) {
  picture_difference d;
  const size_t count = std::min(cpu.pixels.size(), gpu.pixels.size());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = cpu.pixels[i];
    const uint32_t g = gpu.pixels[i];
    if (c == g) continue;
    // The old value of the counter is tested, so only the first difference sets first_index.
    if (d.differing++ == 0) d.first_index = static_cast<int64_t>(i);
    const bool c_black = (c & 0xffffff) == 0;
    const bool g_black = (g & 0xffffff) == 0;
    // A different top byte, or black on one side only, counts as coverage however small the colour
    // gap: 0x000000 against 0x000001 lands here, not under rounding. The continue keeps such
    // pixels out of the channel figures.
    if ((c >> 24) != (g >> 24) || c_black != g_black) {
      d.drawn_on_one_only += 1;
      continue;
    }
    const int32_t channel = channel_difference(c, g);
    d.largest = std::max(d.largest, channel);
    // A gap of exactly 8 still passes as rounding; 9 doesn't.
    if (channel > rounding_step) d.beyond_rounding += 1;
  }
  return d;
}

// The limits grow with the picture. At 640x480 (307200 pixels) they are 3072 beyond rounding and
// 15360 on one side only, or 30720 and 76800 when the player chose the GPU. The floor of 64 keeps
// small pictures from being rejected over a few pixels: 1% of 64x64 would be just 40.
difference_limits picture_limits(int32_t width, int32_t height, bool player_chose_gpu) {
  const double n = static_cast<double>(width) * static_cast<double>(height);
  const auto limit = [n](double share) {
    return std::max<int64_t>(64, static_cast<int64_t>(n * share));
  };
  if (player_chose_gpu) return {limit(0.1), limit(0.25)};
  return {limit(0.01), limit(0.05)};
}

// Never gives more than the whole picture. With 10 differing of 100 pixels, pretending 5 gives 15,
// while pretending 95 or -1 gives 100.
int64_t with_pretended(int64_t differing, int64_t pretend, int64_t pixels) {
  if (pretend < 0 || differing + pretend > pixels) return pixels;
  return differing + pretend;
}

void renderer_state::reset_gpu3d_checks() {
  gpu.checks_left = switches.from_start.gpu3d_no_verify ? 0 : judged_checks;
}

// An active ray effect isn't enough: the GPU traces only when an override switched an effect on or
// rt_gpu was set at start. The backend is asked last, once the switches have all agreed.
bool renderer_state::gpu_tracing_ready() {
  if (!rt_shadows_on() && !rt_reflections_on()) return false;
  const auto switched_on = [](const switch_override& o) { return o.set != 0 && o.value != 0; };
  if (!switched_on(switches.rt_shadows_override) &&
      !switched_on(switches.rt_reflections_override) && !switches.from_start.rt_gpu) {
    return false;
  }
  if (!gpu.backend || !gpu.gpu3d_on) return false;
  if (gpu.backend->prepare_tracing()) return true;
  // Shared by every renderer_state, and the exchange lets a single caller see false, so the
  // message is logged once even if several threads get here.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    log_event("renderer", "ray tracing: %s has no GPU tracing support; using the CPU\n",
              gpu.backend->name());
  }
  return false;
}

// When a ray effect is on, the GPU must be able to trace or it gets none of the 3D; the effects
// are not split between GPU and CPU.
bool renderer_state::gpu3d_usable() {
  if (!gpu.backend || !gpu.gpu3d_on) return false;
  if (rt_shadows_on() || rt_reflections_on()) return gpu_tracing_ready();
  return true;
}

bool renderer_state::copy_render_settings(const renderer_state& source,
                                          std::optional<bool> game_answer) {
  // The lambda refers to the game_answer parameter, so it must not be called after this function
  // returns. Without an answer the function stays empty.
  const std::function<bool()> accepts =
      game_answer ? std::function<bool()>([&] { return *game_answer; }) : nullptr;
  bool changed = switches.copy_from(source.switches, accepts);
  // The comparison has to come before the assignments below, which make both sides equal. A change
  // of player_chose_gpu alone is not reported.
  if (!changed) {
    changed = gpu.backend != source.gpu.backend || gpu.gpu3d_on != source.gpu.gpu3d_on;
  }
  gpu.backend = source.gpu.backend;
  gpu.gpu3d_on = source.gpu.gpu3d_on;
  gpu.player_chose_gpu = source.gpu.player_chose_gpu;
  gpu.straight_into_textures = false;
  return changed;
}

// Draws the recorded batches on the CPU in their recorded order, each with its own clip rectangle.
// It serves both as the fallback into the frame's bitmap and as the reference drawn into
// check_picture. It must run before gpu3d_frame returns, because the quad pointers are cleared
// there.
void renderer_state::gpu3d_replay_batches(bitmap_rgb32& bitmap) {
  gpu_frame_lists& lists = gpu.lists;
  view_t& v = *view;
  const clip_restore restore(v);
  // The hierarchy slots are taken again in the frame's order.
  bvh_cache_next = 0;
  for (const gpu_batch& batch : lists.batches) {
    v.clip_min_x = batch.clip.min_x;
    v.clip_max_x = batch.clip.max_x;
    v.clip_min_y = batch.clip.min_y;
    v.clip_max_y = batch.clip.max_y;
    // The batch's pointers go to the front of store.order, over those of the previous batch. The
    // array must have room for quad_count entries, as copy_n checks nothing.
    std::copy_n(lists.quad_pointers.begin() + batch.first_quad, batch.quad_count,
                store.order.data());
    if (lists.tracing) {
      // A copy, so the batch keeps its triangles and can be replayed again.
      rt_triangles = batch.triangles;
      const glm::vec3 light{batch.light[0], batch.light[1], batch.light[2]};
      raster_quads(bitmap, v, static_cast<int>(batch.quad_count), &light);
    } else {
      raster_quads(bitmap, v, static_cast<int>(batch.quad_count));
    }
  }
  if (lists.tracing) rt_triangles.clear();
}

// Tries the target texture first, then the draw into the bitmap, then the CPU. A frame chosen for
// a check skips the texture, because the comparison needs the GPU's pixels in the bitmap.
void renderer_state::gpu3d_frame(bitmap_rgb32& bitmap, const gpu_frame_picture& target) {
  gpu_frame_open = false;
  const uint64_t start = picture::clock_ns();
  gpu_frame_lists& lists = gpu.lists;
  gpu_frame_state& g = gpu;
  // The destructor runs on every return, including the CPU fallbacks, and so after the last replay
  // that needs the quad pointers.
  struct frame_end {
    renderer_state& r;
    ~frame_end() {
      r.gpu.lists.quad_pointers.clear();
      r.store.rewind();
    }
  } end{*this};
  const auto elapsed_ms = [&] {
    return static_cast<double>(picture::clock_ns() - start) / 1000000.0 + lists.build_ms;
  };
  const int32_t width = bitmap.width;
  const int32_t height = bitmap.height;
  const uint64_t count = lists.polys.size();
  g.frame_number = frame();

  // Chances come when gpu_frames is 0, 60, 120 and so on. A frame with too few records uses up no
  // check: if number 60 has 150 records, the next chance is at 120.
  const bool judged = g.checks_left >= 1 && !lists.cpu_only && count >= judged_check_polygons &&
                      g.gpu_frames % judged_check_spacing == 0;
  // The period is tested before the remainder, so a period of 0 never becomes a division by zero.
  const bool unjudged = !judged && g.check_period > 0 && !lists.cpu_only &&
                        g.gpu_frames % static_cast<uint64_t>(g.check_period) == 0;
  if (judged || unjudged) {
    if (g.check_picture.width != width || g.check_picture.height != height) {
      g.check_picture.resize(width, height);
    }
    // Taken before the GPU draws, so that the CPU's redraw starts from the same pixels and only
    // the 3D itself can differ.
    std::copy(bitmap.pixels.begin(), bitmap.pixels.end(), g.check_picture.pixels.begin());
  }

  // Holds bare pointers into the frame lists, which must not grow or be cleared until the draw
  // call has returned.
  tracing_scene scene;
  if (lists.tracing) {
    scene.receiver_indices = lists.receiver_indices.data();
    scene.receivers = lists.receivers.data();
    scene.receiver_count = lists.receivers.size();
    scene.batches = lists.batch_constants.data();
    scene.batch_count = lists.batch_constants.size();
    scene.nodes = lists.nodes.data();
    scene.node_count = lists.nodes.size();
    scene.triangles = lists.triangles.data();
    scene.triangle_count = lists.triangles.size();
    scene.reflections_on = rt_reflections_on();
    scene.shadows_on = rt_shadows_on();
  }

  const auto statistics = [&](double gpu_ms) {
    g.gpu_ms = gpu_ms;
    g.recording_ms = lists.build_ms;
    g.polygon_count = static_cast<int32_t>(count);
  };
  // Leaves gpu_frames alone, so frames drawn here don't bring the next check closer.
  const auto drawn_by_cpu = [&] {
    g.cpu_drawn += 1;
    gpu3d_replay_batches(bitmap);
    g.gpu_drew = false;
    g.picture_ms = elapsed_ms();
    statistics(0.0);
  };

  if (!g.backend) return drawn_by_cpu();
  // The target road: the picture parts take the 3D as a texture of the backend.
  if (!judged && !unjudged && (!lists.tracing || g.backend->can_trace_into()) &&
      g.straight_into_textures && target.parts != nullptr) {
    if (lists.cpu_only) return drawn_by_cpu();
    // Edge smoothing that may not run on the GPU sends the frame to the read-back road, and so
    // does a frame without records.
    if (!(target.edge_smoothing_on && !target.edge_pass_allowed) && count > 0) {
      const int32_t i = g.next_target;
      bool ok = g.backend->make_targets(width, height, 2);
      if (ok && lists.tracing) {
        ok = g.backend->draw_traced_into(lists.polys.data(), count, lists.spans.data(),
                                         lists.spans.size(), lists.row_slots(), width, height,
                                         lists.rows.first, lists.rows.last, i, scene);
      } else if (ok) {
        ok = g.backend->draw_into(lists.polys.data(), count, lists.spans.data(), lists.spans.size(),
                                  lists.row_slots(), width, height, lists.rows.first,
                                  lists.rows.last, i);
      }
      if (ok) {
        // The two targets take turns, 0 then 1 then 0, and the turn passes only after a successful
        // draw.
        g.next_target = (i + 1) % 2;
        target.parts->gpu_3d_texture = i;
        g.gpu_frames += 1;
        g.gpu_drew = true;
        statistics(0.0);
        g.picture_ms = elapsed_ms();
        g.into_texture += 1;
        return;
      }
      log_event("renderer",
                "the 3D on the GPU: drawing into the renderer's texture failed: the pictures "
                "come back to the CPU from now on\n");
      // The same frame goes on to the read-back road below. Later frames skip the texture until
      // the flag is set again.
      g.straight_into_textures = false;
    }
  }

  // The read-back road.
  if (lists.cpu_only) return drawn_by_cpu();
  double gpu_ms = 0.0;
  // A frame without records makes no draw call, yet still counts as a GPU frame below.
  if (count > 0) {
    const uint64_t pixel_bytes = bitmap.pixels.size() * sizeof(uint32_t);
    const bool ok =
        lists.tracing
            ? g.backend->draw_traced(lists.polys.data(), count, lists.spans.data(),
                                     lists.spans.size(), lists.row_slots(), bitmap.pixels.data(),
                                     pixel_bytes, width, height, lists.rows.first, lists.rows.last,
                                     scene, &gpu_ms)
            : g.backend->draw(lists.polys.data(), count, lists.spans.data(), lists.spans.size(),
                              lists.row_slots(), bitmap.pixels.data(), pixel_bytes, width, height,
                              lists.rows.first, lists.rows.last, &gpu_ms);
    if (!ok) {
      g.failures += 1;
      log_event("renderer", "the 3D on the GPU: a picture failed: drawn by the CPU\n");
      return drawn_by_cpu();
    }
  }

  g.gpu_frames += 1;
  const bool scaled_picture = board.picture && board.picture->scaled_picture;
  if (scaled_picture && lists.shadow_rows.last >= lists.shadow_rows.first) {
    raster.marker_rows.take(lists.shadow_rows);
  }
  // Taken before the comparison, so the CPU's redraw doesn't inflate the time.
  g.picture_ms = elapsed_ms();
  if (judged || unjudged) {
    gpu3d_replay_batches(g.check_picture);
    picture_difference d = compare_pictures(g.check_picture, bitmap);
    // An unjudged check only counts and logs: the GPU's picture stays, and neither failures nor
    // checks_left changes.
    if (unjudged) {
      g.checked += 1;
      if (d.differing > 0) {
        report_difference(g.frame_number, g.check_picture, bitmap, d, d.differing);
        g.differing_checks += 1;
      }
    } else {
      const int64_t pixels = int64_t{width} * height;
      if (switches.from_start.gpu3d_test_diff) {
        const int64_t pretended =
            with_pretended(d.differing, *switches.from_start.gpu3d_test_diff, pixels);
        // The pretended pixels also go under drawn_on_one_only, because differing alone is never
        // held against the limits. With 12 real and 5 pretended, both counts rise by 5.
        d.drawn_on_one_only += pretended - d.differing;
        d.differing = pretended;
      }
      g.checked += 1;
      const auto count_down = [&](const char* done) {
        g.checks_left -= 1;
        if (g.checks_left != 0) return;
        log_event("renderer", "%s", done);
        // The buffers are kept while periodic checks are on, since those still redraw on the CPU.
        if (g.check_period <= 0) release_cpu_draw_buffers();
      };
      if (d.differing == 0) {
        count_down(
            "the 3D on the GPU: the game's pictures checked against the CPU's, pixel for "
            "pixel\n");
      } else {
        report_difference(g.frame_number, g.check_picture, bitmap, d, d.differing);
        g.differing_checks += 1;
        if (picture_limits(width, height, g.player_chose_gpu).exceeded_by(d)) {
          // The CPU's picture replaces the rejected one in this very frame. The raised failure
          // count is what the host sees.
          std::copy(g.check_picture.pixels.begin(), g.check_picture.pixels.end(),
                    bitmap.pixels.begin());
          g.failures += 1;
          g.wrong_pictures += 1;
          g.checks_left = 0;
          log_event("renderer",
                    "the 3D on the GPU: its picture isn't the CPU's (%zu pixels differ, %lld "
                    "drawn on one only, %lld by more than %d): the CPU's 3D from now on\n",
                    static_cast<size_t>(d.differing), static_cast<long long>(d.drawn_on_one_only),
                    static_cast<long long>(d.beyond_rounding), rounding_step);
        } else {
          log_event("renderer",
                    "the 3D on the GPU: %zu of %d x %d pixels differ by rounding (%lld drawn on "
                    "one only, %lld by more than %d, colours by %d at most): keeping the GPU\n",
                    static_cast<size_t>(d.differing), width, height,
                    static_cast<long long>(d.drawn_on_one_only),
                    static_cast<long long>(d.beyond_rounding), rounding_step, d.largest);
          count_down("the 3D on the GPU: the game's pictures checked against the CPU's\n");
        }
      }
    }
  }
  g.gpu_drew = true;
  statistics(gpu_ms);
}

}  // namespace render3d
