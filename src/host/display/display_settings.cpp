/*
 * Carries the player's display settings to the board and to the window that shows its picture. A
 * change is stored in run.settings, marked for saving and passed to the board, and a stopped
 * picture is then drawn again. Scale and shape changes also rebuild the window's texture, which
 * must follow the board's change because the texture is sized from the board's picture. The board
 * may draw larger than the chosen scale for antialiasing, and supersampling_factor works that
 * ratio back out wherever sizes or log texts need it.
 */
#include "host/display/display_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/display/fullscreen.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/menu/display_menu.h"
#include "host/settings/build_info.h"
#include "host/settings/host_settings.h"
#include "host/start/game_host_instance.h"
#include "host/start/start_folders.h"
#include "machine/karvex.h"

namespace {

constexpr float standard_aspect = 4.0f / 3.0f;
constexpr float widest_aspect = 32.0f / 9.0f;

// Row 0 is also the fallback for an index out of range. Its aspect of 0 is a marker, not a ratio:
// shape_aspect takes it to mean that the window's own shape decides.
constexpr picture_shape shapes[picture_shape_count] = {
    {"auto", "fit", 0.0f},          {"4:3", "4:3", 4.0f / 3.0f},     {"16:10", "16:10", 1.6f},
    {"16:9", "16:9", 16.0f / 9.0f}, {"21:9", "21:9", 64.0f / 27.0f}, {"32:9", "32:9", 32.0f / 9.0f},
};

int limited_scale(int scale) {
  return std::clamp(scale, 1, 6);
}

// The run's hooks are optional, and calling an empty std::function would throw.
void call(const std::function<void()>& hook) {
  if (hook) hook();
}

// A make_picture_texture hook replaces the renderer's own creation. The result may be null, which
// recreate_picture_texture answers with a smaller scale.
kxr::texture* make_texture(cabinet_run& run, int width, int height) {
  if (run.make_picture_texture) return run.make_picture_texture(*run.renderer, width, height);
  return run.renderer->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming,
                                      width, height);
}

}  // namespace

const picture_shape& picture_shape_of(int index) {
  return shapes[index >= 0 && index < picture_shape_count ? index : 0];
}

float picture_shape_ratio(int index) {
  return picture_shape_of(index).aspect;
}

float shape_aspect(int index, int window_width, int window_height) {
  const float aspect = picture_shape_of(index).aspect;
  if (aspect > 0.0f) return aspect;
  // Avoids a division by zero, also for the 0 x 0 that apply_picture_aspect passes when there is
  // no window.
  if (window_height < 1) return 16.0f / 9.0f;
  // A 1920 x 1080 window gives 1.78, while a square one is held at 4:3 and a very wide one at
  // 32:9.
  return std::clamp(static_cast<float>(window_width) / static_cast<float>(window_height),
                    standard_aspect, widest_aspect);
}

const char* product_title() {
  return current_game_id() == "qd" ? "Brumvale" : current_game_title();
}

std::string app_window_title() {
  return current_game_id() == "qd" ? std::string("Brumvale") : app_name();
}

std::string menu_version_text() {
  return app_window_title() + " " + version_text() + " \u00b7 " + build_date_text();
}

int board_render_scale(int scale, int antialiasing) {
  // The integer division keeps the multiplied scale within 8. Scale 3 with antialiasing 3 gives
  // min(3, 2) = 2, drawn at 6; scale 6 gives a factor of 1 and stays at 6. Antialiasing 0 also
  // leaves the scale as it is.
  const int factor = std::min(antialiasing, 8 / std::max(scale, 1));
  return factor >= 2 ? scale * factor : scale;
}

