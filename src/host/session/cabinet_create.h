// Building the cabinet of one slot: its own board from a copy of the
// session's ROM images, its game host from the program's factory, its
// folder, its settings (player 1's file is the data folder's; the others
// follow player 1's display and sound), its saves, its game attached, its
// native code and, except for player 1 playing alone, a boot on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/switches/switch_record.h"
#include "board/romset/regions.h"

class game_host;
struct cabinet;
struct session_code_map;

// What the build reads from the session.
struct cabinet_build_session {
  std::span<std::unique_ptr<cabinet>> slots;  // the five slots
  const karvex_regions* regions = nullptr;    // copied for every board
  machine_switches switches;
  std::string data_folder;
  std::string assets_folder;
  // The session's play style byte (1 PC play, 0 arcade), which player 1's
  // cabinet sets and every game context points at.
  uint8_t* pc_play_style = nullptr;
  // The command line's choices: -1 / 0 / -1 when none was given.
  int fullscreen = -1;
  int scale = 0;
  int picture_shape = -1;
  int players = 1;
  bool steam_deck = false;  // fullscreen at 16:10
  // A new game host of the session's game; null is a failure.
  std::function<std::unique_ptr<game_host>()> make_host;
  // The session's code map; null or unread: the cabinet runs the interpreter.
  const session_code_map* code = nullptr;
};

// Builds the cabinet of `slot` (0 to 4) and stores it there, destroying the
// slot's cabinet before it. False, with its line, when the cabinet could not
// be made; the half-built cabinet stays in its slot.
bool create_cabinet(const cabinet_build_session& session, int slot);

// The board's aspect of a picture shape: its ratio, 4:3 for "auto".
float cabinet_board_aspect(int picture_shape);
