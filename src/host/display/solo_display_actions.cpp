/*
 * Binds the single cabinet's Display page to the run through a record of callbacks: value
 * callbacks make their text when called, change callbacks alter the setting or the board. Changes
 * that affect the board's picture pass on that the game stands still, so it can be drawn again;
 * the others only store a value. The callbacks hold references to the run, its settings and its
 * menu, so the record must not outlive them. Which rows show is settled once, when the record is
 * built.
 */
#include "host/display/solo_display_actions.h"

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/display/fullscreen.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace {

// Menu changes come with the menu open: the game stands still for them.
constexpr bool menu_stops_game = true;

// The menu is looked up at each toast rather than captured, so the function may be made without
// one; the toast is then dropped.
toast_function solo_menu_toast(cabinet_run& run) {
  return [&run](const std::string& text, double seconds, int side) {
    if (run.menu) run.menu->show_toast(text, seconds, side);
  };
}

// The colour rows say when the renderer gave the colour pass up while the
// colour settings ask for it.
bool solo_colours_not_shown(const cabinet_run& run) {
  // Both conditions are needed: with neutral colours, brightness and gamma the picture looks the
  // same without the pass, so there is nothing to report.
  const host_settings& s = run.settings;
  return run.colours.gave_up() &&
         !display_texts::neutral_colours(s.crt_colours, s.brightness, s.gamma);
}

bool solo_window_fullscreen(cabinet_run& run) {
  return run.window && window_is_fullscreen(run.fullscreen, run.window);
}

// The new state is the opposite of what the window shows now, not of the saved setting. The
// setting is stored only after the window has changed, so a refused request leaves it as it was.
void change_solo_fullscreen(cabinet_run& run) {
  if (!run.window) return;
  const bool on = !solo_window_fullscreen(run);
  log_event("display", "display: %s fullscreen: request\n", on ? "enter" : "leave");
  if (!set_borderless_fullscreen(run.fullscreen, run.window, on)) {
    log_event("display", "display: fullscreen change failed: %s\n", SDL_GetError());
    return;
  }
  run.settings.fullscreen = on;
  run.settings_changed = true;
  // Raises the window when it doesn't hold the input focus after the switch, so that keys reach
  // the game again.
  if (!(SDL_GetWindowFlags(run.window) & SDL_WINDOW_INPUT_FOCUS)) SDL_RaiseWindow(run.window);
}

// The board's free camera on or off (no setting): its picture drawn again
// at once, also while the game is paused, and the page shown again.
void change_solo_free_camera(cabinet_run& run) {
  run.machine.set_free_camera_mode(!run.machine.free_camera_on());
  redraw_stopped_picture(run, menu_stops_game);
  // Marks the redrawn picture as not uploaded yet, so that the loop sends it to the picture
  // texture.
  run.picture_new = true;
  if (run.menu) run.menu->refresh();
}

}  // namespace

std::string solo_renderer_3d_text(const cabinet_run& run) {
  // Without a renderer choice no GPU backend exists, so the CPU is the true answer.
  return run.renderer_3d ? renderer_3d_value_text(*run.renderer_3d) : "CPU";
}

void change_solo_renderer_3d(cabinet_run& run, int step, bool stopped) {
  if (!run.renderer_3d) return;
  // False means the choice was not made again on a backend, so the standing picture is still right
  // and there is no new render state to log. A toast may have been shown all the same.
  if (!change_renderer_3d(*run.renderer_3d, step, solo_menu_toast(run))) return;
  redraw_stopped_picture(run, stopped);
  log_render_state(run, "the player's 3D renderer");
}

std::string solo_graphics_driver_text(const cabinet_run& run) {
  // Only 0 means Vulkan first; any other stored value reads as the default device.
  return run.settings.graphics == 0 ? "Vulkan first" : "The default device first";
}

// The step's direction is dropped because the change takes none: left and right do the same.
// Nothing happens before the renderer choice exists.
void change_solo_graphics_driver(cabinet_run& run, int step) {
  (void)step;
  if (run.renderer_3d) change_graphics_driver(*run.renderer_3d, solo_menu_toast(run));
}

