/*
 * Turns a window into a borderless one over its display and back, and writes the display's log
 * lines. Entering records the window's place, size, border and maximised state in the caller's
 * fullscreen_state and leaving reads them back, so both calls need the same record. A display
 * event sets the caller's trace count, which the frame trace then reads.
 */
#include "host/display/fullscreen.h"

#include <cstdio>
#include <string>

#include "base/log/log.h"

namespace {

// SDL2 applies window changes as it goes; pumping the events lets the
// window system's answers arrive before the next step reads the window.
bool sync_window(SDL_Window*) {
  SDL_PumpEvents();
  return true;
}

// The display's bounds are read before anything changes, so a failure there leaves the window as
// it was. A second entry stops at once; otherwise the covering size would be saved over the real
// one.
bool enter(fullscreen_state& state, SDL_Window* window) {
  if (state.active) return true;
  SDL_Rect display{};
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &display) != 0) return false;
  // SDL's own fullscreen goes first, because the flags, place and size read below must describe
  // the plain window.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
    if (SDL_SetWindowFullscreen(window, 0) != 0 || !sync_window(window)) return false;
  }
  const Uint32 flags = SDL_GetWindowFlags(window);
  state.was_maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  state.was_bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
  // Restored before the place and size are read; else the maximised rectangle would be saved as
  // the normal one.
  if (state.was_maximized) {
    SDL_RestoreWindow(window);
    sync_window(window);
  }
  SDL_GetWindowPosition(window, &state.x, &state.y);
  SDL_GetWindowSize(window, &state.width, &state.height);
  state.active = true;
  SDL_SetWindowBordered(window, SDL_FALSE);
  SDL_SetWindowPosition(window, display.x, display.y);
  SDL_SetWindowSize(window, display.w, display.h + 1);
  sync_window(window);
  log_event("fullscreen", "fullscreen: borderless window at %d,%d, %d x %d\n", display.x, display.y,
            display.w, display.h + 1);
  std::fflush(stderr);
  return true;
}

}  // namespace

bool restore_window_state(fullscreen_state& state, SDL_Window* window) {
  // SDL2's window calls give no result; a size or place the window system
  // refused shows in what the window reports afterwards.
  bool ok = true;
  SDL_SetWindowBordered(window, state.was_bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowSize(window, state.width, state.height);
  SDL_SetWindowPosition(window, state.x, state.y);
  // Maximising comes last, so that the size and place set above are the ones the window returns to
  // when it is un-maximised.
  if (state.was_maximized) {
    SDL_MaximizeWindow(window);
  }
  if (!sync_window(window)) {
    log_event("fullscreen", "fullscreen: restore %s failed: %s\n", "sync", SDL_GetError());
    ok = false;
  }
  if (ok) state.active = false;
  return ok;
}

bool set_borderless_fullscreen(fullscreen_state& state, SDL_Window* window, bool on) {
  if (on) return enter(state, window);
  if (state.active) return restore_window_state(state, window);
  // With no borderless record there may still be SDL's own fullscreen to leave; SDL answers 0 for
  // success.
  return SDL_SetWindowFullscreen(window, 0) == 0;
}

bool window_is_fullscreen(const fullscreen_state& state, SDL_Window* window) {
  return state.active || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void log_display_state(const char* message, SDL_Window* window, const kxr::renderer* renderer) {
  int width = 0;
  int height = 0;
  if (window) SDL_GetWindowSizeInPixels(window, &width, &height);
  const char* name = renderer ? renderer->name() : "unknown";
  SDL_version version{};
  SDL_GetVersion(&version);
  // SDL_VERSIONNUM packs the version as major x 1000 + minor x 100 + patch. A null window shows as
  // id 0, no pixels and no flags.
  log_event("display",
            "display: %s: window=%u pixels=%dx%d flags=0x%llx renderer=%s gpu_driver=%s "
            "SDL=%d\n",
            message, window ? SDL_GetWindowID(window) : 0u, width, height,
            static_cast<unsigned long long>(window ? SDL_GetWindowFlags(window) : 0u), name, "n/a",
            SDL_VERSIONNUM(version.major, version.minor, version.patch));
  std::fflush(stderr);
}

void log_display_event(const SDL_Event& event, SDL_Window* window, const kxr::renderer* renderer,
                       int32_t& trace_frames) {
  bool logged = false;
  if (event.type == SDL_WINDOWEVENT && window && event.window.windowID == SDL_GetWindowID(window) &&
      event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    log_event("display", "display: event=%s data=%d,%d\n", "PIXEL_SIZE_CHANGED", event.window.data1,
              event.window.data2);
    logged = true;
  } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
    log_event(
        "display", "display: event=%s\n",
        event.type == SDL_RENDER_TARGETS_RESET ? "RENDER_TARGETS_RESET" : "RENDER_DEVICE_RESET");
    logged = true;
  }
  if (!logged) return;
  // A further event during a trace starts the count at 3 again.
  trace_frames = 3;
  log_display_state("event received", window, renderer);
}

void log_display_frame(int32_t remaining, const char* stage, SDL_Window* window) {
  // The count comes by value, so counting down is left to the caller.
  if (remaining == 0) return;
  log_event("display", "display frame: window=%u remaining=%d stage=%s\n",
            window ? SDL_GetWindowID(window) : 0u, remaining, stage);
  std::fflush(stderr);
}
