// The synthetic course as a player sees it: the extra scenery the racing
// hooks give for a list, drawn by the CPU renderer at render scale 2 from a
// display list with a camera, beside the cells the game draws itself. At the
// arcade draw distance (under the rear view) the pass fills in the cells near
// the camera; at the extended one every cell, the rival cars and the
// trackside objects. Both pictures are kept as PNGs and checked against
// golden hashes and by the colours they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "games/qd/qd.h"
#include "qd_picture_rig.h"
#include "qd_test_board.h"
#include "support/golden_picture.h"

namespace qd = game::qd;
using kx_test::display_list_builder;
using kx_test::model_builder;
using kx_test::polygon_bits;
using kx_test::vec3;
using qd_test::course_board;
using namespace qd_picture;

namespace {

// --- The course's look: cells of 10 units on x and z, y up. ---

constexpr float cell_size = 10.0f;
constexpr uint32_t camera_cell = 0x33;
// The cells the game lists and draws itself this frame.
const std::vector<uint8_t> listed_cells = {0x33, 0x34, 0x43};

int column_of(uint32_t cell) {
  return static_cast<int>(cell % 16);
}
int row_of(uint32_t cell) {
  return static_cast<int>(cell / 16);
}
float centre_x(uint32_t cell) {
  return (static_cast<float>(column_of(cell)) + 0.5f) * cell_size;
}
float centre_z(uint32_t cell) {
  return (static_cast<float>(row_of(cell)) + 0.5f) * cell_size;
}

// A ring of road through rows and columns 3 and 12.
bool on_road(uint32_t cell) {
  const int c = column_of(cell), r = row_of(cell);
  const bool across = (r == 3 || r == 12) && c >= 3 && c <= 12;
  const bool along = (c == 3 || c == 12) && r >= 3 && r <= 12;
  return across || along;
}

// Polygon ROM words: a ground tile for each cell from word 32 (polygon 0
// ends a cell's list), the boxes after.
constexpr uint32_t tile_model(uint32_t cell) {
  return 32 * (cell + 1);
}
constexpr uint32_t cell_of_tile(uint32_t polygon) {
  return polygon / 32 - 1;
}
constexpr uint32_t body_model = 0x2400, reduced_model = 0x2480, shadow_model = 0x2500,
                   wheels_model = 0x2580, post_model = 0x2600, board_model = 0x2680,
                   pole_model = 0x2700, banner_model = 0x2780, cow_model = 0x2800;

// Texture addresses (one unlit texture word per face) and their palette entries.
constexpr uint32_t grass_light = 0x40000, grass_dark = 0x40010, road = 0x40020, car_paint = 0x40100,
                   car_shadow = 0x40110, car_wheels = 0x40120, post_paint = 0x40200,
                   board_paint = 0x40210, gantry_paint = 0x40220, cow_paint = 0x40230;

const texture textures[] = {
    {grass_light, {7, 21, 6}}, {grass_dark, {4, 15, 4}},  {road, {14, 14, 15}},
    {car_paint, {28, 3, 3}},   {car_shadow, {2, 5, 2}},   {car_wheels, {6, 6, 7}},
    {post_paint, {31, 27, 2}}, {board_paint, {4, 9, 30}}, {gantry_paint, {30, 30, 30}},
    {cow_paint, {21, 12, 5}},
};

std::vector<uint8_t> course_polygon_rom() {
  std::vector<uint8_t> rom(4 * qd_test::polygon_rom_words, 0);
  const float inset = 0.5f;
  for (uint32_t cell = 0; cell < 256; ++cell) {
    const float x0 = static_cast<float>(column_of(cell)) * cell_size;
    const float z0 = static_cast<float>(row_of(cell)) * cell_size;
    // Deepest corner first, so that what stands on a tile is drawn after it.
    put_model(
        rom, tile_model(cell),
        ground_quad(x0 + inset, x0 + cell_size - inset, z0 + inset, z0 + cell_size - inset, 0.0f, 2)
            .words());
  }
  put_model(rom, body_model, box(1.8f, 0.9f, 3.6f));
  put_model(rom, reduced_model, box(1.8f, 0.9f, 3.6f));
  put_model(rom, shadow_model, ground_quad(-2.2f, 2.2f, -4.0f, 4.0f, 0.05f, 2).words());
  put_model(rom, wheels_model, box(2.0f, 0.45f, 2.6f));
  put_model(rom, post_model, box(0.5f, 4.0f, 0.5f));
  put_model(rom, board_model, box(3.5f, 1.6f, 0.3f));
  put_model(rom, pole_model, box(0.35f, 3.0f, 0.35f));
  put_model(rom, banner_model, box(4.5f, 0.6f, 0.3f));
  put_model(rom, cow_model, box(0.6f, 0.7f, 1.1f));
  return rom;
}

// --- The game's data: the course's cells, rival cars and trackside records. ---

uint32_t tile_texture(uint32_t cell) {
  if (on_road(cell)) return road;
  return (column_of(cell) + row_of(cell)) % 2 == 0 ? grass_light : grass_dark;
}

// The three rival cars on the road, far from the camera, and the player at it.
struct rival {
  int n;
  uint32_t cell;
  uint16_t heading;
};
const rival rivals[] = {{1, 0x39, 0x4000}, {2, 0x8c, 0x0000}, {3, 0xc7, 0x4000}};

void put_car(course_board& b, int n, uint32_t cell, uint16_t heading) {
  const uint32_t car = course_board::car(n);
  b.put_car(n, cell, centre_x(cell), 0.0f, centre_z(cell));
  b.put16(car + 0x4e, heading);
  b.put_float(car + 0x52, 0.5f);
  b.put32(car + 0xa8, b.descriptor(2 * static_cast<uint32_t>(n), reduced_model, car_paint));
  b.put32(car + 0xac, b.descriptor(2 * static_cast<uint32_t>(n) + 1, body_model, car_paint));
  b.put16(car + 0xb4, 0x0006);  // wheel model 3
}

// Trackside record n of a type at a place in a cell.
uint32_t put_trackside(course_board& b, int n, uint32_t type, uint32_t cell, float dx, float dz) {
  const uint32_t record = qd_test::trackside_first + 128 * static_cast<uint32_t>(n);
  b.put32(record, 0x80000000);
  b.put32(record + 10, type);
  b.put16(record + 52, static_cast<uint16_t>(cell));
  b.put_placement(record, centre_x(cell) + dx, 0.0f, centre_z(cell) + dz, 0, 0, 0);
  b.put32(0x501368, record + 128);
  return record;
}

void lay_out_course(course_board& b) {
  for (uint32_t cell = 0; cell < 256; ++cell)
    b.put_cell(cell, {{tile_model(cell), tile_texture(cell), 1}});
  b.set_phase(20);  // racing
  b.put32(0x501320, course_board::car(0));
  put_car(b, 0, camera_cell, 0x4000);
  for (const rival& r : rivals) put_car(b, r.n, r.cell, r.heading);
  b.put_descriptor(0x2e06a0, shadow_model, car_shadow);
  b.put32(0xff13b9 + 4 * 3, b.descriptor(40, wheels_model, car_wheels));

  // Posts along the road's far side, a raised board, a gantry and three cows.
  int n = 0;
  const uint32_t post = b.descriptor(41, post_model, post_paint);
  for (uint32_t cell : {0x27u, 0x29u, 0x2bu, 0x5du, 0x7du, 0x9du}) {
    const float dz = row_of(cell) == 2 ? 3.0f : 0.0f;
    const float dx = row_of(cell) == 2 ? 0.0f : -3.0f;
    b.put32(put_trackside(b, n++, 0xffacf0, cell, dx, dz) + 24, post);
  }
  const uint32_t raised = put_trackside(b, n++, 0xffcc7d, 0xb8, 0.0f, 3.0f);
  b.put32(raised + 76, b.descriptor(42, board_model, board_paint));
  b.put_float(raised + 94, 3.0f);
  b.put_float(raised + 103, 0.0f);
  const uint32_t gantry = put_trackside(b, n++, 0xffd2d8, 0x6b, -4.0f, 0.0f);
  b.put32(gantry + 68, b.descriptor(43, pole_model, gantry_paint));
  b.put32(gantry + 24, b.descriptor(44, banner_model, gantry_paint));
  b.put_float(gantry + 76, 6.0f);
  const uint32_t cows = put_trackside(b, n++, 0xffc380, 0x88, 0.0f, 0.0f);
  b.put8(cows + 90, 3);
  b.put8(cows + 91, 0);        // the largest size
  b.put16(cows + 74, 0x0015);  // model 5
  b.put32(0xfd9503 + 4 * 5, b.descriptor(45, cow_model, cow_paint));
}

// --- The picture. ---

// The camera: behind the near corner of the course, above it, looking at its
// middle.
std::array<float, 12> camera_matrix() {
  return look_at({24.0f, 105.0f, -62.0f}, {80.0f, 0.0f, 82.0f});
}

struct course_picture {
  bitmap_rgb32 picture;
  std::vector<game::extra_model> extra;
};

// One frame of the course: the game's scenery list and its own cells in the
// display list after the camera, the hooks' extra scenery at the camera's
// matrix load, drawn at render scale 2.
course_picture draw_course(bool extended) {
  course_board b;
  lay_out_course(b);
  const std::vector<uint8_t> models = course_polygon_rom();
  std::copy(models.begin(), models.end(), b.machine.images().polygons.begin());
  qd::set_lod(b.machine, false);
  qd::set_draw_distance(b.machine, extended);
  b.machine.set_look_back(!extended);  // the arcade distance adds scenery only to the rear view
  b.list_scenery(listed_cells, camera_cell);
  course_picture out;
  out.extra = b.scenery_word(camera_cell);

  out.picture =
      draw_list(models, textures, camera_matrix(), out.extra, [](display_list_builder& list) {
        for (uint8_t cell : listed_cells) list.draw_object(tile_texture(cell), tile_model(cell), 0);
      });
  return out;
}

// Pixels of the picture in any face colour of a texture.
size_t pixels_of(const bitmap_rgb32& picture, uint32_t address) {
  for (const texture& t : textures) {
    if (t.address != address) continue;
    size_t n = 0;
    for (float light : face_light) n += colour_pixels(picture, shown(t.base, light));
    return n;
  }
  return 0;
}

// Extra models by polygon.
size_t models_of(const std::vector<game::extra_model>& models, uint32_t polygon) {
  return static_cast<size_t>(
      std::count_if(models.begin(), models.end(),
                    [polygon](const game::extra_model& m) { return m.polygon == polygon; }));
}

TEST(qd_course_picture, the_arcade_distance_shows_the_cells_near_the_camera) {
  const course_picture arcade = draw_course(false);
  keep_png(arcade.picture, "qd_course_arcade_x2");
  // The 5 x 5 block round the camera's cell less the three the game draws.
  ASSERT_EQ(arcade.extra.size(), 22u);
  for (const game::extra_model& m : arcade.extra) {
    const uint32_t cell = cell_of_tile(m.polygon);
    EXPECT_LE(std::abs(column_of(cell) - column_of(camera_cell)), 2) << cell;
    EXPECT_LE(std::abs(row_of(cell) - row_of(camera_cell)), 2) << cell;
  }
  EXPECT_GT(pixels_of(arcade.picture, road), 0u);
  EXPECT_GT(pixels_of(arcade.picture, grass_light), 0u);
  for (uint32_t nothing_far :
       {car_paint, car_wheels, post_paint, board_paint, gantry_paint, cow_paint})
    EXPECT_EQ(pixels_of(arcade.picture, nothing_far), 0u) << std::hex << nothing_far;
  EXPECT_TRUE(kx_test::matches_golden(
      arcade.picture, "dc96b6af822ed01ba654cfe67861033425cda3ae62d15da447a8c552f825f110",
      "qd_course_arcade_x2"));
}

TEST(qd_course_picture, the_extended_distance_shows_every_cell_the_rivals_and_the_trackside) {
  const course_picture extended = draw_course(true);
  const course_picture arcade = draw_course(false);
  keep_png(extended.picture, "qd_course_extended_x2");
  // Every cell but the three the game draws; three parts of each rival; six
  // posts, the board, the gantry's two parts and three cows.
  size_t tiles = 0;
  for (uint32_t cell = 0; cell < 256; ++cell) tiles += models_of(extended.extra, tile_model(cell));
  EXPECT_EQ(tiles, 253u);
  EXPECT_EQ(models_of(extended.extra, body_model), 3u);
  EXPECT_EQ(models_of(extended.extra, shadow_model), 3u);
  EXPECT_EQ(models_of(extended.extra, wheels_model), 3u);
  EXPECT_EQ(models_of(extended.extra, post_model), 6u);
  EXPECT_EQ(models_of(extended.extra, board_model), 1u);
  EXPECT_EQ(models_of(extended.extra, pole_model), 1u);
  EXPECT_EQ(models_of(extended.extra, banner_model), 1u);
  EXPECT_EQ(models_of(extended.extra, cow_model), 3u);
  for (uint32_t seen : {car_paint, car_wheels, post_paint, board_paint, gantry_paint, cow_paint})
    EXPECT_GT(pixels_of(extended.picture, seen), 0u) << std::hex << seen;
  // The near cells are drawn alike in both; the far ground only here.
  size_t near_ground = 0, far_ground = 0;
  for (size_t i = 0; i < extended.picture.pixels.size(); ++i) {
    const uint32_t here = extended.picture.pixels[i] & 0xffffff;
    const bool ground = here == shown(textures[0].base, face_light[0]) ||
                        here == shown(textures[1].base, face_light[0]) ||
                        here == shown(textures[2].base, face_light[0]);
    if (arcade.picture.pixels[i] == picture::pixel_empty) {
      far_ground += ground ? 1 : 0;
    } else {
      near_ground += 1;
      ASSERT_EQ(arcade.picture.pixels[i], extended.picture.pixels[i]) << i;
    }
  }
  EXPECT_GT(far_ground, near_ground);
  EXPECT_TRUE(kx_test::matches_golden(
      extended.picture, "d7941a4fc7bb8ebb5890cf807dc66e6a135e12f1797e481addfe12b017f93695",
      "qd_course_extended_x2"));
}

// --- The in-car replay camera's cockpit. ---

constexpr uint32_t wheel_rim_model = 0x2880, turned_model = 0x2900, hand_model = 0x2980,
                   arm_model = 0x2a00, dash_model = 0x2a80, needle_model = 0x2b00,
                   cockpit_body_model = 0x2b80;
constexpr uint32_t rim_paint = 0x40300, hand_paint = 0x40310, dash_paint = 0x40320,
                   needle_paint = 0x40330;
const texture cockpit_textures[] = {{rim_paint, {5, 5, 6}},
                                    {hand_paint, {29, 20, 14}},
                                    {dash_paint, {8, 12, 22}},
                                    {needle_paint, {31, 4, 2}}};

// The player's car followed by a mounted replay camera: steering 20 (a wheel
// turn of 2560 units), hand pose 6 and the engine at its top (the needle up).
bitmap_rgb32 draw_cockpit(std::vector<game::extra_model>& extra) {
  course_board b;
  std::vector<uint8_t> rom(4 * qd_test::polygon_rom_words, 0);
  put_model(rom, wheel_rim_model, box(0.11f, 0.11f, 0.012f, false));
  put_model(rom, turned_model, box(0.05f, 0.02f, 0.01f, false));
  put_model(rom, hand_model, box(0.035f, 0.045f, 0.03f, false));
  put_model(rom, arm_model, box(0.04f, 0.04f, 0.22f, false));
  put_model(rom, dash_model, box(0.2f, 0.08f, 0.01f));
  put_model(rom, needle_model, box(0.006f, 0.07f, 0.006f));
  std::copy(rom.begin(), rom.end(), b.machine.images().polygons.begin());
  const uint32_t car = course_board::car(0);
  b.put32(0x501320, car);
  b.put32(car, 0x80000000);
  b.put32(car + 0x18, b.descriptor(0, cockpit_body_model, dash_paint));
  b.put32(car + 0xa8, b.descriptor(0, cockpit_body_model, dash_paint));
  b.put32(0x501060, 20);
  b.put8(car + 0x1ac, 6);
  b.put16(car + 0x15e, 18000);
  b.put_descriptor(0x2e0740, wheel_rim_model, rim_paint);
  b.put_descriptor(0x2e91a0, turned_model, needle_paint);
  b.put_descriptor(0x2e07f0, arm_model, hand_paint);
  b.put_descriptor(0x2e0780, dash_model, dash_paint);
  b.put_descriptor(0x2e0790, dash_model, dash_paint);
  b.put_descriptor(0x2e07b0, needle_model, needle_paint);
  b.put32(0xfd49c1 + 8 * 3, b.descriptor(1, hand_model, hand_paint));
  b.put32(0xfd49c1 + 8 * 3 + 4, b.descriptor(1, hand_model, hand_paint));
  auto& o = b.machine.compositor().replay_override;
  o = {};
  o.valid = 1;
  o.mounted = 1;
  o.view = 1;
  o.recorded_view = 1;
  b.machine.compositor().replay_camera_set = true;
  extra = b.hooks().extra_models(car, cockpit_body_model);
  o = {};
  b.machine.compositor().replay_camera_set = false;

  // The car seen from above the driver's eyes, looking down over the wheel
  // at the dashboard.
  return draw_list(rom, cockpit_textures, look_at({0.0f, 1.0f, 0.35f}, {0.0f, 0.42f, 0.95f}), extra,
                   [](display_list_builder&) {});
}

size_t cockpit_pixels_of(const bitmap_rgb32& picture, uint32_t address) {
  size_t n = 0;
  for (const texture& t : cockpit_textures)
    if (t.address == address)
      for (float light : face_light) n += colour_pixels(picture, shown(t.base, light));
  return n;
}

TEST(qd_course_picture, the_in_car_replay_view_shows_the_cockpit) {
  std::vector<game::extra_model> extra;
  const bitmap_rgb32 got = draw_cockpit(extra);
  keep_png(got, "qd_replay_cockpit_x2");
  ASSERT_EQ(extra.size(), 9u);
  // The wheel turned with the steering, both hands and arms on it and the
  // dashboard beyond; the thin needle stays hidden behind the wheel here.
  for (uint32_t seen : {rim_paint, hand_paint, dash_paint})
    EXPECT_GT(cockpit_pixels_of(got, seen), 0u) << std::hex << seen;
  EXPECT_TRUE(kx_test::matches_golden(
      got, "d54747c385560884e6500e40a200d0fdb51a061806f0bd4a896d8ee30ab60ca7",
      "qd_replay_cockpit_x2"));
}

}  // namespace
