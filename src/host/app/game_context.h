// What a front end hands to the game host when it attaches the game to a machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class karvex;

struct game_context {
  karvex* machine = nullptr;
  std::string data_folder;
  std::string assets_folder;
  bool* pc_play_style = nullptr;  // the process-wide play style: true for PC play
  // Marks that a setting changed during the run, so that the file is rewritten at the end.
  std::function<void()> settings_changed;
  // Restarts the recompiled code after a reset (only set when the game runs natively).
  std::function<void()> restart_native;
  uint8_t replaying = 0;    // an input recording is replayed
  uint8_t race_replay = 0;  // the game keeps race replays and no link player was asked for
  int32_t link_player = 0;
};
