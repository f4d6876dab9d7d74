// Where the Live Monitor's picture is shown: above the players in their
// window, or in a spectator window of its own; and the players' window
// switched to or from fullscreen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "host/session/session_display.h"

struct cabinet;

struct monitor_window_session {
  std::span<std::unique_ptr<cabinet>> slots;  // the five
  std::span<std::shared_ptr<local_display>> displays;
  std::span<cabinet_view> views;
  int players = 1;
  bool on_demand = true;
  // The spectator window asked for as a players' window of the monitor's
  // settings would be (the same renderer choice and fall-back); it opens
  // as the spectator window.
  display_open_request request;
  // The monitor's compositor and GPU 3D released before it leaves its display.
  std::function<void(cabinet&)> release_pictures;
};

// True without a Live Monitor cabinet, or when its display is where it
// belongs already, or once it was moved there; false, told, when its window
// or renderer could not be made.
bool open_live_monitor_window(const monitor_window_session& session);

// The players' window (cabinet 0's) to or from borderless fullscreen, every
// player cabinet's fullscreen setting following; `trace_frames` set to log
// the next three frames, then `restart_sound`. False, told, on failure.
bool set_cabinet_fullscreen(local_display& display, std::span<std::unique_ptr<cabinet>> slots,
                            int players, bool on, int32_t& trace_frames,
                            const std::function<void()>& restart_sound);
