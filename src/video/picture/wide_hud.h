// The wide-screen HUD rule that the 3D, its inline pieces and the tile layers
// share: when it applies, how far a piece moves, and the shift of a listed
// window or projection centre.
#pragma once

#include <cstdint>

namespace game {
struct presentation;
}

namespace picture {

// What the rule depends on for one picture.
struct wide_hud_state {
  const game::presentation* presentation = nullptr;  // may be null
  int32_t side_width = 0;
  bool wide_frame = false;
  uint8_t scene = 0;  // the game's scene byte (work RAM 0x501138)
};

// The game wants its HUD moved, the frame is wide and the scene shows a HUD.
bool wide_hud_active(const wide_hud_state& state);
// A piece whose right end lies left of x = 216 moves left by the side width,
// one whose left end lies right of x = 280 moves right; the rule alone,
// without the activity test.
float hud_rule_shift(float min_x, float max_x, int32_t side_width);
// The shift of a piece spanning [min_x, max_x] (one-scale 4:3 columns).
float wide_hud_shift(const wide_hud_state& state, float min_x, float max_x);
// The shift of a window centre (`window`) or projection centre listed by the
// game, its side times the side width; 0 for a centre not listed exactly.
float wide_shift_at(const wide_hud_state& state, float x, float y, bool window);

}  // namespace picture
