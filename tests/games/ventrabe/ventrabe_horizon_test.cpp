// The ground under the horizon in wide pictures: the three ground planes'
// edges moved out by the eye's margin, none in a 4:3 picture, the wide
// backdrop object widened, a bad camera logged once with the ground kept; and
// the stretched ground as the CPU renderer draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "host/pictures/png_writer.h"
#include "support/display_list_builder.h"
#include "support/golden_picture.h"
#include "ventrabe_fixture.h"

namespace {

using ventrabe_test::air_board;

struct plane_case {
  uint32_t texture, polygons, size;
  float height, low_x, high_x, low_z, high_z;
};
constexpr plane_case planes[] = {
    {0x46a75, 0xc6e0f, 8, -2, -5120, 12800, -3072, 23040},
    {0x46a68, 0xc6d4d, 5, -2, -12800, 5120, -2560, 20480},
    {0x46aab, 0xc7ca2, 20, 0, -8192, 10240, -8192, 10240},
};

// A view turned by `angle` about y whose eye sits at `eye` in model space:
// view = rotation x (model - eye).
std::array<float, 12> camera_at(float angle, const std::array<float, 3>& eye) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Columns x, y, z of the rotation.
  std::array<float, 12> m{c, 0, -s, 0, 1, 0, s, 0, c, 0, 0, 0};
  for (int r = 0; r < 3; ++r) m[9 + r] = -(m[r] * eye[0] + m[3 + r] * eye[1] + m[6 + r] * eye[2]);
  return m;
}

game::object_hooks hooks_of(air_board& b, const plane_case& p) {
  const auto* rom = reinterpret_cast<const float*>(b.machine().images().polygons.data());
  return b.hooks().draw_object(0, p.texture, p.polygons, p.size, rom);
}

TEST(ventrabe_horizon, the_ground_planes_reach_out_by_the_eyes_margin_in_a_wide_picture) {
  air_board b;
  const int32_t side = picture::side_width_for_aspect(21.0f / 9.0f);
  b.set_side(side);
  b.machine().compositor().geometry.render_scale = 2;
  render3d::view_t& view = *b.machine().renderer().view;
  const std::array<float, 3> eye{300, 40, -500};
  view.matrix = camera_at(0.3f, eye);
  view.scale_x = 120;
  view.scale_y = -256;  // the larger magnitude counts, whatever its sign
  const double half_diagonal = std::hypot(side + 248.0, 192.0);
  for (const plane_case& p : planes) {
    const game::object_hooks hooks = hooks_of(b, p);
    ASSERT_TRUE(hooks.vertex_modifier) << p.texture;
    const double margin = std::fabs(eye[1] - p.height) * 8 * 2 * std::hypot(256.0, half_diagonal);
    struct corner {
      float x, z, want_x, want_z;
    };
    const corner corners[] = {
        {p.low_x, p.low_z, static_cast<float>(eye[0] - margin),
         static_cast<float>(eye[2] - margin)},
        {p.high_x, p.high_z, static_cast<float>(eye[0] + margin),
         static_cast<float>(eye[2] + margin)},
        {p.low_x + 1, p.high_z - 1, p.low_x + 1, p.high_z - 1},  // not an edge: kept
    };
    for (const corner& c : corners) {
      float x = c.x, y = p.height, z = c.z;
      hooks.vertex_modifier(x, y, z);
      EXPECT_NEAR(x, c.want_x, std::fabs(c.want_x) * 1e-5) << p.texture;
      EXPECT_NEAR(z, c.want_z, std::fabs(c.want_z) * 1e-5) << p.texture;
      EXPECT_EQ(y, p.height) << p.texture;
    }
  }
  // An eye so close above the ground that the margin lies inside the plane:
  // the plane keeps its own edges.
  view.matrix = camera_at(0, {0, -1.999f, 0});
  view.scale_x = view.scale_y = 0.001f;
  float x = planes[0].low_x, y = -2, z = planes[0].high_z;
  hooks_of(b, planes[0]).vertex_modifier(x, y, z);
  EXPECT_EQ(x, planes[0].low_x);
  EXPECT_EQ(z, planes[0].high_z);
}