display_menu_actions solo_display_actions(cabinet_run& run, const solo_display_state& state) {
  host_settings& s = run.settings;
  display_menu_actions a;
  if (run.menu) {
    // Refers to the menu object itself, not to the run's pointer, so these two callbacks are valid
    // only as long as this menu. Without a menu both stay empty.
    menu_ui& menu = *run.menu;
    a.open_page = [&menu](menu_page page) { menu.push_page(std::move(page)); };
    a.back_item = [&menu] { return make_solo_back_item(menu); };
  }
  a.picture_shape_help = run.host.picture_shape_help();

  a.scale_value = [&s] { return display_texts::scale(s.scale); };
  a.antialiasing_value = [&run, &s] {
    return display_texts::solo_antialiasing(
        s.antialiasing, run.machine.compositor().geometry.render_scale, s.scale);
  };
  a.renderer_3d_value = [&run] { return solo_renderer_3d_text(run); };
  a.graphics_value = [&run] { return solo_graphics_driver_text(run); };
  a.picture_shape_value = [&s] { return display_texts::picture_shape(s.picture_shape, true); };
  a.fps_value = [&s] { return display_texts::frame_rate(s.fps, true); };
  // Asks the window rather than the saved setting, so the text shows the state the window is
  // really in.
  a.fullscreen_value = [&run] {
    return display_texts::on_off(solo_window_fullscreen(run));
  };
  a.background_filter_value = [&s] { return display_texts::background_filter(s.background_filter); };
  a.screen_filter_value = [&s] { return display_texts::screen_filter(s.screen_filter); };
  // Whether the colours are shown is worked out at each call, so this row and the two below follow
  // a colour pass that gives up while the page exists.
  a.crt_colours_value = [&run, &s] {
    return display_texts::crt_colours(s.crt_colours, solo_colours_not_shown(run));
  };
  a.brightness_value = [&run, &s] {
    return display_texts::percent(s.brightness, solo_colours_not_shown(run));
  };
  a.gamma_value = [&run, &s] { return display_texts::percent(s.gamma, solo_colours_not_shown(run)); };
  a.show_fps_value = [&s] { return display_texts::on_off(s.show_fps); };
  a.free_camera_value = [&run] { return display_texts::on_off(run.machine.free_camera_on()); };

  a.scale_change = [&run](int delta) { step_scale(run, delta, menu_stops_game); };
  a.antialiasing_change = [&run](int delta) { step_antialiasing(run, delta, menu_stops_game); };
  a.renderer_3d_change = [&run](int delta) {
    change_solo_renderer_3d(run, delta, menu_stops_game);
  };
  a.graphics_change = [&run](int delta) { change_solo_graphics_driver(run, delta); };
  a.picture_shape_change = [&run](int delta) {
    // With the menu open a game that takes the ratio itself is reset when
    // the menu closes.
    set_picture_shape(run, display_steps::wrapped(run.settings.picture_shape, delta, 6), true,
                      menu_stops_game);
  };
  a.fps_change = [&run](int delta) { step_frame_rate(run, delta, menu_stops_game); };
  // An on/off row: the step is ignored, as either direction flips it.
  a.fullscreen_change = [&run](int) { change_solo_fullscreen(run); };
  a.background_filter_change = [&run](int) { toggle_background_filter(run, menu_stops_game); };
  // The screen filter, CRT colours, brightness and gamma are applied while the picture is drawn
  // into the window. Storing the value is therefore enough, and the board's picture is not drawn
  // again as it is for scale or antialiasing.
  a.screen_filter_change = [&run](int delta) {
    run.settings.screen_filter = display_steps::wrapped(run.settings.screen_filter, delta, 3);
    run.settings_changed = true;
  };
  a.crt_colours_change = [&run](int delta) {
    run.settings.crt_colours = display_steps::wrapped(run.settings.crt_colours, delta, 6);
    run.settings_changed = true;
  };
  a.brightness_change = [&run](int delta) {
    run.settings.brightness = display_steps::brightness(run.settings.brightness, delta);
    run.settings_changed = true;
  };
  a.gamma_change = [&run](int delta) {
    run.settings.gamma = display_steps::gamma(run.settings.gamma, delta);
    run.settings_changed = true;
  };
  a.show_fps_change = [&run](int) {
    run.settings.show_fps = !run.settings.show_fps;
    run.settings_changed = true;
    // Empties the text when the display is switched off, so that the last figure doesn't stay
    // behind. Switching it on sets no text here.
    if (!run.settings.show_fps && run.menu) run.menu->set_fps_text("");
  };
  a.free_camera_change = [&run](int) { change_solo_free_camera(run); };

  a.show_graphics = true;
  a.show_fps_item = true;
  // A game without sky names gets no background filter row.
  a.show_background_filter = !run.machine.sky_names().empty();
  // Both values are read now, not in a callback: a record built before a replay starts keeps its
  // Free camera row until the page is made again.
  a.show_free_camera = state.free_camera_game && !state.replay_active;
  a.picture_items = run.host.display_menu_items();
  a.quality_items = run.host.display_quality_menu_items();
  return a;
}

// The rows are fixed by this call, while their values are still read from the run through the
// callbacks.
menu_page make_solo_display_actions(cabinet_run& run, const solo_display_state& state) {
  return make_display_menu(solo_display_actions(run, state));
}
