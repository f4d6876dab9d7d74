// Fullscreen as a borderless window over the window's display (no video mode
// change), with the window's earlier place, size, border and maximised state
// kept for the way back; and the display log: one-line descriptions of the
// window and renderer at each change and display event, and a stage trace of
// the few frames after one, so that a stall or a black window after a mode
// change can be found in the log.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host/render/renderer.h"

struct fullscreen_state {
  bool active = false;
  bool was_maximized = false;
  bool was_bordered = true;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Enters (covering the display, one pixel taller than it) or leaves. False on
// failure, with SDL's error text holding the reason.
bool set_borderless_fullscreen(fullscreen_state& state, SDL_Window* window, bool on);
// Puts back the border, size, place and maximised state; every step is tried.
bool restore_window_state(fullscreen_state& state, SDL_Window* window);
bool window_is_fullscreen(const fullscreen_state& state, SDL_Window* window);

// "display: <message>: window=... pixels=WxH flags=... renderer=... ..."
void log_display_state(const char* message, SDL_Window* window, const kxr::renderer* renderer);
// Logs the events that matter to the display and then traces three frames.
void log_display_event(const SDL_Event& event, SDL_Window* window, const kxr::renderer* renderer,
                       int32_t& trace_frames);
// A frame stage, while frames are left to trace.
void log_display_frame(int32_t remaining, const char* stage, SDL_Window* window);
