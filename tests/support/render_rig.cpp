/*
 * Joins a renderer to the memories kept beside it and records what it flushes. The constructor
 * points the renderer's board inputs at the rig's own members and installs a sink that copies
 * quads by value. load_list and set_palette fill those memories, walk runs the display list over
 * them, and all_quads joins the recorded views. Flushes pile up over several walks, since nothing
 * here clears them. The sink captures `this`, so a rig has to stay where it was built.
 */
#include "support/render_rig.h"

#include "video/render3d/palette.h"

namespace kx_test {

uint32_t widened_component(uint32_t c) {
  // Five bits become eight by repeating the top three below: 31 gives 248 | 7 = 255, and 16 gives
  // 128 | 4 = 132.
  return (c << 3) | (c >> 2);
}

render_rig::render_rig() {
  for (uint32_t bank = 0; bank < 3; ++bank) {
    for (uint32_t c = 0; c < 32; ++c) {
      for (uint32_t level = 0; level < 256; ++level) {
        // Each bank is 32 components of 256 levels; the last index is 0x4000 + 0x1f00 + 0xff =
        // 0x5fff, the table's end.
        shading_table[bank * 0x2000 + (c << 8) + level] = static_cast<uint16_t>(c << 3);
      }
    }
  }
  renderer.allocate();
  render3d::board_inputs& in = renderer.board;
  in.lists = {lists[0].data(), lists[1].data()};
  in.list_written_frame = &list_written_frame;
  in.palette_ram = palette_ram.data();
  in.palette_colours = palette_colours.data();
  in.shading_table = shading_table.data();
  in.polygon_rom = polygon_rom;
  in.frame_counter = &frame_counter;
  in.presentation = &presentation;
  in.gameplay = &gameplay;
  in.picture = &picture;
  bitmap.resize(496, 384);
  renderer.quad_sink = [this](std::span<render3d::quad* const> quads,
                                const render3d::view_t& view, bitmap_rgb32&, const rectangle&) {
    flushed_view out;
    out.view = view;
    // Only the quads are dropped; the view is still recorded, so flushes can be counted.
    if (flush_keeps_nothing) quads = {};
    for (const render3d::quad* q : quads) {
      flushed_quad f;
      const render3d::point* corners[4] = {q->p0, q->p1, q->p2, q->p3};
      for (int k = 0; k < 4; ++k) {
        const render3d::point& p = *corners[k];
        f.corners[k] = {p.x, p.y, p.z, p.sx, p.sy, p.sx_int, p.sy_int};
      }
      f.depth = q->depth;
      f.colour = q->colour;
      f.polygon_address = q->polygon_address;
      f.draw_last = q->draw_last;
      f.object_group = q->object_group;
      out.quads.push_back(f);
    }
    flushes.push_back(std::move(out));
  };
}

void render_rig::load_list(int list, const std::vector<uint16_t>& words) {
  std::vector<uint16_t>& ram = lists[list & 1];
  // Clearing first keeps the tail of a longer earlier list from following a shorter one.
  std::fill(ram.begin(), ram.end(), 0);
  for (size_t i = 0; i < words.size(); ++i) ram[i & 0x7fff] = words[i];
  renderer.list_control[0] = list ? render3d::control_start_list1 : 0;
  renderer.list_control[1] = render3d::status_list_ready;
}

void render_rig::set_palette(uint32_t index, uint16_t entry) {
  render3d::write_palette({palette_ram, palette_colours, &tile_colour_changes}, index, entry,
                          0xffff);
}

void render_rig::walk(int overlay_pass) {
  // Handed over again on each walk, because polygon_rom is empty at construction and filled by the
  // test later.
  renderer.board.polygon_rom = polygon_rom;
  renderer.view->update_turn();
  renderer.display_list_walk(bitmap, bitmap.whole(), overlay_pass);
}

std::vector<flushed_quad> render_rig::all_quads() const {
  std::vector<flushed_quad> out;
  for (const flushed_view& v : flushes) out.insert(out.end(), v.quads.begin(), v.quads.end());
  return out;
}

}  // namespace kx_test
