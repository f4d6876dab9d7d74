// A made fighter as a player sees it, drawn by the board's CPU renderer from
// a display list of its models: box-shaped torso, arms, legs and a turned
// head on a synthetic polygon ROM. Pictures of its build (frames 0-120),
// of each outfit theme and of its head placed on its torso, each written
// as a PNG and checked by measured pixels and its golden hash.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "games/pn/pn.h"
#include "host/pictures/png_writer.h"
#include "machine/karvex.h"
#include "support/display_list_builder.h"
#include "support/golden_picture.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using kx_test::vec3;

constexpr uint32_t fighter = 0xfd1000;

// One model of the fighter: a box, its polygon address, its colour and build group.
struct part {
  uint32_t polygon;
  vec3 centre;
  vec3 half;
  std::array<int, 3> colour;  // 5-bit r, g, b
  int group;
};
constexpr uint32_t torso = 0x80000, head = 0x80100;
const std::array<part, 6> parts{{
    {torso, {0, 0.2f, 0}, {0.7f, 0.9f, 0.35f}, {20, 8, 24}, 0},
    {head, {0, 1.8f, 0}, {0.35f, 0.4f, 0.35f}, {28, 20, 16}, 3},
    {0x80200, {-1.0f, 0.3f, 0}, {0.22f, 0.8f, 0.22f}, {6, 25, 10}, 1},
    {0x80300, {1.0f, 0.3f, 0}, {0.22f, 0.8f, 0.22f}, {6, 25, 10}, 1},
    {0x80400, {-0.35f, -1.6f, 0}, {0.28f, 0.9f, 0.28f}, {4, 4, 20}, 2},
    {0x80500, {0.35f, -1.6f, 0}, {0.28f, 0.9f, 0.28f}, {4, 4, 20}, 2},
}};
// Each face's share of the colour, so that the box shows its shape.
constexpr std::array<float, 6> face_light{1.0f, 0.5f, 0.7f, 0.85f, 0.95f, 0.6f};

// A box as six outward quads (as the cube mesh, scaled and moved), and
// below the head a narrow neck and inside the torso's top a small box,
// for the neck fit to measure.
std::vector<uint32_t> box_words(const part& p) {
  struct box {
    vec3 centre, half;
  };
  std::vector<box> boxes{{{0, 0, 0}, p.half}};
  if (p.polygon == head) boxes.push_back({{0, -p.half.y - 0.1f, 0}, {0.12f, 0.1f, 0.12f}});
  // The torso's top round its middle, as a real torso has points there.
  if (p.polygon == torso) boxes.push_back({{0, p.half.y - 0.05f, 0}, {0.12f, 0.05f, 0.12f}});
  struct face {
    vec3 normal, a0, b0, a, b;
  };
  std::vector<face> faces;
  for (const box& x : boxes) {
    const auto at = [&](float u, float v, float w) {
      return vec3{x.centre.x + u * x.half.x, x.centre.y + v * x.half.y, x.centre.z + w * x.half.z};
    };
    const std::array<face, 6> six{{
        {{0, 0, -1}, at(-1, 1, -1), at(-1, -1, -1), at(1, 1, -1), at(1, -1, -1)},
        {{0, 0, 1}, at(1, 1, 1), at(1, -1, 1), at(-1, 1, 1), at(-1, -1, 1)},
        {{-1, 0, 0}, at(-1, 1, 1), at(-1, -1, 1), at(-1, 1, -1), at(-1, -1, -1)},
        {{1, 0, 0}, at(1, 1, -1), at(1, -1, -1), at(1, 1, 1), at(1, -1, 1)},
        {{0, 1, 0}, at(-1, 1, 1), at(-1, 1, -1), at(1, 1, 1), at(1, 1, -1)},
        {{0, -1, 0}, at(-1, -1, -1), at(-1, -1, 1), at(1, -1, -1), at(1, -1, 1)},
    }};
    faces.insert(faces.end(), six.begin(), six.end());
  }
  kx_test::model_builder mesh(faces[0].a0, faces[0].b0);
  for (size_t i = 0; i < faces.size(); ++i) {
    const face& f = faces[i];
    if (i > 0) mesh.record(kx_test::polygon_bits{.type = 1, .link = 0}, f.normal, f.a0, f.b0);
    mesh.record(
        kx_test::polygon_bits{
            .type = 1, .link = 2, .depth_mode = 1, .texture_step = i > 0 && i < 6},
        f.normal, f.a, f.b);
  }
  mesh.end();
  return mesh.words();
}

struct fighter_board {
  std::unique_ptr<karvex> board;
  game::pn::gameplay_state* s;