TEST(ventrabe_horizon, nothing_is_stretched_in_a_four_by_three_picture) {
  air_board b;
  b.machine().renderer().view->matrix = camera_at(0, {0, 50, 0});
  b.machine().renderer().view->scale_x = 256;
  for (const plane_case& p : planes) EXPECT_FALSE(hooks_of(b, p).vertex_modifier) << p.texture;
  // A side width with a 4:3 frame drawn this time: nothing either.
  b.machine().compositor().geometry.side_width = 120;
  for (const plane_case& p : planes) EXPECT_FALSE(hooks_of(b, p).vertex_modifier) << p.texture;
  b.set_side(120);
  EXPECT_TRUE(hooks_of(b, planes[0]).vertex_modifier);
  // Another model, or the ground's words with another size, is drawn as it is.
  EXPECT_FALSE(hooks_of(b, {0x46a75, 0xc6e0f, 9, -2, 0, 0, 0, 0}).vertex_modifier);
  EXPECT_FALSE(hooks_of(b, {0x40100, 0xc6e0f, 8, -2, 0, 0, 0, 0}).vertex_modifier);
}

TEST(ventrabe_horizon, the_wide_backdrop_object_is_widened_to_the_pictures_width) {
  air_board b;
  const auto* store = reinterpret_cast<const float*>(b.machine().renderer().polygon_ram.data());
  const auto* rom = reinterpret_cast<const float*>(b.machine().images().polygons.data());
  EXPECT_FALSE(b.hooks().draw_object(0, 0x5b471, 167, 10, store).vertex_modifier);  // 4:3
  b.set_side(186);
  const game::object_hooks hooks = b.hooks().draw_object(0, 0x5b471, 167, 10, store);
  ASSERT_TRUE(hooks.vertex_modifier);
  float x = 100, y = 7, z = 9;
  hooks.vertex_modifier(x, y, z);
  EXPECT_NEAR(x, 100 * std::hypot(434.0, 192.0) / 248, 1e-3);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(z, 9);
  // The same words from the polygon ROM are another model.
  EXPECT_FALSE(b.hooks().draw_object(0, 0x5b471, 167, 10, rom).vertex_modifier);
}

TEST(ventrabe_horizon, a_bad_camera_is_logged_once_and_the_ground_keeps_its_edges) {
  const float inf = std::numeric_limits<float>::infinity();
  struct bad_case {
    const char* what;
    std::array<float, 12> matrix;
    float scale;
    const char* line;
  };
  const bad_case cases[] = {
      {"singular",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       256,
       "Ventrabe horizon: invalid ground camera rotation\n"},
      {"not finite",
       {1, 0, 0, 0, 1, 0, 0, 0, inf, 0, 0, 0},
       256,
       "Ventrabe horizon: invalid ground camera rotation\n"},
      {"eye at infinity",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, inf, 0, 0},
       256,
       "Ventrabe horizon: non-finite ground camera or projection\n"},
      {"projection",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -50, 0},
       inf,
       "Ventrabe horizon: non-finite ground camera or projection\n"},
  };
  std::string log;
  for (const bad_case& c : cases) {
    air_board b;
    b.set_side(186);
    b.machine().renderer().view->matrix = c.matrix;
    b.machine().renderer().view->scale_x = c.scale;
    testing::internal::CaptureStderr();
    for (const plane_case& p : planes) EXPECT_FALSE(hooks_of(b, p).vertex_modifier) << c.what;
    log += testing::internal::GetCapturedStderr();
  }
  // Each line once, however often its fault comes back.
  for (const char* line : {cases[0].line, cases[2].line}) {
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  }
}

// An air-combat board whose polygon ROM holds the first ground plane, drawing
// it in a 21:9 picture from an eye 100 units above the ground, 500 units
// inside its left edge, looking along the plane.
struct ground_picture {
  std::unique_ptr<karvex> board;

