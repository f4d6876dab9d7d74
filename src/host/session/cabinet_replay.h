// A player cabinet's race replay as its cabinet record keeps it
// (session_replays.h opens, drives and closes it).
#pragma once

#include <cstdint>
#include <memory>

#include "games/game_host/race_replay.h"

// A player cabinet's replay: its session (kept when closed, started again at
// the next opening), whether it is shown, the replay machine and where the
// playback stood at its last step, the replay frame last drawn (0: none
// yet), the key mark (a replay control acted since the last picture), and
// the held controls as last seen, whose changes act.
struct cabinet_replay {
  std::shared_ptr<replay_session> session;
  bool showing = false;
  karvex* machine = nullptr;
  race_replay::playback_state playback{};
  uint64_t frame_mark = 0;
  bool key_mark = false;
  uint8_t camera_key_held = 0;
  uint8_t right_trigger_held = 0;
  uint8_t left_trigger_held = 0;
  int car_direction_held = 0;  // -1 [ held, +1 ] held without [, else 0
};