  fighter_board() {
    karvex::regions regions = pn_test::pn_regions(0x1000);
    regions.polygons.assign(4 * 0x80600, 0);
    for (const part& p : parts) {
      const std::vector<uint32_t> words = box_words(p);
      std::memcpy(regions.polygons.data() + 4 * p.polygon, words.data(), 4 * words.size());
    }
    board = std::make_unique<karvex>(std::move(regions));
    s = &pn_test::state(*board);
    // A plain shading table: full level 63 of component c in each bank gives c.
    for (uint32_t bank = 0; bank < 3; ++bank)
      for (uint32_t c = 0; c < 32; ++c)
        board->write16(0x910000 + 2 * (bank * 0x2000 + (c << 8) + 63),
                       static_cast<uint16_t>(c << 3));
    kx_test::display_list_builder list = kx_test::full_window_view();
    uint16_t entry = 1;
    for (size_t k = 0; k < parts.size(); ++k) {
      std::vector<uint16_t> words;
      for (float light : face_light) {
        const auto c = [&](int i) {
          return static_cast<uint16_t>(
              std::lround(parts[k].colour[static_cast<size_t>(i)] * light));
        };
        board->write_palette(0x1000 + entry,
                             static_cast<uint16_t>(0x8000 | c(2) << 10 | c(1) << 5 | c(0)), 0xffff);
        words.push_back(static_cast<uint16_t>(0x400 | entry));
        ++entry;
      }
      list.texture_words(0x40100 + 0x10 * static_cast<uint32_t>(k), words);
    }
    // Seen from the front and a little to the side, 7 units away; each
    // model under its own matrix, as the game draws a fighter's parts.
    const float turn = 0.45f, c = std::cos(turn), sn = std::sin(turn);
    for (size_t k = 0; k < parts.size(); ++k) {
      const vec3& at = parts[k].centre;
      list.matrix({c, 0, sn, 0, 1, 0, -sn, 0, c, c * at.x - sn * at.z, at.y - 0.2f,
                   sn * at.x + c * at.z + 7.0f});
      list.draw_object(0x40100 + 0x10 * static_cast<uint32_t>(k), parts[k].polygon, 0);
    }
    list.end();
    std::vector<uint16_t>& ram = board->display_lists()[0];
    std::fill(ram.begin(), ram.end(), 0);
    std::copy(list.words().begin(), list.words().end(), ram.begin());
    board->renderer().list_control[0] = 0;
    board->renderer().list_control[1] = render3d::status_list_ready;

    // The made fighter on player 0, built from frame 0.
    s->remix_on = true;
    s->fighter_names[fighter] = "Made";
    s->builds[0].target = fighter;
    s->builds[0].frame = 0;
    for (const part& p : parts) {
      s->model_set[0].insert(p.polygon);
      s->builds[0].list[p.polygon] = {p.group, p.polygon == head || p.polygon == torso ? 12 : 6};
    }
  }

  bitmap_rgb32 draw(uint64_t frame) {
    board->set_frame_counter(frame);
    bitmap_rgb32 picture;
    picture.resize(496, 384);
    std::fill(picture.pixels.begin(), picture.pixels.end(), 0xff202830u);
    board->display_list_walk(picture, picture.whole(), 0);
    return picture;
  }
};

void keep_png(const bitmap_rgb32& picture, const std::string& name) {
  const std::string path = KX_TEST_OUTPUT_DIR "/" + name + ".png";
  EXPECT_TRUE(write_png(path, picture.pixels.data(), picture.width, picture.height)) << path;
}

uint32_t at(const bitmap_rgb32& picture, int x, int y) {
  return picture.row(y)[x] & 0xffffff;
}

// Where a model point lands: the view's turn, then 256 / z.
std::array<int, 2> screen(float x, float y, float z) {
  const float turn = 0.45f;
  const float vx = std::cos(turn) * x - std::sin(turn) * z;
  const float vy = y - 0.2f;
  const float vz = std::sin(turn) * x + std::cos(turn) * z + 7.0f;
  return {static_cast<int>(248 + 256 * vx / vz), static_cast<int>(192 - 256 * vy / vz)};
}

