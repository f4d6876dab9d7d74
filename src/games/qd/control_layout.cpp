// The racing game's player inputs: shifting, steering, pedals, the camera and
// look-back buttons, Start, Coin and Menu. The camera and look-back buttons
// are host inputs: the cabinet has neither, and the game host turns the
// camera into the arcade's view buttons.

#include "board/game/control_layout.h"
#include "board/game/input_codes.h"
#include "board/game/input_frame.h"
#include "games/qd/qd.h"

namespace game::qd {

::control_layout racing_control_layout() {
  ::control_layout l;
  l.layout_flag = false;
  // The sixteen slots of names, setting_names, default_keys and default_pads run in parallel, so
  // slot n means the same input in each. Slots 8 to 12 are unused, which puts Start, Coin and Menu
  // at 13, 14 and 15; moving an input means moving it in each table and in the index lists below.
  l.names = {"Shift Up",     "Shift Down", "Steer Left", "Steer Right", "Accelerator", "Brake",
             "Cycle camera", "Look back",  nullptr,      nullptr,       nullptr,       nullptr,
             nullptr,        "Start",      "Coin",       "Menu"};
  l.setting_names = {"up",     "down",      "left",  "right", "accelerator", "brake",
                     "camera", "look_back", nullptr, nullptr, nullptr,       nullptr,
                     nullptr,  "start",     "coin",  "menu"};
  l.key_names[0] = "shift_up";
  l.key_names[1] = "shift_down";
  l.ports.fill(-1);
  l.bits[0] = 0x20;
  l.bits[1] = 0x10;
  l.host_inputs[6] = input_replay::host_input::camera;
  l.host_inputs[7] = input_replay::host_input::look_back;
  l.p1_port = 1;
  l.p2_port = 2;
  l.p2_own_bits = false;
  l.start_bits = {0x10, 0x10};
  l.start_held = true;
  l.stick_up_down = false;
  l.right_stick_down_input = 7;  // look back
  l.has_steering_curve = true;
  l.default_keys[0] = {scancode::x,
                       scancode::z,
                       scancode::left,
                       scancode::right,
                       scancode::up,
                       scancode::down,
                       scancode::c,
                       scancode::v,
                       0,
                       0,
                       0,
                       0,
                       0,
                       scancode::digit_1,
                       0,
                       0};
  // The second set has keys for shifting, steering, the pedals and Start only; camera, look-back,
  // Coin and Menu stay at 0 here.
  l.default_keys[1] = {
      scancode::i, scancode::k, scancode::j, scancode::l, scancode::u, scancode::o,       0, 0,
      0,           0,           0,           0,           0,           scancode::digit_2, 0, 0};
  // The fill has to come first, since the lines after it overwrite single slots. Steering, pedals
  // and look-back keep -1.
  l.default_pads.fill(-1);
  l.default_pads[0] = pad_button::south;
  l.default_pads[1] = pad_button::east;
  l.default_pads[6] = pad_button::north;
  l.default_pads[start_input] = pad_button::start;
  l.default_pads[coin_input] = pad_button::dpad_up;
  l.default_pads[menu_input] = pad_button::back;
  // Slots 2 to 5 are left out because steering and the pedals are axes on a pad, as the analog
  // help text says.
  l.pad_page_inputs = {0, 1, 6, 7, start_input, coin_input, menu_input};
  // Each row ties a shift slot to an arrow key and to that slot's own default key. The same arrow
  // keys are the defaults of the accelerator and brake.
  l.key_aliases = {{0, "up", scancode::up, scancode::x}, {1, "down", scancode::down, scancode::z}};
  // Axis 0 is steering, with slot 2 on one side and slot 3 on the other. Axes 1 and 2 are the
  // pedals, which have one direction, so their first slot is -1.
  l.digital_axes = {{0, 2, 3, true}, {1, -1, 4, false}, {2, -1, 5, false}};
  l.pad_help_suffix = "";
  l.pad_page_help =
      "Change the shift, camera, look-back, start, coin and menu buttons. Hold View / Select for "
      "1 second to restart a solo race.";
  l.analog_help =
      "For a pad, select and move a stick axis or squeeze a trigger. The keyboard also has "
      "separate steering, accelerator and brake keys. On course selection and initials entry, tap "
      "the stick, D-pad or keys Left/Right to move one course or letter (hold to repeat), and "
      "press Accelerator (default: right trigger or Up key) to confirm.";
  return l;
}

}  // namespace game::qd
