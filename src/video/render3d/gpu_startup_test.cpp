// The start-up test: a synthetic scene of bars, a sheared grid, translucent
// patches and a thousand small parallelograms drawn on the CPU and through
// the GPU frame, timed and compared. The host judges the numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/log/log.h"
#include "video/picture/picture_geometry.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

// A fixed seed gives the same quads on every run at a given size, so runs can be compared with
// each other.
constexpr uint32_t scene_seed = 0x1234567;

// The scene's generator: one state per quad, r(k) the k-th step after it.
struct scene_random {
  uint32_t state = scene_seed;
  // The product is meant to wrap at 32 bits; the type must stay unsigned and 32 bits wide.
  static uint32_t step(uint32_t s) { return s * 1664525u + 1013904223u; }
  // Looks k steps ahead without moving the state, so the calls for one quad may come in any order.
  // advance then has to skip as many steps as the quad used, or the next quad would repeat values.
  float r(int k) const {
    uint32_t s = state;
    for (int i = 0; i < k; ++i) s = step(s);
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result is at least 0
    // and never rounds up to 1.
    return static_cast<float>(static_cast<double>(s >> 8) * (1.0 / 16777216.0));
  }
  void advance(int steps) {
    for (int i = 0; i < steps; ++i) state = step(state);
  }
};

// The quads point into points. Moving the scene keeps those pointers good, but a copy's quads
// would still point into the original.
struct startup_scene {
  std::vector<point> points;
  std::vector<quad> quads;
};

startup_scene make_scene(int32_t width, int32_t height) {
  startup_scene scene;
  const auto W = static_cast<float>(width);
  const auto H = static_cast<float>(height);
  constexpr size_t quads = 60 + 64 + 16 + 1000;
  // Room for all 4560 points must exist before the first quad is added: a reallocation would leave
  // the pointers of earlier quads dangling. Raise the count above when adding quads to the scene.
  scene.points.reserve(4 * quads);
  scene.quads.reserve(quads);
  const auto add = [&](float x, float y, float w, float h, float s, uint32_t colour,
                       uint32_t address) {
    // The shear s moves only the bottom edge: with x 10, w 20 and s 3, the top runs from 10 to 30
    // and the bottom from 13 to 33.
    const float xs[4] = {x, x + w, x + w + s, x + s};
    const float ys[4] = {y, y, y + h, y + h};
    const size_t first = scene.points.size();
    for (int k = 0; k < 4; ++k) {
      point p;
      p.sx = xs[k];
      p.sy = ys[k];
      p.sx_int = static_cast<int32_t>(xs[k]);
      p.sy_int = static_cast<int32_t>(ys[k]);
      scene.points.push_back(p);
    }
    quad q;
    q.p0 = &scene.points[first];
    q.p1 = &scene.points[first + 1];
    q.p2 = &scene.points[first + 2];
    q.p3 = &scene.points[first + 3];
    q.colour = colour;
    q.polygon_address = address;
    scene.quads.push_back(q);
  };
  scene_random random;
  for (int n = 0; n < 60; ++n) {
    const float x = random.r(4) * W, y = 0.2f * H + random.r(3) * 0.2f * H;
    const float w = (random.r(2) * 0.1f + 0.05f) * W, h = random.r(1) * 0.1f * H + 4;
    random.advance(4);
    // The mask clears the top byte and holds each channel to 127 at most.
    add(x, y, w, h, 0, random.state & 0x7f7f7f, 0x10000);
  }
  for (int g = 0; g < 8; ++g) {
    // The columns start at -0.2 W and end at 1.24 W, past both sides, so the clip rectangle has
    // work to do. The shear runs from -0.08 W to 0.06 W, which opens a gap of 0.02 W between
    // neighbours at their bottom edge.
    for (int i = -4; i <= 3; ++i) {
      add(-0.2f * W + 0.18f * W * static_cast<float>(i + 4),
          0.4f * H + 0.075f * H * static_cast<float>(g), 0.18f * W, 0.075f * H,
          static_cast<float>(i) * 0.02f * W, static_cast<uint32_t>(0x405064 + g * 0x10101 + i),
          0x10000);
    }
  }
  for (int n = 0; n < 16; ++n) {
    const float x = 0.3f * W + random.r(2) * 0.4f * W, y = 0.78f * H + random.r(1) * 0.05f * H;
    random.advance(2);
    add(x, y, 0.03f * W, 0.02f * H, 0, 0x1202020, 0x90000);
  }
  for (int n = 0; n < 1000; ++n) {
    // Odd quads start within 0.06 W of 0.4 W and even ones within 0.06 W of 0.6 W. Crowded into
    // two strips, they overlap a great deal.
    const float x = (random.r(5) - 0.5f) * 0.12f * W + ((n & 1) ? 0.4f * W : 0.6f * W);
    const float y = 0.25f * H + random.r(4) * 0.55f * H;
    const float w = (random.r(3) * 0.012f + 0.004f) * W;
    const float h = (random.r(2) * 0.02f + 0.006f) * H;
    const float s = (random.r(1) - 0.5f) * 6;
    random.advance(5);
    add(x, y, w, h, s, random.state & 0x7f7f7f, 0x90000);
  }
  return scene;
}

