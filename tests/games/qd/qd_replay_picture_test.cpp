// The racing game's paint, replay camera and traced surfaces as pictures
// from the CPU renderer with the racing hooks on its walk: a rival drawn on
// the player car's model in its own paint; the six replay views of a car,
// placed by the board's replay camera from the car record the game captured;
// a wide replay picture with the car panel in the side areas, drawn from
// synthetic character tiles; and ray-traced reflections on a water face and
// on a car's paint. Each
// picture is kept as a PNG and checked against a golden hash and by the
// colours it shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "base/switches/switches.h"
#include "base/threads/row_pool.h"
#include "games/qd/qd.h"
#include "qd_paint_fixture.h"
#include "qd_picture_rig.h"
#include "support/golden_picture.h"
#include "video/render3d/replay_camera.h"
#include "video/render3d/transforms.h"
#include "video/tiles/tile_layers.h"

// Named, so that the unity build keeps these apart from the course pictures.
namespace qd_replay_pictures {
namespace {

using namespace qd_picture;
using qd_test::paint_board;

// Traced pictures share the program's row pool.
const program_switches run_switches = [] {
  const program_switches switches = read_switches();
  row_pool::start_shared(switches.host.threads);
  return switches;
}();

// Models and their textures are written into both the board (the hooks
// read them) and the rig (the renderer draws them).
void copy_scene(paint_board& b, const std::vector<uint8_t>& rom, std::span<const texture> looks) {
  std::copy(rom.begin(), rom.end(), b.machine.images().polygons.begin());
  for (const auto& [address, words] : texture_words(looks))
    for (size_t k = 0; k < words.size(); ++k)
      b.put_colour(address - game::qd::texture_word_base + static_cast<uint32_t>(k), words[k]);
}

// An object of the list: its matrix (the camera's, with the object placed
// at x, z and turned `turn` quarter turns about y) and its model.
struct listed_object {
  uint32_t object;
  float x, z;
  int turn;
  uint32_t texture, polygon;
};

void list_objects(display_list_builder& list, std::map<uint32_t, uint32_t>& objects,
                  const std::array<float, 12>& camera, const std::vector<listed_object>& listed) {
  for (const listed_object& o : listed) {
    std::array<float, 12> place = kx_test::translation_matrix(o.x, 0.0f, o.z);
    if (o.turn % 2 != 0) {
      const float s = o.turn == 1 ? 1.0f : -1.0f;
      place[0] = 0.0f;
      place[2] = -s;
      place[6] = s;
      place[8] = 0.0f;
    }
    objects[list.position()] = o.object;
    list.matrix(render3d::compose_matrix(camera, place));
    list.draw_object(o.texture, o.polygon, 0);
  }
}

constexpr uint32_t ground_model = 0x40, player_model = 0x100, rival_model = 0x200,
                   post_model = 0x300, water_model = 0x380;

// --- Rival paint. ---

// The player's car red (its paint codes 486, 19 and 31), the rival's own
// model taller and shorter in blue with codes of the rival paint list.
const texture ground_look{0x40000, {12, 12, 13}, {100, 101, 102, 103, 104, 105}};
const texture player_look{0x40100, {28, 4, 3}, {486, 19, 486, 19, 31, 31}};
const texture rival_look{0x40200, {4, 10, 29}, {7, 8, 260, 262, 263, 264}};

bitmap_rgb32 draw_rival_paint() {
  paint_board b;
  std::vector<uint8_t> rom(4 * qd_test::polygon_rom_words, 0);
  put_model(rom, ground_model, ground_quad(-9, 9, -5, 5, 0, 2).words());
  put_model(rom, player_model, car_body(0.9f, 0.45f, 2.0f));
  put_model(rom, rival_model, car_body(0.65f, 0.75f, 1.6f));
  const std::array looks = {ground_look, player_look, rival_look};
  copy_scene(b, rom, looks);
  const uint32_t player = b.descriptor(0, player_model, player_look.address);
  const uint32_t rival = b.descriptor(1, rival_model, rival_look.address);
  b.put32(0x501320, b.car(0));
  for (int n : {0, 1}) b.put32(b.car(n), 0x80000000);
  b.put32(0xfcd239, player);
  b.put32(0xfcd3b5, rival);  // row 1: the rival's model and its colour source
  b.put32(0xfcd3b9, rival);
  game::qd::set_rival_cars(b.machine, true);

  // The player's car on the left, the rival in the middle, and the rival's
  // own model on the right as scenery, which keeps it.
  const std::array<float, 12> camera = look_at({0.0f, 7.5f, -10.0f}, {0.0f, 0.6f, 0.0f});
  std::map<uint32_t, uint32_t> objects;
  picture_options options;
  options.hooks = &b.hooks();
  options.objects = &objects;
  return draw_list(
      rom, looks, camera, {},
      [&](display_list_builder& list) {
        list.draw_object(ground_look.address, ground_model, 0);
        list_objects(list, objects, camera,
                     {{b.car(0), -3.5f, 0.0f, 0, player_look.address, player_model},
                      {b.car(1), 0.0f, 0.0f, 0, rival_look.address, rival_model},
                      {0, 3.5f, 0.0f, 0, rival_look.address, rival_model}});
      },
      options);
}

// Pixels of a texture's colours in columns [x0, x1).
size_t pixels_between(const bitmap_rgb32& picture, const texture& t, int x0, int x1) {
  size_t n = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = picture.row(y)[x] & 0xffffff;
      for (float light : face_light) n += p == shown(t.base, light);
    }
  }
  return n;
}

