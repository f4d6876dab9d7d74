// A renderer with the board memories it reads, for tests of the 3D front end:
// list RAMs, palette, shading table, polygon ROM, a frame counter, the game's
// records and hooks, and every flushed quad kept as a plain record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/render3d/render_state.h"

namespace kx_test {

// One corner of a flushed quad.
struct flushed_corner {
  float x = 0, y = 0, z = 0;
  float sx = 0, sy = 0;
  int32_t sx_int = 0, sy_int = 0;
};

struct flushed_quad {
  std::array<flushed_corner, 4> corners{};
  float depth = 0;
  uint32_t colour = 0;
  uint32_t polygon_address = 0;
  uint8_t draw_last = 0;
  uint16_t object_group = 0;
};

struct flushed_view {
  std::vector<flushed_quad> quads;
  render3d::view_t view;
};

struct render_rig {
  std::array<std::vector<uint16_t>, 2> lists{std::vector<uint16_t>(0x8000),
                                             std::vector<uint16_t>(0x8000)};
  std::array<int64_t, 2> list_written_frame{-1, -1};
  std::vector<uint16_t> palette_ram = std::vector<uint16_t>(0x2000);
  std::vector<uint32_t> palette_colours = std::vector<uint32_t>(0x2000);
  uint64_t tile_colour_changes = 0;
  std::vector<uint16_t> shading_table = std::vector<uint16_t>(0x6000);
  std::vector<uint8_t> polygon_rom;
  uint64_t frame_counter = 0;
  game::presentation presentation;
  game::gameplay_callbacks gameplay;
  picture::picture_geometry picture;
  render3d::renderer_state renderer;
  bitmap_rgb32 bitmap;
  std::vector<flushed_view> flushes;
  // Set: flushes are counted in `flushes` but their quads are not copied.
  bool flush_keeps_nothing = false;

  // Allocates the renderer on these memories and sets a plain shading table
  // (every level gives the component itself: out = c).
  render_rig();
  // Puts a list into list RAM `list`, marks it complete and selects it.
  void load_list(int list, const std::vector<uint16_t>& words);
  void set_palette(uint32_t index, uint16_t entry);
  // Walks (turn recomputed first, as the frame update does); returns the
  // flushed quads of every view, in order.
  void walk(int overlay_pass = 0);
  // All quads of all flushes.
  std::vector<flushed_quad> all_quads() const;
};

// The component value the plain shading table gives: the table holds c << 3
// at every level, so out = (c << 3) | (c >> 2).
uint32_t widened_component(uint32_t c);

}  // namespace kx_test
