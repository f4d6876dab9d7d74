// The command line: the options record, the reader that fills it from the
// arguments, and the checks of their combinations. A refusal is one line for
// the standard error stream and an exit code; nothing is created before it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "machine/input_replay/recording.h"

struct start_options {
  int32_t scale = 0;  // 0: not given
  bool two_cabinets = false;
  bool split_layout_given = false;
  int32_t layout = 1;  // cabinet layout: 1 side by side, 2 one above the other
  int32_t link_player = 0;
  int32_t link_port = 19792;
  bool link_port_given = false;
  std::string roms;
  bool interpreter_only = false;
  std::string recompiler_map;
  bool arcade = false;
  bool preview_credits = false;
  std::string replay_inputs;
  std::string record_inputs;
  int32_t replay_until = -1;  // -1: none
  int32_t aspect = -1;        // -1: not given, else 0..5
  int32_t fullscreen = -1;    // -1: not given, 1 fullscreen, 0 window
  std::string development_folder;

  // An input recording is replayed (given directly or through the credits preview).
  bool replays_inputs() const { return !replay_inputs.empty() || preview_credits; }
};

// What the reader needs to know of the program and the machine.
struct start_facts {
  std::string_view game_id;
  bool local_multiplayer = false;  // the game host offers its multiplayer pages
  bool script_set = false;         // KX_SCRIPT is set
  std::function<bool(const std::string&)> folder_exists;
  std::function<bool(const std::string&)> path_exists;
  // Reads an input recording of the game (input_replay::read_file); null: none can be read.
  std::function<std::string(const std::string&, input_replay::recording&)> read_recording;
  // The stored recording the credits preview plays.
  std::string credits_recording;
};

struct start_decision {
  start_options options;
  int exit_code = 0;      // 0: the start goes on; else the run ends with it
  std::string message;    // the line for the standard error stream (no line feed)
  bool hand_off = false;  // normal play goes to the cabinet session runner
  // The input replay's recording, read and cut to --replay-until.
  input_replay::recording replay;
  // The refusal is shown in an error box as well (the credits preview's
  // recording could not be read).
  bool error_box = false;
};

// Reads the arguments after the program name over `defaults` (which carries
// the development folder's default) and checks their combinations.
start_decision read_start_options(std::span<const std::string> arguments, const start_facts& facts,
                                  start_options defaults);

// The picture shapes --aspect names, in index order.
inline constexpr std::string_view aspect_names[] = {"auto", "4:3", "16:10", "16:9", "21:9", "32:9"};