void apply_board_display_settings(karvex& machine, const host_settings& settings) {
  machine.set_render_scale(board_render_scale(settings.scale, settings.antialiasing));
  const bool edge_smoothing = settings.antialiasing == 0;
  // The checks are reset only on a real change, so applying the same settings again does not
  // restart them.
  if (machine.compositor().edge_smoothing_on != edge_smoothing) {
    machine.compositor().edge_smoothing_on = edge_smoothing;
    machine.reset_gpu3d_checks();
  }
  machine.set_smoothing(settings.fps != 30);
  machine.set_background_filter(settings.background_filter);
}

int supersampling_factor(const karvex& machine, const host_settings& settings) {
  // Uses the scale the board really draws at, not the antialiasing setting, which may have been
  // capped: drawn at 6 for a chosen 3 gives 2. Both max calls keep the result usable as a divisor.
  return std::max(1, machine.compositor().geometry.render_scale / std::max(1, settings.scale));
}

picture_size display_picture_size(const karvex& machine, const host_settings& settings) {
  const int n = supersampling_factor(machine, settings);
  const bitmap_rgb32& frame = machine.picture();
  return {frame.width / n, frame.height / n};
}

void apply_picture_aspect(cabinet_run& run) {
  int width = 0;
  int height = 0;
  if (run.window) SDL_GetWindowSizeInPixels(run.window, &width, &height);
  run.displayed_aspect = shape_aspect(run.settings.picture_shape, width, height);
  // A host that forces the standard shape holds the board at 4:3, while displayed_aspect still
  // keeps the player's choice for the window.
  const float board = run.host.forces_standard_shape() ? standard_aspect : run.displayed_aspect;
  if (std::fabs(board - run.machine.compositor().geometry.aspect) > 0.001f)
    run.machine.set_aspect(board);
}

void update_window_title(cabinet_run& run) {
  char title[96];
  std::snprintf(title, sizeof title, "%s  %dx  %s", product_title(), run.settings.scale,
                picture_shape_of(run.settings.picture_shape).title_name);
  // The logical height is fixed at 384 and the width follows displayed_aspect: 512 for 4:3, 683
  // for 16:9. apply_picture_aspect therefore has to run before this.
  if (run.renderer)
    run.renderer->set_logical_size(static_cast<int>(std::lroundf(384.0f * run.displayed_aspect)),
                                   384);
  if (run.window) SDL_SetWindowTitle(run.window, title);
}

// Returns true when the host asks for a reset and the menu is closed; aspect, texture and title
// are then left as they were. With the menu open the request stays in reset_requested and the new
// shape is shown at once.
bool set_picture_shape(cabinet_run& run, int index, bool menu_open, bool stopped) {
  run.settings.picture_shape = index >= 0 && index < picture_shape_count ? index : 0;
  run.settings_changed = true;
  call(run.reset_interpolation_hold);
  run.reset_requested = run.host.set_picture_ratio(picture_shape_ratio(index));
  if (run.reset_requested && !menu_open) return true;
  apply_picture_aspect(run);
  recreate_picture_texture(run);
  update_window_title(run);
  redraw_stopped_picture(run, stopped);
  return false;
}

void set_scale(cabinet_run& run, int scale, bool stopped) {
  call(run.restart_picture_counters);
  host_settings& settings = run.settings;
  settings.scale = limited_scale(scale);
  run.settings_changed = true;
  run.machine.set_render_scale(board_render_scale(settings.scale, settings.antialiasing));
  // A scale that fell back to the CPU draws whole pictures; the others are
  // put together on the GPU as before.
  if (run.pictures_on_gpu) run.machine.compositor().compose_parts = composes_on_gpu(run);
  // The edge pass changes the GPU's pictures: its checks start again.
  const bool edges = settings.antialiasing == 0;
  // The comparison needs the old edge_smoothing_on, so it has to come before the assignment below.
  if (run.machine.compositor().edge_smoothing_on != edges) run.machine.reset_gpu3d_checks();
  run.machine.compositor().edge_smoothing_on = edges;
  run.machine.set_smoothing(settings.fps != 30);
  call(run.reset_interpolation_hold);
  recreate_picture_texture(run);
  // A new frame buffer: the GPU's picture checks start again, and Auto
  // looks again at this scale and antialiasing.
  if (run.renderer_3d) {
    reset_judged_checks(run.machine, run.renderer_3d->switches.script_run);
    choose_3d_renderer(*run.renderer_3d, "a new scale or antialiasing");
  }
  update_window_title(run);
  redraw_stopped_picture(run, stopped);
  log_render_state(run, "the player's scale or antialiasing");
}

