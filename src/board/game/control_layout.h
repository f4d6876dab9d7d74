// A game's description of its sixteen player inputs: names, the settings
// names of their keys and pad buttons, the port bits or host inputs they
// press, the default bindings and the help texts of the Controls pages. The
// players' bindings and the live mapping read it from the game's controls
// record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/game/input_codes.h"

// Inputs 13, 14 and 15 are always the player's Start, Coin and Menu.
inline constexpr int control_input_count = 16;
inline constexpr int start_input = 13;
inline constexpr int coin_input = 14;
inline constexpr int menu_input = 15;

// A former key_ settings name of an input and the default it had then; a file
// that still holds that default gets the new one.
struct control_key_alias {
  int32_t input = 0;
  const char* old_name = nullptr;
  int32_t old_default = 0;
  int32_t new_default = 0;
};

// An analog channel driven by two inputs (-1: no input on that side); with
// `dpad` the D-pad button of an input 0..3 also counts.
struct control_digital_axis {
  int32_t channel = 0;
  int32_t neg_input = -1;
  int32_t pos_input = -1;
  bool dpad = false;
};

struct control_layout {
  bool layout_flag = false;  // the single-cabinet Controls page also offers player 2
  std::array<const char*, control_input_count> names{};          // null: no such input
  std::array<const char*, control_input_count> setting_names{};  // null: the default name
  std::array<const char*, control_input_count> key_names{};      // null: as setting_names
  std::array<uint8_t, control_input_count> bits{};
  // The host input (a host_input bit of the input frame) an input presses in
  // place of a port bit; 0 for an arcade input.
  std::array<uint32_t, control_input_count> host_inputs{};
  std::array<int8_t, control_input_count> ports{};  // -1: the player's own port
  uint8_t p1_port = 0;
  uint8_t p2_port = 0;
  std::array<uint8_t, control_input_count> p2_bits{};
  bool p2_own_bits = false;
  std::array<bool, control_input_count> p1_only{};
  std::array<uint8_t, 2> start_bits{};  // port 0 bit of Start, players 1 and 2
  bool start_held = false;              // Start stays pressed while held, after its pulse
  bool stick_up_down = false;           // the left stick's y axis is also D-pad up and down
  int8_t right_stick_down_input = -1;   // the input pressed while the right stick is pushed down
  bool has_steering_curve = false;      // also the default of standard_steering
  std::array<std::array<int32_t, control_input_count>, 2> default_keys{};  // scancodes
  std::array<int32_t, control_input_count> default_pads{};                 // pad buttons
  std::vector<int32_t> pad_page_inputs;
  std::vector<control_key_alias> key_aliases;
  std::vector<control_digital_axis> digital_axes;
  const char* pad_help_suffix = "";
  const char* pad_page_help = "";
  const char* analog_help = "";
};

// The settings name an input has when the layout gives none; "" out of range.
const char* default_input_setting_name(int input);
// The name of input i in key_ and in pad_ settings keys.
const char* input_key_name(const control_layout& layout, int input);
const char* input_pad_name(const control_layout& layout, int input);
