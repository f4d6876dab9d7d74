// How the single cabinet's picture is shown and what the player's display
// changes do: the window title and the logical presentation, the picture
// shape and the board's aspect, the render scale with its supersampling, the
// picture texture with its fall-back to smaller scales, the redraw while the
// game stands still and the render-state log line.
//
// Everything runs on the main thread with the game thread idle. The 2D is
// always drawn on the CPU here (the 3D by whoever renderer_choice.h chose),
// and the picture goes to the window through the one streaming texture.
#pragma once

#include <SDL.h>

#include <string>

struct cabinet_run;
class karvex;
struct host_settings;

// One picture shape (the setting `picture_shape`, 0..5).
struct picture_shape {
  const char* title_name;  // in the window title
  const char* state_name;  // in the render-state line
  float aspect;            // 0: the window's own shape
};
inline constexpr int picture_shape_count = 6;
// The shape of an index; an index out of range counts as 0 ("auto").
const picture_shape& picture_shape_of(int index);
// The game's aspect of a shape as the game is told it (0 for "auto").
float picture_shape_ratio(int index);
// The displayed aspect of a shape in a window of that pixel size: the
// window's own shape clamped to 4/3..32/9 for "auto" (16/9 when the height
// is below 1), else the shape's.
float shape_aspect(int index, int window_width, int window_height);

// "Brumvale" for the racing game, else the game's title; every window title
// starts with it.
const char* product_title();
// The product title for the racing game, else the program's name.
std::string app_window_title();
// The menu's version text, from the build's information: the window title,
// the version and the build date ("Brumvale v1.2.3 · Dec 8 2026").
std::string menu_version_text();

// The board's render scale for a scale and an antialiasing setting: the
// scale times the supersampling of 2x or 3x, which stops where the render
// scale would pass 8.
int board_render_scale(int scale, int antialiasing);
// A board's display settings: its render scale, edge smoothing on the board
// without antialiasing (a change of it re-arms the GPU picture checks),
// interpolation unless the game shows 30 pictures a second, and the
// background filter.
void apply_board_display_settings(karvex& machine, const host_settings& settings);
// The board's render scale over the scale setting (a scale below 1 counts as
// 1); 1 when the board draws at the scale itself.
int supersampling_factor(const karvex& machine, const host_settings& settings);
// The board's frame size divided by the supersampling factor.
struct picture_size {
  int width = 0;
  int height = 0;
};
picture_size display_picture_size(const karvex& machine, const host_settings& settings);

// The displayed aspect from the picture shape (and the window for "auto"),
// and the board's aspect: 4/3 for a game that must be shown so, changed only
// when it differs by more than 0.001.
void apply_picture_aspect(cabinet_run& run);
// The title "<product>  <scale>x  <shape>" and the logical presentation of
// round(384 x displayed aspect) x 384, letterboxed.
void update_window_title(cabinet_run& run);

// A new picture shape (F6, the menu). True when the game took the ratio
// itself and the menu is closed: the caller resets the machine at once and
// nothing else is done here. `stopped`: the game is paused or the menu open.
bool set_picture_shape(cabinet_run& run, int index, bool menu_open, bool stopped);
// A new scale (1..6, F5) or antialiasing: the board's render scale, edge
// smoothing and interpolation, the texture, the title and the log line.
void set_scale(cabinet_run& run, int scale, bool stopped);
// The scale moved by `delta`, clamped to 1..6.
void step_scale(cabinet_run& run, int delta, bool stopped);
// Antialiasing moved by `delta` in the menu's order Off, Low, 2x, 3x
// (values 1, 0, 2, 3), clamped to the ends; then set_scale at the scale.
void step_antialiasing(cabinet_run& run, int delta, bool stopped);
// The frame rate moved by `delta` through 30, 60, 120 with wrap-around (any
// other rate counts as 120): a picture is due at once, smoothing is on
// unless the rate is 30, the hold goes, and the render state is logged.
void step_frame_rate(cabinet_run& run, int delta, bool stopped);
// The background art's softening on or off, for the board too.
void toggle_background_filter(cabinet_run& run, bool stopped);
// Whether the board's pictures are put together on the GPU at the current
// render scale: composition works and the scale is not one that went back
// to the CPU after a failed composition.
bool composes_on_gpu(const cabinet_run& run);

// Makes the picture texture at the display picture size; while that fails
// the scale setting steps down (logged) until it fits or reaches 1. False
// when no texture could be made.
bool recreate_picture_texture(cabinet_run& run);
// While the game stands still (`stopped`), the board draws its current
// picture again and the loop is told to upload it.
void redraw_stopped_picture(cabinet_run& run, bool stopped);

// "render state (<reason>): ..." as one line, and the line logged.
std::string render_state_text(const cabinet_run& run, const char* reason);
void log_render_state(const cabinet_run& run, const char* reason);

// The largest rectangle of `aspect` centred in `rect`; empty (all 0) when the
// rectangle has no area.
SDL_FRect fit_rect_to_aspect(const SDL_Rect& rect, float aspect);