void step_scale(cabinet_run& run, int delta, bool stopped) {
  // At 1 or 6 a step outwards keeps the value, yet set_scale still runs in full and rebuilds the
  // texture.
  set_scale(run, limited_scale(run.settings.scale + delta), stopped);
}

void step_antialiasing(cabinet_run& run, int delta, bool stopped) {
  run.settings.antialiasing = display_steps::antialiasing(run.settings.antialiasing, delta, false);
  // The chosen scale is unchanged, but the drawn scale depends on both settings, so everything
  // set_scale does is needed here too.
  set_scale(run, run.settings.scale, stopped);
}

void step_frame_rate(cabinet_run& run, int delta, bool stopped) {
  host_settings& settings = run.settings;
  settings.fps = display_steps::frame_rate(settings.fps, delta);
  run.settings_changed = true;
  call(run.restart_picture_timing);
  run.machine.set_smoothing(settings.fps != 30);
  call(run.reset_interpolation_hold);
  redraw_stopped_picture(run, stopped);
  log_render_state(run, "the player's frame rate");
}

void toggle_background_filter(cabinet_run& run, bool stopped) {
  run.settings.background_filter = !run.settings.background_filter;
  run.settings_changed = true;
  run.machine.set_background_filter(run.settings.background_filter);
  redraw_stopped_picture(run, stopped);
}

bool composes_on_gpu(const cabinet_run& run) {
  // cpu_render_scales is searched by the drawn scale, not the chosen one: 3x with 2x antialiasing
  // is looked up as 6.
  return run.pictures_on_gpu &&
         !run.cpu_render_scales.contains(run.machine.compositor().geometry.render_scale);
}

// Returns false when no texture could be made even at 1x; run.picture is then null and its size 0
// x 0. The old texture is already gone by that point.
bool recreate_picture_texture(cabinet_run& run) {
  run.picture_new = true;
  run.composed_picture = nullptr;
  if (run.picture) run.renderer->destroy_texture(run.picture);
  run.picture = nullptr;
  run.picture_width = 0;
  run.picture_height = 0;
  host_settings& settings = run.settings;
  picture_size size = display_picture_size(run.machine, settings);
  kxr::texture* texture = make_texture(run, size.width, size.height);
  // Each failed attempt lowers the chosen scale by one, passes it to the board and measures the
  // picture again, since the drawn scale and its factor can both change. The lowered scale stays
  // in the settings.
  while (!texture && settings.scale > 1) {
    log_event("display", "a %dx%d picture is too large here (%s): trying %dx\n", size.width,
              size.height, SDL_GetError(), settings.scale - 1);
    settings.scale -= 1;
    run.machine.set_render_scale(board_render_scale(settings.scale, settings.antialiasing));
    size = display_picture_size(run.machine, settings);
    texture = make_texture(run, size.width, size.height);
  }
  if (!texture) return false;
  run.picture = texture;
  run.picture_width = size.width;
  run.picture_height = size.height;
  run.renderer->set_texture_blend(texture, kxr::blend_mode::none);
  // A new streaming texture has no defined contents, so it is filled with zeros before it can be
  // shown. The cast comes first so that the product is computed as size_t, and the pitch below is
  // in bytes, four per pixel.
  const std::vector<uint32_t> zeros(static_cast<size_t>(size.width) * size.height, 0u);
  run.renderer->update_texture(texture, nullptr, zeros.data(), size.width * 4);
  run.picture_figures.textures_made += 1;
  run.picture_figures.pixels_uploaded += zeros.size();
  run.renderer->set_texture_scale(texture, run.machine.compositor().geometry.render_scale > 1
                                               ? kxr::scale_mode::linear
                                               : kxr::scale_mode::nearest);
  return true;
}

