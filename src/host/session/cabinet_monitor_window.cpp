/*
 * Moves the Live Monitor between the players' display and a spectator window, and switches the
 * players' window to or from fullscreen. A move drops the monitor's pictures and view first, then
 * replaces its display, then points the cabinet at the new renderer. Sharing is expressed by slot
 * 0 and the monitor holding the same display pointer.
 */
#include "host/session/cabinet_monitor_window.h"

#include <SDL.h>

#include <cstdio>

#include "base/log/log.h"
#include "host/display/fullscreen.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_slots.h"

bool open_live_monitor_window(const monitor_window_session& session) {
  cabinet* monitor = session.slots[live_monitor_slot].get();
  if (!monitor) return true;
  // With on_demand set, three players put the monitor above whatever player 1's setting says;
  // without it, the monitor gets its own window.
  const bool above =
      session.on_demand && (session.slots[0]->settings.live_monitor == 1 || session.players == 3);
  std::shared_ptr<local_display>& mine = session.displays[live_monitor_slot];
  // The inner comparison tells whether the monitor is above now. Equal to what is wanted, nothing
  // needs to move; with no display yet, the move goes ahead.
  if (mine && (mine == session.displays[0]) == above) return true;
  // Textures belong to the renderer that made them, and replacing the pointer below may destroy
  // that renderer with its last owner, so they go first.
  if (mine && session.release_pictures) session.release_pictures(*monitor);
  session.views[live_monitor_slot].release(mine ? mine->renderer.get() : nullptr);
  if (above) {
    mine = session.displays[0];
    monitor->shared_display = true;
  } else {
    display_open_request request = session.request;
    request.spectator = true;
    request.slot = live_monitor_slot;
    request.first = false;
    request.fullscreen = false;
    std::shared_ptr<local_display> display = open_local_display(request);
    if (!display) return false;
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
  // The stored fullscreen settings change only after the window has switched, so a failure leaves
  // them as they were.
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
