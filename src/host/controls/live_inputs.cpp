// The live input mapping (see live_inputs.h).
#include "host/controls/live_inputs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "machine/karvex.h"
#include "games/game_host/game_host.h"
#include "host/controls/board_inputs.h"
#include "host/controls/input_names.h"

namespace {

// SDL's stick axes run from -32768 to 32767, so the left stick counts as a direction a little
// beyond a third of its travel.
constexpr int stick_dead_zone = 12000;
// The right stick needs about half its travel before it counts as pressed down.
constexpr int stick_press = 16000;
// Coin, Start and the menu assist's presses last this many calls, however briefly the key or
// button was down.
constexpr int pulse_frames = 6;
constexpr uint64_t quick_restart_hold_ms = 1000;
constexpr int touchpad_button = 20;  // SDL_CONTROLLER_BUTTON_TOUCHPAD

// Collects what is pressed during one call. Bits are only ever added, so several keys and pads can
// press the same input without cancelling each other.
struct ports {
  std::array<uint8_t, 3> pressed{};
  uint32_t host_inputs = 0;  // the host inputs held, apart from the port bits
  // A port outside 0 to 2 is dropped silently, so a layout may give an input no valid port.
  void press(int port, uint8_t bits) {
    if (port >= 0 && port < 3) pressed[static_cast<size_t>(port)] |= bits;
  }
};

// Scancode 0 and negative numbers mean no key. Numbers past the end of the keyboard state count as
// up, so an empty span reads as no keys held.
bool key_down(std::span<const uint8_t> keyboard, int32_t key) {
  return key > 0 && static_cast<size_t>(key) < keyboard.size() && keyboard[key] != 0;
}

// The index is not checked; callers must pass a button that the snapshot has room for.
bool button(const live_pad& pad, int index) {
  return pad.state.buttons[static_cast<size_t>(index)];
}

// The layout's own name for an input goes before the default one, and an input with neither is no
// camera input.
bool is_camera(const control_layout& layout, int input) {
  const char* name = layout.setting_names[input];
  if (!name) name = default_input_setting_name(input);
  return name && std::string_view(name) == "camera";
}

// The mapping of one call: the board, the layout and what has been built so far.
struct mapping {
  const control_layout& layout;
  const live_input_frame& frame;
  bool skip_camera = false;
  bool arcade = false;
  ports out;
  // Shared by both players and all rules: a later assignment replaces an earlier one, so one call
  // yields at most one command.
  int command = menu_command_none;

  // A port set for the input itself applies to both players; a negative one falls back to the
  // player's own port.
  int port_of(int player, int input) const {
    const int8_t port = layout.ports[input];
    if (port >= 0) return port;
    return player == 0 ? layout.p1_port : layout.p2_port;
  }
  uint8_t bit_of(int player, int input) const {
    return player == 1 && layout.p2_own_bits ? layout.p2_bits[input] : layout.bits[input];
  }
  // Every bound input, from keys and pads alike, passes through here. An input with a host bit
  // goes to the host alone and never reaches a port.
  void press_input(int player, int input) {
    if (input < 0 || input >= control_input_count) return;
    if (skip_camera && is_camera(layout, input)) return;
    if (layout.host_inputs[input] != 0) {
      out.host_inputs |= layout.host_inputs[input];
      return;
    }
    out.press(port_of(player, input), bit_of(player, input));
  }

