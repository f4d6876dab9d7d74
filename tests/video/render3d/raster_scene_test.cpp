// Whole flushes drawn on the CPU and checked as a player would see them: a
// small scene (the tests' own text format) at render scale 1 (fixed-point
// fill) and 3 (float fill, row jobs on the row pool) against a reference
// rasteriser written here, and against golden SHA-256 hashes. The same
// program runs with KX_THREADS=1, KX_THREADS=8 and KX_SERIAL_POLYS set and
// must give the same hashes; it reads those switches as the program's start does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>

#include "base/switches/switches.h"
#include "base/threads/row_pool.h"
#include "host/pictures/png_writer.h"
#include "raster_rig.h"
#include "support/golden_picture.h"

namespace {

using kx_test::quad_spec;

// This run's switches: the shared row pool made from them before any picture.
const program_switches run_switches = [] {
  const program_switches switches = read_switches();
  row_pool::start_shared(switches.host.threads);
  return switches;
}();

// One quad a line: "quad" x0 y0 x1 y1 x2 y2 x3 y3 (native pixels, corners
// clockwise on the screen) depth colour (hex) flags ("-", or any of t
// translucent, l drawn last, i colour word stored inverted).
constexpr const char* scene_text = R"(
quad  16  16 480  16 480 272  16 272 100 203040 -
quad  64  32 192  32 256  96  32  96  50 c04020 -
quad 300  40 420 168 240 168 240 168  40 20c040 -
quad 100  80 340  80 340 208 100 208  30 f0f0f0 t
quad 200 200 264 232 200 264 136 232  20 4080ff i
quad 380 250 520 250 520 506 380 506 500 ffff00 l
quad 150 150 230 150 230 182 150 182  30 8000ff -
quad -40 -24  40 -24  72   8  -8   8  60 00ffff -
quad   8 300 120 300 120 364   8 364  10 ff8000 t
quad  60 320 160 320 160 352  60 352   5 0000ff t
)";

struct scene_quad {
  std::array<std::array<double, 2>, 4> corners{};  // native pixels
  float depth = 0;
  uint32_t colour = 0;  // as stored
  bool draw_last = false;
};

std::vector<scene_quad> parse_scene(const std::string& text) {
  std::vector<scene_quad> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, colour, flags;
    if (!(words >> kind) || kind != "quad") continue;
    scene_quad q;
    for (auto& c : q.corners) words >> c[0] >> c[1];
    words >> q.depth >> colour >> flags;
    q.colour = static_cast<uint32_t>(std::stoul(colour, nullptr, 16));
    if (flags.find('t') != std::string::npos) q.colour |= 0x01000000;
    if (flags.find('i') != std::string::npos) q.colour = ~q.colour;
    q.draw_last = flags.find('l') != std::string::npos;
    out.push_back(q);
  }
  return out;
}

// --- The reference: per pixel, which quads cover it, in painter's order. ---

// Scale 1 (integer corners): the closed quad meets the pixel's top edge:
// floor(left) <= x <= floor(right) of the quad's extent on row y.
bool covers_fixed(const scene_quad& q, int x, int y) {
  double lo = INFINITY, hi = -INFINITY;
  for (int k = 0; k < 4; ++k) {
    const auto& a = q.corners[k];
    const auto& b = q.corners[(k + 1) % 4];
    if (y < std::min(a[1], b[1]) || y > std::max(a[1], b[1])) continue;
    if (a[1] == b[1]) {
      lo = std::min({lo, a[0], b[0]});
      hi = std::max({hi, a[0], b[0]});
    } else {
      const double at = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      lo = std::min(lo, at);
      hi = std::max(hi, at);
    }
  }
  return lo <= hi && std::floor(lo) <= x && x <= std::floor(hi);
}

// Higher scales: the pixel centre lies inside, edges taken half-open (top
// and left edges in, bottom and right edges out).
bool covers_centre(const scene_quad& q, int scale, int x, int y) {
  const double xc = x + 0.5, yc = y + 0.5;
  int left_of = 0;
  for (int k = 0; k < 4; ++k) {
    const auto& a = q.corners[k];
    const auto& b = q.corners[(k + 1) % 4];
    const double ay = a[1] * scale, by = b[1] * scale;
    if (ay == by) continue;
    const double top = std::min(ay, by), bottom = std::max(ay, by);
    if (!(top <= yc && yc < bottom)) continue;
    const double cross = a[0] * scale + (yc - ay) * (b[0] - a[0]) * scale / (by - ay);
    if (cross <= xc) left_of += 1;
  }
  return left_of % 2 == 1;
}

