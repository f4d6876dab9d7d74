/*
 * Decides whether HUD pieces move into the side areas of a wide picture, and by how much. Both
 * shift queries ask the activity test first and give 0 when it fails.
 */
#include "video/picture/wide_hud.h"

#include "board/game/records.h"

namespace picture {

namespace {

constexpr uint32_t hud_scenes = 0x67c0088;  // scenes 3, 7, 18-22, 25, 26

}  // namespace

bool wide_hud_active(const wide_hud_state& state) {
  // The scene bound comes before the shift, because shifting a 32-bit mask by 32 or more is
  // undefined.
  const game::presentation* p = state.presentation;
  return p != nullptr && p->hud_shift && state.side_width > 0 && state.wide_frame &&
         state.scene <= 26 && ((hud_scenes >> state.scene) & 1) != 0;
}

float hud_rule_shift(float min_x, float max_x, int32_t side_width) {
  // With side width 83, a piece over 20 to 200 moves by -83, while one over 100 to 300 stays put.
  if (max_x < 216.0f) return -static_cast<float>(side_width);
  if (min_x > 280.0f) return static_cast<float>(side_width);
  return 0.0f;
}

float wide_hud_shift(const wide_hud_state& state, float min_x, float max_x) {
  return wide_hud_active(state) ? hud_rule_shift(min_x, max_x, state.side_width) : 0.0f;
}

float wide_shift_at(const wide_hud_state& state, float x, float y, bool window) {
  if (!wide_hud_active(state)) return 0.0f;
  const auto& centres =
      window ? state.presentation->hud_window_centres : state.presentation->hud_view_centres;
  for (const game::hud_centre& c : centres) {
    // The match is exact, and the first listed centre wins.
    if (c.x == x && c.y == y) return static_cast<float>(c.side * state.side_width);
  }
  return 0.0f;
}

}  // namespace picture