  void keys(int player, const player_controls& controls, held_inputs& held, bool& start_held);
  void pad_rules(int player, const live_pad& pad, const player_controls& controls,
                 held_inputs& held, bool& start_held, std::string_view game_id);
};

// Menu, Start and Coin act on the press edge, found by comparing with the state stored in the
// previous call, while other bindings are pressed for as long as the key is down.
void mapping::keys(int player, const player_controls& controls, held_inputs& held,
                   bool& start_held) {
  const auto& keyboard = frame.keyboard;
  const bool menu = key_down(keyboard, controls.keys[menu_input]);
  if (menu && !held.menu_key_was) command = menu_command_open_menu;
  held.menu_key_was = menu;
  for (int input = 0; input < control_input_count; ++input)
    if (key_down(keyboard, controls.keys[input])) press_input(player, input);
  const bool start = key_down(keyboard, controls.keys[start_input]);
  if (start) start_held = true;
  // Zero makes the Start pulse begin later in this same call, when map_live_inputs looks at the
  // delay.
  if (start && !held.start_key_was) held.start_delay = 0;
  held.start_key_was = start;
  const bool coin = key_down(keyboard, controls.keys[coin_input]);
  // Outside the arcade play style the key sends no pulse, but its state is still stored below, so
  // a held key is no new press if the style changes.
  if (coin && !held.coin_key_was && arcade) held.coin_frames = pulse_frames;
  held.coin_key_was = coin;
}

// Works out one pad's share of the call. View acts as a shift key: chords are read while it is
// down, and a plain tap takes effect only on release. That is why bindings to the Back button are
// left out of the ordinary edge checks.
void mapping::pad_rules(int player, const live_pad& pad, const player_controls& controls,
                        held_inputs& held, bool& start_held, std::string_view game_id) {
  const pad_snapshot* state = &pad.state;
  const bool view = button(pad, pad_button::back);
  const bool start_binding = pad_binding_down(state, controls.pads[start_input]);

  const int32_t coin_binding = controls.pads[coin_input];
  // Coin on the Back button is handled at View's release below; a negative binding means none.
  if (coin_binding != pad_button::back && coin_binding >= 0) {
    const bool down = pad_binding_down(state, coin_binding);
    if (down && !held.coin_pad_was && arcade) held.coin_frames = pulse_frames;
    held.coin_pad_was = down;
  }
  const int32_t menu_binding = controls.pads[menu_input];
  if (menu_binding != pad_button::back && menu_binding >= 0) {
    const bool down = pad_binding_down(state, menu_binding);
    if (down && !view && !held.menu_pad_was) command = menu_command_open_menu;
    held.menu_pad_was = down;
  }
  const bool sticks = button(pad, pad_button::left_stick) && button(pad, pad_button::right_stick);
  if (sticks && !held.sticks_was) command = menu_command_open_menu;
  held.sticks_was = sticks;

  const bool touchpad = button(pad, touchpad_button);
  // A touchpad bound to one of the pad page's inputs works as that input; otherwise pressing it
  // opens the menu.
  const bool touchpad_bound =
      std::any_of(layout.pad_page_inputs.begin(), layout.pad_page_inputs.end(),
                  [&](int32_t input) { return controls.pads[input] == touchpad_button; });
  if (!touchpad_bound && touchpad && !held.touchpad_was) command = menu_command_open_menu;
  held.touchpad_was = touchpad;

  const int lx = pad.axes[0];
  const int ly = pad.axes[1];
  // Order matters: up, down, left and right are inputs 0 to 3. SDL's vertical axis grows
  // downwards, so up is the negative side. Up and down on the stick need the layout's consent,
  // left and right do not.
  const bool directions[4] = {
      button(pad, pad_button::dpad_up) || (layout.stick_up_down && ly < -stick_dead_zone),
      button(pad, pad_button::dpad_down) || (layout.stick_up_down && ly > stick_dead_zone),
      button(pad, pad_button::dpad_left) || lx < -stick_dead_zone,
      button(pad, pad_button::dpad_right) || lx > stick_dead_zone};
  for (int input = 0; input < 4; ++input)
    if (directions[input]) press_input(player, input);
  if (pad.axes[3] > stick_press) press_input(player, layout.right_stick_down_input);

  const bool raw_start = button(pad, pad_button::start);
  const bool lb = button(pad, pad_button::left_shoulder);
  const bool rb = button(pad, pad_button::right_shoulder);
  const bool r3 = button(pad, pad_button::right_stick);
  // While View is held the pad page's bindings and Start are not sent to the game, so a chord
  // doesn't also press its buttons there. The directions above still are.
  if (view) {
    if (raw_start && !held.start_pad_was) {
      command = menu_command_open_menu;
      held.chord_used = true;
    }
    // The shoulder must go down while View is held; one already down before View fires nothing.
    if (lb && !held.lb_was) {
      command = menu_command_render_scale;
      held.chord_used = true;
    }
    if (rb && !held.rb_was) {
      command = menu_command_picture_shape;
      held.chord_used = true;
    }
    // Either order works here: R3 pressed under View, or View pressed while R3 is already down.
    if (game_has_free_camera(game_id) && r3 && (!held.r3_was || !held.view_was_held)) {
      command = menu_command_free_camera;
      held.chord_used = true;
    }
    // Stamped only on the first call of a hold, as quick_restart measures the hold from it.
    if (!held.view_was_held) held.view_down_at = frame.now_ms;
    held.view_was_held = true;
    // Keeps the raw Start button here but the Start binding in the other branch. With Start bound
    // to that button, letting go of View first after a chord leaves no new edge, and so no Start
    // pulse.
    held.start_pad_was = raw_start;
  } else {
    for (int32_t input : layout.pad_page_inputs)
      if (pad_binding_down(state, controls.pads[input])) press_input(player, input);
    if (start_binding) start_held = true;
    if (start_binding && !held.start_pad_was) held.start_delay = 0;
    // View was just released without a chord, so it counts as a tap. If both Menu and Coin are
    // bound to Back, Menu wins.
    if (held.view_was_held && !held.chord_used) {
      if (menu_binding == pad_button::back) {
        command = menu_command_open_menu;
      } else if (coin_binding == pad_button::back && arcade) {
        held.coin_frames = pulse_frames;
      }
    }
    held.view_was_held = false;
    held.chord_used = false;
    held.start_pad_was = start_binding;
  }
  // Stored with or without View, so that the chord checks can tell a fresh press from a button
  // held since earlier.
  held.lb_was = lb;
  held.rb_was = rb;
  held.r3_was = r3;
}

// The quick restart needs the host, so it is checked apart from the chords.
void quick_restart(const live_pad& pad, held_inputs& held, const game_host& host, uint64_t now,
                   int& command) {
  // Must run after pad_rules, which stamps view_down_at. With View down at 5000 ms, the first call
  // at 6000 or later restarts; marking the chord as used keeps it from firing again and keeps the
  // release from counting as a tap.
  if (!button(pad, pad_button::back) || held.chord_used || !host.has_quick_restart()) return;
  if (now - held.view_down_at >= quick_restart_hold_ms) {
    command = menu_command_quick_restart;
    held.chord_used = true;
  }
}

// Lets the players' controls work the board's test menu by turning them into presses of Service
// (0x08) and Test (0x04) on port 0. It reads the bits already gathered, so both players must be
// mapped first.
void test_menu_assist(karvex& board, service_menu_assist& assist, const control_layout& layout,
                      ports& out) {
  const bool in_menu = board.profile() && board.profile()->mode_byte &&
                       board.read_profile_byte() == board.profile()->busy_mode;
  uint8_t& port0 = out.pressed[0];
  if (in_menu) {
    assist.menu_frames += 1;
    // The help starts on the 30th call in a row in the menu, and only if Test was down within the
    // last 180 calls or so; the mode byte alone doesn't start it.
    if (!assist.assisting && assist.idle_frames < 180 && assist.menu_frames > 29)
      assist.assisting = true;
    if (assist.assisting) {
      // Input 1 is down. Either player's port may carry it, and a layout without a bit for it
      // gives no movement.
      const uint8_t move_bit = layout.bits[1];
      const bool move = move_bit != 0 && ((out.pressed[1] | out.pressed[2]) & move_bit) != 0;
      const bool select = (port0 & 0x30) != 0;
      if (move && !assist.move_was) assist.service_frames = pulse_frames;
      if (select && !assist.select_was) assist.test_frames = pulse_frames;
      assist.move_was = move;
      assist.select_was = select;
    }
  } else {
    assist.menu_frames = 0;
    // Raised once on leaving, because assisting is cleared right after.
    if (assist.assisting) assist.left_menu = true;
    assist.assisting = false;
  }
  if (assist.service_frames > 0) {
    port0 |= 0x08;
    assist.service_frames -= 1;
  }
  // The request waits until the game is ready, then sends Test in this call and nine more, ten in
  // all.
  if (assist.press_test_when_ready && board.game_ready()) {
    port0 |= 0x04;
    assist.press_test_when_ready = false;
    assist.test_frames = 9;
    assist.idle_frames = 0;
  } else if (assist.test_frames > 0) {
    port0 |= 0x04;
    assist.test_frames -= 1;
    assist.idle_frames = 0;
  } else if (port0 & 0x04) {
    // Test held by other means, such as F2, also restarts the idle count.
    assist.idle_frames = 0;
  } else if (assist.idle_frames < INT32_MAX) {
    // The count stops at its maximum rather than overflowing.
    assist.idle_frames += 1;
  }
}

// Maps low to low + range onto 0 to 255, rounding to nearest: v = 64 with low 0 and range 128
// gives (16320 + 64) / 128 = 128. An empty or negative range gives 0.
uint8_t scale_to_byte(int v, int low, int range) {
  if (range <= 0) return 0;
  return static_cast<uint8_t>(((v - low) * 255 + range / 2) / range);
}

// The analog channels' values into `analog`; none without an I/O board.
void analog_channels(karvex& board, std::array<const live_pad*, 2> pads,
                     std::array<const player_controls*, 2> controls, const control_layout& layout,
                     game_host& host, const live_input_frame& frame, bool free_camera,
                     std::array<int32_t, 8>& analog) {
  if (!board.controls() || (!board.io_window().ioboard && !board.io_window().ioboard2)) return;
  const game::controls& game_controls = *board.controls();
  for (int channel = 0; channel < 8; ++channel) {
    // Unnamed channels keep the value the caller's array already had.
    if (game_controls.analog_names[channel].empty()) continue;
    const game::analog_range& range_of = game_controls.analog_range[channel];
    const int low = range_of.low;
    const int high = range_of.high;
    const int range = high - low;
    const bool inverted = range_of.inverted != 0;
    const bool pedal = game_controls.analog_one_sided[channel] != 0;
    const int player = std::min<int>(game_controls.analog_player[channel], 1);
    // The rest value is the starting point. It is clamped with ordered bounds, since std::clamp
    // requires the lower one first.
    int v = std::clamp<int>(game_controls.analog_rest[channel], std::min(low, high),
                            std::max(low, high));
    // Inverted channels are mirrored here and back again at the end, so the steps between can
    // treat 255 as the far end. With 0 to 255 and a rest of 255, value starts at 0 and comes out
    // as 255.
    if (inverted) v = low + high - v;
    int value = scale_to_byte(v, low, range);
    // Under the free camera the channel stays at its rest value.
    if (!free_camera) {
      const live_pad* pad = pads[static_cast<size_t>(player)];
      const player_controls& mine = *controls[static_cast<size_t>(player)];
      const uint8_t source = mine.analog[static_cast<size_t>(channel)];
      if (pad && source != no_analog_source) {
        if (source <= 5) {
          const int t = pad->axes[source];
          // A pedal adds the positive travel to its rest value: from rest 0, t = 16384 gives 128
          // and 32767 gives 255. Other channels use the whole axis, -32768 giving 0, centre 128
          // and 32767 giving 255.
          value = pedal ? value + (std::max(t, 0) * (255 - value) + 16383) / 32767
                        : (t * 255 + 8388607) / 65535;
        } else {
          value = pedal ? value : 128;
        }
      }
      // Runs after the analog source, so the host gets the stick's value to work from; several
      // entries for one channel build on each other.
      for (const control_digital_axis& axis : layout.digital_axes) {
        if (axis.channel != channel) continue;
        auto held = [&](int input) {
          if (input < 0 || input >= control_input_count) return false;
          if (key_down(frame.keyboard, mine.keys[input])) return true;
          // Relies on inputs 0 to 3 having the same order as the pad's four direction buttons.
          return input < 4 && axis.dpad && pad && button(*pad, pad_button::dpad_up + input);
        };
        value = static_cast<int>(host.digital_axis_value(
            board, channel, held(axis.neg_input) ? 1u : 0u, held(axis.pos_input) ? 1 : 0,
            static_cast<unsigned>(std::clamp(value, 0, 255)), mine.standard_steering ? 1 : 0));
      }
    }
    value = std::clamp(value, 0, 255);
    // Back from 0 to 255 to the channel's own range, rounded: 128 in a range of 0 to 1023 gives
    // 514.
    int out = low + (value * range + 127) / 255;
    if (inverted) out = low + high - out;
    analog[static_cast<size_t>(channel)] = out;
  }
}

}  // namespace

