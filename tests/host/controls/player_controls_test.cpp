/*
 * Checks how one player's bindings start from the defaults, change when settings text is read over
 * them, and go out again as text, all against an invented game layout. The player_controls tests
 * build a record from car_controls, then call read, write or the binding queries on it and compare
 * the result. Settings keys carry a player number counted from one while the code passes an index
 * counted from zero, so index 1 reads and writes the p2_ lines. A last test covers the separate
 * record of held inputs.
 */
#include "host/controls/player_controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/game/records.h"
#include "host/controls/held_inputs.h"
#include "host/controls/input_names.h"

// The game library's default boot test reaches into the board, which these
// tests do not link.
bool board_game_ready(const karvex&) {
  return false;
}

namespace {

// A made-up game with renamed keys, an alias and the steering choice.
control_layout car_layout() {
  control_layout l;
  // Sixteen slots indexed by input number, where null marks an input this game lacks. Inputs 5 and
  // 7 to 12 are missing here, so no line is written for them and a setting for input 5 is not
  // read.
  l.names = {"Gear Up", "Gear Down", "Left",  "Right", "Throttle", nullptr, "Camera", nullptr,
             nullptr,   nullptr,     nullptr, nullptr, nullptr,    "Start", "Coin",   "Menu"};
  // The word used in setting keys. An input left without one falls back to a built-in word: input
  // 1 is shown as Gear Down, yet its lines say p2_key_down.
  l.setting_names[0] = "up";
  l.setting_names[4] = "throttle";
  l.setting_names[6] = "camera";
  // Replaces the word in keyboard lines only, so input 0 is written as p2_key_gear_up but as
  // p2_pad_up.
  l.key_names[0] = "gear_up";
  l.has_steering_curve = true;
  // Input 0 can also be read from p1_key_up. The value Up there becomes X, another key is kept as
  // it is, and p1_key_gear_up wins when both are present.
  l.key_aliases = {{0, "up", scancode::up, scancode::x}};
  // Keys are indexed by player, then input; the pad defaults below have one row that serves every
  // player.
  l.default_keys[0][0] = scancode::x;
  l.default_keys[1][0] = scancode::i;
  // Minus one means unbound on a pad. Zero can't mean that, as it does for keys, because south is
  // button 0. The fill has to come before the one real binding or it would erase it.
  l.default_pads.fill(-1);
  l.default_pads[0] = pad_button::south;
  return l;
}

game::controls car_controls() {
  game::controls c;
  // Channel 0 reads source 0 (left_x), channel 1 source 5 (right_trigger) and channel 2 source 4
  // (left_trigger); 255 means no source.
  c.analog_default_axis = {0, 5, 4, 255, 255, 255, 255, 255};
  c.layout = car_layout();
  return c;
}

std::string written(const player_controls& record, int player, const control_layout& layout) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  record.write(stream, player, layout);
  // A memory stream's pointer and size are settled only by a flush or a close, so the copy into
  // out comes after this. The buffer then belongs to the caller, who frees it.
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(player_controls, defaults_come_from_the_layout_and_the_game) {
  const control_layout layout = car_layout();
  const player_controls p2 = player_controls::defaults(1, car_controls());
  EXPECT_EQ(p2.keys[0], scancode::i);
  EXPECT_EQ(p2.pads[0], pad_button::south);
  EXPECT_EQ(p2.pads[1], -1);
  EXPECT_EQ(p2.analog[1], 5);
  EXPECT_EQ(p2.analog[3], no_analog_source);
  EXPECT_EQ(p2.pad, "auto");
  EXPECT_TRUE(p2.standard_steering);

  // A new record binds nothing at all.
  const player_controls fresh;
  for (int i = 0; i < control_input_count; ++i) {
    EXPECT_EQ(fresh.keys[i], 0);
    EXPECT_EQ(fresh.pads[i], -1);
  }
  for (uint8_t source : fresh.analog) EXPECT_EQ(source, no_analog_source);
}

TEST(player_controls, keys_read_with_their_aliases_and_names) {
  const control_layout layout = car_layout();
  struct case_ {
    std::map<std::string, std::string> settings;
    int input;
    // The scancode expected at that input after the read; 0 stands for unbound.
    int32_t key;
  };
  // Each case starts from the first player's defaults, so an expected X at input 0 can also mean
  // that nothing was read. Both none and an unknown name clear the key instead of leaving the
  // default.
  const std::vector<case_> cases = {
      // The old name still holding the old default moves to the new default.
      {{{"p1_key_up", "Up"}}, 0, scancode::x},
      {{{"p1_key_up", "Q"}}, 0, scancode::q},
      {{{"p1_key_up", "q"}}, 0, scancode::q},  // names compare without case
      {{{"p1_key_up", "Q"}, {"p1_key_gear_up", "V"}}, 0, scancode::v},
      {{{"p1_key_gear_up", "none"}}, 0, 0},
      {{{"p1_key_gear_up", "Nonsense"}}, 0, 0},
      {{{"p2_key_gear_up", "V"}}, 0, scancode::x},  // another player's key
      {{{"p1_key_throttle", "Keypad 0"}}, 4, 98},
      {{{"p1_key_down", "Left Shift"}}, 1, 225},
      {{{"p1_key_button_6", "A"}}, 5, 0},  // an input the game lacks is not read
  };
  for (const case_& c : cases) {
    player_controls record = player_controls::defaults(0, car_controls());
    // Pinned to 0 so that the last case can tell whether A was stored for the input the game
    // lacks.
    record.keys[5] = 0;
    record.read(c.settings, 0, layout);
    EXPECT_EQ(record.keys[c.input], c.key)
        << c.settings.begin()->first << " " << c.settings.begin()->second;
  }
}

TEST(player_controls, pads_analog_sources_and_the_steering_curve) {
  const control_layout layout = car_layout();
  // Each case sets one key but checks every result, so a setting that spills into another field is
  // caught.
  struct case_ {
    const char* key;
    const char* value;
    int32_t pad0;
    uint8_t analog3;
    bool standard;
    bool told;
  };
  // Unknown words end differently by field: wheel unbinds the pad button and leaves the analog
  // channel without a source, both silently, while an unknown curve leaves standard steering on
  // and is reported. Linear is accepted for arcade and exponential for standard.
  const case_ cases[] = {
      {"p1_pad_up", "righttrigger", 101, 255, true, false},
      {"p1_pad_up", "lefttrigger", 100, 255, true, false},
      {"p1_pad_up", "none", -1, 255, true, false},
      {"p1_pad_up", "Y", pad_button::north, 255, true, false},
      {"p1_pad_up", "dpleft", pad_button::dpad_left, 255, true, false},
      {"p1_pad_up", "wheel", -1, 255, true, false},
      {"p1_analog_3", "wheel", 0, 255, true, false},
      {"p1_analog_3", "right_y", 0, 3, true, false},
      {"p1_analog_3", "left_trigger", 0, 4, true, false},
      {"p1_steering_curve", "arcade", 0, 255, false, false},
      {"p1_steering_curve", "linear", 0, 255, false, false},
      {"p1_steering_curve", "exponential", 0, 255, true, false},
      {"p1_steering_curve", "curved", 0, 255, true, true},
  };
  for (const case_& c : cases) {
    player_controls record = player_controls::defaults(0, car_controls());
    // Captured around the read alone, so the empty text expected in all cases but the last shows
    // that read printed nothing.
    testing::internal::CaptureStderr();
    record.read({{c.key, c.value}}, 0, layout);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(record.pads[0], c.pad0) << c.key << " = " << c.value;
    EXPECT_EQ(record.analog[3], c.analog3) << c.key << " = " << c.value;
    EXPECT_EQ(record.standard_steering, c.standard) << c.key << " = " << c.value;
    EXPECT_EQ(told, c.told ? "controls: invalid p1_steering_curve 'curved'; expected arcade or "
                             "standard\n"
                           : "")
        << c.key << " = " << c.value;
  }
}

TEST(player_controls, lines_written_in_order_and_read_back) {
  const control_layout layout = car_layout();
  player_controls record = player_controls::defaults(1, car_controls());
  record.pad = "03000000de280000ff11000001000000";
  record.keys[4] = 225;
  record.pads[1] = pad_button::right_trigger;
  record.pads[4] = pad_button::left_trigger;
  record.pads[6] = 63;  // no name
  record.analog[2] = 3;
  // A read leaves the fields it has no key for alone, so the bindings set above survive.
  // Exponential goes in here and comes out below as standard.
  record.read({{"p2_steering_curve", "exponential"}}, 1, layout);
  // The order is pad, curve, keys, pad buttons, analog channels, with inputs rising inside each
  // group. All eight analog channels get a line, even those without a source.
  EXPECT_EQ(written(record, 1, layout),
            "p2_pad = 03000000de280000ff11000001000000\n"
            "p2_steering_curve = standard\n"
            "p2_key_gear_up = I\n"
            "p2_key_down = none\n"
            "p2_key_left = none\n"
            "p2_key_right = none\n"
            "p2_key_throttle = Left Shift\n"
            "p2_key_camera = none\n"
            "p2_key_start = none\n"
            "p2_key_coin = none\n"
            "p2_key_menu = none\n"
            "p2_pad_up = a\n"
            "p2_pad_down = righttrigger\n"
            "p2_pad_left = none\n"
            "p2_pad_right = none\n"
            "p2_pad_throttle = lefttrigger\n"
            "p2_pad_camera = none\n"
            "p2_pad_start = none\n"
            "p2_pad_coin = none\n"
            "p2_pad_menu = none\n"
            "p2_analog_0 = left_x\n"
            "p2_analog_1 = right_trigger\n"
            "p2_analog_2 = right_y\n"
            "p2_analog_3 = none\n"
            "p2_analog_4 = none\n"
            "p2_analog_5 = none\n"
            "p2_analog_6 = none\n"
            "p2_analog_7 = none\n");

  // Read back over another player's defaults, every binding returns; the
  // button without a name is the one that cannot.
  std::map<std::string, std::string> settings;
  std::istringstream lines(written(record, 1, layout));
  for (std::string line; std::getline(lines, line);) {
    // Each written line holds this three-character separator, hence the step of 3 to reach the
    // value.
    const size_t equals = line.find(" = ");
    settings[line.substr(0, equals)] = line.substr(equals + 3);
  }
  // This player's first key is X where the record has I, so a binding that read skipped would show
  // as a difference.
  player_controls again = player_controls::defaults(0, car_controls());
  again.read(settings, 1, layout);
  // 63 was written as none, and none reads back as -1.
  record.pads[6] = -1;
  EXPECT_EQ(again.keys, record.keys);
  EXPECT_EQ(again.pads, record.pads);
  EXPECT_EQ(again.analog, record.analog);
  EXPECT_EQ(again.pad, record.pad);
  EXPECT_EQ(again.standard_steering, record.standard_steering);

  // A layout without the steering choice neither writes nor reads it.
  control_layout plain = layout;
  plain.has_steering_curve = false;
  EXPECT_EQ(written(record, 1, plain).find("steering_curve"), std::string::npos);
  player_controls kept = record;
  // Set to the opposite of what the line asks for, so that taking the line would be noticed.
  kept.standard_steering = false;
  kept.read({{"p2_steering_curve", "standard"}}, 1, plain);
  EXPECT_FALSE(kept.standard_steering);
}

TEST(player_controls, binding_queries_find_inputs_by_pad_name) {
  const control_layout layout = car_layout();
  player_controls record = player_controls::defaults(0, car_controls());
  record.keys[6] = scancode::c;
  record.pads[6] = pad_button::right_trigger;
  // One byte per scancode, nonzero while the key is held, as in SDL's keyboard state.
  std::vector<uint8_t> keyboard(512, 0);
  pad_snapshot pad;

  EXPECT_FALSE(input_down(layout, record, keyboard, &pad, "camera"));
  keyboard[scancode::c] = 1;
  // A null pad is allowed; the key alone can answer.
  EXPECT_TRUE(input_down(layout, record, keyboard, nullptr, "camera"));
  // A name no named input carries is never down, whatever is held.
  keyboard.assign(512, 1);
  EXPECT_FALSE(input_down(layout, record, keyboard, &pad, "look_back"));
  keyboard.assign(512, 0);
  // A trigger counts as pressed above 16000, not at it. The keyboard was cleared first so that
  // only the trigger can answer.
  pad.right_trigger = 16000;
  EXPECT_FALSE(input_down(layout, record, keyboard, &pad, "camera"));
  pad.right_trigger = 16001;
  EXPECT_TRUE(input_down(layout, record, keyboard, &pad, "camera"));

  pad.buttons[pad_button::south] = true;
  EXPECT_TRUE(pad_binding_down(&pad, pad_button::south));
  // An unbound button, a missing pad and a number out of range all count as not down.
  EXPECT_FALSE(pad_binding_down(&pad, -1));
  EXPECT_FALSE(pad_binding_down(nullptr, pad_button::south));
  EXPECT_FALSE(pad_binding_down(&pad, 1000));

  EXPECT_TRUE(input_bound_to(layout, record.keys.data(), scancode::c, "camera"));
  EXPECT_FALSE(input_bound_to(layout, record.keys.data(), scancode::x, "camera"));
  // Key 0 means unbound, so asking for it must not match an input that has no key.
  EXPECT_FALSE(input_bound_to(layout, record.keys.data(), 0, "down"));
  EXPECT_FALSE(input_bound_to(layout, record.keys.data(), scancode::c, "look_back"));
}

TEST(held_inputs, a_fresh_record_sends_no_start_pulse) {
  held_inputs held;
  // Values a fresh record must not have. Plain zeroing would leave the delay at 0 and fail the
  // check below, so the default has to be negative.
  held.start_delay = 0;
  held.start_frames = 5;
  held = held_inputs{};  // as when the players' pads change
  EXPECT_LT(held.start_delay, 0);
  EXPECT_EQ(held.start_frames, 0);
}

}  // namespace