// Applies the tests of compare_pictures in the same order; keep the two in step, or the samples
// will name other kinds than the counts.
const char* difference_kind(uint32_t cpu, uint32_t gpu) {
  if ((cpu >> 24) != (gpu >> 24)) return "marker";
  if (((cpu & 0xffffff) == 0) != ((gpu & 0xffffff) == 0)) return "black/coverage";
  return "colour";
}

}  // namespace

// Returns false without a backend or when a GPU pass fails, but true when the pictures merely
// differ, however much. The times are written only on success with at least one repeat, and a null
// differing skips the comparison.
bool renderer_state::gpu3d_startup_test(int32_t width, int32_t height, int repeats, double* cpu_ms,
                                        double* gpu_ms, int64_t* differing) {
  if (!gpu.backend) return false;
  bitmap_rgb32 scratch;
  scratch.resize(width, height);
  startup_scene scene = make_scene(width, height);
  const int count = static_cast<int>(scene.quads.size());

  view_t& v = *view;
  const clip_restore restore(v);
  // clip_restore puts back only the view's clip, so the marker rows are saved here and restored by
  // hand at the end.
  const row_range saved_markers = raster.marker_rows;
  v.clip_min_x = 0;
  v.clip_max_x = width - 1;
  v.clip_min_y = 0;
  v.clip_max_y = height - 1;
  const rectangle clip{0, width - 1, 0, height - 1};

  // Every pass starts from the same empty picture and the same quad order, whatever the pass
  // before left in them.
  const auto prepare = [&] {
    std::fill(scratch.pixels.begin(), scratch.pixels.end(), picture::pixel_empty);
    for (int i = 0; i < count; ++i) store.order[i] = &scene.quads[i];
  };
  const auto cpu_pass = [&] {
    prepare();
    raster_quads(scratch, v, count);
  };
  const auto gpu_pass = [&] {
    prepare();
    const bool gpu_on = gpu.gpu3d_on;
    gpu.gpu3d_on = true;
    begin_gpu3d_frame(scratch);
    gpu3d_batch(clip, count);
    const int32_t period = gpu.check_period;
    const int32_t checks = gpu.checks_left;
    const uint64_t failures = gpu.failures;
    // Checks are off during the pass: with 1140 quads the scene is large enough to be judged, and
    // a check would redraw it on the CPU inside the timed span and could put the CPU's picture
    // over the GPU's.
    gpu.check_period = 0;
    gpu.checks_left = 0;
    gpu3d_frame(scratch);
    gpu.check_period = period;
    gpu.checks_left = checks;
    gpu.gpu3d_on = gpu_on;
    // gpu3d_frame draws on the CPU when the GPU fails, so a finished picture proves nothing; the
    // flag and the failure count do.
    const bool ok = gpu.gpu_drew && gpu.failures == failures;
    // Takes the test's frame back out of the count, which sets when the game's own checks fall
    // due.
    if (gpu.gpu_drew) gpu.gpu_frames -= 1;
    return ok;
  };
  const auto ms_since = [](uint64_t start) {
    return static_cast<double>(picture::clock_ns() - start) / 1000000.0;
  };

  std::vector<double> cpu_times, gpu_times;
  // This pass is not timed, which keeps first-draw costs out of the figures and skips the loop if
  // the GPU can't draw at all.
  bool ok = gpu_pass();
  for (int k = 0; ok && k < repeats; ++k) {
    uint64_t start = picture::clock_ns();
    cpu_pass();
    cpu_times.push_back(ms_since(start));
    start = picture::clock_ns();
    const bool drew = gpu_pass();
    // The -1 never reaches the medians, since the failed pass also clears ok.
    gpu_times.push_back(drew ? ms_since(start) : -1.0);
    ok = drew;
  }
  if (ok && differing != nullptr) {
    cpu_pass();
    // Must be a copy, because the GPU pass below clears and refills scratch.
    const bitmap_rgb32 cpu_picture = scratch;
    const bool drew = gpu_pass();
    ok = drew;
    picture_difference d = compare_pictures(cpu_picture, scratch);
    const int64_t pixels = int64_t{width} * height;
    const int64_t actual = d.differing;
    if (switches.from_start.gpu3d_test_diff) {
      const int64_t pretended =
          with_pretended(actual, *switches.from_start.gpu3d_test_diff, pixels);
      d.drawn_on_one_only += pretended - actual;
      d.differing = pretended;
    }
    gpu.startup = d;
    *differing = d.differing;
    if (drew && picture_limits(width, height, gpu.player_chose_gpu).exceeded_by(d)) {
      log_event("renderer",
                "GPU startup mismatch samples: backend=%s size=%dx%d actual_differ=%lld "
                "injected=%lld\n",
                gpu.backend->name(), width, height, static_cast<long long>(actual),
                static_cast<long long>(d.differing - actual));
      // Spreads up to 8 samples over all the real differences. With 100 of them the step is 107 /
      // 8 = 13, so numbers 0, 13 and on to 91 are logged; with 8 or fewer each one is. Pretended
      // pixels have no place in the picture and are left out.
      const int64_t every = actual > 8 ? (actual + 7) / 8 : 1;
      int64_t seen = 0;
      int sample = 0;
      for (size_t i = 0; i < cpu_picture.pixels.size() && sample < 8; ++i) {
        const uint32_t c = cpu_picture.pixels[i];
        const uint32_t g = scratch.pixels[i];
        if (c == g) continue;
        if (seen++ % every != 0) continue;
        sample += 1;
        log_event("renderer",
                  "GPU startup mismatch: sample=%d x=%zu y=%zu cpu=0x%08x gpu=0x%08x xor=0x%08x "
                  "kind=%s\n",
                  sample, i % static_cast<size_t>(width), i / static_cast<size_t>(width), c, g,
                  c ^ g, difference_kind(c, g));
      }
      std::fflush(stderr);
    }
  }

  raster.marker_rows = saved_markers;
  // The last-frame figures are cleared so that the test's passes don't show up as a frame of the
  // game; the comparison stays in gpu.startup.
  gpu.picture_ms = 0.0;
  gpu.gpu_drew = false;
  gpu.polygon_count = 0;
  gpu.recording_ms = 0.0;
  gpu.gpu_ms = 0.0;
  gpu.into_texture = 0;
  if (ok && !cpu_times.empty()) {
    std::sort(cpu_times.begin(), cpu_times.end());
    std::sort(gpu_times.begin(), gpu_times.end());
    // The median, so one slow pass doesn't shift the result. With 5 times it is the third; with 4
    // it is the upper of the middle two.
    if (cpu_ms != nullptr) *cpu_ms = cpu_times[cpu_times.size() / 2];
    if (gpu_ms != nullptr) *gpu_ms = gpu_times[gpu_times.size() / 2];
  }
  return ok;
}

}  // namespace render3d
