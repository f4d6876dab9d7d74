// Where each cabinet's picture goes in its window and when it is drawn: the
// windows' first sizes and titles per layout, a view's rectangle and the
// aspect its machine draws at, and the picture deadline at the cabinet's
// frame rate.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

struct session_window_shape {
  int width = 0;
  int height = 0;
  bool high_density = false;
};
// 1 side by side 1280 x 480, 2 top and bottom 800 x 600 (both resizable and
// high pixel density), 0 one window a cabinet, 640 x 480.
session_window_shape session_window_for(int layout);
// The Live Monitor's spectator window: 640 x 480, resizable and high pixel
// density.
inline constexpr session_window_shape spectator_window_shape{640, 480, true};
// The product title, or with one window a cabinet its number and the keys
// that act on both.
std::string session_window_title(const std::string& product, int layout, int slot);

struct view_place {
  SDL_Rect rect{};           // in the window's pixels; empty: nothing drawn this pass
  float machine_aspect = 0;  // what the cabinet's machine is told
};
// The view of `index` of `count` in a w x h window at picture shape `shape`
// (0 fills the window); `monitor_shared`: the Live Monitor shares the
// players' window, `monitor_view`: this is its view.
view_place place_view(int layout, int width, int height, int shape, int index, int count,
                      bool monitor_shared, bool monitor_view);

// A view's picture deadline at `fps` pictures a second: true when a picture
// is due at `now_ns`, `next_ns` then moved on by whole periods past now (a
// deadline of 0 is due at once).
bool picture_due(uint64_t& next_ns, uint64_t now_ns, int fps);