TEST(pn_fighter_picture, the_build_appears_flashes_turns_grey_and_takes_its_colours_back) {
  fighter_board b;
  const auto [tx, ty] = screen(0, 0.2f, -0.35f);        // the torso's front
  const auto [lx, ly] = screen(-0.35f, -1.6f, -0.28f);  // a leg's front
  struct row {
    uint64_t frame;
    const char* golden;
  };
  const uint32_t background = 0x202830;
  for (const row& r :
       {row{0, "c0946ef9ec94f471f5673c415a918cf2e6f4cf0a7fa5cdda083ea83dc46f9d13"},
        row{12, "b09d8c987c0779b896a9459886e1ddbde871367c1203a10fdaea5d20c0bf08fc"},
        row{20, "a73f28fdaef934371e8292afaef5ef1935b73a92bdc8c397ac4fe87bd1e49f54"},
        row{40, "47e1b662e3e383853f0cab42a56af56ab542ff73163eb3a861ff43001596a367"},
        row{80, "ee45ebaf93da0fd24f7a552a275252083c43ef4c06e8037008b48e7f92ee2910"},
        row{120, "a8c634a1267808ed94f9761145596f907cb99542634503ad125510dd6ec53d6b"}}) {
    const bitmap_rgb32 picture = b.draw(r.frame);
    const std::string name = "pn_fighter_build_" + std::to_string(r.frame);
    keep_png(picture, name);
    const uint32_t torso_pixel = at(picture, tx, ty), leg_pixel = at(picture, lx, ly);
    switch (r.frame) {
      case 0:  // the torso's first polygon, white
        EXPECT_EQ(leg_pixel, background);
        break;
      case 12:                                                     // the legs (group 2) just begin
        EXPECT_EQ(torso_pixel & 0xff, (torso_pixel >> 8) & 0xff);  // grey
        break;
      case 120:  // every model in its colours
        EXPECT_NE(torso_pixel & 0xff, (torso_pixel >> 8) & 0xff);
        EXPECT_NE(leg_pixel, background);
        break;
      default:
        break;
    }
    EXPECT_TRUE(kx_test::matches_golden(picture, r.golden, name));
  }
}

TEST(pn_fighter_picture, each_outfit_theme_dresses_the_fighter_its_way) {
  fighter_board b;
  b.s->fighter_tone[fighter] = 0.25f;
  const std::array<const char*, 8> golden{
      "1b4647f67c7b21650550481f7d33429816f620912ecae439a91e748c082f28d0",
      "8a45b0c496f2c5f35a5d4912d5d50e783be7dfaf4b928378dd54fc55857186e5",
      "49fb4a5b9dcda4398e9db1d0340a3f148feed4850ae8afd59c6cc0c6b9539313",
      "8b3e28ef44aee4b5cba247c07a40ce6d7c36469696c38527bf8382537b34efe7",
      "ce0b1b69b27f837ca11bde36bc694a892ad3e609abcbc7f2039cd91038c3c518",
      "93d3e7f866d2f51d0f4217231e1e4e17140c85fd7561d6558e79db0143785ff8",
      "dda627afa61238f339f517f81f575a2f86f53fe3f627c464cbf02412e06cbb1e",
      "a99adb321d655f0efaaf1c719a04176b4a91c10d0dc0f1ecc765f838a5422be4"};
  const auto [tx, ty] = screen(0, 0.2f, -0.35f);
  std::vector<uint32_t> torso_colours;
  for (int theme = 0; theme < 8; ++theme) {
    b.s->fighter_outfit[fighter] = theme;
    // The histogram themes split the torso's colours over a few frames.
    bitmap_rgb32 picture;
    for (uint64_t frame = 200; frame < 204; frame += 2) picture = b.draw(frame);
    const std::string name = "pn_fighter_theme_" + std::to_string(theme);
    keep_png(picture, name);
    torso_colours.push_back(at(picture, tx, ty));
    EXPECT_TRUE(kx_test::matches_golden(picture, golden[static_cast<size_t>(theme)], name));
  }
  // Every theme gives the torso a colour of its own, none the model's purple.
  std::sort(torso_colours.begin(), torso_colours.end());
  EXPECT_EQ(std::unique(torso_colours.begin(), torso_colours.end()), torso_colours.end());
}

TEST(pn_fighter_picture, the_turned_head_sits_on_the_torso) {
  fighter_board b;
  b.s->torso_polygon[0] = torso;
  b.s->model_tilts[head] = {head, std::cos(0.6f), std::sin(0.6f), -1, -1, 1, 0, 0};
  // The gap between the torso's top (1.1) and the neck's bottom (1.2).
  const auto [gx, gy] = screen(0, 1.17f, 0);
  const uint32_t background = 0x202830;
  EXPECT_EQ(at(b.draw(200), gx, gy), background);
  bitmap_rgb32 picture;
  for (uint64_t frame = 202; frame < 240; frame += 2) picture = b.draw(frame);
  keep_png(picture, "pn_fighter_head_on_torso");
  EXPECT_GT(b.s->neck_fits[0].neck_offset, 0.18f);  // the gap of 0.19, nearly closed
  EXPECT_NE(at(picture, gx, gy), background);
  EXPECT_TRUE(kx_test::matches_golden(
      picture, "5a7a04e54ed9afc3b2388e5e68d461e0db43be1a379b2b6ae9ecf553d0ed566c",
      "pn_fighter_head_on_torso"));
}

}  // namespace