// A null pad reads as all released and centred.
live_pad read_live_pad(SDL_GameController* pad) {
  live_pad out;
  if (!pad) return out;
  // Bounded by both SDL's button count and the snapshot's size, whichever is smaller.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < static_cast<int>(out.state.buttons.size());
       ++b)
    out.state.buttons[static_cast<size_t>(b)] =
        SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)) != 0;
  for (int a = 0; a < 6; ++a)
    out.axes[static_cast<size_t>(a)] =
        SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
  // Axes 4 and 5 are the triggers. They are copied into the snapshot because pad_binding_down is
  // handed only that, not the axes.
  out.state.left_trigger = out.axes[4];
  out.state.right_trigger = out.axes[5];
  return out;
}

namespace {

// The test script's next frame, while it has one.
void take_script_frame(karvex& board, script_input& script, std::array<uint8_t, 3>& pressed) {
  // One frame is used up per call; after the last, live input carries on alone. Script bits are
  // added to the live ones, not put in their place.
  if (script.position >= script.frames.size()) return;
  const script_input_frame& frame = script.frames[script.position++];
  for (size_t port = 0; port < 3; ++port) pressed[port] |= frame.buttons[port];
  // Offsets past the end of the memory are skipped, whereas the work RAM addresses below wrap
  // round from base 0x500000: 0x500010 writes offset 0x10. The empty check prevents a division by
  // zero there.
  for (const auto& [offset, value] : frame.nvram_writes)
    if (offset < board.nvram().size()) board.nvram()[offset] = value;
  if (board.work_ram().empty()) return;
  for (const auto& [address, value] : frame.ram_writes)
    board.work_ram()[(address - 0x500000u) % board.work_ram().size()] = value;
}

}  // namespace

