// The live input mapping: once per machine frame, what the players hold on
// the keyboard and their gamepads becomes a frame of inputs (arcade bits,
// host inputs, analog channels) that the game host maps and board_inputs.h
// writes to the board; the front end's own pad and key commands come back
// as a menu_command.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "board/game/control_layout.h"
#include "host/controls/held_inputs.h"
#include "host/controls/player_controls.h"

class game_host;
class karvex;

// What map_live_inputs asks of its front end.
enum menu_command : int {
  menu_command_none = 0,
  menu_command_open_menu = 1,
  menu_command_render_scale = 2,
  menu_command_picture_shape = 3,
  menu_command_free_camera = 4,
  menu_command_quick_restart = 5,
};

// Helps a player through the game's own test menu with the ordinary buttons;
// one per cabinet.
struct service_menu_assist {
  int32_t test_frames = 0;             // frames of Test (port 0 bit 2) still to be sent
  int32_t service_frames = 0;          // frames of Service (port 0 bit 3) still to be sent
  int32_t idle_frames = 0;             // frames since Test was last sent
  int32_t menu_frames = 0;             // consecutive frames in the game's own test menu
  bool press_test_when_ready = false;  // set by the owner: Test once the game has booted
  bool left_menu = false;              // the game left its test menu while assisted
  bool move_was = false;
  bool select_was = false;
  bool assisting = false;
};

// The single-cabinet loop's record: long idle, so the assist does not start
// in a test menu the player reached alone.
inline service_menu_assist idle_service_menu_assist() {
  service_menu_assist assist;
  assist.idle_frames = 1048576;
  return assist;
}

// One gamepad as the mapping reads it in a frame: its buttons (SDL game
// controller button numbers, triggers as pad_snapshot has them) and its six axes.
struct live_pad {
  pad_snapshot state;
  std::array<int, 6> axes{};  // left x, left y, right x, right y, left and right trigger
};

// Reads an open SDL game controller.
live_pad read_live_pad(SDL_GameController* pad);

// One frame of a test script: the buttons it holds (active high, per port)
// and the bytes it writes into the NVRAM (at 16-bit offsets) and the work RAM
// (at V60 addresses, reduced to the RAM's size) before the machine frame.
struct script_input_frame {
  std::array<uint8_t, 3> buttons{};
  std::vector<std::pair<uint16_t, uint8_t>> nvram_writes;
  std::vector<std::pair<uint32_t, uint8_t>> ram_writes;
};

// A test script's frames and the next one to take, one per machine frame.
struct script_input {
  std::vector<script_input_frame> frames;
  size_t position = 0;
};

// What the front end adds beside the players: the keyboard state (indexed by
// scancode), the tick count in milliseconds and its play-style byte (1 PC
// free play, 0 arcade with coins; null counts as PC) and its test script
// (null: none). The pads' free-camera chord switches the board's free camera.
// The front end's play-style byte read one way everywhere: 0 is arcade play
// with coins, anything else (or no byte) PC free play.
inline bool arcade_play_style(const uint8_t* play_style) {
  return play_style && *play_style == 0;
}

struct live_input_frame {
  std::span<const uint8_t> keyboard;
  uint64_t now_ms = 0;
  const uint8_t* play_style = nullptr;
  script_input* script = nullptr;
};

// The games the host flies a free camera through: the racing, space-combat
// and air-combat games.
bool game_has_free_camera(std::string_view game_id);

// Maps both players' inputs to a frame (the pads already read; null for no
// pad), hands it to the host's before_frame and writes it to the board;
// returns the last command found.
int map_live_inputs(karvex& board, std::array<const live_pad*, 2> pads,
                    std::array<held_inputs*, 2> held,
                    std::array<const player_controls*, 2> controls, const control_layout& layout,
                    game_host& host, service_menu_assist& assist, bool skip_camera,
                    const live_input_frame& frame);

// The same over open SDL game controllers (either may be null).
int map_live_inputs(karvex& board, std::array<SDL_GameController*, 2> pads,
                    std::array<held_inputs*, 2> held,
                    std::array<const player_controls*, 2> controls, const control_layout& layout,
                    game_host& host, service_menu_assist& assist, bool skip_camera,
                    const live_input_frame& frame);
