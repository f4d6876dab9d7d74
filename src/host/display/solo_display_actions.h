// The single cabinet's Display pages: the record of value texts and changes
// the shared Display pages take (host/menu/display_menu.h), bound to the
// run's settings, board, window, colour pass and 3D renderer choice. Every
// change runs from the menu, so the game stands still for it (its picture is
// drawn again at once) and the settings are marked changed (all but the free
// camera, which is no setting).
#pragma once

#include <string>

#include "host/menu/display_menu.h"

struct cabinet_run;

// What the record reads besides the run.
struct solo_display_state {
  const bool& replay_active;  // a replay is watched: no Free camera row
  bool free_camera_game;      // the game has a free camera
};

// The record bound to `run`; it keeps references to the run and `state`.
display_menu_actions solo_display_actions(cabinet_run& run, const solo_display_state& state);
// The Display page made from that record.
menu_page make_solo_display_actions(cabinet_run& run, const solo_display_state& state);

// Display > 3D renderer and Graphics driver.
std::string solo_renderer_3d_text(const cabinet_run& run);
// Steps the setting; with a backend the choice is made again now, a
// standing picture is drawn again (`stopped`) and the render state logged.
void change_solo_renderer_3d(cabinet_run& run, int step, bool stopped);
// From the next start.
std::string solo_graphics_driver_text(const cabinet_run& run);
void change_solo_graphics_driver(cabinet_run& run, int step);
