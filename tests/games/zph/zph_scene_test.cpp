/*
 * Exercises the scene geometry: decoding grid, cell and part tables from memory, measuring models,
 * repeating an object over a lattice, and testing parts against the view. Parts that pass the view
 * test collect in the state's pending frame, and emit_pending_objects then turns them into the
 * camera's frame and hands them out once per change. The last test covers the draw hook, which
 * hides models named by a grid table. Expected values are worked out by hand from small inputs,
 * with tables and vertex floats written straight into the board's memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "zph_fixture.h"

namespace {

using zph_test::grid_builder;
using zph_test::space_board;

constexpr float pi = std::numbers::pi_v<float>;

// A model of radius 1 at float 0x100 of the polygon ROM: two points, then an
// entry whose first byte ends the vertex data.
constexpr uint32_t unit_model = 0x100;
// The points (1, 0, 0) and (-1, 0, 0) lie at distance 1 from the model's origin, so the view tests
// below can treat the part as a unit sphere around its position.
void put_unit_model(space_board& b) {
  const float points[] = {1, 0, 0, -1, 0, 0};
  for (size_t n = 0; n < 6; ++n) b.put_vertex_float(unit_model + n, points[n]);
}

TEST(zph_scene, make_object_record_turns_and_places_the_record) {
  const zph::list_object r = zph::make_object_record(0x11, 0x22, 1.0f, 0.25f, 10.0f, 20.0f);
  EXPECT_EQ(r.first_word, 0x11u);
  EXPECT_EQ(r.second_word, 0x22u);
  // The record's own angle 1.0 is taken relative to the view angle 0.25, which leaves 0.75 for the
  // rotation. The position is turned by the view angle alone: (10, 20) becomes about (4.74,
  // 21.85).
  const float t = 0.75f;
  const float rotation[9] = {std::cos(t), 0, -std::sin(t), 0, 1, 0, std::sin(t), 0, std::cos(t)};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.rotation[k], rotation[k], 1e-6) << k;
  EXPECT_NEAR(r.position[0], 10 * std::cos(0.25f) - 20 * std::sin(0.25f), 1e-4);
  EXPECT_EQ(r.position[1], 0.0f);
  EXPECT_NEAR(r.position[2], 10 * std::sin(0.25f) + 20 * std::cos(0.25f), 1e-4);
  EXPECT_EQ(r.draw_flag, 1);
  EXPECT_EQ(r.scale, 1.0f);
  EXPECT_EQ(r.extra_word, 0u);
  EXPECT_EQ(r.cell_flag, 0);
}

TEST(zph_scene, grid_entries_of_kind_0_and_3_exist) {
  space_board b;
  grid_builder grid{b, 0x10000, 5, 0x12000};
  grid.cell(1, 2, 0, 0xaaaa, 0xbbbb);
  // Angles are 16-bit fractions of a full turn, so 16384 of 65536 is a quarter turn, pi / 2.
  grid.cell(3, 4, 3, 0xcccc, 0xdddd, 16384);
  grid.cell(5, 6, 2, 0xeeee, 0xffff);
  const zph::grid_entry plain = zph::read_grid_entry(b.machine(), 0x10000, 31, 5, 1, 2);
  EXPECT_TRUE(plain.present);
  EXPECT_EQ(plain.first_word, 0xaaaau);
  EXPECT_EQ(plain.second_word, 0xbbbbu);
  EXPECT_EQ(plain.angle, 0.0f);
  const zph::grid_entry turned = zph::read_grid_entry(b.machine(), 0x10000, 31, 5, 3 + 32, 4);
  EXPECT_TRUE(turned.present);  // the mask wraps the column
  EXPECT_EQ(turned.second_word, 0xddddu);
  EXPECT_NEAR(turned.angle, pi / 2, 1e-6);
  // The record of kind 2 is in the table and can be reached, yet it reads as absent: being present
  // depends on the kind, not on the offset.
  EXPECT_FALSE(zph::read_grid_entry(b.machine(), 0x10000, 31, 5, 5, 6).present);
}

TEST(zph_scene, cell_entries_by_kind) {
  space_board b;
  b.set_reg(25, 0x400000);
  b.put16(0x407730, static_cast<uint16_t>(-77));
  struct kind_case {
    int16_t kind;
    std::vector<uint16_t> fields;
    bool present;
    float angle;
    int32_t height;
  };
  // The kind decides which halfwords stand before the two model words: none for 0 and 4, an angle
  // for 1, a height for 2, and a height then an angle for 3. Kind 4 takes its height from
  // R25+0x7730, the -77 stored above. Heights are signed, so the stored 0xfffb has to come back as
  // -5. Kinds outside 0 to 4 are absent.
  const kind_case cases[] = {{0, {}, true, 0, 0},
                             {1, {32768}, true, pi, 0},
                             {2, {static_cast<uint16_t>(-5)}, true, 0, -5},
                             {3, {12, 16384}, true, pi / 2, 12},
                             {4, {}, true, 0, -77},
                             {5, {}, false, 0, 0},
                             {-1, {}, false, 0, 0}};
  uint32_t record = 0x22000;
  for (const kind_case& c : cases) {
    // Column 3 of row 2 with 16 columns per row is halfword 35, at 0x20046. The halfword holds the
    // distance from the entry itself to the record, not from the start of the table; for the first
    // record that is 0x22000 - 0x20046 = 0x1fba.
    const uint32_t entry = 0x20000 + 2 * (3 + (2 << 4));
    b.put16(entry, static_cast<uint16_t>(record - entry));
    b.put16(record, static_cast<uint16_t>(c.kind));
    uint32_t at = record + 2;
    for (uint16_t f : c.fields) {
      b.put16(at, f);
      at += 2;
    }
    // The model words follow the last field directly, so they sit at record + 2 for kind 0 but at
    // record + 6 for kind 3. A wrong field count for a kind shows up here as wrong words.
    b.put32(at, 0x1000 + c.kind);
    b.put32(at + 4, 0x2000 + c.kind);
    const zph::grid_entry e = zph::read_cell_entry(b.machine(), 0x20000, 4, 8, 8, 3, 2);
    EXPECT_EQ(e.present, c.present) << c.kind;
    if (c.present) {
      EXPECT_EQ(e.first_word, uint32_t(0x1000 + c.kind)) << c.kind;
      EXPECT_EQ(e.second_word, uint32_t(0x2000 + c.kind)) << c.kind;
      EXPECT_NEAR(e.angle, c.angle, 1e-6) << c.kind;
      EXPECT_EQ(e.height, c.height) << c.kind;
    }
    record += 32;
  }
  // The two sizes are exclusive limits: column 3 is refused when there are 3 columns, and row 2
  // when there are 2 rows.
  EXPECT_FALSE(zph::read_cell_entry(b.machine(), 0x20000, 4, 3, 8, 3, 2).present);
  EXPECT_FALSE(zph::read_cell_entry(b.machine(), 0x20000, 4, 8, 2, 3, 2).present);
}

TEST(zph_scene, part_lists_read_their_entries_in_order) {
  space_board b;
  const uint32_t short_entries[] = {0x9a644, 0x9aa84, 0x9aaa4, 0x9b104, 0xdc8c0, 0x9b5e4, 0x9acd4};
  for (uint32_t entry : {0x9a644u, 0x9aa84u, 0x9aaa4u, 0x9b104u, 0xdc8c0u, 0xdc8c8u, 0x9b5e4u,
                         0x9acd4u, 0x9b584u, 0x9ad2cu}) {
    // Each entry holds its own address plus 1 and plus 2, so a value that was read tells which
    // entry it came from. The second word comes first in memory.
    b.put32(entry, entry + 1);      // second word
    b.put32(entry + 4, entry + 2);  // first word
  }
  const zph::part_list parts = zph::model_parts(b.machine(), true, 0);
  ASSERT_EQ(parts.size(), 7u);
  for (size_t n = 0; n < 7; ++n) {
    EXPECT_EQ(parts[n].second_word, short_entries[n] + 1) << n;
    EXPECT_EQ(parts[n].first_word, short_entries[n] + 2) << n;
    EXPECT_EQ(parts[n].scale, 1.0f);
  }
  // The last argument picks the part at index 4 of the short list: 2 takes the entry at 0xdc8c8
  // where 0 takes 0xdc8c0, 8 bytes earlier. In the full list the same entry stands at index 16.
  EXPECT_EQ(zph::model_parts(b.machine(), true, 2)[4].second_word, 0xdc8c9u);
  const zph::part_list full = zph::model_parts(b.machine(), false, 2);
  ASSERT_EQ(full.size(), 30u);
  EXPECT_EQ(full[0].second_word, 0x9b585u);
  EXPECT_EQ(full[16].second_word, 0xdc8c9u);
  EXPECT_EQ(full[29].second_word, 0x9ad2du);
}

TEST(zph_scene, model_bounds_take_the_box_and_radius_of_the_vertex_data) {
  space_board b;
  // Two points, one entry with two more (first byte's low bits 01), then an
  // entry that ends the data (low bits 00).
  const size_t at = 0x200;
  const float head[] = {1, 2, 3, -3, 0, 1};
  for (size_t n = 0; n < 6; ++n) b.put_vertex_float(at + n, head[n]);
  // The entry starts at float 6 with four floats of header, and this sets its first byte. Its two
  // points fill floats 10 to 15, so the next entry starts at float 16.
  b.machine().images().polygons[4 * (at + 6)] = 1;
  const float entry[] = {0, 5, -4, 0, 2, 0, 0, 0};
  for (size_t n = 0; n < 6; ++n) b.put_vertex_float(at + 6 + 4 + n, entry[n]);
  b.put_vertex_float(at + 16 + 4, 100.0f);  // behind the end: not taken
  // The points are (1, 2, 3), (-3, 0, 1), (0, 5, -4) and (0, 2, 0). On x they span -3 to 1, which
  // gives centre -1 and half size 2. The radius is measured from the model's origin and not from
  // the box centre: the farthest point gives 25 + 16 = 41 under the root.
  zph::bounds m = zph::model_bounds(b.machine(), b.state(), at);
  EXPECT_EQ(m.centre, (std::array<float, 3>{-1.0f, 2.5f, -0.5f}));
  EXPECT_EQ(m.half, (std::array<float, 3>{2.0f, 2.5f, 3.5f}));
  EXPECT_NEAR(m.radius, std::sqrt(41.0f), 1e-5);  // (5, -4, 0)
  // Cached under the low 24 bits of the word.
  b.put_vertex_float(at, 50.0f);
  EXPECT_EQ(zph::model_bounds(b.machine(), b.state(), 0xff000000 | at).radius, m.radius);
  // Bit 23 reads the polygon RAM; too few floats give zero bounds.
  EXPECT_EQ(zph::model_bounds(b.machine(), b.state(), 0x800000).radius, 0.0f);
  // Only five floats are left before the end of the ROM here, one short of the two points that
  // open a model.
  EXPECT_EQ(zph::model_bounds(b.machine(), b.state(), zph_test::polygon_rom_bytes / 4 - 5).radius,
            0.0f);
  EXPECT_EQ(zph::model_bounds(b.machine(), b.state(), 0x7fffff).radius, 0.0f);
}

TEST(zph_scene, lattice_cells_count_the_cells_within_the_radius) {
  space_board b;
  const zph::camera_point at_origin{{0, 0, 0}, true};
  const zph::lattice_range large{131072, 0, 0, 262144, 0};
  // Steps of 131072 with a radius of 262144 reach from -2 to 2 on x, and the bound itself counts,
  // hence five cells. Passing false leaves out the object's own cell.
  EXPECT_EQ(zph::lattice_cells(b.machine(), {0, 0, 0}, true, large, at_origin).size(), 5u);
  EXPECT_EQ(zph::lattice_cells(b.machine(), {0, 0, 0}, false, large, at_origin).size(), 4u);
  const zph::lattice_range small{32768, 0, 65536, 65536, 8192};
  // On x, steps of 32768 within 65536 give five cells from -2 to 2. The step of 65536 on the other
  // axis adds one cell on each side at x = 0, which makes seven.
  EXPECT_EQ(zph::lattice_cells(b.machine(), {0, 0, 0}, true, small, at_origin).size(), 7u);

  // 3000 above the camera: three cells per layer; the second layer lies a
  // layer height below with weight (3000 - 2048) / 2048.
  const auto cells = zph::lattice_cells(b.machine(), {0, 3000, 0}, true, small, at_origin);
  // The height counts towards the distance. A cell 65536 away on the ground is now about 65605
  // away and drops out, which leaves columns -1 to 1 in each layer.
  ASSERT_EQ(cells.size(), 6u);
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(cells[n].y, 0.0f);
    EXPECT_EQ(cells[n].weight, 1.0f);
    EXPECT_EQ(cells[3 + n].y, -8192.0f);
    EXPECT_EQ(cells[3 + n].weight, 952.0f / 2048.0f);
  }
  EXPECT_EQ(cells[0].x, -32768.0f);
  EXPECT_EQ(cells[2].x, 32768.0f);
  // Far below the camera the second layer is above it, at full weight.
  const auto low = zph::lattice_cells(b.machine(), {0, -6000, 0}, true, small, at_origin);
  ASSERT_FALSE(low.empty());
  EXPECT_EQ(low.back().y, 8192.0f);
  // Without a cap the weight would be (6000 - 2048) / 2048, about 1.93.
  EXPECT_EQ(low.back().weight, 1.0f);

  // The camera from RAM: whole numbers at R25+0x7724 and +0x7728, a float at +0x7704.
  b.set_reg(25, 0x400000);
  b.put32(0x407724, static_cast<uint32_t>(-131072));
  b.put_float(0x407704, 0.0f);
  b.put32(0x407728, 0);
  // An empty camera_point is not marked as given, so the camera comes from RAM. With the camera at
  // x = -131072 the two steps on either side run from -3 to 1.
  const auto moved = zph::lattice_cells(b.machine(), {0, 0, 0}, false, large, {});
  ASSERT_EQ(moved.size(), 4u);  // cells -3..1 minus the origin
  EXPECT_EQ(moved.front().x, -3 * 131072.0f);
  EXPECT_EQ(moved.back().x, 131072.0f);
}

TEST(zph_scene, lattice_cells_refuse_positions_they_cannot_count) {
  space_board b;
  const zph::camera_point at_origin{{0, 0, 0}, true};
  const zph::lattice_range large{131072, 0, 131072, 262144, 0};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, infinity and 1e30 cannot be turned into a cell number: converting a float to an integer
  // type that cannot hold it is undefined in C++. Such positions have to give an empty list before
  // any cell is counted, and the same goes for a NaN in the camera position.
  for (const std::array<float, 3>& p : {std::array<float, 3>{nan, 0, 0},
                                        {0, 0, inf},
                                        {1e30f, 0, 0},
                                        {0, 0, -262145.0f},
                                        {0, 1e30f, 0}}) {
    EXPECT_TRUE(zph::lattice_cells(b.machine(), p, true, large, at_origin).empty()) << p[0];
  }
  EXPECT_TRUE(zph::lattice_cells(b.machine(), {0, 0, 0}, true, large, {{nan, 0, 0}, true}).empty());
  // An object exactly at the camera keeps its own cell.
  const zph::lattice_range one{0, 0, 0, 10, 0};
  EXPECT_EQ(zph::lattice_cells(b.machine(), {0, 0, 0}, true, one, at_origin).size(), 1u);
}

// Pushes the unit model at view position p; true when accepted.
bool seen(space_board& b, std::array<float, 3> p, float max_distance = 1000.0f) {
  zph::view_transform view;
  view.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  view.position = p;
  zph::list_object part;
  part.second_word = unit_model;
  // The identity view makes p the part's position in front of the camera. Each accepted call also
  // adds a record to the pending frame, which the tests below read back.
  return zph::push_visible_object(b.machine(), b.state(), view, part, max_distance, 0);
}

TEST(zph_scene, the_view_test_widens_with_the_side_width) {
  space_board b;
  // The model has to be in the polygon ROM before the first push, because the view test takes the
  // radius from its vertex data.
  put_unit_model(b);
  // 10 in front, radius 1: |x| - 10 l <= sqrt(l² + 1), with l = 1.5 in 4:3.
  const float edge43 = 15.0f + std::sqrt(1.5f * 1.5f + 1.0f);
  EXPECT_TRUE(seen(b, {edge43 - 0.05f, 0, 10}));
  EXPECT_TRUE(seen(b, {-(edge43 - 0.05f), 0, 10}));
  EXPECT_FALSE(seen(b, {edge43 + 0.05f, 0, 10}));
  b.set_side(64);
  // The half width grows from 248 to 248 + 64 = 312 and the slope with it, from 1.5 to about
  // 1.887. At depth 10 the edge moves from about 16.80 to about 21.01.
  const float l = 312.0f * 1.5f / 248.0f;
  const float edge_wide = 10 * l + std::sqrt(l * l + 1);
  EXPECT_TRUE(seen(b, {edge43 + 0.05f, 0, 10}));
  EXPECT_TRUE(seen(b, {edge_wide - 0.05f, 0, 10}));
  EXPECT_FALSE(seen(b, {edge_wide + 0.05f, 0, 10}));
  // Behind the camera and above the view.
  EXPECT_TRUE(seen(b, {0, 0, -0.9f}));
  EXPECT_FALSE(seen(b, {0, 0, -1.1f}));
  // The vertical slope is 1 and does not depend on the side width: the edge lies at 10 + sqrt(1 +
  // 1), about 11.41.
  EXPECT_FALSE(seen(b, {0, 10 + 1.4142135f + 0.05f, 10}));
  EXPECT_TRUE(seen(b, {0, 10 + 1.4142135f - 0.05f, 10}));
  // At or beyond the draw distance.
  EXPECT_FALSE(seen(b, {0, 0, 1000}));
}

TEST(zph_scene, parts_fade_over_the_last_quarter_of_the_distance) {
  space_board b;
  put_unit_model(b);
  ASSERT_TRUE(seen(b, {0, 0, 800}));
  ASSERT_TRUE(seen(b, {0, 0, 750}));
  ASSERT_TRUE(seen(b, {0, 0, 100}));
  const auto& records = b.state().pending.records;
  ASSERT_EQ(records.size(), 3u);
  // The fade runs from 750 to 1000, so at 800 the scale is (1000 - 800) / 250 = 0.8. At 750 it is
  // exactly 1, and nearer parts are held at 1.
  EXPECT_NEAR(records[0].part.scale, 0.8f, 1e-6);
  EXPECT_EQ(records[1].part.scale, 1.0f);
  EXPECT_EQ(records[2].part.scale, 1.0f);
  EXPECT_EQ(records[0].part.draw_flag, 1);
  EXPECT_EQ(b.state().pending.changed, 1);
}

TEST(zph_scene, a_singular_camera_emits_nothing_and_keeps_the_records) {
  space_board b;
  put_unit_model(b);
  ASSERT_TRUE(seen(b, {1, 2, 30}));
  zph::list_frame& frame = b.state().pending;
  frame.attach_index = 0x123;
  frame.camera_matrix = {1, 0, 0, 2, 0, 0, 0, 0, 1, 5, 6, 7};  // rows 0 and 1 dependent
  uint32_t word = 0x200;
  // A matrix without an inverse cannot take the records back into the camera's frame. Nothing
  // comes out then, the caller's word stays as it was and the records wait in the pending frame.
  EXPECT_TRUE(zph::emit_pending_objects(b.machine(), b.state(), word).empty());
  EXPECT_EQ(word, 0x200u);
  EXPECT_EQ(frame.records.size(), 1u);
  // A turned camera: the records come back into the camera's frame.
  frame.changed = 1;
  frame.camera_matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
  const auto records = zph::emit_pending_objects(b.machine(), b.state(), word);
  ASSERT_EQ(records.size(), 1u);
  // Once records come out, the caller's word is replaced by attach_index.
  EXPECT_EQ(word, 0x123u);
  // (p - t) × inverse, inverse = transpose: (-4, -4, 23) → (-4, 4, 23) as a row vector.
  EXPECT_EQ(records[0].position, (std::array<float, 3>{-4, 4, 23}));
  EXPECT_EQ(records[0].rotation, (std::array<float, 9>{0, -1, 0, 1, 0, 0, 0, 0, 1}));
  // Nothing changed since: nothing again.
  EXPECT_TRUE(zph::emit_pending_objects(b.machine(), b.state(), word).empty());
}

TEST(zph_scene, descriptors_tag_the_records) {
  space_board b;
  zph::gameplay_state& s = b.state();
  // With no descriptor base and an empty map the object's own address comes back.
  EXPECT_EQ(zph::object_descriptor(b.machine(), s, 0x400800), 0x400800u);
  // The object list of the descriptor base: offsets at base+54, count at base+50.
  s.descriptor_base = 0x400100;
  b.put32(0x400124, 0xdbedc);
  b.put16(0x400132, 3);
  b.put16(0xdf2ee, 2);  // the smaller count holds
  b.put16(0x400136, 0x0700);
  b.put16(0x400138, 0x0800);
  b.put16(0x40013a, 0x0900);
  // The offsets count from 0x400000, not from the descriptor base, so 0x0800 at index 1 names the
  // object at 0x400800. Descriptors are 20 bytes apart, hence 0xdf2f0 + 1 × 20. The object at
  // 0x400900 is at index 2, beyond the smaller count of 2, and falls back to its own address.
  EXPECT_EQ(zph::object_descriptor(b.machine(), s, 0x400800), 0xdf2f0u + 20);
  EXPECT_EQ(zph::object_descriptor(b.machine(), s, 0x400900), 0x400900u);
  // The object is still in the list at this point, so the answer below shows that
  // descriptor_objects goes before the list.
  s.descriptor_objects[0xdf3a6] = 0x400800;
  EXPECT_EQ(zph::object_descriptor(b.machine(), s, 0x400800), 0xdf3a6u);

  // An unknown descriptor: the object's own address is the tag.
  put_unit_model(b);
  s.descriptor_base = 0;
  s.descriptor_objects.clear();
  b.set_reg(25, 0x400000);
  b.put32(0x407068, 0x610000);
  b.put32(0x400a02, 0x400b00);    // the address of the model word
  b.put32(0x400b00, unit_model);  // the model word
  b.put_float(0x400a38, 1.0f);    // scale
  b.put_float(0x400a14, 100.0f);  // z
  // The matrix is nine floats in a row. Its diagonal is elements 0, 4 and 8, which puts the ones
  // 16 bytes apart.
  b.put_float(0x407570, 1.0f);    // camera rotation: identity
  b.put_float(0x407580, 1.0f);
  b.put_float(0x407590, 1.0f);
  zph::record_object(b.machine(), s, 0x400a00, false);
  uint32_t word = 0;
  zph::emit_pending_objects(b.machine(), s, word);
  ASSERT_FALSE(s.pending.records.empty());
  // The low 24 bits of the tag hold the model word and the object address sits above them:
  // 0x400a00 and 0x100 make 0x400a00000100.
  EXPECT_EQ(s.pending.records[0].tag, uint64_t{unit_model} | (uint64_t{0x400a00} << 24));
  EXPECT_EQ(s.added_parts, s.pending.records.size());
}

TEST(zph_scene, wrap_position_wraps_near_the_reference) {
  space_board b;
  b.set_reg(25, 0x400000);
  b.put8(0x407009, 4);
  const auto p = zph::wrap_position(b.machine(), {100.25f, 50.75f, 7.0f}, 0x8000 + 105, 0x2000 + 56,
                                    std::bit_cast<uint32_t>(9.5f));
  ASSERT_TRUE(p);
  // The difference 0x8005 loses its bit 15 and becomes 5, which is added to the unrounded 100.25,
  // so x keeps the reference's fraction.
  EXPECT_EQ((*p)[0], 105.25f);  // 15 bits of a - 100
  EXPECT_EQ((*p)[1], 56.0f);    // the rounded reference y plus 13 bits of b - 51
  // The masked difference is signed: 95 - 100 gives -5 and 48 - 51 gives -3, not a jump of almost
  // a full range upwards.
  const auto near = zph::wrap_position(b.machine(), {100.25f, 50.75f, 7.0f}, 95, 48, 0);
  ASSERT_TRUE(near);
  EXPECT_EQ((*near)[0], 95.25f);
  EXPECT_EQ((*near)[1], 48.0f);
  EXPECT_EQ((*p)[2], 9.5f);
  // In the low modes the depth follows a, not c.
  b.put8(0x407009, 3);
  const auto low = zph::wrap_position(b.machine(), {0.0f, 0.0f, 40.0f}, 50, 0, 0);
  ASSERT_TRUE(low);
  EXPECT_EQ((*low)[2], 50.0f);
  EXPECT_EQ((*low)[0], 50.0f);
  EXPECT_FALSE(zph::wrap_position(b.machine(), {std::nanf(""), 0, 0}, 0, 0, 0));
  EXPECT_FALSE(zph::wrap_position(b.machine(), {0, 1e20f, 0}, 0, 0, 0));
}

TEST(zph_listed_models, marks_the_models_of_the_grid_table) {
  space_board b;
  b.set_options(false, false);
  // Every entry of the 16 × 16 table points at a record of kind 1 (no entry).
  for (uint32_t n = 0; n < 256; ++n) {
    const uint32_t entry = 0xb40ae + 2 * n;
    // Each offset counts from its own entry, so it shrinks by 2 per step although all 256 entries
    // point at the one record.
    b.put16(entry, static_cast<uint16_t>(0xb4400 - entry));
  }
  b.put16(0xb4400, 1);
  EXPECT_EQ(b.hooks().draw_object(0, 0, 0x1234, 0, nullptr).hidden, 0);
  EXPECT_TRUE(b.state().listed_models.empty());  // read again on the next call
  grid_builder grid{b, 0xb40ae, 4, 0xb4500};
  // Bit 23 of the model word is dropped when the list is built, so this cell lists model 0x1234.
  grid.cell(2, 3, 0, 0, 0x00801234);
  grid.cell(7, 1, 3, 0, 0x5678, 99);
  grid.cell(9, 9, 0, 0, 0x5678);
  EXPECT_EQ(b.hooks().draw_object(0, 0, 0x1234, 0, nullptr).hidden, 1);
  // Model 0x5678 stands in two cells and is listed twice; duplicates are kept.
  EXPECT_EQ(b.state().listed_models, (std::vector<uint32_t>{0x1234, 0x5678, 0x5678}));
  const game::object_hooks other = b.hooks().draw_object(0, 0, 0x1235, 0, nullptr);
  EXPECT_EQ(other.hidden, 0);
  EXPECT_EQ(other.traced, 1);
  EXPECT_EQ(other.texture_override, -1);
  EXPECT_EQ(b.hooks().draw_object(0, 0, 0x5678, 0, nullptr).hidden, 1);
  EXPECT_EQ(b.hooks().draw_object(0, 0, 0x9999, 0, nullptr).hidden, 0);
  // The counter moves for draws that were hidden: one of 0x1234 and one of 0x5678. The first call,
  // made before the table had usable cells, did not count.
  EXPECT_EQ(b.state().listed_draws, 2u);
  // With bypass nothing is marked.
  zph::set_bypass(b.machine(), true);
  EXPECT_EQ(b.hooks().draw_object(0, 0, 0x1234, 0, nullptr).hidden, 0);
  EXPECT_EQ(b.state().listed_draws, 2u);
}

}  // namespace
