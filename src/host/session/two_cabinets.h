// The cabinet session runner, in which normal play runs: one emulated
// cabinet per local player, all sharing one audio stream, their pictures in
// one window that the players split. The program's start hands it the
// game's ROM images and the command line's choices and returns its result
// as the exit code.
//
// Its files, one concern each: cabinet_session.h (the session record),
// session_setup.cpp (set-up in order), session_loop.cpp (one pass of the
// loop), session_end.cpp (the end and the release order), session_players
// (the link group fitted to the players, the resets, the menu callbacks),
// session_input (the event order and the hot keys), session_display and
// session_views (windows, views and pictures), cabinet_screenshot (F12),
// session_early_frame (the rule and the session frame posted, ahead of its
// time or not), session_restart (the restart flag taken between passes).
#pragma once

#include <cstdint>
#include <string>

#include "board/romset/regions.h"

struct program_switches;

// 0 two fixed cabinets in windows of their own, 1 side by side, 2 top and bottom.
enum class cabinet_layout : int { two_fixed = 0, side_by_side = 1, top_bottom = 2 };

// 0 a normal end; 1 a failure in set-up, a failing step of a pass or a
// failed final save; 2 the game offers no local multiplayer. `scale` 0,
// `picture_shape` -1 and `fullscreen` -1 when the command line gave none.
// `switches` is the program's one reading of the environment.
int run_two_cabinets(karvex_regions regions, const std::string& data_folder,
                     const std::string& assets_folder, int scale, int picture_shape,
                     bool interpreter_only, cabinet_layout layout, int fullscreen,
                     const program_switches& switches);