uint32_t half(uint32_t v) {
  return (v >> 1) & 0x7f7f7f;
}

bitmap_rgb32 reference_picture(const std::vector<scene_quad>& scene, int scale) {
  bitmap_rgb32 out;
  out.resize(496 * scale, 384 * scale);
  std::fill(out.pixels.begin(), out.pixels.end(), 0xff000000u);
  std::vector<size_t> order(scene.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (scene[a].draw_last != scene[b].draw_last) return scene[b].draw_last;
    return scene[a].depth > scene[b].depth;
  });
  for (size_t index : order) {
    const scene_quad& q = scene[index];
    const uint32_t c = (q.colour & 0x80000000u) ? ~q.colour : q.colour;
    const bool translucent = (c & 0x01000000u) != 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        if (!(scale == 1 ? covers_fixed(q, x, y) : covers_centre(q, scale, x, y))) continue;
        uint32_t& p = out.row(y)[x];
        if (!translucent) {
          p = c;
        } else if (scale == 1) {
          if (((x ^ y) & 1) == 0) p = c & 0xffffff;
        } else if (p == 0xff000000u) {
          p = half(c) | 0xfd000000u;
        } else if (!(p & 0x01000000u)) {
          p = (half(p) + half(c)) | 0x01000000u;
        }
      }
    }
  }
  return out;
}

bitmap_rgb32 raster_picture(const std::vector<scene_quad>& scene, int scale) {
  kx_test::raster_rig r(scale);
  r.rig.renderer.switches.from_start = run_switches.machine.video;
  std::vector<quad_spec> quads;
  for (const scene_quad& s : scene) {
    quad_spec q;
    for (int k = 0; k < 4; ++k) {
      const float x = static_cast<float>(s.corners[k][0] * scale);
      const float y = static_cast<float>(s.corners[k][1] * scale);
      q.corners[k] = kx_test::at(x, y);
    }
    q.depth = s.depth;
    q.colour = s.colour;
    q.draw_last = s.draw_last;
    quads.push_back(q);
  }
  r.flush(quads);
  return r.bitmap;
}

void expect_same(const bitmap_rgb32& got, const bitmap_rgb32& want, int scale) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int differences = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      if (got.row(y)[x] == want.row(y)[x]) continue;
      if (differences++ < 5) {
        ADD_FAILURE() << "scale " << scale << " pixel (" << x << "," << y << "): " << std::hex
                      << got.row(y)[x] << " want " << want.row(y)[x];
      }
    }
  }
  EXPECT_EQ(differences, 0) << "scale " << scale;
}

TEST(raster_scene, the_scene_matches_the_reference_and_its_golden_hashes) {
  const std::vector<scene_quad> scene = parse_scene(scene_text);
  ASSERT_EQ(scene.size(), 10u);
  struct row {
    int scale;
    const char* golden;
  };
  const std::vector<row> rows = {
      {1, "c6e551836075e5fd56f661c4c0a4187f5d74f40ad7408dd97fa841fad624027e"},
      {3, "26d1ed75b8258e539b8d465541d489b3dcb8a93806fd2665fbeedcd0108577f7"},
  };
  for (const row& r : rows) {
    const bitmap_rgb32 got = raster_picture(scene, r.scale);
    expect_same(got, reference_picture(scene, r.scale), r.scale);
    EXPECT_TRUE(kx_test::matches_golden(got, r.golden, "raster_scene_x" + std::to_string(r.scale)));
  }
}

TEST(raster_scene, the_scene_as_a_picture_to_look_at) {
  const bitmap_rgb32 got = raster_picture(parse_scene(scene_text), 3);
  // Marker pixels hold half their colour: shown here over black.
  std::vector<uint32_t> shown(got.pixels.begin(), got.pixels.end());
  for (uint32_t& p : shown) {
    if (p == 0xff000000u) p = 0;
    if ((p >> 24) == 0xfd) p &= 0xffffff;
  }
  const std::string path = KX_TEST_OUTPUT_DIR "/raster_scene_x3.png";
  EXPECT_TRUE(write_png(path, shown.data(), got.width, got.height)) << path;
}

}  // namespace
