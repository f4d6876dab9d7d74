// The parts of the racing game's scenario players that their tests reach:
// the scripted inputs, the course label's pixel counts, the road model and
// the qualifying driver's commands. Internal to the racing game.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/game/input_frame.h"

class karvex;

namespace game::qd {

// --- auto_play.cpp ---

// The flags of the `play` scenarios ("alternate", "intermediate", "views",
// "service"); none for the plain one.
struct scenario_flags {
  bool alternate = false;
  bool intermediate = false;
  bool views = false;
  bool service = false;
};
// The `play` scenarios' inputs for a 1-based frame number.
input_replay::input_frame scripted_inputs(const scenario_flags& flags, int frame);

// Pixels of the course label (rows 350-379, columns 400-495 of the board's
// picture) that read as red, cyan and yellow.
struct course_label_counts {
  int red = 0;
  int cyan = 0;
  int yellow = 0;
};
course_label_counts course_label(const karvex& machine);

struct driver_command {
  int target_speed = 0;
  double aim_x = 0;
  double aim_z = 0;
  int wheel = 128;
  int accelerator = 255;
  int brake = 48;
  bool shift_up = false;
};
// The qualifying driver's wheel, pedals and gear for a player in road group
// `group` at (x, z) with its speed word and heading (65536 units a turn), on
// frame `frame` after `shifts` gear shifts.
struct road_model;
driver_command drive_command(const road_model& road, int group, double x, double z, double speed,
                             uint16_t heading, int frame, int shifts);

// The name entry's wheel (the letters S, D, K, then the end) and accelerator,
// which confirms a letter on frames 30-35 of every 60 the entry has run.
struct name_entry_command {
  int wheel = 0;
  int accelerator = 0;
};
name_entry_command name_entry_inputs(int cursor, int counter);

// --- road_model.cpp ---

// The beginner course's road rows joined into groups; a group runs from its
// end (x1, z1) to its start (x0, z0) and links the group that follows it.
struct road_model {
  static constexpr int row_count = 1093;
  struct group {
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    int rows = 0;
    int next = -1;  // the nearest other group ending within 1 of this one's start; -1 none
    double direction() const;  // atan2(x0 - x1, z0 - z1)
    double length() const;
  };
  std::array<int, row_count> row_group{};
  std::vector<group> groups;
  bool built = false;
};
// Builds the model from the coprocessor data ROM; an error text, empty on
// success (the model is then built).
std::string build_road_model(std::span<const uint8_t> data, road_model& model);

}  // namespace game::qd
