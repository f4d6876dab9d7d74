/*
 * Checks palette conversion, masked list control writes, the choice of list at the end of a frame,
 * and the sizes of the memories. Tables pair inputs with expected results. The frame step is
 * driven by setting list_control directly and calling end_list_frame, with a fresh state per row
 * because list_scans accumulates.
 */
#include "video/render3d/render_state.h"

#include <gtest/gtest.h>

namespace {

using render3d::renderer_state;

TEST(render3d_palette, colours_of_entries) {
  struct row {
    uint16_t entry;
    uint32_t colour;
  };
  // Red comes from the low five bits, then green, then blue. Bit 15 selects full brightness:
  // 0xffff gives 0xff per channel, 0x7fff only 0x7f.
  for (const row& r : {row{0xffff, 0x00ffffff}, row{0x7fff, 0x007f7f7f}, row{0x801f, 0x00ff0000},
                       row{0x0000, 0x00000000}, row{0x83e0, 0x0000ff00}, row{0xfc00, 0x000000ff}}) {
    EXPECT_EQ(render3d::palette_colour(r.entry), r.colour) << std::hex << r.entry;
  }
}

TEST(render3d_lists, control_reads_with_bits_4_and_5_and_masked_writes) {
  renderer_state state;
  state.write_list_control(0, 0x1234, 0x00ff);
  EXPECT_EQ(state.list_control[0], 0x0034);
  EXPECT_EQ(state.read_list_control(0), 0x0034);
  // The mask picks the bits replaced, so the low byte 0x34 survives and the word becomes 0xab34.
  state.write_list_control(0, 0xab00, 0xff00);
  EXPECT_EQ(state.read_list_control(0), 0xab34);
  state.write_list_control(1, 0x0102, 0xffff);
  EXPECT_EQ(state.read_list_control(1), 0x0102);
  // Only a zero word shows bits 4 and 5 being forced on reading, since 0x34 already held both.
  // Word 1 gets no such bits.
  state.write_list_control(0, 0x0000, 0xffff);
  EXPECT_EQ(state.read_list_control(0), 0x0030);
}

TEST(render3d_lists, frame_step_chooses_and_alternates_lists) {
  struct row {
    uint16_t control, status;
    bool skip;
    uint64_t frame;
    int scanned;  // -1: no scan
    uint16_t control_after;
  };
  const row rows[] = {
      {0x0000, 0x001f, false, 0, 0, 0x0000},   // list 0
      {0x0008, 0x001f, false, 0, 1, 0x0048},   // bit 0x40 follows 0x08
      {0x0040, 0x001f, false, 0, 0, 0x0000},   // ... also when clearing it
      {0x0044, 0x001f, false, 1, 1, 0x0004},   // alternating: odd frame toggles after the scan
      {0x0004, 0x001f, false, 2, 0, 0x0004},   // even frame keeps
      {0x0004, 0x000f, false, 1, -1, 0x0044},  // list not ready: no scan, still toggles
      {0x0000, 0x001f, true, 0, -1, 0x0000},   // skipped frame
  };
  for (const row& r : rows) {
    renderer_state state;
    state.list_control = {r.control, r.status};
    state.skip_frame = r.skip;
    state.end_list_frame(1, r.frame);
    EXPECT_EQ(state.scanned_list, r.scanned) << std::hex << r.control;
    EXPECT_EQ(state.list_scans, r.scanned < 0 ? 0u : 1u);
    EXPECT_EQ(state.list_control[0], r.control_after) << std::hex << r.control;
    EXPECT_FALSE(state.skip_frame);
  }
  // A first argument of 0 suppresses the toggle too, although bit 0x04 and the odd frame would
  // otherwise give 0x0044.
  renderer_state idle;
  idle.list_control = {0x0004, 0x001f};
  idle.end_list_frame(0, 1);
  EXPECT_EQ(idle.list_scans, 0u);
  EXPECT_EQ(idle.list_control[0], 0x0004);
}

TEST(render3d_lists, allocate_sizes_the_rams) {
  renderer_state state;
  state.allocate();
  ASSERT_NE(state.view, nullptr);
  EXPECT_EQ(state.polygon_ram.size(), 16777216u);
  EXPECT_EQ(state.texture_ram.size(), 1572864u);
}

}  // namespace
