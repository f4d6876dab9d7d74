#include <gtest/gtest.h>

#include <cmath>

#include "zph_fixture.h"

namespace {

using zph_test::grid_builder;
using zph_test::space_board;

uint32_t list_index(uint32_t address) {
  return (address >> 1) & 0x7fff;
}

std::vector<zph::list_object> annotate(space_board& b, uint32_t& index) {
  return zph::annotate_list_word(b.machine(), b.state(), index);
}

TEST(zph_annotation, bypass_without_tracking_in_a_4_3_frame_gives_nothing) {
  space_board b;
  b.set_reg(31, 0x40f000);
  b.put32(0x40f000, 0xc57d6);
  b.set_reg(3, 101);
  for (uint32_t pc : {0xc18c1u, 0xeadaeu, 0xd5525u, 0xc191bu, 0xeb1ebu, 0xc1a63u, 0x123u}) {
    b.set_pc(pc);
    uint32_t index = 10;
    EXPECT_TRUE(b.hooks().annotate_list_word(index).empty()) << std::hex << pc;
    EXPECT_EQ(index, 10u);
  }
}

TEST(zph_annotation, the_pointer_fix_moves_the_index_to_the_command) {
  space_board b;
  b.set_options(false, false);
  b.state().pointer_replaced = 1;
  b.set_pc(0xc18c1);
  b.set_reg(11, 0x610144);
  b.put32(0x23c022, 0x00812345);
  const uint32_t command = list_index(0x610144 - 0x44);
  uint32_t index = command + 2;  // not the command's second word: nothing
  EXPECT_TRUE(annotate(b, index).empty());
  EXPECT_EQ(b.state().pointer_replaced, 1);
  // The board keeps the record with the command's first word.
  b.machine().note_list_write(0, command + 1);
  EXPECT_EQ(b.state().pointer_replaced, 0);
  const auto& kept = b.machine().renderer().observed_lists[0].extra_records;
  ASSERT_EQ(kept.count(command), 1u);
  ASSERT_EQ(kept.at(command).size(), 1u);
  const game::extra_model& record = kept.at(command)[0];
  EXPECT_EQ(record.texture, 0x53777u);
  EXPECT_EQ(record.polygon, 0x00812345u);
  EXPECT_EQ(record.brightness, 1.0f);
  EXPECT_EQ(record.matrix, (std::array<float, 12>{}));
  EXPECT_EQ(kept.count(command + 1), 0u);
}

TEST(zph_annotation, side_copies_repeat_a_row_object_into_the_sides_once_per_row) {
  space_board b;  // bypass on: only wide frames
  b.set_pc(0xc191b);
  b.set_reg(31, 0x40f000);
  b.put32(0x40f000, 0xc57d6);
  b.set_reg(1, 0x1111);
  b.set_reg(2, 0x2222);
  b.set_reg(3, 101);
  b.set_side(64);
  uint32_t index = 20;
  const auto records = annotate(b, index);
  ASSERT_EQ(records.size(), 2u);  // ceil(((64 + 248) × 270 / 248 - 270) / 45)
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(records[t].first_word, 0x1111u);
    EXPECT_EQ(records[t].second_word, 0x2222u);
    EXPECT_EQ(records[t].position, (std::array<float, 3>{45.0f * (t + 1), 0, 0}));
    EXPECT_EQ(records[t].rotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(records[t].scale, 1.0f);
    EXPECT_EQ(records[t].draw_flag, 1);
  }
  EXPECT_EQ(index, 20u);
  index = 21;  // the row's next word
  EXPECT_TRUE(annotate(b, index).empty());
  b.set_reg(3, 102);  // an even row goes the other way
  index = 40;
  const auto left = annotate(b, index);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1].position[0], -90.0f);
  b.set_side(207);
  index = 60;
  EXPECT_EQ(annotate(b, index).size(), 6u);  // ceil((455 × 270 / 248 - 270) / 45) = 6
  b.set_reg(3, 121);
  index = 80;
  EXPECT_TRUE(annotate(b, index).empty());
  // Another caller on the stack: not a row object.
  b.set_reg(3, 101);
  b.put32(0x40f000, 0xc57d8);
  index = 100;
  EXPECT_TRUE(annotate(b, index).empty());
}

