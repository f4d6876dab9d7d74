// The session's windows and the cabinets' pictures in them: a display
// (local_display, cabinet_display.h) shared by the cabinets that draw into
// it, and per cabinet slot its view: where it goes,
// when its next picture is due, its picture texture and its screen filter.
// Pictures are put together on the GPU by the cabinet's compositor
// (cabinet_pictures.h) or drawn on the CPU and streamed into the view's
// texture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/display/cabinet_display.h"
#include "host/render/renderer.h"
#include "host/render/screen_filter.h"
#include "host/session/session_views.h"
#include "video/picture/bitmap.h"

class karvex;
struct host_settings;

// The window, fullscreen when asked, its icon and its renderer (ours on
// Vulkan when `request.gpu_wanted` and it starts, else SDL's usual one), with
// vsync set and read back; the spectator window's vsync is switched off.
// Null, told, when the window or the renderer could not be made (or the
// spectator window's vsync not switched off).
std::shared_ptr<local_display> open_local_display(const display_open_request& request);
// The display's renderer replaced by SDL's usual one, on a window made again
// when it was a Vulkan window; the colour pass's state goes with the old
// renderer. False, told, when none could be made.
bool replace_with_usual_renderer(local_display& display);
// Whether the display's colour pass gave up on its renderer, asked anew at
// each call (a new renderer tries the pass again); false once the display
// is gone.
std::function<bool()> colours_gave_up_query(const std::shared_ptr<local_display>& display);

struct cabinet_view {
  view_place place;
  float aspect = 0;  // the aspect its machine was last given
  uint64_t next_picture_ns = 0;
  bool fresh = false;
  kxr::texture* picture = nullptr;
  kxr::texture* composed = nullptr;  // the compositor's picture when it put this one together
  int picture_width = 0;
  int picture_height = 0;
  bitmap_rgb32 scratch;  // the picture scaled down from a supersampled board
  screen_filter filter;
  // The view's textures go (before its renderer goes).
  void release(kxr::renderer* renderer);
};

// The board's picture at time `t` (smoothed when the board smooths) into the
// view's texture, made again when the picture's size changed. False, told,
// when the texture could not be made or written.
bool prepare_cabinet_picture(cabinet_view& view, karvex& machine, const host_settings& settings,
                             kxr::renderer& renderer, double t);
// The board's whole picture as it stands into the view's texture (the
// second half of prepare_cabinet_picture).
bool upload_cabinet_picture(cabinet_view& view, karvex& machine, const host_settings& settings,
                            kxr::renderer& renderer);

// The view's picture fitted to its machine's aspect inside the view, with
// the cabinet's colours, then its screen filter. False, told, when the draw
// failed.
bool draw_cabinet_view(local_display& display, cabinet_view& view, const host_settings& settings,
                       int slot);