TEST(qd_replay_picture, a_rival_on_the_player_model_in_its_own_paint) {
  const bitmap_rgb32 got = draw_rival_paint();
  keep_png(got, "qd_rival_paint_x2");
  // The three cars lie in columns up to 425, 425-570 and from 570.
  EXPECT_GT(pixels_between(got, player_look, 0, 425), 1000u);
  EXPECT_EQ(pixels_between(got, rival_look, 0, 425), 0u);
  // The rival takes the player's shape but none of its colours.
  EXPECT_EQ(pixels_between(got, player_look, 425, got.width), 0u);
  const size_t rival_on_player = pixels_between(got, rival_look, 425, 570);
  const size_t rival_own = pixels_between(got, rival_look, 570, got.width);
  EXPECT_GT(rival_on_player, 1000u);
  EXPECT_GT(rival_own, 1000u);
  EXPECT_TRUE(kx_test::matches_golden(
      got, "b22addd1d4bc051174938dbb2f985ae0747f08cbb9d6d69947c47d5eb1df8567",
      "qd_rival_paint_x2"));
}

// --- The replay views. ---

constexpr uint32_t car_model = 0x100, tiles_model = 0x1000;
const texture grass_look{0x40000, {6, 18, 6}, {110, 111, 112, 113, 114, 115}};
const texture tile_look{0x40010, {10, 24, 9}, {116, 117, 118, 119, 120, 121}};
const texture car_look{0x40100, {29, 5, 4}, {122, 123, 124, 125, 126, 127}};
const texture post_look{0x40200, {30, 16, 2}, {130, 131, 132, 133, 134, 135}};

struct view_scene {
  qd_test::replay_camera_board b;
  std::vector<uint8_t> rom = std::vector<uint8_t>(4 * qd_test::polygon_rom_words, 0);
  std::array<float, 12> camera = look_at({14.0f, 16.0f, -18.0f}, {0.0f, 0.0f, 0.0f});
  std::vector<render3d::car_pose> poses;