TEST(zph_annotation, the_board_keeps_side_copies_in_wide_pictures_only) {
  for (bool wide : {false, true}) {
    space_board b;
    b.machine().set_aspect(wide ? 64.0f / 27.0f : 4.0f / 3.0f);
    b.machine().compositor().geometry.wide_frame = wide;
    const int32_t side = b.machine().compositor().geometry.side_width;
    EXPECT_EQ(side > 0, wide);
    b.set_pc(0xc191b);
    b.set_reg(31, 0x40f000);
    b.put32(0x40f000, 0xc57d6);
    b.set_reg(3, 110);
    b.machine().note_list_write(1, 300);
    const auto& kept = b.machine().renderer().observed_lists[1].extra_records;
    if (!wide) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_EQ(kept.count(300), 1u);
    const int n = static_cast<int>(std::ceil(((side + 248.0) * 270.0 / 248.0 - 270.0) / 45.0));
    EXPECT_EQ(static_cast<int>(kept.at(300).size()), n);
    EXPECT_EQ(kept.at(300).back().matrix[9], -45.0f * n);
  }
}

TEST(zph_annotation, field_rows_fill_the_rows_below_the_view) {
  space_board b;
  b.set_options(true, true);
  b.set_pc(0xd5525);
  b.set_reg(1, 0x269516);
  b.set_reg(3, 1);
  b.set_reg(4, 1);
  b.set_reg(25, 0x400000);
  b.put32(0x269516 + 8, 0xaaaa);  // row 1, cell 0: a - 32 with a = R1 + 40
  b.put32(0x269516 + 12, 0xbbbb);
  b.put_float(0x407424, -500.0f);
  uint32_t index = 5;
  EXPECT_TRUE(annotate(b, index).empty());
  b.put_float(0x407424, -512.0f);
  const auto records = annotate(b, index);
  ASSERT_EQ(records.size(), 4u * 47);  // rows from R1 + 40 to 0x269b16, 32 bytes apart
  EXPECT_EQ(records[0].first_word, 0xaaaau);
  EXPECT_EQ(records[0].second_word, 0xbbbbu);
  EXPECT_EQ(records[0].position, (std::array<float, 3>{-2048, 0, 3 * 2048}));
  EXPECT_EQ(records[7].position, (std::array<float, 3>{-4096, 0, 0}));
  EXPECT_EQ(b.state().field_records, 188u);
  EXPECT_EQ(index, 5u);
  b.set_reg(1, 0x269b16);  // outside the rows
  EXPECT_TRUE(annotate(b, index).empty());
  zph::set_tracking(b.machine(), false);
  b.set_reg(1, 0x269516);
  b.set_side(40);
  EXPECT_TRUE(annotate(b, index).empty());
}

TEST(zph_scene_lookup, cluster_cells_adds_the_neighbour_cells_the_camera_row_lacks) {
  using cells = std::vector<zph::cell_offset>;
  zph::cell_rows camera;
  camera[0] = {cells{{0, 0}, {1, 0}}};
  camera[2] = {cells{{1, 1}}};
  zph::cell_rows first;
  first[0] = {cells{{0, 1}, {1, 0}}};
  first[2] = {cells{{5, 5}}, cells{{0, 1}}};
  zph::cell_rows second;
  second[3] = {cells{{0, 0}}};
  const std::array<float, 4> largest{1.0f, 0.0f, std::sqrt(2.0f), 0.0f};
  const auto entries = zph::cluster_cells(camera, {first, second}, largest);
  struct expected_entry {
    int32_t list, group;
    uint8_t kind;
    int32_t x, y;
  };
  // Coarse (0, 0) touches the camera's fine cells: its two other fine cells
  // come as fine entries; coarse (0, 1) touches none and stays coarse; the
  // fine (0, 1) was given already.
  const expected_entry expected[] = {{2, 1, 1, 0, 1}, {3, 0, 0, 0, 1}, {3, 0, 0, 1, 1}};
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t n = 0; n < entries.size(); ++n) {
    EXPECT_EQ(entries[n].list, expected[n].list) << n;
    EXPECT_EQ(entries[n].group, expected[n].group) << n;
    EXPECT_EQ(entries[n].kind, expected[n].kind) << n;
    EXPECT_EQ(entries[n].x, expected[n].x) << n;
    EXPECT_EQ(entries[n].y, expected[n].y) << n;
  }
  // Without the second block the fine (0, 1) is a fine entry of list 0.
  const auto alone = zph::cluster_cells(camera, {first}, largest);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[0].list, 0);
  EXPECT_EQ(alone[0].kind, 0);
  EXPECT_EQ((zph::cell_offset{alone[0].x, alone[0].y}), (zph::cell_offset{0, 1}));
}

