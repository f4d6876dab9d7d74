// The settings names of a game's inputs (see control_layout.h).
#include "board/game/control_layout.h"

namespace {

// Indexed by input number: 0 to 3 are the directions, 4 to 12 the nine buttons, and the last three
// match start_input, coin_input and menu_input.
constexpr const char* default_setting_names[control_input_count] = {
    "up",       "down",     "left",     "right",    "button_1", "button_2", "button_3", "button_4",
    "button_5", "button_6", "button_7", "button_8", "button_9", "start",    "coin",     "menu"};

}  // namespace

const char* default_input_setting_name(int input) {
  if (input < 0 || input >= control_input_count) return "";
  return default_setting_names[input];
}

const char* input_key_name(const control_layout& layout, int input) {
  if (layout.key_names[input]) return layout.key_names[input];
  return input_pad_name(layout, input);
}

const char* input_pad_name(const control_layout& layout, int input) {
  // The layout is indexed before default_input_setting_name checks the range, so input must be 0
  // to 15 here.
  if (layout.setting_names[input]) return layout.setting_names[input];
  return default_input_setting_name(input);
}
