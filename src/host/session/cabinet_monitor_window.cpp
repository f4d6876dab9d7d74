#include "host/session/cabinet_monitor_window.h"

#include <SDL.h>

#include <cstdio>

#include "base/log/log.h"
#include "host/display/fullscreen.h"
#include "host/display/window_icon.h"
#include "host/render/sdl2_renderer.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_slots.h"
#include "host/start/start_folders.h"

bool open_live_monitor_window(const monitor_window_session& session) {
  cabinet* monitor = session.slots[live_monitor_slot].get();
  if (!monitor) return true;
  const bool above =
      session.on_demand && (session.slots[0]->settings.live_monitor == 1 || session.players == 3);
  std::shared_ptr<local_display>& mine = session.displays[live_monitor_slot];
  if (mine && (mine == session.displays[0]) == above) return true;
  if (mine && session.release_pictures) session.release_pictures(*monitor);
  session.views[live_monitor_slot].release(mine ? mine->renderer.get() : nullptr);
  if (above) {
    mine = session.displays[0];
    monitor->shared_display = true;
  } else {
    auto display = std::make_shared<local_display>();
    const std::string title = session.product + " - Live Monitor";
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (session.hidden) flags |= SDL_WINDOW_HIDDEN;
    display->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, 640, 480, flags);
    if (!display->window) {
      log_event("Live Monitor", "Live Monitor: window: %s\n", SDL_GetError());
      return false;
    }
    display->icon_set =
        set_window_icon(display->window, app_base_path(), session.assets, session.game_id);
    display->renderer = kxr::sdl2_renderer::create(display->window);
    display->vsync = false;
    if (!display->renderer || !display->renderer->set_vsync(false)) {
      log_event("Live Monitor", "Live Monitor: renderer: %s\n", SDL_GetError());
      return false;
    }
    mine = std::move(display);
    monitor->shared_display = false;
  }
  monitor->renderer = mine->renderer.get();
  monitor->renderer_name = mine->renderer->name();
  log_event("Live Monitor", "Live Monitor: %s, player audio only (monitor muted)\n",
            above ? "above players" : "spectator window");
  return true;
}

bool set_cabinet_fullscreen(local_display& display, std::span<std::unique_ptr<cabinet>> slots,
                            int players, bool on, int32_t& trace_frames,
                            const std::function<void()>& restart_sound) {
  trace_frames = 3;
  log_display_state(on ? "enter fullscreen: request" : "leave fullscreen: request", display.window,
                    display.renderer.get());
  if (!set_borderless_fullscreen(display.fullscreen, display.window, on)) {
    log_event("cabinets", "two cabinets: fullscreen: %s\n", SDL_GetError());
    std::fflush(stderr);
    return false;
  }
  log_display_state("fullscreen change returned", display.window, display.renderer.get());
  for (int slot = 0; slot < players && slot < player_slots; ++slot) {
    cabinet* c = slots[static_cast<size_t>(slot)].get();
    if (!c) continue;
    c->settings.fullscreen = on;
    c->settings_changed = true;
  }
  if (restart_sound) restart_sound();
  return true;
}
