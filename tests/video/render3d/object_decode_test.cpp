/*
 * Decodes small hand-built models and checks the quads, points and ray-tracing triangles that
 * reach the renderer. The fixture prepares the view, the geometry store, textures and palette; a
 * test then loads a mesh as the polygon ROM, places it with move_to and calls decode, which
 * returns the quads added by that one call. Quads and points pile up in the store until it is
 * rewound, so tests that decode in a loop rewind between rounds. The last tests run on a derived
 * fixture that also turns on triangle capture, and there the triangles pile up in a list of their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/log/log.h"
#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace {

using kx_test::model_builder;
using kx_test::polygon_bits;
using kx_test::render_rig;
using kx_test::vec3;

// SetUp fills eight texture words from here, 0x100 words into texture RAM.
constexpr uint32_t texture_address = 0x40100;

// Where a view-space point lands in the test view (centre (248, 192), scale 256).
std::array<double, 2> screen_of(double x, double y, double z) {
  // y is subtracted because screen rows grow downwards: the view point (2, 2, 7) lands near
  // (321.1, 118.9).
  return {248.0 + 256.0 * x / z, 192.0 - 256.0 * y / z};
}

struct decode_fixture : testing::Test {
  render_rig rig;
  // The shared depth, which the decoder both reads and writes. It lasts from one decode to the
  // next, so a polygon that uses it may depend on an earlier object.
  float depth_cell = 0;

  void SetUp() override {
    render3d::view_t& v = *rig.renderer.view;
    v.set_scale(256, 256);
    v.set_window(248, 192, 0, 495, 0, 383);
    v.reset_matrix();
    v.update_turn();
    rig.renderer.store.begin_frame();
    // The tests call the decoder without a list walk, so the number of records it may read has to
    // be set by hand.
    rig.renderer.walk_records_left = 1000000;
    // Makes each texture word recognisable by its colour: word i selects palette entry 0x1001 + i,
    // with red i + 1, no green and blue 31 - i. Word 2, for example, gives red 3 and blue 29.
    for (uint32_t i = 0; i < 8; ++i) {
      set_texture(texture_address + i, static_cast<uint16_t>(0x400 | (i + 1)));  // unlit
      rig.set_palette(0x1001 + i, static_cast<uint16_t>(0x8000 | (i + 1) | (31 - i) << 10));
    }
  }
  void set_texture(uint32_t address, uint16_t word) {
    // Texture RAM holds the low byte first.
    rig.renderer.texture_ram[(address - 0x40000) * 2] = static_cast<uint8_t>(word);
    rig.renderer.texture_ram[(address - 0x40000) * 2 + 1] = static_cast<uint8_t>(word >> 8);
  }
  void move_to(float x, float y, float z) {
    // Replaces the whole matrix, so any rotation set before is lost as well.
    rig.renderer.view->matrix = kx_test::translation_matrix(x, y, z);
  }
  void load(const model_builder& mesh) {
    rig.polygon_rom = mesh.bytes();
    // The board must be given the ROM again after each change, or it would go on with what it had
    // from the mesh before.
    rig.renderer.board.polygon_rom = rig.polygon_rom;
  }
  // Decodes one object from ROM word 0 and returns what reached the store.
  std::vector<render3d::quad> decode(uint32_t texture = texture_address, uint32_t polygon = 0,
                                     uint32_t size = 0, const render3d::object_box* box = nullptr) {
    // The cursor is noted first, so that only this call's quads are returned. The quads are
    // copies, but their corners still point into the store: read them before a rewind lets later
    // points take their place.
    render3d::quad* from = rig.renderer.store.quad_cursor;
    // 9 is the object number, which the hook and group tests below see again.
    rig.renderer.decode_object(texture, polygon, size, depth_cell, 9, box, false, true);
    return {from, rig.renderer.store.quad_cursor};
  }
  // The colour the palette entry 0x1001 + i gives at full shade through the
  // plain shading table.
  static uint32_t unlit_colour(uint32_t i) {
    return kx_test::widened_component(i + 1) << 16 | kx_test::widened_component(31 - i);
  }
};

// Checks a corner in both forms the store keeps, view space and screen, and that the whole-number
// column is sx cut off, not rounded. The screen tolerance is wider because projection multiplies
// by 256.
void expect_corner(const render3d::point* p, double x, double y, double z) {
  EXPECT_NEAR(p->x, x, 1e-5);
  EXPECT_NEAR(p->y, y, 1e-5);
  EXPECT_NEAR(p->z, z, 1e-5);
  const auto s = screen_of(x, y, z);
  EXPECT_NEAR(p->sx, s[0], 1e-3);
  EXPECT_NEAR(p->sy, s[1], 1e-3);
  EXPECT_EQ(p->sx_int, static_cast<int32_t>(p->sx));
}

TEST_F(decode_fixture, cube_seen_from_below_left_shows_front_left_and_bottom) {
  load(kx_test::cube_mesh(1));
  // The cube then spans x and y from 2 to 4 and z from 7 to 9, with the eye at the origin.
  move_to(3, 3, 8);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 3u);
  // Front face (z = 7), corners (edge B, edge A, new A, new B).
  expect_corner(quads[0].p0, 2, 2, 7);
  expect_corner(quads[0].p1, 2, 4, 7);
  expect_corner(quads[0].p2, 4, 4, 7);
  expect_corner(quads[0].p3, 4, 2, 7);
  // Left face (x = 2) and bottom face (y = 2).
  expect_corner(quads[1].p0, 2, 2, 9);
  expect_corner(quads[1].p2, 2, 4, 7);
  expect_corner(quads[2].p0, 2, 2, 9);
  expect_corner(quads[2].p2, 4, 2, 7);
  // Each drawn face stepped the texture cursor once: faces 0, 2 and 5.
  EXPECT_EQ(quads[0].colour, unlit_colour(0));
  // The culled faces 1, 3 and 4 move the texture cursor on as well; otherwise the left face would
  // take colour 1, not 2.
  EXPECT_EQ(quads[1].colour, unlit_colour(2));
  EXPECT_EQ(quads[2].colour, unlit_colour(5));
  for (const auto& q : quads) {
    EXPECT_EQ(q.depth, 7.0f);  // nearest corner
    EXPECT_EQ(q.polygon_address, 0u);
    // -1 means that no traced triangles belong to the quad, as capture is off here.
    EXPECT_EQ(q.ray_triangle, -1);
  }
}

TEST_F(decode_fixture, strip_gives_one_quad_per_record_edge_to_edge) {
  load(kx_test::strip_mesh(4));
  move_to(-2, -0.5f, 8);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const double x0 = i - 2, x1 = i - 1;
    // The strip's own x runs from 0 to 4, and the move by -2 centres it: quad 0 spans -2 to -1.
    expect_corner(quads[i].p0, x0, -0.5, 8);
    expect_corner(quads[i].p1, x0, 0.5, 8);
    expect_corner(quads[i].p2, x1, 0.5, 8);
    expect_corner(quads[i].p3, x1, -0.5, 8);
    if (i > 0) {
      // Pointers are compared, not values: the edge that one record leaves is the very pair of
      // points the next one starts from.
      EXPECT_EQ(quads[i].p0, quads[i - 1].p3);  // shared points, not copies
    }
  }
  // Two points for the first edge and two for each of the four records; unshared corners would
  // need 16.
  EXPECT_EQ(rig.renderer.store.points_in_use(), 10u);
  // size 2 reads two records only.
  rig.renderer.store.rewind();
  // A size counts records and stops there, while the 0 used above reads on to the end record.
  EXPECT_EQ(decode(texture_address, 0, 2).size(), 2u);
}

TEST_F(decode_fixture, quads_crossing_the_left_edge_are_cut_at_it) {
  // One square from x = -10 to -6 at depth 8: the left edge lies at
  // x = -248 / 256 * 8 = -7.75.
  model_builder mesh({-10, 1, 0}, {-10, -1, 0});
  mesh.record(polygon_bits{}, {0, 0, -1}, {-6, 1, 0}, {-6, -1, 0}).end();
  load(mesh);
  move_to(0, 0, 8);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 1u);
  // Cutting also changes where the corners begin. An uncut quad starts at edge B, here the lower
  // left; this one starts at the new point on the upper side and ends with the new point below it.
  expect_corner(quads[0].p0, -7.75, 1, 8);
  expect_corner(quads[0].p1, -6, 1, 8);
  expect_corner(quads[0].p2, -6, -1, 8);
  expect_corner(quads[0].p3, -7.75, -1, 8);
  EXPECT_NEAR(quads[0].p0->sx, 0.0, 1e-3);
  // Wholly outside: nothing.
  move_to(-20, 0, 8);
  // Moved by -20, the square spans -30 to -26, far to the left of the edge at -7.75.
  EXPECT_TRUE(decode().empty());
}

TEST_F(decode_fixture, back_faces_are_culled_unless_double_sided) {
  model_builder back({1, 1, 0}, {1, -1, 0});  // the square's mirror: faces away
  back.record(polygon_bits{}, {0, 0, 1}, {-1, 1, 0}, {-1, -1, 0}).end();
  load(back);
  move_to(0, 0, 8);
  EXPECT_TRUE(decode().empty());
  model_builder both({1, 1, 0}, {1, -1, 0});
  // Same corners and normal as the culled square, so the flag alone brings it back.
  both.record(polygon_bits{.double_sided = true}, {0, 0, 1}, {-1, 1, 0}, {-1, -1, 0}).end();
  load(both);
  EXPECT_EQ(decode().size(), 1u);
}

TEST_F(decode_fixture, object_box_outside_the_view_culls_every_polygon) {
  load(kx_test::strip_mesh(2));
  move_to(0, 0, 8);
  // The box is a centre and an extent in the model's own space. Moved by 8, this centre lies at z
  // = -22, behind the eye, so the object is dropped although its polygons are in view.
  const render3d::object_box outside{{0, 0, -30}, {1, 1, 1}};
  EXPECT_TRUE(decode(texture_address, 0, 0, &outside).empty());
  // This box fits the strip, which spans x 0 to 2 and y 0 to 1, and both polygons come through.
  const render3d::object_box inside{{1, 0.5f, 0}, {2, 1, 1}};
  EXPECT_EQ(decode(texture_address, 0, 0, &inside).size(), 2u);
  // With a box the colours are cached per rotation (by bit pattern).
  EXPECT_EQ(rig.renderer.colour_cache.size(), 1u);
  // A NaN rotation is one more key, found again on the next object.
  rig.renderer.view->matrix[0] = std::nanf("");
  // What the NaN corners make the decoder print does not matter here; it is caught and dropped to
  // keep the test output short.
  testing::internal::CaptureStderr();
  decode(texture_address, 0, 0, &inside);
  decode(texture_address, 0, 0, &inside);
  testing::internal::GetCapturedStderr();
  // NaN is not equal to itself, so a cache that compared values would add an entry for each decode
  // and hold three by now.
  EXPECT_EQ(rig.renderer.colour_cache.size(), 2u);
}

TEST_F(decode_fixture, every_depth_mode) {
  // A strip slanting away: quad i spans z = 8 + i .. 9 + i.
  model_builder mesh({0, 1, 0}, {0, 0, 0});
  for (uint32_t mode : {1u, 0u, 2u, 3u}) {
    // Gives x = 1, 2, 3, 4 from the mesh's size: two starting points take 6 words and each record
    // 10, so the sizes 6, 16, 26 and 36 divide to 0, 1, 2 and 3. The same number serves as z,
    // which makes the slant.
    const float x = static_cast<float>(mesh.words().size() / 10 + 1);
    mesh.record(polygon_bits{.depth_mode = mode}, {0, 0, -1}, {x, 1, x}, {x, 0, x});
  }
  mesh.end();
  load(mesh);
  move_to(-2, 0, 8);
  // A starting value that no corner has, so it would show if the first polygon used the old shared
  // depth and not its own.
  depth_cell = 42;
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_EQ(quads[0].depth, 8.0f);   // nearest corner, kept as the shared depth
  EXPECT_EQ(quads[1].depth, 8.0f);   // the shared depth
  // Polygon 2 spans z = 10 to 11, and its farthest corner also becomes the shared depth.
  EXPECT_EQ(quads[2].depth, 11.0f);  // farthest corner
  EXPECT_EQ(quads[3].depth, 0.0f);
  // Mode 3 gives its quad depth 0 but leaves the shared depth at 11, from the polygon before.
  EXPECT_EQ(depth_cell, 11.0f);
}

TEST_F(decode_fixture, shade_levels_from_light_diffuse_and_specular) {
  // A shading table that scales each component by the level: c * s / 63.
  for (uint32_t bank = 0; bank < 3; ++bank) {
    for (uint32_t c = 0; c < 32; ++c) {
      for (uint32_t s = 0; s < 64; ++s) {
        rig.shading_table[bank * 0x2000 + (c << 8) + s] = static_cast<uint16_t>((c * s / 63) << 3);
      }
    }
  }
  // Bit 0x400 is clear here, unlike in the words from SetUp, so the light takes part in the
  // colour.
  set_texture(texture_address, 0x0001);  // lit, palette entry 0x1001 (red 1, blue 31)
  rig.set_palette(0x1001, 0x7c1f);       // red 31, green 0, blue 31
  render3d::view_t& v = *rig.renderer.view;
  struct row {
    render3d::colour_entry entry;
    std::array<float, 3> normal;
    std::array<float, 3> light;  // y > 0: kept as given
    uint8_t specular_on;
    // The table holds 64 levels, so the 0 to 255 level loses its two lowest bits before it is
    // used.
    uint32_t s;  // expected level >> 2
  };
  // Fields of an entry are ambient, diffuse, specular and specular class. The level is 255 times
  // the sum of their parts: in the third row the light meets the normal at 0.5, class 2 squares
  // that to 0.25, and 63 >> 2 is 15. The row with ambient 1 and diffuse 1 sums to 1.5 and is held
  // at 255.
  const row rows[] = {
      {{0, 1, 0, 0}, {0, 1, 0}, {0, 0.5f, 0}, 0, 31},         // d = 0.5: level 127
      {{0.25f, 0.5f, 0, 0}, {0, 1, 0}, {0, 0.5f, 0}, 0, 31},  // 0.5 * 0.5 + 0.25
      {{0, 0, 1, 2}, {0, 0, 1}, {0, 0.5f, 0.5f}, 1, 15},      // specular 0.5^2: level 63
      {{0, 0, 1, 2}, {0, 0, 1}, {0, 0.5f, 0.5f}, 0, 0},       // switched off
      {{0, 0, 1, 1}, {0, 0, 1}, {0, 0.5f, 0.5f}, 1, 31},      // class 1: 0.5
      {{1, 1, 0, 0}, {0, 1, 0}, {0, 0.5f, 0}, 0, 63},         // saturates at 255
      {{0, 1, 0, 0}, {0, -1, 0}, {0, 0.5f, 0}, 0, 0},         // facing away from the light
  };
  for (const row& r : rows) {
    // The mesh names no colour entry, so its polygon uses entry 0.
    v.colours[0] = r.entry;
    v.light = r.light;
    v.specular_on = r.specular_on;
    // The normal is part of the record, so each row needs a mesh of its own.
    model_builder mesh({-1, 1, 0}, {-1, -1, 0});
    mesh.record(polygon_bits{}, {r.normal[0], r.normal[1], r.normal[2]}, {1, 1, 0}, {1, -1, 0})
        .end();
    load(mesh);
    move_to(0, 0, 8);
    rig.renderer.store.rewind();
    const auto quads = decode();
    // The square is drawn for each normal in the table, even those pointing away from the eye:
    // culling goes by the order of the corners, not by the stored normal.
    ASSERT_EQ(quads.size(), 1u);
    // At s = 31 a component of 31 becomes 31 * 31 / 63 = 15, widened to 123; green stays 0.
    const uint32_t c = kx_test::widened_component(31 * r.s / 63);
    EXPECT_EQ(quads[0].colour, c << 16 | c) << r.entry.ambient << " " << r.entry.diffuse;
  }
}

TEST_F(decode_fixture, texture_words_unlit_rotating_and_painted) {
  // Three different components, so that a turn shows in the colour.
  rig.set_palette(0x1001, 0x0001 | 2 << 5 | 3 << 10);  // components 1, 2, 3
  // The low ten bits of a texture word select the palette entry: 0xffff reaches 0x3ff, and the
  // painted word with code 0x12 reaches the red entry below.
  rig.set_palette(0x1000 + 0x3ff, 0x7fff);
  rig.set_palette(0x1000 + 0x12, 0x001f);
  model_builder mesh({-1, 1, 0}, {-1, -1, 0});
  mesh.record(polygon_bits{}, {0, 0, -1}, {1, 1, 0}, {1, -1, 0}).end();
  load(mesh);
  move_to(0, 0, 8);
  const auto w = kx_test::widened_component;
  struct row {
    uint16_t word;
    uint64_t frame;
    bool painted;
    uint32_t colour;
  };
  const row rows[] = {
      {0x0401, 0, false, w(1) << 16 | w(2) << 8 | w(3)},
      {0x0401, 1, false, w(2) << 16 | w(3) << 8 | w(1)},  // odd frame: components turn
      {0x0c01, 1, false, w(1) << 16 | w(2) << 8 | w(3)},  // 0xc00 turns nothing
      {0xffff, 0, false, w(31) << 16 | w(31) << 8 | w(31)},
      {0xffff, 0, true, w(31) << 16},  // 0xfc00 | code 0x12
  };
  for (const row& r : rows) {
    set_texture(texture_address, r.word);
    rig.frame_counter = r.frame;
    rig.presentation.paint_ranges.clear();
    // The range covers polygon words 0 to 0x10 for this texture address, and the polygon at word 0
    // falls inside it, so its texture word is replaced by one built from the code.
    if (r.painted) rig.presentation.paint_ranges = {{0, 0x10, texture_address, 0x12}};
    rig.renderer.store.rewind();
    const auto quads = decode();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].colour, r.colour) << std::hex << r.word << " frame " << r.frame;
  }
}

TEST_F(decode_fixture, record_shapes_links_and_flags) {
  // Link 0 then link 2: the quad starts at the link-0 record's B and A.
  model_builder mesh({9, 9, 0}, {9, 8, 0});
  // A link-0 record draws nothing and replaces the current edge, which here discards the mesh's
  // first points at x = 9.
  mesh.record(polygon_bits{.link = 0}, {0, 0, -1}, {-1, 1, 0}, {-1, -1, 0});
  mesh.record(polygon_bits{.translucent = true}, {0, 0, -1}, {1, 1, 0}, {1, -1, 0});
  // A type-2 record uses only its first new point; the second, (5, 5, 5), must not appear in any
  // corner.
  mesh.record(polygon_bits{.type = 2, .link = 1}, {0, 0, -1}, {1, 2, 0}, {5, 5, 5});
  mesh.end();
  load(mesh);
  move_to(0, 0, 8);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 2u);
  expect_corner(quads[0].p0, -1, -1, 8);
  expect_corner(quads[0].p1, -1, 1, 8);
  EXPECT_EQ(quads[0].colour, unlit_colour(0) | render3d::colour_translucent);
  // The triangle on the edge the link-2 record left: B is a copy of A.
  expect_corner(quads[1].p0, 1, -1, 8);
  expect_corner(quads[1].p1, 1, 1, 8);
  expect_corner(quads[1].p2, 1, 2, 8);
  expect_corner(quads[1].p3, 1, 2, 8);
  // size 1 reads exactly the link-0 record and draws nothing.
  EXPECT_TRUE(decode(texture_address, 0, 1).empty());
  // A model whose first record is an end draws nothing and reports nothing.
  model_builder empty({0, 0, 0}, {0, 0, 0});
  empty.end();
  load(empty);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(decode().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Feeds the decoder requests and models that are wrong in one way each, and compares the whole
// error output, so that a second report or a changed word fails the test. The quads made before
// the error are still expected in the store.
TEST_F(decode_fixture, bad_models_report_each_error_once_and_stop) {
  struct row {
    std::vector<uint32_t> rom;  // empty: the square model
    uint32_t texture, polygon, size;
    size_t quads;
    std::string message;
  };
  model_builder square({-1, 1, 0}, {-1, -1, 0});
  square.record(polygon_bits{}, {0, 0, -1}, {1, 1, 0}, {1, -1, 0});
  // Taken before any end record is added: 6 words of points and 10 of one record, 16 in total.
  std::vector<uint32_t> unterminated = square.words();
  model_builder stepping({-1, 1, 0}, {-1, -1, 0});
  stepping.record(polygon_bits{.texture_step = true}, {0, 0, -1}, {1, 1, 0}, {1, -1, 0}).end();
  std::vector<uint32_t> truncated = square.words();
  // Two more words, a header and one word of the normal, begin a second record that the ROM cannot
  // complete.
  truncated.push_back(polygon_header(polygon_bits{}));
  truncated.push_back(0);
  const std::string head = "Karvex renderer: ";
  // In each message the object part repeats the request and the cursor part tells where decoding
  // stopped. Polygon cursor 0x10 is word 16, just past the only whole record; 6 is the first
  // record, just past the two starting points. Texture 0x3ffff passes the request check that
  // 0x3fffe fails, because a record that steps the cursor first can still bring it to 0x40000;
  // without the step it fails at the first record.
  const row rows[] = {
      {unterminated, 0x3fffe, 0, 0, 0,
       head + "invalid object request (frame 0, object texture 0003fffe polygon 00000000 size "
              "00000000, cursor texture 0003fffe polygon 00000000)\n"},
      {unterminated, 0x40000, 0, 0x1000000, 0,
       head + "invalid object request (frame 0, object texture 00040000 polygon 00000000 size "
              "01000000, cursor texture 00040000 polygon 00000000)\n"},
      {{1, 2, 3, 4, 5},
       0x40000,
       0,
       0,
       0,
       head + "truncated object vertices (frame 0, object texture 00040000 polygon 00000000 size "
              "00000000, cursor texture 00040000 polygon 00000000)\n"},
      {unterminated, 0x40000, 0x17, 0, 0,
       head + "truncated object vertices (frame 0, object texture 00040000 polygon 00000017 size "
              "00000000, cursor texture 00040000 polygon 00000017)\n"},
      {unterminated, texture_address, 0, 0, 1,
       head + "unterminated object (frame 0, object texture 00040100 polygon 00000000 size "
              "00000000, cursor texture 00040100 polygon 00000010)\n"},
      {truncated, texture_address, 0, 0, 1,
       head + "truncated object polygon (frame 0, object texture 00040100 polygon 00000000 size "
              "00000000, cursor texture 00040100 polygon 00000010)\n"},
      {stepping.words(), 0xfffff, 0, 0, 0,
       head + "object texture address out of range (frame 0, object texture 000fffff polygon "
              "00000000 size 00000000, cursor texture 00100000 polygon 00000006)\n"},
      {unterminated, 0x3ffff, 0, 0, 0,
       head + "object texture address out of range (frame 0, object texture 0003ffff polygon "
              "00000000 size 00000000, cursor texture 0003ffff polygon 00000006)\n"},
  };
  move_to(0, 0, 8);
  for (const row& r : rows) {
    // Each row is a machine of its own: its report is the first of its log.
    log_record row_log;
    log_scope row_scope(row_log);
    rig.polygon_rom.clear();
    for (uint32_t w : r.rom) {
      // Each ROM word is laid down as four bytes, lowest first.
      for (int k = 0; k < 4; ++k) rig.polygon_rom.push_back(static_cast<uint8_t>(w >> (8 * k)));
    }
    rig.renderer.board.polygon_rom = rig.polygon_rom;
    rig.renderer.store.rewind();
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(r.texture, r.polygon, r.size).size(), r.quads) << r.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
  // Texture 0x3ffff with bit 12 on the first record reads texture RAM word 0.
  load(stepping);
  // The word selects palette entry 0x1002, which is colour 1 of unlit_colour.
  set_texture(0x40000, 0x0402);
  rig.renderer.store.rewind();
  const auto quads = decode(0x3ffff);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].colour, unlit_colour(1));
}

// Follows one object through its hooks. The paint hook may change the texture address before the
// draw hook sees it; the hooks that the draw hook returns then filter polygons, alter colours and
// move vertices.
TEST_F(decode_fixture, game_hooks_change_the_object_in_their_order) {
  load(kx_test::strip_mesh(3));
  move_to(-1.5f, -0.5f, 8);
  std::vector<std::string> calls;
  rig.gameplay.remap_model_paint = [&](uint32_t object, uint32_t& texture, uint32_t&, uint32_t&) {
    calls.push_back("paint " + std::to_string(object));
    // The texture is passed by reference, so the draw hook is later told offset 1.
    texture += 1;  // the strip takes palette entry 0x1002
  };
  rig.gameplay.draw_object = [&](uint32_t, uint32_t texture, uint32_t polygon, uint32_t,
                                 const float*) {
    calls.push_back("draw " + std::to_string(texture - texture_address) + " " +
                    std::to_string(polygon));
    game::object_hooks hooks;
    // A result of -1 drops the polygon; any other number lets it through.
    hooks.polygon_filter = [](int polygon) { return polygon == 1 ? -1 : polygon; };
    // Only the first component, red, is changed, to ten times the variant, which makes the variant
    // readable from the quad.
    hooks.colour_hook = [](uint32_t, int variant, int& c0, int&, int&) { c0 = variant * 10; };
    hooks.vertex_modifier = [](float&, float& y, float&) { y *= 2; };
    return hooks;
  };
  const auto quads = decode(texture_address, 0x1000000, 0);  // bit 24 is ignored
  // Checks the order of the calls, and that the draw hook gets polygon address 0 although bit 24
  // was set in the request.
  EXPECT_EQ(calls, (std::vector<std::string>{"paint 9", "draw 1 0"}));
  ASSERT_EQ(quads.size(), 2u);  // polygon 1 filtered out
  EXPECT_EQ(quads[0].colour >> 16, kx_test::widened_component(0));
  // The second quad left is the strip's polygon 2, so the variant is 2 and red is 20.
  EXPECT_EQ(quads[1].colour >> 16, kx_test::widened_component(20));
  // The modifier works in model space, before the matrix: 1 * 2 - 0.5 = 1.5. Doubling after the
  // move would give 1.
  expect_corner(quads[0].p1, -1.5, 1.5, 8);  // y 1 doubled, then moved by -0.5
  // A hidden object draws nothing.
  rig.gameplay.draw_object = [](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
    game::object_hooks hooks;
    hooks.hidden = 1;
    return hooks;
  };
  EXPECT_TRUE(decode().empty());
}

TEST_F(decode_fixture, redraw_pass_calls_no_draw_hook_and_draws_nothing) {
  load(kx_test::strip_mesh(2));
  move_to(0, 0, 8);
  int draws = 0;
  rig.gameplay.draw_object = [&](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
    draws += 1;
    return game::object_hooks{};
  };
  // On this pass the object is left out before its draw hook runs, so a hook with side effects is
  // not called a second time for the same object.
  rig.renderer.redraw_pass = true;
  EXPECT_TRUE(decode().empty());
  EXPECT_EQ(draws, 0);
}

TEST_F(decode_fixture, draw_last_models_and_object_groups) {
  load(kx_test::strip_mesh(1));
  move_to(0, 0, 8);
  // Models are listed by polygon address, and decode uses address 0 unless told otherwise.
  rig.presentation.draw_last_models = {0};
  rig.presentation.object_group = [](uint32_t object) { return static_cast<uint16_t>(object + 1); };
  auto quads = decode();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].draw_last, 1);
  // The group function is given the object number 9 and adds 1.
  EXPECT_EQ(quads[0].object_group, 10);
  rig.renderer.cameras.free_camera_on = true;  // hidden from the free camera
  // A draw-last model that was drawn a moment ago vanishes once the free camera is on.
  EXPECT_TRUE(decode().empty());
}

TEST_F(decode_fixture, running_out_of_the_store_keeps_what_was_made) {
  load(kx_test::strip_mesh(4));
  move_to(-2, -0.5f, 8);
  render3d::geometry_store& store = rig.renderer.store;
  // Leaves room for exactly two of the strip's four quads, without filling the store for real.
  store.quad_cursor = store.quads.data() + render3d::geometry_store::quad_capacity - 2;
  testing::internal::CaptureStderr();
  const auto quads = decode();
  // This call starts with a full store, so it tests that neither a point nor a second message is
  // added.
  decode();  // the frame adds nothing more, and says so only once
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex renderer: geometry capacity exceeded (8 points, 1000000 quads)\n");
  EXPECT_EQ(quads.size(), 2u);
  // The first edge takes two points and three records take two each: the third record made its
  // points before its quad found no room. The fourth record made none.
  EXPECT_EQ(store.points_in_use(), 8u);
}

TEST_F(decode_fixture, corners_off_any_screen_are_left_out) {
  model_builder mesh({-1, 1, 0}, {-1, -1, 0});
  mesh.record(polygon_bits{}, {0, 0, -1}, {1, 1, 0}, {1, -1, 0});
  mesh.record(polygon_bits{}, {0, 0, -1}, {1e30f, 1, 0}, {3, -1, 0});
  // This record starts from the edge that holds the 1e30 corner and adds a NaN corner of its own,
  // so it is left out like the one before it.
  mesh.record(polygon_bits{}, {0, 0, -1}, {std::nanf(""), 1, 0}, {4, -1, 0});
  mesh.end();
  load(mesh);
  move_to(0, 0, 8);
  // With the usual window the sides would cut the far quad back into the picture, and the check
  // for corners off any screen would not be reached.
  rig.renderer.view->set_window(248, 192, -1e9f, 1e9f, 0, 383);  // nothing cut at the sides
  testing::internal::CaptureStderr();
  const auto quads = decode();
  // Two quads are left out but one line is printed, as the message is given once for the frame.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex renderer: quads with corners off any screen left out (frame 0)\n");
  EXPECT_EQ(quads.size(), 1u);
}

}  // namespace

// --- Ray-tracing triangles. ---

struct traced_decode_fixture : decode_fixture {
  // Runs the base set-up first, then allows ray tracing, turns on traced shadows and starts the
  // capture.
  void SetUp() override {
    decode_fixture::SetUp();
    rig.presentation.raytrace_allowed = 1;
    rig.renderer.switches.from_start.rt_shadows = true;
    rig.renderer.rt_capture = true;
  }
  // The list grows with each decode until a test clears it.
  const std::vector<raytrace::triangle>& triangles() const { return rig.renderer.rt_triangles; }
};

// The coordinates are compared exactly, because a triangle should carry the same view-space values
// as the quad's points, not newly computed ones.
void expect_triangle_corners(const raytrace::triangle& t, const render3d::point* p,
                             const render3d::point* q, const render3d::point* r) {
  const render3d::point* corners[3] = {p, q, r};
  const float* got[3] = {t.P, t.Q, t.R};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(got[k][0], corners[k]->x);
    EXPECT_EQ(got[k][1], corners[k]->y);
    EXPECT_EQ(got[k][2], corners[k]->z);
  }
}

TEST_F(traced_decode_fixture, every_face_gives_two_triangles_even_when_culled) {
  load(kx_test::cube_mesh(1));
  move_to(3, 3, 8);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 3u);  // three faces drawn, six traced
  // Culled faces are kept for tracing because they can still block light or be met by a ray that
  // does not start at the eye.
  ASSERT_EQ(triangles().size(), 12u);
  for (size_t i = 0; i < triangles().size(); ++i) {
    const raytrace::triangle& t = triangles()[i];
    // The two triangles of a face share one number, so face n owns the triangles 2n and 2n + 1.
    // The checks below use this to go from a quad to its triangles.
    EXPECT_EQ(t.id, static_cast<int32_t>(i / 2));
    EXPECT_EQ(t.one_sided, 1);
    EXPECT_EQ(t.no_shadow, 0);
    // -1 stands for no light group, as the face gives off no light.
    EXPECT_EQ(t.light_group, -1);
    EXPECT_EQ(t.colour, 0u);  // no reflections: no colour
  }
  // The drawn faces, seen from below left, are faces 0, 2 and 5.
  const int32_t faces[3] = {0, 2, 5};
  for (int i = 0; i < 3; ++i) {
    const render3d::quad& q = quads[i];
    ASSERT_EQ(q.ray_triangle, faces[i]);
    // A quad is split along the diagonal from p0 to p2, and both halves start at p0.
    expect_triangle_corners(triangles()[2 * q.ray_triangle], q.p0, q.p1, q.p2);
    expect_triangle_corners(triangles()[2 * q.ray_triangle + 1], q.p0, q.p2, q.p3);
    EXPECT_EQ(q.reflect_kind, 0);
  }
}

// Runs one strip under several settings that keep it out of the traced scene. In each case both
// quads must still be drawn, so the settings affect tracing and not the picture.
TEST_F(traced_decode_fixture, polygons_that_give_no_triangles) {
  struct no_triangle_case {
    const char* what;
    std::function<void(traced_decode_fixture&)> set_up;
  } cases[] = {
      {"not captured", [](traced_decode_fixture& f) { f.rig.renderer.rt_capture = false; }},
      {"the object's hooks say no",
       [](traced_decode_fixture& f) {
         f.rig.gameplay.draw_object = [](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
           game::object_hooks hooks;
           hooks.traced = 0;
           return hooks;
         };
       }},
      {"the surface says no",
       [](traced_decode_fixture& f) {
         f.rig.gameplay.draw_object = [](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
           game::object_hooks hooks;
           hooks.surface_effects = [](int, uint32_t, const std::array<float, 3>&, bool,
                                      game::surface_effects& s) { s.ray_trace = 0; };
           return hooks;
         };
       }},
      {"drawn last", [](traced_decode_fixture& f) { f.rig.presentation.draw_last_models = {0}; }},
  };
  for (const no_triangle_case& c : cases) {
    // Called by hand to undo what the case before changed in the renderer, such as the capture
    // flag. SetUp touches neither the hooks nor the draw-last list, so these are cleared
    // separately before the case is applied.
    SetUp();
    rig.gameplay = {};
    rig.presentation.draw_last_models.clear();
    c.set_up(*this);
    load(kx_test::strip_mesh(2));
    move_to(0, 0, 8);
    const auto quads = decode();
    EXPECT_EQ(quads.size(), 2u) << c.what;
    EXPECT_TRUE(triangles().empty()) << c.what;
    for (const auto& q : quads) EXPECT_EQ(q.ray_triangle, -1) << c.what;
    // The triangles are not part of the store, so the rewind alone would leave them for the next
    // case.
    rig.renderer.rt_triangles.clear();
    rig.renderer.store.rewind();
  }
  // A translucent polygon gives none.
  kx_test::model_builder mesh({0, 1, 0}, {0, 0, 0});
  mesh.record(polygon_bits{.type = 1, .link = 2, .depth_mode = 1, .translucent = true}, {0, 0, -1},
              {1, 1, 0}, {1, 0, 0});
  mesh.end();
  load(mesh);
  const auto quads = decode();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].ray_triangle, -1);
  EXPECT_TRUE(triangles().empty());
}

// Gives each of three polygons a different surface through a hook: a mirror that casts no shadow,
// a mirror with a normal of its own, and a hidden light. Then it checks which settings reach the
// quads and which the triangles.
TEST_F(traced_decode_fixture, surfaces_give_reflections_lights_and_shadowless_triangles) {
  rig.renderer.switches.from_start.rt_reflections = true;
  load(kx_test::strip_mesh(3));
  move_to(0, 0, 8);
  rig.gameplay.draw_object = [](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
    game::object_hooks hooks;
    hooks.surface_effects = [](int polygon, uint32_t, const std::array<float, 3>&, bool,
                               game::surface_effects& s) {
      if (polygon == 0) {
        s.reflect_kind = 1;
        s.no_shadow = 1;
      } else if (polygon == 1) {
        s.reflect_kind = 2;
        s.reflect_normal = {0, 0, -2};
        s.has_reflect_normal = 1;
      } else {
        s.emission = 1.5f;
        s.light_group = 1;
        s.hide = 1;  // hidden, still traced
      }
    };
    return hooks;
  };
  // Dimmed, so that the lit colour differs from the palette entry's.
  rig.renderer.brightness_factor = 0.5f;
  auto quads = decode();
  rig.renderer.brightness_factor = 1.0f;
  ASSERT_EQ(quads.size(), 2u);
  // The hidden polygon makes no quad but keeps its two triangles, so three polygons still give
  // six.
  ASSERT_EQ(triangles().size(), 6u);
  // The kinds 1 and 2 set by the hook arrive in the quads as 2 and 4.
  EXPECT_EQ(quads[0].reflect_kind, 2);
  EXPECT_EQ(quads[1].reflect_kind, 4);
  // The hook's normal keeps its length of 2; it is rotated but not scaled to 1.
  EXPECT_EQ(quads[1].reflect_normal, (std::array<float, 3>{0, 0, -2}));  // identity rotation
  // Drawn polygons' triangles show the lit colour; the hidden one's keep the
  // palette entry's own colour.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(triangles()[k].colour, quads[k / 2].colour);
  // Makes sure that the dimming took effect; without it, the check of the triangles' colours could
  // not tell lit from unlit.
  EXPECT_NE(quads[0].colour, unlit_colour(0));
  const uint32_t palette_colour = kx_test::widened_component(1) << 16 |
                                  kx_test::widened_component(0) << 8 |
                                  kx_test::widened_component(31);
  EXPECT_EQ(triangles()[4].colour, palette_colour);
  // The shadowless square moved 0.002 toward the eye; the others stay.
  EXPECT_EQ(triangles()[0].no_shadow, 1);
  EXPECT_FLOAT_EQ(triangles()[0].P[2], 8.0f - 0.002f);
  // The second triangle of the pair moves by the same amount, so the square stays whole.
  EXPECT_FLOAT_EQ(triangles()[1].R[2], 8.0f - 0.002f);
  EXPECT_EQ(triangles()[2].P[2], 8.0f);
  // The emissive square's group is the object's first pair number; a second
  // object's group starts after the first object's triangles.
  EXPECT_EQ(triangles()[4].emission, 1.5f);
  // The hook's group number 1 is not stored as it stands: it becomes a pair number, counted
  // through the whole list.
  EXPECT_EQ(triangles()[4].light_group, 0);
  EXPECT_EQ(triangles()[0].light_group, -1);
  decode();
  ASSERT_EQ(triangles().size(), 12u);
  // The first object used the pairs 0 to 2, so the second one's group is 3. Triangle 10 is the
  // first of its third polygon: 6 + 2 * 2 = 10, which is pair 5.
  EXPECT_EQ(triangles()[10].light_group, 3);
  EXPECT_EQ(triangles()[10].id, 5);
}
