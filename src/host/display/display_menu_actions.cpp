/*
 * Links the Display page to the renderer choice: texts come from the run's state, and changes go
 * to the global functions of the same names. Without a renderer_3d record the 3D text is "CPU" and
 * both changes do nothing.
 */
#include "host/display/display_menu_actions.h"

#include "host/display/display_settings.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace display_menu_actions {

namespace {

// Keeps a reference to `run`, which must outlive the callback; the menu is checked at each call.
toast_function menu_toast(cabinet_run& run) {
  return [&run](const std::string& text, double seconds, int side) {
    if (run.menu) run.menu->show_toast(text, seconds, side);
  };
}

}  // namespace

std::string renderer_3d_text(const cabinet_run& run) {
  return run.renderer_3d ? renderer_3d_value_text(*run.renderer_3d) : "CPU";
}

void change_renderer_3d(cabinet_run& run, int step, bool stopped) {
  if (!run.renderer_3d) return;
  // The leading :: names the global function, not this one. When it returns false, nothing is
  // redrawn or logged.
  if (!::change_renderer_3d(*run.renderer_3d, step, menu_toast(run))) return;
  redraw_stopped_picture(run, stopped);
  log_render_state(run, "the player's 3D renderer");
}

std::string graphics_driver_text(const cabinet_run& run) {
  return run.settings.graphics == 0 ? "Vulkan first" : "The default device first";
}

void change_graphics_driver(cabinet_run& run, int step) {
  (void)step;
  if (run.renderer_3d) ::change_graphics_driver(*run.renderer_3d, menu_toast(run));
}

}  // namespace display_menu_actions