  ground_picture() {
    karvex::regions regions = zph_test::space_regions(true, ventrabe::game_id);
    regions.polygons.assign(0x400000, 0);
    const plane_case& p = planes[0];
    const std::vector<uint8_t> model =
        kx_test::model_builder({p.low_x, p.height, p.high_z}, {p.low_x, p.height, p.low_z})
            .record(
                kx_test::polygon_bits{.type = 1, .link = 2, .depth_mode = 1, .double_sided = true},
                {0, 1, 0}, {p.high_x, p.height, p.high_z}, {p.high_x, p.height, p.low_z})
            .end()
            .bytes();
    std::copy(model.begin(), model.end(), regions.polygons.begin() + 4 * p.polygons);
    board = std::make_unique<karvex>(std::move(regions));
    board->reset();
    board->set_aspect(21.0f / 9.0f);
    board->compositor().geometry.wide_frame = true;
    // A green palette entry at full shading for the ground's texture word.
    board->write16(0x900000 + 2 * 0x1001, 0x83e0);
    for (uint32_t bank = 0; bank < 3; ++bank)
      board->write16(0x910000 + 2 * (bank * 0x2000 + (31 << 8) + 63), 31 << 3);
  }

  const bitmap_rgb32& draw() {
    kx_test::display_list_builder list = kx_test::full_window_view();
    list.texture_words(planes[0].texture, {0x401});
    list.matrix(camera_at(0, {planes[0].low_x + 500, planes[0].height + 100, 0}));
    list.draw_object(planes[0].texture, planes[0].polygons, planes[0].size).end();
    const std::vector<uint16_t>& words = list.words();
    for (size_t i = 0; i < words.size(); ++i)
      board->write16(0x600000 + 2 * static_cast<uint32_t>(i), words[i]);
    board->write16(0x680002, 0x1f);
    bitmap_rgb32& frame = board->compositor().geometry.frame_bitmap;
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    board->display_list_walk(frame, frame.whole(), 0);
    return frame;
  }
};

bool ground_at(const bitmap_rgb32& frame, int x, int y) {
  return ((frame.row(y)[x] >> 8) & 0xff) > 100;
}

TEST(ventrabe_horizon, the_stretched_ground_reaches_the_edges_of_a_wide_picture) {
  ground_picture scene;
  const bitmap_rgb32& frame = scene.draw();
  ASSERT_EQ(frame.width, 496 + 2 * picture::side_width_for_aspect(21.0f / 9.0f));
  write_png("ventrabe_stretched_ground.png", frame.pixels.data(), frame.width, frame.height);
  // From a few rows under the horizon down, every row is ground from edge to
  // edge; the rows above it are sky.
  for (int y : {196, 212, 260, 383}) {
    EXPECT_TRUE(ground_at(frame, 0, y)) << y;
    EXPECT_TRUE(ground_at(frame, frame.width / 2, y)) << y;
    EXPECT_TRUE(ground_at(frame, frame.width - 1, y)) << y;
  }
  for (int y : {0, 100, 188}) EXPECT_FALSE(ground_at(frame, 0, y)) << y;
  EXPECT_TRUE(kx_test::matches_golden(
      frame, "c71a033edebb5ecd2050407762214bb9a0f430d8d8f0f2d933cfd565b2b02c72",
      "ventrabe_stretched_ground"));

  // Without the hook the plane's own left edge shows: 20 rows under the
  // horizon the ground begins 100 pixels left of the centre.
  scene.board->gameplay().draw_object = nullptr;
  const bitmap_rgb32& plain = scene.draw();
  write_png("ventrabe_plain_ground.png", plain.pixels.data(), plain.width, plain.height);
  const int centre = plain.width / 2;
  EXPECT_FALSE(ground_at(plain, 0, 212));
  EXPECT_FALSE(ground_at(plain, centre - 104, 212));
  EXPECT_TRUE(ground_at(plain, centre - 96, 212));
  EXPECT_TRUE(ground_at(plain, plain.width - 1, 212));
}

}  // namespace
