/*
 * Checks how the two display lists are selected, scanned at the end of a frame and counted, and
 * how palette entries become colours. A test loads words with load_list and calls end_list_frame,
 * which picks the current list and, if that list is complete and no skip is pending, applies its
 * memory and colour commands. The results are read back from the raw RAM bytes through
 * texture_word and polygon_word. The list commands lie in a ring of 0x8000 words, so several tests
 * are about positions and counts that wrap. The last test leaves the lists and works on the
 * palette alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "video/render3d/palette.h"

namespace {

using kx_test::display_list_builder;
using kx_test::render_rig;

// Reads one 16-bit word, stored low byte first. The address must be 0x40000 or more, as the
// subtraction is unsigned and would wrap: 0x40010 gives byte 0x20.
uint16_t texture_word(const render_rig& rig, uint32_t address) {
  const size_t at = (address - 0x40000) * 2;
  return static_cast<uint16_t>(rig.renderer.texture_ram[at] | rig.renderer.texture_ram[at + 1]
                                                                  << 8);
}

// Reads one 32-bit word in the host's byte order; memcpy avoids any demand on alignment. Word
// 0x800004 starts at byte 16.
uint32_t polygon_word(const render_rig& rig, uint32_t address) {
  uint32_t w;
  std::memcpy(&w, &rig.renderer.polygon_ram[(address - 0x800000) * 4], 4);
  return w;
}

TEST(render3d_lists, control_reads_with_bits_4_and_5_and_masked_writes) {
  render_rig rig;
  auto& r = rig.renderer;
  // Only the bits in the mask are replaced: 0x1234 under 0x00ff leaves 0x0034, and the later write
  // under 0xff00 keeps that 0x34.
  EXPECT_EQ(r.write_list_control(0, 0x1234, 0x00ff), 0x0034);
  EXPECT_EQ(r.read_list_control(0), 0x0034);
  r.write_list_control(0, 0xab00, 0xff00);
  EXPECT_EQ(r.read_list_control(0), 0xab34);
  r.write_list_control(1, 0x0102, 0xffff);
  // Bits 4 and 5 are added to reads of control 0 only; control 1 reads back as written.
  EXPECT_EQ(r.read_list_control(1), 0x0102);
  r.write_list_control(0, 0, 0xffff);
  EXPECT_EQ(r.read_list_control(0), 0x0030);
  // The game's selection without alternation: bit 6 follows bit 3 and is written back.
  r.write_list_control(0, 0x0008, 0xffff);
  r.select_list();
  EXPECT_EQ(r.current_list, 1);
  // Bit 3 is set, so select_list sets bit 6 as well, giving 0x0048; the read adds 0x0030 and shows
  // 0x0078.
  EXPECT_EQ(r.read_list_control(0), 0x0078);
  EXPECT_FALSE(r.list_select_bit());
  r.write_list_control(0, 0x0004, 0xffff);
  // Bits 3 and 6 together gave false above, while bit 2 alone gives true.
  EXPECT_TRUE(r.list_select_bit());
}

TEST(render3d_lists, frame_end_alternates_after_odd_frames) {
  struct row {
    uint16_t control;
    uint64_t frame;
    uint16_t after;
  };
  // With bit 2 set, bit 6 flips after an odd frame (0x0044 at frame 7 becomes 0x0004) and stays
  // after an even one (frame 8). With bit 2 clear, bit 6 takes the value of bit 3: 0x0040 becomes
  // 0x0000 and 0x0008 becomes 0x0048.
  for (const row& r : {row{0x0044, 7, 0x0004}, row{0x0044, 8, 0x0044}, row{0x0004, 1, 0x0044},
                       row{0x0040, 1, 0x0000}, row{0x0008, 3, 0x0048}}) {
    render_rig rig;
    rig.frame_counter = r.frame;
    rig.renderer.list_control = {r.control, 0x001f};
    rig.renderer.end_list_frame(true);
    EXPECT_EQ(rig.renderer.list_control[0], r.after) << std::hex << r.control << " " << r.frame;
  }
  render_rig idle;
  idle.frame_counter = 1;
  idle.renderer.list_control = {0x0004, 0x001f};
  // With false the call neither flips the list, though frame 1 is odd and bit 2 is set, nor scans
  // it.
  idle.renderer.end_list_frame(false);
  EXPECT_EQ(idle.renderer.list_control[0], 0x0004);
  EXPECT_EQ(idle.renderer.list_scans, 0u);
}

TEST(render3d_lists, prescan_applies_ram_and_colour_commands) {
  render_rig rig;
  display_list_builder list;
  // The two memory commands count differently: a texture count is one less than the number of
  // words, a polygon count is the number itself.
  list.texture_words(0x40010, {0x1111})  // count 0: one word
      .texture_words(0x40020, {0xa, 0xb, 0xc})
      .polygon_words(0x800004, {0xdeadbeef, 0x01020304})
      .opcode(5)
      .value(0x800100)
      .value(0)  // count 0 writes nothing
      .colour_entries(3, {0x02ff4020})
      .nop()
      .draw_object(0x40000, 0, 0)
      .end();
  // The words go into list 1, so the scan finds them only if the end of the frame selects that
  // list first.
  rig.load_list(1, list.words());
  rig.renderer.end_list_frame(true);
  EXPECT_EQ(rig.renderer.current_list, 1);
  EXPECT_EQ(rig.renderer.list_scans, 1u);
  EXPECT_EQ(texture_word(rig, 0x40010), 0x1111);
  EXPECT_EQ(texture_word(rig, 0x40021), 0xb);
  EXPECT_EQ(texture_word(rig, 0x40022), 0xc);
  EXPECT_EQ(polygon_word(rig, 0x800004), 0xdeadbeefu);
  EXPECT_EQ(polygon_word(rig, 0x800005), 0x01020304u);
  EXPECT_EQ(rig.renderer.view->colours[3], render3d::colour_entry_from_item(0x02ff4020));
  // The item's top byte, 0x02, comes out as the specular class.
  EXPECT_EQ(rig.renderer.view->colours[3].specular_class, 2u);
  EXPECT_EQ(rig.renderer.count_list_objects(), 1u);
}

TEST(render3d_lists, prescan_is_skipped_after_a_walk_and_for_incomplete_lists) {
  render_rig rig;
  display_list_builder list;
  list.texture_words(0x40010, {0x2222}).end();
  rig.load_list(0, list.words());
  rig.renderer.skip_frame = true;
  rig.renderer.end_list_frame(true);
  // The flag is used up by one end of frame; were it left set, later lists would be skipped too.
  EXPECT_FALSE(rig.renderer.skip_frame);
  EXPECT_EQ(texture_word(rig, 0x40010), 0);
  // 0x001e differs from the complete value 0x001f by one bit, and that is enough to stop the scan,
  // the object count and list_ready.
  rig.renderer.list_control[1] = 0x001e;
  rig.renderer.end_list_frame(true);
  EXPECT_EQ(texture_word(rig, 0x40010), 0);
  EXPECT_EQ(rig.renderer.count_list_objects(), 0u);
  EXPECT_FALSE(rig.renderer.list_ready());
  rig.renderer.list_control[1] = 0x001f;
  rig.renderer.end_list_frame(true);
  // The same words now land, which shows that the zeros above came from the two conditions and not
  // from a faulty list.
  EXPECT_EQ(texture_word(rig, 0x40010), 0x2222);
}

TEST(render3d_lists, writes_outside_the_memories_are_dropped_item_by_item) {
  render_rig rig;
  display_list_builder list;
  // Straddling the start and the end of texture RAM, polygon RAM and the
  // colour entries: only the items inside land.
  list.texture_words(0x3ffff, {0x1, 0x2})
      .texture_words(0xfffff, {0x3, 0x4})
      .polygon_words(0x7fffff, {0x5, 0x6})
      .polygon_words(0xbfffff, {0x7, 0x8})
      .colour_entries(0xffffffff, {0x11, 0x22})
      .colour_entries(255, {0x33, 0x44})
      .end();
  rig.load_list(0, list.words());
  rig.renderer.end_list_frame(true);
  // Item n goes to the start address plus n and is tested by itself: 0x3ffff misses, and 0x40000
  // takes the second item.
  EXPECT_EQ(texture_word(rig, 0x40000), 0x2);
  EXPECT_EQ(texture_word(rig, 0xfffff), 0x3);
  EXPECT_EQ(polygon_word(rig, 0x800000), 0x6u);
  EXPECT_EQ(polygon_word(rig, 0xbfffff), 0x7u);
  // The entry number wraps too: 0xffffffff lies outside, and one more is 0, so 0x22 lands in entry
  // 0.
  EXPECT_EQ(rig.renderer.view->colours[0], render3d::colour_entry_from_item(0x22));
  EXPECT_EQ(rig.renderer.view->colours[255], render3d::colour_entry_from_item(0x33));
}

TEST(render3d_lists, counts_from_the_list_never_run_away) {
  // Counts of 2^31 - 1 and -1: the first is cut to the memory, the second
  // writes nothing; neither loops over 2^31 items, and the scan ends.
  render_rig rig;
  display_list_builder list;
  list.opcode(4).value(0x40000).value(0x7fffffff).value(0x5555);
  rig.load_list(0, list.words());
  rig.renderer.end_list_frame(true);
  EXPECT_EQ(texture_word(rig, 0x40000), 0x5555);
  // The items start at word 6 and take two words each. The last one that fits is item 0xbffff, at
  // 6 + 2 * 0xbffff = 0x180004, which wraps to word 4: a word of the count itself, read again as
  // data.
  EXPECT_EQ(texture_word(rig, 0xfffff), rig.lists[0][(6 + 2 * 0xbffff) & 0x7fff]);

  render_rig negative;
  display_list_builder back;
  back.opcode(5).value(0x800000).value(0xffffffff).value(0x77).end();
  negative.load_list(0, back.words());
  negative.renderer.end_list_frame(true);
  EXPECT_EQ(polygon_word(negative, 0x800000), 0u);

  // A ring of no-operations has no end command.
  render_rig ring;
  ring.load_list(0, {});
  // The scan has to stop by itself here; reaching the next line at all is part of the check.
  ring.renderer.end_list_frame(true);
  EXPECT_EQ(ring.renderer.count_list_objects(), 0u);
}

TEST(render3d_lists, object_count_wraps_round_the_ring) {
  render_rig rig;
  display_list_builder list;
  // The end commands 0x42 here and 0x2a below differ in their upper bits but share the value 2 in
  // the low three.
  list.draw_object(0x40000, 0, 0).overlay_object(0x40000, 0, 0).end(0x42);
  rig.load_list(0, list.words());
  EXPECT_EQ(rig.renderer.count_list_objects(), 2u);
  // A command at 0x7ffe reads its words from 0x7ffe, 0x7fff, 0, 1, ...: a
  // command 5 (into no memory) at word 0 is 0x7ffe words long, the draw
  // command after it wraps, and an end follows at word 6.
  render_rig wrapped;
  std::vector<uint16_t> ring(0x8000, 0);
  ring[0] = 5;
  // The length is 6 + 2 * 0x3ffc = 0x7ffe words, which puts the next command two words before the
  // end of the ring.
  ring[4] = 0x3ffc;
  ring[0x7ffe] = 1;
  // The draw command is 8 words long, and 0x7ffe + 8 = 0x8006 wraps to 6.
  ring[6] = 0x2a;
  wrapped.load_list(0, ring);
  EXPECT_EQ(wrapped.renderer.count_list_objects(), 1u);
}

TEST(render3d_lists, recorded_list_prefers_a_fresh_other_list) {
  struct row {
    int64_t selected_written, other_written;
    bool as_selected_env;
    int recorded;
  };
  // At frame 100, with the selected list written 9 frames ago, the other list is taken if it was
  // written 2 frames ago but not 3. A written frame of -1 makes a list lose to the other.
  for (const row& r : {row{100 - 9, 100 - 2, false, 1}, row{100 - 9, 100 - 3, false, 0},
                       row{-1, 100, false, 1}, row{100 - 9, -1, false, 0}}) {
    render_rig rig;
    rig.frame_counter = 100;
    rig.renderer.list_control = {0, 0x1f};  // list 0 selected
    rig.list_written_frame = {r.selected_written, r.other_written};
    EXPECT_EQ(rig.renderer.select_recorded_list(), r.recorded) << r.selected_written;
    // Choosing the list to record must leave the current list as it was.
    EXPECT_EQ(rig.renderer.current_list, 0);
    EXPECT_EQ(rig.renderer.recorded_list, r.recorded);
  }
}

TEST(render3d_lists, ready_needs_the_camera_and_poses_of_the_selected_list) {
  render_rig rig;
  // Bit 3 selects list 1, so it is the observations of list 1 that count.
  rig.renderer.list_control = {0x0008, 0x001f};
  rig.renderer.observed_lists[1].camera_seen = true;
  EXPECT_FALSE(rig.renderer.list_ready());
  rig.renderer.observed_lists[1].poses_captured = true;
  EXPECT_TRUE(rig.renderer.list_ready());
  // Unlike select_list, which would store 0x0048, the query leaves bit 6 alone.
  EXPECT_EQ(rig.renderer.list_control[0], 0x0008);  // not written back
}

TEST(render3d_palette, colours_and_change_counts) {
  struct row {
    uint16_t entry;
    uint32_t colour;
  };
  // Bit 15 set gives a component its full range, 31 becoming 0xff; clear, it halves the result to
  // 0x7f.
  for (const row& r : {row{0xffff, 0x00ffffff}, row{0x7fff, 0x007f7f7f}, row{0x801f, 0x00ff0000},
                       row{0x0000, 0x00000000}, row{0x83e0, 0x0000ff00}, row{0xfc00, 0x000000ff}}) {
    EXPECT_EQ(render3d::palette_colour(r.entry), r.colour) << std::hex << r.entry;
  }
  render_rig rig;
  const render3d::palette_memory palette{rig.palette_ram, rig.palette_colours,
                                         &rig.tile_colour_changes};
  EXPECT_EQ(render3d::write_palette(palette, 0x10, 0x801f, 0xffff), 0x00ff0000u);
  EXPECT_EQ(rig.tile_colour_changes, 1u);
  render3d::write_palette(palette, 0x10, 0x801f, 0xffff);
  // Writing the same value again changes no colour, so the count stays and whatever watches it
  // sees no change.
  EXPECT_EQ(rig.tile_colour_changes, 1u);
  render3d::write_palette(palette, 0x1010, 0x801f, 0xffff);
  // Entry 0x1010 gets its colour but does not count, as 0x10 did.
  EXPECT_EQ(rig.tile_colour_changes, 1u);
  EXPECT_EQ(rig.palette_colours[0x1010], 0x00ff0000u);
  render3d::write_palette(palette, 0x10, 0x0000, 0x00ff);  // keeps the high byte
  // The old entry 0x801f loses its low byte and becomes 0x8000, which turns red into black and so
  // counts as a change.
  EXPECT_EQ(rig.palette_ram[0x10], 0x8000);
  EXPECT_EQ(rig.tile_colour_changes, 2u);
  render3d::write_palette(palette, 0x2010, 0x7fff, 0xffff);  // the index wraps at 0x2000
  EXPECT_EQ(rig.palette_ram[0x10], 0x7fff);
}

}  // namespace
