// The Display pages of both front ends: the Display page with its three
// summary rows and the sub-pages Picture, Quality, and Screen filter and
// colours. The rows, their order, labels, help texts and summaries are fixed
// here; what a row shows and what stepping it does comes from the front end
// through one record of functions (`display_menu_actions`), which the front
// end's builder fills with its own state.
//
// The value texts both front ends share are here too, so that each builder
// only reads its state and picks its variant.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"

struct display_menu_actions {
  // Opens a page as a sub-page of the running menu.
  std::function<void(menu_page)> open_page;
  // Makes the Back row that ends every Display page.
  std::function<menu_item()> back_item;
  // The game's sentence inside the Picture shape help (ends in a blank).
  std::string picture_shape_help;

  std::function<std::string()> scale_value;
  std::function<std::string()> antialiasing_value;
  std::function<std::string()> renderer_3d_value;
  std::function<std::string()> graphics_value;
  std::function<std::string()> picture_shape_value;
  std::function<std::string()> fps_value;
  std::function<std::string()> fullscreen_value;
  std::function<std::string()> background_filter_value;
  std::function<std::string()> screen_filter_value;
  std::function<std::string()> crt_colours_value;
  std::function<std::string()> brightness_value;
  std::function<std::string()> gamma_value;
  std::function<std::string()> show_fps_value;
  std::function<std::string()> free_camera_value;

  // Each steps its row by the delta, -1 or +1.
  std::function<void(int)> scale_change;
  std::function<void(int)> antialiasing_change;
  std::function<void(int)> renderer_3d_change;
  std::function<void(int)> graphics_change;
  std::function<void(int)> picture_shape_change;
  std::function<void(int)> fps_change;
  std::function<void(int)> fullscreen_change;
  std::function<void(int)> background_filter_change;
  std::function<void(int)> screen_filter_change;
  std::function<void(int)> crt_colours_change;
  std::function<void(int)> brightness_change;
  std::function<void(int)> gamma_change;
  std::function<void(int)> show_fps_change;
  std::function<void(int)> free_camera_change;

  bool show_graphics = false;           // Quality has Graphics driver
  bool show_background_filter = false;  // Quality has Background filter
  bool show_fps_item = true;            // Picture has Show FPS
  bool show_free_camera = true;         // Picture has Free camera; the Picture help names it

  std::vector<menu_item> picture_items;  // right after Picture shape
  std::vector<menu_item> quality_items;  // after 3D renderer (and Graphics driver)
  std::optional<menu_item> extra_picture_item;  // right after Fullscreen
};

// The Display page; its rows hold the three sub-pages. The record is shared
// by every row of every page made from it and lives as long as the last of
// them. A function the front end left empty makes its row show no value and
// ignore steps (and says so once in the log) instead of failing.
menu_page make_display_menu(display_menu_actions actions);

// The Display page made from the three finished sub-pages.
struct display_root_parts {
  std::function<void(menu_page)> open_page;
  std::function<menu_item()> back_item;
  std::function<std::string()> picture_summary;
  std::function<std::string()> quality_summary;
  std::function<std::string()> screen_summary;
  std::string picture_help;
  menu_page picture;
  menu_page quality;
  menu_page screen;
};
menu_page make_display_root(display_root_parts parts);

// The value texts of the Display rows shared by both front ends.
namespace display_texts {

std::string scale(int scale);  // "2x"
// The single cabinet's: "Low" for 0, else the factor the board really draws
// with (its render scale over the scale setting): "Off" at 1 or less.
std::string solo_antialiasing(int antialiasing, int board_render_scale, int scale);
// The cabinets': the chosen level, "Low", "Off", "2x", "3x".
std::string cabinet_antialiasing(int antialiasing);
// "Fit the window" (single cabinet) or "Fit window" (cabinets) for 0, then
// "4:3" ... "32:9"; an index out of range counts as 0.
std::string picture_shape(int shape, bool solo);
// "30 FPS (Arcade)" only in the single cabinet; else the rate and " FPS".
std::string frame_rate(int fps, bool solo);
std::string on_off(bool on);
std::string background_filter(bool on);  // "Smooth" or "Off"
std::string screen_filter(int filter);    // "Off", "Scanlines", "CRT" (clamped)
// The colour profile's name (clamped), brightness and gamma with "%", each
// followed by " (not with this renderer)" when `suffix`.
std::string crt_colours(int profile, bool suffix);
std::string percent(int value, bool suffix);
// The colour settings change nothing: no CRT colours, brightness and gamma 100.
bool neutral_colours(int crt_colours, int brightness, int gamma);

}  // namespace display_texts

// The step rules of the Display rows.
namespace display_steps {

// `value` + `delta` taken into 0..count-1 with wrap-around both ways.
int wrapped(int value, int delta, int count);
// The antialiasing level after `level` in the order Off, Low, 2x, 3x
// (1, 0, 2, 3): clamped at the ends (single cabinet) or wrapping (cabinets).
int antialiasing(int level, int delta, bool wrap);
// The rate after `fps` in 30, 60, 120 with wrap-around (other rates count as 120).
int frame_rate(int fps, int delta);
int brightness(int value, int delta);  // + 5 x delta, 50..150
int gamma(int value, int delta);       // + 5 x delta, 50..200

}  // namespace display_steps