bool game_has_free_camera(std::string_view game_id) {
  return game_id == "qd" || game_id == "zph" || game_id == "ventrabe";
}

// Runs once per frame, since pulses and menu counts are measured in calls. Both held records and
// both controls must be non-null; only pads may be null, which skips that player's pad rules.
int map_live_inputs(karvex& board, std::array<const live_pad*, 2> pads,
                    std::array<held_inputs*, 2> held,
                    std::array<const player_controls*, 2> controls, const control_layout& layout,
                    game_host& host, service_menu_assist& assist, bool skip_camera,
                    const live_input_frame& frame) {
  mapping map{layout, frame, skip_camera, arcade_play_style(frame.play_style), {}, 0};
  const auto& keyboard = frame.keyboard;
  // Fixed keys on port 0, whatever the bindings and play style. They are sent as long as they are
  // held, not as pulses.
  if (key_down(keyboard, SDL_SCANCODE_5)) map.out.press(0, 0x01);
  if (key_down(keyboard, SDL_SCANCODE_6)) map.out.press(0, 0x02);
  if (key_down(keyboard, SDL_SCANCODE_F2)) map.out.press(0, 0x04);
  if (key_down(keyboard, SDL_SCANCODE_9)) map.out.press(0, 0x08);
  const std::string_view game_id = board.profile() ? board.profile()->id : std::string_view();

  for (int player = 0; player < 2; ++player) {
    held_inputs& h = *held[static_cast<size_t>(player)];
    const player_controls& mine = *controls[static_cast<size_t>(player)];
    bool start_held = false;
    map.keys(player, mine, h, start_held);
    if (const live_pad* pad = pads[static_cast<size_t>(player)]) {
      map.pad_rules(player, *pad, mine, h, start_held, game_id);
      quick_restart(*pad, h, host, frame.now_ms, map.command);
    }
    // A press seen in this call is already sent here, so the pulse is six calls long. Player 1
    // uses bit 0x01, player 2 bit 0x02; another press during a pulse sets the count back to six
    // instead of adding to it.
    if (h.coin_frames > 0) {
      map.out.press(0, static_cast<uint8_t>(1u << player));
      h.coin_frames -= 1;
    }
    const uint8_t start_bit = layout.start_bits[static_cast<size_t>(player)];
    bool begins = false;
    // Zero begins the pulse and drops to -1, so it begins once. A delay of 2 would wait two calls
    // and begin in the third.
    if (h.start_delay >= 0) {
      begins = h.start_delay == 0;
      h.start_delay -= 1;
    }
    if (begins) {
      map.out.press(0, start_bit);
      // This call sends the first of the six frames, leaving five.
      h.start_frames = pulse_frames - 1;
    } else if (h.start_frames > 0) {
      map.out.press(0, start_bit);
      h.start_frames -= 1;
    }
    // Layouts that want Start held get the bit for as long as it is down, beyond the pulse.
    if (layout.start_held && start_held) map.out.press(0, start_bit);
  }

  // Placed before the script, so the assist and its idle count see only live input.
  test_menu_assist(board, assist, layout, map.out);
  if (frame.script) take_script_frame(board, *frame.script, map.out.pressed);

  // Switched before the mode is read below, so the change already applies to this frame. The
  // command is still returned to the caller.
  if (map.command == menu_command_free_camera)
    board.set_free_camera_mode(!board.renderer().cameras.free_camera_on);
  // Under the free camera the game sees only Coin, Service and Test, and
  // neither the players' buttons nor their host inputs.
  const bool free_camera = board.renderer().cameras.free_camera_on;
  input_replay::input_frame inputs;
  inputs.buttons = map.out.pressed;
  inputs.host_inputs = map.out.host_inputs;
  if (free_camera) {
    inputs.buttons = {static_cast<uint8_t>(inputs.buttons[0] & 0xcc), 0, 0};
    inputs.host_inputs = 0;
  }
  analog_channels(board, pads, controls, layout, host, frame, free_camera, inputs.analog);
  deliver_input_frame(board, host, inputs);
  return map.command;
}

// Reads both pads once, then maps from the copies. A missing pad is passed on as null, not as a
// centred pad, which would pull the analog channels it drives to 128 instead of their rest value.
int map_live_inputs(karvex& board, std::array<SDL_GameController*, 2> pads,
                    std::array<held_inputs*, 2> held,
                    std::array<const player_controls*, 2> controls, const control_layout& layout,
                    game_host& host, service_menu_assist& assist, bool skip_camera,
                    const live_input_frame& frame) {
  const live_pad first = read_live_pad(pads[0]);
  const live_pad second = read_live_pad(pads[1]);
  return map_live_inputs(board, {pads[0] ? &first : nullptr, pads[1] ? &second : nullptr}, held,
                         controls, layout, host, assist, skip_camera, frame);
}