void redraw_stopped_picture(cabinet_run& run, bool stopped) {
  // Callers pass their `stopped` flag straight on, so a running machine gets no extra picture.
  if (!stopped) return;
  log_display_frame(run.display_trace_frames, "stopped redraw begin", run.window);
  run.machine.take_picture(karvex::picture_request::again);
  run.picture_new = true;
  log_display_frame(run.display_trace_frames, "stopped redraw returned", run.window);
}

std::string render_state_text(const cabinet_run& run, const char* reason) {
  const host_settings& settings = run.settings;
  const karvex& machine = run.machine;
  const int n = supersampling_factor(machine, settings);
  // Setting 0 reads "Low" because it turns the edge pass on. Otherwise the text follows the factor
  // in effect, so 2x antialiasing at scale 6 reads "off".
  const char* antialiasing = settings.antialiasing == 0 ? "Low"
                             : n <= 1                   ? "off"
                             : n == 2                   ? "2x"
                                                        : "3x";
  const bool interpolated = machine.smoothing() && machine.presentation() &&
                            machine.presentation()->interpolated_pictures;
  const char* renderer_name = run.renderer ? run.renderer->name() : "?";
  const int vsync = run.renderer && run.renderer->vsync() ? 1 : 0;
  SDL_DisplayMode mode{};
  const int display = run.window ? SDL_GetWindowDisplayIndex(run.window) : -1;
  // The refresh rate is logged as 0 without a window, without a display index or when the mode
  // cannot be read.
  const double refresh =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0.0;
  int width = 0;
  int height = 0;
  if (run.window) SDL_GetWindowSizeInPixels(run.window, &width, &height);
  char line[512];
  // snprintf cuts the line to fit the buffer. The temporary string behind c_str() lives until this
  // call is finished.
  std::snprintf(line, sizeof line,
                "render state (%s): %dx (drawn at %dx), antialiasing %s, %s, the 3D: %s, the 2D "
                "on the %s (%s), %d FPS, %s, vsync %d, screen %.2f Hz, window %d x %d\n",
                reason, settings.scale, machine.compositor().geometry.render_scale, antialiasing,
                picture_shape_of(settings.picture_shape).state_name,
                run.renderer_3d ? renderer_3d_value_text(*run.renderer_3d).c_str() : "CPU",
                composes_on_gpu(run) ? "GPU" : "CPU", renderer_name, settings.fps,
                interpolated ? "interpolated pictures" : "whole-frame pictures", vsync, refresh,
                width, height);
  return line;
}

void log_render_state(const cabinet_run& run, const char* reason) {
  // The text goes in as an argument, so a percent sign in it is not taken as a format.
  log_event("display", "%s", render_state_text(run, reason).c_str());
}

// Gives the largest rectangle of the wanted aspect, centred in `rect`; an empty `rect` gives all
// zeros.
SDL_FRect fit_rect_to_aspect(const SDL_Rect& rect, float aspect) {
  if (rect.w <= 0 || rect.h <= 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  SDL_FRect fit{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.w),
                static_cast<float>(rect.h)};
  // Too wide, so bars go left and right: 1920 x 1080 at 4:3 becomes 1440 wide and x moves by 240.
  if (fit.w > fit.h * aspect) {
    const float width = fit.h * aspect;
    fit.x += (fit.w - width) / 2.0f;
    fit.w = width;
  } else {
    // Too tall or an exact fit: 1000 x 1000 at 2:1 becomes 500 high and y moves by 250.
    const float height = fit.w / aspect;
    fit.y += (fit.h - height) / 2.0f;
    fit.h = height;
  }
  return fit;
}