  view_scene() {
    // A checker of 5-unit tiles round the car and orange posts ahead, to
    // its right and behind it.
    for (int n = 0; n < 64; ++n) {
      const float x0 = -20.0f + 5.0f * static_cast<float>(n % 8);
      const float z0 = -20.0f + 5.0f * static_cast<float>(n / 8);
      put_model(rom, tiles_model + 32 * static_cast<uint32_t>(n),
                ground_quad(x0, x0 + 5.0f, z0, z0 + 5.0f, 0.0f, 2).words());
    }
    put_model(rom, car_model, car_body(0.8f, 0.55f, 2.0f));
    put_model(rom, post_model, box(0.3f, 1.5f, 0.3f));
    copy_scene(b, rom, looks());
    const uint32_t car = b.car(1);
    b.put_car(1, 0, 0.0f, 0.0f, 0.0f);
    b.put32(car + 0xa8, b.descriptor(0, car_model, car_look.address));
    b.put32(car + 0x18, b.word_at(car + 0xa8));
    b.put32(0x501320, b.car(0));  // the player's record, not racing
    for (size_t k = 0; k < 12; ++k) b.put_float(0x501b00 + 4 * static_cast<uint32_t>(k), camera[k]);
    b.put_float(0xff9e26, 64.0f);  // the list's own projection scale
    const std::array<float, 3> front_left = {-1.1f, 0.35f, 1.3f};
    for (uint32_t k = 0; k < 3; ++k) b.put_float(0xff15ca + 4 * k, front_left[k]);
    b.put16(car + 0x162, 0xfc00);  // the front wheels steered a little to the right
    for (const game::object_pose& p : b.hooks().capture_object_poses())
      poses.push_back(render3d::read_car_pose(p.bytes));
  }
  static std::array<texture, 4> looks() { return {grass_look, tile_look, car_look, post_look}; }

  // View `view` of the car, the camera placed as the board places it for an
  // override following the car with its recorded views.
  bitmap_rgb32 draw(int32_t view) {
    picture_options options;
    options.scale = 1;
    options.replay_camera = [this, view](render3d::renderer_state& r) {
      render3d::replay_camera_inputs in;
      in.request = {.view = view,
                    .mounted = view == 1,
                    .car = b.car(1),
                    .recorded_view = true,
                    .valid = true};
      in.isolated_playback = true;
      in.list = r.board.lists[0];
      in.list_poses = poses;
      in.drawn_poses = poses;
      const render3d::replay_camera_outputs out = render3d::replay_camera(in);
      render3d::place_replay_camera_outputs(r, out);
    };
    const std::array all = looks();
    return draw_list(
        rom, all, camera, {},
        [this](display_list_builder& list) {
          for (uint32_t n = 0; n < 64; ++n) {
            const bool light = (n % 8 + n / 8) % 2 == 0;
            list.draw_object(light ? tile_look.address : grass_look.address, tiles_model + 32 * n,
                             0);
          }
          std::map<uint32_t, uint32_t> none;
          list_objects(list, none, camera,
                       {{0, -2.0f, 9.0f, 0, post_look.address, post_model},
                        {0, 6.0f, 1.0f, 0, post_look.address, post_model},
                        {0, 1.5f, -8.0f, 0, post_look.address, post_model}});
        },
        options);
  }
};

size_t car_pixels(const bitmap_rgb32& picture) {
  return texture_pixels(picture, car_look);
}

TEST(qd_replay_picture, the_six_replay_views_of_a_captured_car) {
  view_scene scene;
  ASSERT_EQ(scene.poses.size(), 1u);
  std::array<bitmap_rgb32, 6> views;
  for (int v = 0; v < 6; ++v) views[static_cast<size_t>(v)] = scene.draw(v);
  // Three columns of two rows: views 0-2 above, 3-5 below.
  const int w = views[0].width, h = views[0].height;
  bitmap_rgb32 sheet;
  sheet.resize(3 * w, 2 * h);
  for (int v = 0; v < 6; ++v)
    for (int y = 0; y < h; ++y)
      std::copy_n(views[static_cast<size_t>(v)].row(y), w,
                  sheet.row((v / 3) * h + y) + (v % 3) * w);
  keep_png(sheet, "qd_replay_views");
  for (int v = 0; v < 6; ++v) {
    const bitmap_rgb32& p = views[static_cast<size_t>(v)];
    EXPECT_GT(texture_pixels(p, grass_look) + texture_pixels(p, tile_look), 1000u) << v;
    for (int u = 0; u < v; ++u) EXPECT_NE(p.pixels, views[static_cast<size_t>(u)].pixels) << v;
  }
  // The chase cameras and the one beside the car see it, the wheel's camera
  // (steered towards the car) its flank; the cameras inside it do not.
  for (int v : {0, 2, 3, 4}) EXPECT_GT(car_pixels(views[static_cast<size_t>(v)]), 2000u) << v;
  for (int v : {1, 5}) EXPECT_LT(car_pixels(views[static_cast<size_t>(v)]), 200u) << v;
  EXPECT_TRUE(kx_test::matches_golden(
      sheet, "f9d00b9041a6edbdca64d95320214a6400b4022922620cdfdb4d45f0e391ba51",
      "qd_replay_views"));
}