TEST(zph_scene_lookup, cone_offsets_keep_the_cells_ahead_of_the_list) {
  using cells = std::vector<zph::cell_offset>;
  EXPECT_EQ(zph::cone_offsets(cells{{3, 0}, {4, 0}}, 6, nullptr, 0.0f), (cells{{5, 0}, {6, 0}}));
  const std::set<zph::cell_offset> exclude{{2, 0}};
  EXPECT_EQ(zph::cone_offsets(cells{{3, 0}, {4, 0}}, 6, &exclude, 1.0f),
            (cells{{3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  EXPECT_TRUE(zph::cone_offsets(cells{{1, 0}, {0, 1}, {1, 1}}, 18, nullptr, 0.0f).empty());
  // A spread list: every kept cell lies beyond its longest offset, within
  // the radius, nearest first.
  const cells spread = zph::cone_offsets(cells{{0, 3}, {2, 3}, {-2, 3}}, 18, nullptr, 0.0f);
  ASSERT_FALSE(spread.empty());
  int previous = 0;
  for (const zph::cell_offset& o : spread) {
    const int squared = o.x * o.x + o.y * o.y;
    EXPECT_GT(squared, 13);
    EXPECT_LE(squared, 18 * 18);
    EXPECT_GT(o.y, 0);
    EXPECT_GE(squared, previous);
    previous = squared;
  }
}

// The grid scene over a 32 × 32 game grid at 0x30000: camera cell (5, 6) of
// 4096-unit cells, the fine table blank but for the cells a test fills.
struct grid_scene {
  space_board b;
  grid_builder game_grid{b, 0x30000, 5, 0x34000};
  grid_builder fine{b, 0xb0962, 5, 0xb2000};
  explicit grid_scene(bool bypass, bool tracking) {
    b.set_options(bypass, tracking);
    b.blank_table(0x30000, 1024, 0x33ff0);
    b.blank_table(0xb0962, 1024, 0xb1ff0);
    b.set_pc(0xeadae);
    b.set_reg(10, 0x30000);
    b.set_reg(4, 31);
    b.set_reg(7, 5);
    b.set_reg(6, 12);
    b.set_reg(0, 5 << 12);
    b.set_reg(1, 6 << 12);
    b.set_reg(13, 5);
    b.set_reg(14, 6);
    b.set_reg(18, 0x400204);
    b.put32(0x400200, 0x40000);  // the rows base
    b.set_reg(20, 0x400300);     // row value 0 at +26
    game_grid.cell(5, 6, 0, 0x100, 0x200);
  }
  std::vector<zph::list_object> at(uint32_t r28) {
    b.set_reg(28, r28);
    uint32_t index = 0;
    return annotate(b, index);
  }
};

TEST(zph_scene_lookup, the_grid_cone_adds_the_cells_ahead_once) {
  grid_scene s(true, true);
  // The row list for the cone (no lookup yet): cells straight ahead in +x.
  s.b.put32(0x40000, 0x41000);
  s.b.put_cell_list(0x41000, {{{3, 0}, {4, 0}}});
  s.game_grid.cell(10, 6, 0, 0x111, 0x222);
  s.game_grid.cell(11, 6, 3, 0x333, 0x444, 16384);
  s.game_grid.cell(5, 12, 0, 0x555, 0x666);  // behind the cone
  const auto records = s.at(0x99ca0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first_word, 0x111u);
  EXPECT_EQ(records[0].position, (std::array<float, 3>{5 << 12, 0, 0}));
  EXPECT_EQ(records[0].cell_flag, 1);
  EXPECT_EQ(records[1].second_word, 0x444u);
  EXPECT_EQ(s.b.state().grid_records, 2u);
  EXPECT_EQ(s.b.state().grid_flag, 1);
  EXPECT_EQ(s.b.state().cone_cache.size(), 1u);
  EXPECT_TRUE(s.at(0x99ca0).empty());  // once until the flag is cleared
  s.b.state().grid_flag = 0;
  EXPECT_EQ(s.at(0x99ca0).size(), 2u);
  EXPECT_TRUE(s.at(0x99ce0).empty());  // past the scene's registers
  // The rows before the last clear the flag; a lower row chooses a lookup,
  // whose cone (here of empty lists) then serves in place of the row list's.
  EXPECT_TRUE(s.at(0x99c60).empty());
  EXPECT_EQ(s.b.state().grid_flag, 0);
  ASSERT_NE(s.b.state().lookup, nullptr);
  EXPECT_TRUE(s.at(0x99ca0).empty());
}

TEST(zph_scene_lookup, the_grid_lookup_adds_the_neighbour_rows_cells) {
  grid_scene s(true, true);
  s.b.machine().set_frame_counter(10);  // the lookup is chosen afresh
  // Camera row list 0 holds the camera cell and (2, 0); the next row's list
  // 0 adds (1, 0), a fine cell.
  s.b.put32(0x40000, 0x41000);
  s.b.put_cell_list(0x41000, {{{0, 0}, {2, 0}}});
  s.b.put32(0x40004, 0x41100);
  s.b.put_cell_list(0x41100, {{{1, 0}}});
  s.b.put32(0x400, 0x500);  // other lists: empty at 0x500
  // Fine cell (1 + 2·(5 >> 1), 0 + 2·(6 >> 1)) = (5, 6) of the fine table.
  s.fine.cell(5, 6, 0, 0x777, 0x888);
  const auto records = s.at(0x99be0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first_word, 0x777u);
  EXPECT_EQ(records[0].position,
            (std::array<float, 3>{(5 << 11) - (5 << 12), 0, (6 << 11) - (6 << 12)}));
  ASSERT_NE(s.b.state().lookup, nullptr);
  EXPECT_EQ(s.b.state().lookup_uses, 1u);
  EXPECT_EQ(s.b.state().lookup_rows, 1u);
  EXPECT_EQ(s.b.state().lookups.size(), 1u);
  // The same frame's next call has used the lookup's entries.
  EXPECT_TRUE(s.at(0x99be0).empty());
  // Without rings (no tracking, 4:3) there is no lookup.
  zph::set_tracking(s.b.machine(), false);
  EXPECT_TRUE(s.at(0x99be0).empty());
}

TEST(zph_scene_lookup, the_own_cell_splits_into_its_fine_cells_without_bypass) {
  grid_scene s(false, false);
  s.fine.cell(10, 12, 0, 0x901, 0x902);
  s.fine.cell(11, 13, 3, 0x903, 0x904, 100);
  const auto records = s.at(0x99c60);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].position, (std::array<float, 3>{-1024, 0, -1024}));  // s = 2048
  EXPECT_EQ(records[1].position, (std::array<float, 3>{1024, 0, 1024}));
  EXPECT_EQ(s.b.state().cell_records, 1u);
}

TEST(zph_scene_lookup, the_area_scene_adds_each_part_once_a_frame) {
  space_board b;
  b.set_options(true, true);
  b.set_pc(0xeb1eb);
  b.blank_table(0x30000, 256, 0x30300);
  // The area: 16 × 16 cells at 0x30000, camera cell (5, 6), cell (6, 6) two
  // units of height up.
  const auto put_cell = [&](int x, int y, int16_t height, uint32_t record) {
    const uint32_t entry = 0x30000 + 2 * (x + (y << 4));
    b.put16(entry, static_cast<uint16_t>(record - entry));
    b.put16(record, 2);
    b.put16(record + 2, static_cast<uint16_t>(height));
    b.put32(record + 4, 0x1000 + x);
    b.put32(record + 8, 0x2000 + x);
  };
  put_cell(5, 6, 30, 0x30400);
  put_cell(6, 6, 130, 0x30420);
  b.set_reg(10, 0x30000);
  b.set_reg(7, 4);
  b.set_reg(8, 16);
  b.set_reg(9, 16);
  b.set_reg(6, 12);
  b.set_reg(0, 5 << 12);
  b.set_reg(1, 6 << 12);
  b.set_reg(13, 5);
  b.set_reg(14, 6);
  b.set_reg(20, 0x400300);
  // Column lists of part 0: base R18 - 4; list r at (u32 at base + 4r) + 4 v.
  b.set_reg(18, 0x400204);
  b.put32(0x400200, 0x40000);
  b.put32(0x40000, 0x41000);
  b.put_cell_list(0x41000, {{{0, 0}, {2, 0}}});
  b.put32(0x40004, 0x41100);
  b.put_cell_list(0x41100, {{{1, 0}}});
  b.set_reg(28, 0x99be0);
  uint32_t index = 0;
  const auto records = annotate(b, index);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first_word, 0x1006u);
  EXPECT_EQ(records[0].position, (std::array<float, 3>{4096, 100, 0}));
  EXPECT_EQ(records[0].cell_flag, 1);
  EXPECT_EQ(b.state().area_done, 1u);
  EXPECT_EQ(b.state().lookup_rows, 1u);
  EXPECT_TRUE(annotate(b, index).empty());  // part 0 done in this frame
  b.machine().set_frame_counter(1);
  EXPECT_EQ(annotate(b, index).size(), 1u);
  // No current cell: nothing, and the part is not marked done.
  b.set_reg(0, 9 << 12);
  b.set_reg(28, 0x99be0 + 64);
  EXPECT_TRUE(annotate(b, index).empty());
  EXPECT_EQ(b.state().area_done, 1u);
}

// A tracked frame: an object noted from the coprocessor's result, then the
// camera's list command, which attaches the object's record to the camera's
// word, placed back into the camera's frame.
struct tracked_frame {
  space_board b;
  static constexpr uint32_t r11 = 0x610400;
  static constexpr uint32_t h = r11 - 16;
  static constexpr uint32_t l = h - 0x34;
  explicit tracked_frame(int32_t side, float object_x) {
    b.set_options(true, true);
    b.set_side(side);
    b.set_reg(25, 0x400000);
    b.put32(0x407068, l - 0x100);  // the list the objects are drawn into
    for (uint32_t k : {0u, 4u, 8u}) b.put_float(0x407570 + 4 * k, 1.0f);  // camera rotation
    // A unit model and the object at (object_x, 0, 100).
    b.put_vertex_float(0x100, 1.0f);
    b.put32(0x400a02, 0x400b00);
    b.put32(0x400b00, 0x100);
    b.put32(0x400a06, 0x0abc);
    b.put_float(0x400a38, 1.0f);
    b.put_float(0x400a0c, object_x);
    b.put_float(0x400a14, 100.0f);
    b.set_reg(20, 0x400a00);
    b.hooks().filter_copro_read(0xdb278, 0x80000000);
    // The camera command: its model word names the camera object; the list
    // matrix before it is the identity moved by (0, 0, -10).
    b.put32(h + 8, 0x1f46a4);
    const float camera[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -10};
    for (int k = 0; k < 12; ++k) b.put_float(h - 48 + 4 * k, camera[k]);
    b.set_pc(0xc18c1);
    b.set_reg(11, r11);
  }
};

TEST(zph_annotation, tracking_attaches_left_out_objects_at_the_camera_word) {
  tracked_frame f(0, 0.0f);
  uint32_t index = list_index(tracked_frame::l) + 1;
  const std::vector<game::extra_model> records = f.b.hooks().annotate_list_word(index);
  EXPECT_EQ(index, list_index(tracked_frame::l));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].texture, 0x0abcu);
  EXPECT_EQ(records[0].polygon, 0x100u);
  EXPECT_EQ(records[0].has_matrix, 1);
  EXPECT_EQ(records[0].matrix[11], 110.0f);
  EXPECT_EQ(records[0].anchor, uint64_t{0x100} | (uint64_t{0x400a00} << 24));
  EXPECT_EQ(f.b.state().added_parts, 1u);
}

TEST(zph_annotation, a_wide_frame_keeps_objects_beside_the_cabinets_view) {
  for (int32_t side : {0, 207}) {
    tracked_frame f(side, 160.0f);
    uint32_t index = list_index(tracked_frame::l) + 1;
    const auto records = f.b.hooks().annotate_list_word(index);
    EXPECT_EQ(records.size(), side > 0 ? 1u : 0u) << side;
  }
}

}  // namespace
