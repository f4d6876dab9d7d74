// A wide 16:9 scene over every layer kind: an opaque sky gradient (layer 6),
// hills (layer 4), a stage curtain whose long period is stitched into the
// sides and a repeating floor (layer 2), a box (layer 0) and HUD groups at
// both edges and in the middle (layer 1).
#pragma once

#include <algorithm>

#include "layer_fixture.h"
#include "video/picture/picture_geometry.h"

namespace tiles_test {

// Colours a person can tell apart: the bank picks a hue, the value a brightness.
inline const std::vector<uint32_t>& scene_colours() {
  static const std::vector<uint32_t> colours = [] {
    std::vector<uint32_t> table(8192);
    for (uint32_t i = 0; i < table.size(); ++i) {
      const uint32_t bank = (i >> 4) & 0xff, value = i & 15;
      const uint32_t r = (bank * 53) & 0xff, g = (bank * 97 + 40) & 0xff,
                     b = (bank * 29 + 90) & 0xff;
      auto shade = [&](uint32_t c) { return c * (6 + value) / 21; };
      table[i] = shade(r) << 16 | shade(g) << 8 | shade(b);
    }
    return table;
  }();
  return colours;
}

inline constexpr uint16_t hud_left_word = 0x8000 | 200;
inline constexpr uint16_t hud_middle_word = 0x8000 | 202;
// The colour of pixel value `value` of a tile entry word.
inline uint32_t scene_colour(uint16_t word, int value) {
  return scene_colours()[((word >> 7) & 0xff) * 16 + value];
}

inline void build_scene(layer_fixture& f, int scale) {
  const int side = picture::side_width_for_aspect(16.0f / 9.0f);
  f.picture(scale, side, true);
  f.layers.inputs.colours = scene_colours().data();
  f.layers.inputs.scene = 18;
  f.presentation.hud_shift = true;
  f.presentation.curtain_sides = true;
  f.presentation.hud_tile_groups = {{200, 200}, {201, 201}};
  for (int t = 0; t < 4; ++t) f.turn_on(t);

  // Layer 4, the backdrop: a sky of solid tiles whose bank changes every six
  // tile rows, over hills that are the same at both 4:3 edges.
  f.solid_character(30, 9);
  f.solid_character(40, 4);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) f.entry(2, r, c, static_cast<uint16_t>(30 | (r / 6 % 2) << 14));
  for (int c = 0; c < 62; ++c)
    for (int r = 34 + (std::min(c, 61 - c) * 7 % 5); r < 48; ++r) f.entry(2, r, c, 40 | 1 << 14);

  // Layer 2 (tilemap 1, shown where the window mask bit is 1): a curtain of
  // period 80 over tile rows 0..9, its colours changing every period, and a
  // floor of period 16 over tile rows 36..39.
  for (int k = 0; k < 10; ++k) {
    std::array<uint8_t, 8> values{};
    for (int x = 0; x < 8; ++x) values[x] = static_cast<uint8_t>(1 + (k * 8 + x) / 6 % 15);
    f.character(10 + k, values);
  }
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 64; ++c)
      f.entry(1, r, c, static_cast<uint16_t>((10 + c % 10) | (c / 10 % 2) << 14));
  f.character(50, {3, 3, 3, 3, 12, 12, 12, 12});
  f.character(51, {12, 12, 12, 12, 3, 3, 3, 3});
  for (int r = 36; r < 40; ++r)
    for (int c = 0; c < 64; ++c) f.entry(1, r, c, static_cast<uint16_t>(50 + c % 2));
  for (int y = 0; y < 384; ++y) {
    const bool tilemap_1 = y < 80 || (y >= 288 && y < 320);
    for (int w = 0; w < 4; ++w)
      f.generator.write_tile_ram(0x6000 + 4 * y + w, tilemap_1 ? 0xffff : 0, 0xffff);
  }

  // A box on layer 0 and the HUD on layer 1 (priority half 1 of tilemap 0):
  // groups near both edges move out, the middle one stays.
  f.solid_character(60, 7);
  for (int r = 25; r < 35; ++r)
    for (int c = 25; c < 37; ++c) f.entry(0, r, c, 60);
  f.solid_character(200, 14);
  f.solid_character(201, 11);
  f.solid_character(202, 13);
  for (int c = 1; c <= 8; ++c) f.entry(0, 12, c, hud_left_word);
  for (int c = 52; c <= 60; ++c) f.entry(0, 12, c, 0x8000 | 201);
  for (int c = 52; c <= 60; ++c) f.entry(0, 44, c, 0x8000 | 201);
  for (int c = 28; c <= 33; ++c) f.entry(0, 45, c, hud_middle_word);
  f.generator.update(scene_colours().data());
}

// One frame of the scene: the layers prepared in parallel, then drawn in order.
inline void draw_scene(layer_fixture& f) {
  f.layers.prepare_layers();
  f.layers.draw_lower_layers(f.frame, f.frame.whole());
  for (int n : {1, 3, 5, 7}) f.layers.draw_tiles(f.frame, f.frame.whole(), n, 0);
}

}  // namespace tiles_test