// --- The wide replay picture with the car panel. ---

// Character tiles for the panel's codes, drawn from a small font: a block of
// cells is painted as one canvas and cut into the characters the panel names.
struct panel_tiles {
  tile_generator generator;

  struct canvas {
    int width, height;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(width * height), 0);
    // Text at (x, y) in the font, each pixel sx by sy, of value `value`.
    void text(int x, int y, std::string_view letters, uint8_t value, int sx = 1, int sy = 1) {
      // A small 5 x 7 font: each glyph seven rows of five pixels.
      static const std::map<char, std::array<const char*, 7>> glyphs = {
          {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
          {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
          {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
          {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
          {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
          {'G', {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"}},
          {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
          {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
          {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
          {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
          {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
          {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
          {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
          {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
          {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
          {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
          {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
          {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
          {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
          {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
          {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
          {'4', {"#  # ", "#  # ", "#  # ", "#####", "   # ", "   # ", "   # "}},
          {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
          {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
          {'7', {"#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "}},
          {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
          {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
          {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
          {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
          {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
      };
      for (char ch : letters) {
        const auto found = glyphs.find(ch);
        if (found != glyphs.end()) {
          for (int r = 0; r < 7 * sy; ++r)
            for (int c = 0; c < 5 * sx; ++c)
              if (found->second[static_cast<size_t>(r / sy)][c / sx] == '#')
                put(x + c, y + r, value);
        }
        x += 6 * sx;
      }
    }
    void put(int x, int y, uint8_t value) {
      if (x >= 0 && x < width && y >= 0 && y < height)
        pixels[static_cast<size_t>(y * width + x)] = value;
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t value) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put(x, y, value);
    }
  };

  // The canvas's cells as characters: cell (row, column) is character
  // `character(row, column)`.
  void cut(const canvas& c, const std::function<uint32_t(int, int)>& character) {
    for (int row = 0; row < c.height / 8; ++row) {
      for (int column = 0; column < c.width / 8; ++column) {
        const uint32_t at = 16 * character(row, column);
        for (int j = 0; j < 8; ++j) {
          uint32_t line = 0;
          for (int v = 0; v < 8; ++v)
            line |=
                uint32_t{c.pixels[static_cast<size_t>((8 * row + j) * c.width + 8 * column + v)]}
                << (28 - 4 * v);
          generator.write_char_ram(at + 2 * j, line >> 16, 0xffff);
          generator.write_char_ram(at + 2 * j + 1, line & 0xffff, 0xffff);
        }
      }
    }
  }

  panel_tiles() {
    for (char ch : std::string_view("ACDEFGHIKLMNOPRST .0123456789")) {
      canvas two{8, 16};  // a two-row letter: character 2 ch + 0x140 above, + 1 below
      two.text(1, 1, std::string_view(&ch, 1), 1, 1, 2);
      cut(two, [ch](int row, int) { return 2u * static_cast<uint8_t>(ch) + 0x140 + row; });
      canvas one{8, 8};  // a one-row letter: character ch
      one.text(1, 0, std::string_view(&ch, 1), 1);
      cut(one, [ch](int, int) { return static_cast<uint8_t>(ch); });
    }
    canvas small_o{8, 8};
    small_o.text(1, 0, "o", 1);
    cut(small_o, [](int, int) { return uint32_t{'o'}; });
    for (uint32_t d = 0; d < 10; ++d) {  // big digits, 2 x 3 cells
      canvas big{16, 24};
      big.text(1, 1, std::string(1, static_cast<char>('0' + d)), 1, 3, 3);
      cut(big, [d](int row, int column) { return 0x460 + 6 * d + 2 * row + column; });
    }
    canvas title{64, 16};
    title.text(2, 1, "STANDING", 2, 1, 2);
    cut(title, [](int row, int column) { return 0xf00u + 8 * row + column; });
    for (uint32_t p = 0; p < 8; ++p) {  // position badges: the place in a frame
      canvas badge{16, 24};
      badge.fill(0, 0, 16, 24, 3);
      badge.fill(1, 1, 15, 23, 0);
      badge.text(3, 5, std::string(1, static_cast<char>('1' + p)), 1, 2, 2);
      cut(badge, [p](int row, int column) { return 0x6e6 + 6 * p + 2 * row + column; });
    }
    canvas unit{32, 24};
    unit.text(2, 5, "KM", 1, 1, 2);
    unit.text(16, 5, "/H", 1, 1, 2);
    cut(unit,
        [](int row, int column) { return (column < 2 ? 0x652u : 0x658u) + 2 * row + column % 2; });
    for (uint32_t k = 1; k < 6; ++k) {  // the card's background (0x400 is the blank)
      canvas card{8, 8};
      for (int y = 0; y < 8; ++y)
        for (int x = (y + static_cast<int>(k)) % 2; x < 8; x += 2) card.put(x, y, 3);
      cut(card, [k](int, int) { return 0x400 + k; });
    }
    for (uint32_t c = 0; c < 8; ++c) {  // driver pictures: a helmet in the car's colour
      canvas face{16, 24};
      face.fill(3, 2, 13, 12, static_cast<uint8_t>(5 + c));
      face.fill(4, 7, 12, 11, 4);
      face.fill(2, 14, 14, 24, static_cast<uint8_t>(5 + c));
      cut(face, [c](int row, int column) { return 0x1000 + 6 * c + 2 * row + column; });
    }
    const char* suffixes[8] = {"ST", "ND", "RD", "TH", "TH", "TH", "TH", "TH"};
    for (uint32_t p = 0; p < 8; ++p) {
      canvas suffix{16, 8};
      suffix.text(2, 0, suffixes[p], 2);
      cut(suffix, [p](int, int column) { return 0x2000 + 2 * p + column; });
    }
  }
};

// The colour table: value 1 ink (names yellow, the title orange), 2 light
// grey, 3 dark blue, 4 skin and 5-12 the eight car colours.
std::vector<uint32_t> panel_colours() {
  const uint32_t cars[8] = {0xe03020, 0x3050f0, 0xf0d020, 0x30c040,
                            0xf0f0f0, 0xf08020, 0xa040d0, 0x40d0d0};
  std::vector<uint32_t> table(8192, 0);
  for (uint32_t bank = 0; bank < 256; ++bank) {
    uint32_t* c = &table[16 * bank];
    c[1] = bank == 0x83 ? 0xf8e040 : bank == 0x1e ? 0xf89020 : 0xf8f8f8;
    c[2] = 0xc0c0c8;
    c[3] = 0x182860;
    c[4] = 0xe8b890;
    for (uint32_t k = 0; k < 8; ++k) c[5 + k] = cars[k];
  }
  return table;
}

// Four racers; the followed car 1 is in the lead on its second lap of three
// at speed 187, in colour 2 (car number 3), driven by "A. RACER".
void put_race(qd_test::course_board& b) {
  b.set_phase(20);
  b.put8(0x40d826, 4);
  b.put8(0x40d833, 0x1e);
  const uint8_t colours[5] = {0, 2, 5, 0, 6};
  const uint8_t positions[5] = {0, 0, 2, 1, 3};
  for (int n = 1; n <= 4; ++n) {
    b.put32(b.car(n), 0x80000000);
    b.put8(b.car(n) + 4, static_cast<uint8_t>(n));
    b.put8(b.car(n) + 0xb6, colours[n]);
    b.put8(b.car(n) + 0x1b0, positions[n]);
  }
  b.put8(b.car(1) + 0x70, 1);
  b.put8(0x5011a4, 3);
  b.put16(b.car(1) + 0x14, 187);
  const uint32_t name = 0x2e3000;
  b.put32(0xfd5aec, name);
  const std::string_view driver = "A. RACER     ";
  for (uint32_t k = 0; k < 13; ++k) b.put8(name + k, static_cast<uint8_t>(driver[k]));
  for (uint32_t c = 0; c < 8; ++c) {
    const uint32_t image = 0x2e4000 + 0x20 * c;
    b.put32(0xfd49a1 + 4 * c, image);
    b.put16(image, static_cast<uint16_t>(0x9000 + 6 * c));
    b.put16(image + 2, 1);
    b.put32(image + 4, 3);
    b.put32(image + 8, 2);
    for (uint32_t k = 0; k < 6; ++k) b.put16(image + 12 + 2 * k, static_cast<uint16_t>(k));
  }
  for (uint32_t p = 0; p < 8; ++p) {
    const uint32_t image = 0x2e5000 + 0x20 * p;
    b.put32(0xfd42b5 + 4 * p, image);
    b.put16(image, 0xa000);
    b.put16(image + 2, 0);
    b.put32(image + 4, 1);
    b.put32(image + 8, 2);
    b.put8(image + 12, static_cast<uint8_t>(2 * p));
    b.put8(image + 13, static_cast<uint8_t>(2 * p + 1));
  }
}

TEST(qd_replay_picture, a_wide_replay_picture_with_the_car_panel) {
  view_scene scene;
  qd_test::course_board& b = scene.b;
  put_race(b);
  auto& o = scene.b.override();
  o.valid = 1;
  o.view = 4;
  o.car = b.car(1);
  o.recorded_view = 1;
  b.machine.compositor().replay_camera_set = true;
  b.machine.frames().newer.poses = b.hooks().capture_object_poses();

  // A side area of 144 pixels each way holds every block of the panel.
  constexpr int side = 144;
  const bitmap_rgb32 centre = scene.draw(4);
  bitmap_rgb32 wide;
  wide.resize(496 + 2 * side, 384);
  std::fill(wide.pixels.begin(), wide.pixels.end(), picture::pixel_empty);
  for (int y = 0; y < 384; ++y) std::copy_n(centre.row(y), 496, wide.row(y) + side);

  panel_tiles font;
  const std::vector<uint32_t> colours = panel_colours();
  tiles::tile_layers layers;
  layers.inputs.tiles = &font.generator;
  layers.inputs.colours = colours.data();
  layers.inputs.side_width = side;
  layers.inputs.wide_frame = true;
  layers.inputs.isolated_playback = true;
  layers.inputs.gameplay = &b.hooks();
  bitmap_rgb32 panel;
  uint64_t key = 0, version = 0;
  ASSERT_TRUE(layers.draw_side_panel(panel, key, version));
  b.machine.frames().newer.poses.clear();
  ASSERT_EQ(panel.width, wide.width);
  size_t left = 0, right = 0, inside = 0;
  for (int y = 0; y < 384; ++y) {
    for (int x = 0; x < wide.width; ++x) {
      const uint32_t p = panel.row(y)[x];
      if (p == tiles::no_pixel) continue;
      wide.row(y)[x] = p;
      (x < side ? left : x >= side + 496 ? right : inside) += 1;
    }
  }
  keep_png(wide, "qd_replay_panel_wide");
  // The standings and the driver's name on the left, the car's blocks on the right.
  EXPECT_GT(left, 1000u);
  EXPECT_GT(right, 1000u);
  EXPECT_EQ(inside, 0u);
  EXPECT_GT(car_pixels(centre), 2000u);
  EXPECT_TRUE(kx_test::matches_golden(
      wide, "419b70f86951251748fe366c79fc1cc826bb5c17c3d170494b5b0219de04e583",
      "qd_replay_panel_wide"));
}

// --- Traced reflections. ---

const texture field_look{0x40000, {7, 17, 6}, {140, 141, 142, 143, 144, 145}};
const texture water_look{0x40010, {3, 9, 20}, {601, 160, 161, 162, 163, 164}};
// Car paint on every face (paint codes 2, 31, 238 and 246).
const texture paint_look{0x40100, {22, 22, 24}, {2, 31, 238, 246, 2, 2}};
const texture pillar_look{0x40200, {31, 24, 0}, {150, 151, 152, 153, 154, 155}};

bitmap_rgb32 draw_reflections(bool traced) {
  paint_board b;
  std::vector<uint8_t> rom(4 * qd_test::polygon_rom_words, 0);
  put_model(rom, ground_model, ground_quad(-12, 12, -4, 16, -0.01f, 2).words());
  // The pool's face looks up as the game's faces do (y down in model space).
  model_builder pool({-6, 0, 12}, {-6, 0, 0});
  pool.record(polygon_bits{.type = 1, .link = 2, .depth_mode = 2, .double_sided = true}, {0, -1, 0},
              {6, 0, 12}, {6, 0, 0});
  pool.end();
  put_model(rom, water_model, pool.words());
  put_model(rom, player_model, car_body(0.9f, 0.6f, 2.2f));
  put_model(rom, post_model, box(0.5f, 2.5f, 0.5f));
  const std::array looks = {field_look, water_look, paint_look, pillar_look};
  copy_scene(b, rom, looks);
  b.put32(b.car(1), 0x80000000);
  b.put32(0x501320, b.car(0));
  b.shadows(false);
  b.reflections(traced);

  const std::array<float, 12> camera = look_at({2.0f, 8.0f, -9.0f}, {0.0f, 0.0f, 6.0f});
  std::map<uint32_t, uint32_t> objects;
  picture_options options;
  options.hooks = &b.hooks();
  options.objects = &objects;
  options.reflections = traced;
  // The models are the board's polygon ROM, so the water faces are in it.
  options.polygon_rom = b.machine.images().polygons;
  return draw_list(
      rom, looks, camera, {},
      [&](display_list_builder& list) {
        list_objects(list, objects, camera,
                     {{0, 0.0f, 0.0f, 0, field_look.address, ground_model},
                      {0, 0.0f, 0.0f, 0, water_look.address, water_model},
                      {0, 1.0f, 9.0f, 0, pillar_look.address, post_model},
                      {0, -6.5f, -1.0f, 0, pillar_look.address, post_model},
                      {b.car(1), -3.0f, 2.5f, 1, paint_look.address, player_model}});
      },
      options);
}

TEST(qd_replay_picture, traced_reflections_on_water_and_car_paint) {
  const bitmap_rgb32 plain = draw_reflections(false);
  const bitmap_rgb32 got = draw_reflections(true);
  keep_png(got, "qd_reflections_x2");
  keep_png(plain, "qd_reflections_off_x2");
  // Untraced, the water and the paint show their own colours; traced, part
  // of each takes the colours of what it mirrors.
  const size_t water_plain = texture_pixels(plain, water_look);
  const size_t paint_plain = texture_pixels(plain, paint_look);
  EXPECT_GT(water_plain, 20000u);
  EXPECT_GT(paint_plain, 2000u);
  EXPECT_LT(texture_pixels(got, water_look), water_plain - 1000);
  EXPECT_LT(texture_pixels(got, paint_look), paint_plain - 200);
  // The field and the pillars are drawn alike either way.
  EXPECT_EQ(texture_pixels(got, pillar_look) > 0, true);
  EXPECT_TRUE(kx_test::matches_golden(
      got, "bf3580b16a3f6ced5908a47c3fa7ea85a42dbec8d87ba22ddcd75bfe9cc79dec",
      "qd_reflections_x2"));
}

}  // namespace
}  // namespace qd_replay_pictures
