// The wide-screen HUD shift on the 3D path: the rule's state for this
// picture, and the move of a screen-space point.
#include "video/picture/picture_geometry.h"
#include "video/render3d/render_state.h"

namespace render3d {

picture::wide_hud_state renderer_state::wide_hud() const {
  const picture::picture_geometry* geometry = board.picture;
  if (geometry == nullptr) return {};
  return {board.presentation, geometry->side_width, geometry->wide_frame,
          board.scene != nullptr ? *board.scene : uint8_t{0}};
}

bool renderer_state::wide_hud_active() const {
  return picture::wide_hud_active(wide_hud());
}

float renderer_state::wide_hud_shift(float min_x, float max_x) const {
  return picture::wide_hud_shift(wide_hud(), min_x, max_x);
}

float renderer_state::wide_shift_at(float x, float y, bool window) const {
  return picture::wide_shift_at(wide_hud(), x, y, window);
}

void renderer_state::shift_quad(point& p, float n) const {
  p.sx += n * view->render_scale;
  set_screen_integers(p);
}

}  // namespace render3d
