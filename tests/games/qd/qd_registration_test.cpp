/*
 * Checks what the game registered under "qd" hands to the rest of the program, with the expected
 * values written out as literal tables. The registry entry comes first: its profile, cabinet
 * buttons, analog channels and presentation, then the function that turns a work address into a
 * car number. The other tests take the entry's control record through the path a player's bindings
 * follow: defaults are built from it, written as settings text, read back and applied. Settings
 * names that replaced older ones are tested last, for which of the two wins. No test depends on
 * another; each builds its own settings and host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/game/control_layout.h"
#include "board/game/registry.h"
#include "games/qd/host.h"
#include "host/settings/host_settings.h"
#include "host/controls/input_names.h"
#include "qd_test_board.h"
#include "support/temp_folder.h"

namespace qd = game::qd;

namespace {

TEST(qd_registration, the_registry_holds_the_racing_game) {
  const game::registration& entry = game::find_game("qd");
  const game::profile& profile = *entry.profile;
  EXPECT_EQ(profile.title, "Quendrive");
  EXPECT_EQ(profile.romset_name, "qd");
  EXPECT_EQ(profile.code_map_path, "games/qd/qd_map.txt");
  EXPECT_NE(profile.rom_hint.find("roms/qd.zip"), std::string::npos);
  EXPECT_EQ(profile.ready_word, 0x17f0u);
  EXPECT_EQ(profile.mode_byte, 0x503002u);
  EXPECT_EQ(profile.busy_mode, 18);
  // 4.5 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(profile.cycles_per_instruction, 4.5);
  EXPECT_EQ(entry.create_xgu_hle, nullptr);

  struct button {
    int port, bit;
    const char* name;
  };
  // Each row names a slot of the flat name table, eight to a port: port 1, bit 4 is slot 8 * 1 + 4
  // = 12, "Shift Down".
  const button buttons[] = {{0, 0, "Coin 1"},     {0, 1, "Coin 2"},       {0, 2, "Test"},
                            {0, 3, "Service"},    {0, 4, "Start"},        {0, 5, "QD1 (Red)"},
                            {0, 6, "QD2 (Blue)"}, {0, 7, "QD3 (Yellow)"}, {1, 0, "QD4 (Green)"},
                            {1, 4, "Shift Down"}, {1, 5, "Shift Up"}};
  const game::controls& controls = *entry.controls;
  // The count closes the gap the row checks leave. Eleven rows must match and exactly eleven slots
  // may have a name, so a stray name in any other slot fails the test.
  size_t named = 0;
  for (std::string_view name : controls.button_names) named += !name.empty();
  EXPECT_EQ(named, std::size(buttons));
  for (const button& b : buttons) EXPECT_EQ(controls.button_names[8 * b.port + b.bit], b.name);

  struct channel {
    const char* name;
    const char* env;
    uint8_t rest, source, one_sided;
  };
  // Three channels are in use. The other five must have empty names, rest value 0 and source 255,
  // yet the loop below still expects the full 0 to 255 range of them.
  const channel channels[8] = {{"Wheel", "QD_WHEEL", 0x80, 0, 0},
                               {"Accelerator", "QD_ACCEL", 0x30, 5, 1},
                               {"Brake", "QD_BRAKE", 0x30, 4, 1},
                               {"", "", 0, 255, 0},
                               {"", "", 0, 255, 0},
                               {"", "", 0, 255, 0},
                               {"", "", 0, 255, 0},
                               {"", "", 0, 255, 0}};
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(controls.analog_names[n], channels[n].name) << n;
    EXPECT_EQ(controls.analog_env_names[n], channels[n].env) << n;
    EXPECT_EQ(controls.analog_rest[n], channels[n].rest) << n;
    EXPECT_EQ(controls.analog_default_axis[n], channels[n].source) << n;
    EXPECT_EQ(controls.analog_one_sided[n], channels[n].one_sided) << n;
    EXPECT_EQ(controls.analog_range[n].low, 0) << n;
    EXPECT_EQ(controls.analog_range[n].high, 255) << n;
    EXPECT_EQ(controls.analog_range[n].inverted, 0) << n;
    EXPECT_EQ(controls.analog_player[n], 0) << n;
  }

  const game::presentation& presentation = *entry.presentation;
  EXPECT_EQ(presentation.interpolated_pictures, 1);
  EXPECT_EQ(presentation.frame_rate, 120);
  EXPECT_TRUE(presentation.object_lists[0].empty());
  // This compares the function's address, so the test of car_record_index below covers the very
  // function the presentation calls.
  EXPECT_EQ(presentation.classify_object, &qd::car_record_index);

  // A board of the game carries the racing game's running state.
  auto board = qd_test::racing_board();
  ASSERT_NE(qd::racing_state(*board), nullptr);
  EXPECT_EQ(board->gameplay().supported_cheats, 0u);
}

// Car records start at 0x400d00 and lie 640 bytes apart. The result counts from 1, which leaves 0
// free to mean that the address is not the start of a record.
TEST(qd_registration, car_record_index) {
  struct case_ {
    uint32_t address;
    int car;
  };
  // Sixteen records are valid: 15 * 640 past the base is car 16, and 16 * 640 is already outside.
  // One byte into a record, or its last byte, gives 0, since only the exact start counts. The
  // address 640 below the base is a whole record away, so a test for multiples of 640 alone would
  // wrongly accept it.
  const case_ cases[] = {{0x400d00, 1},
                         {0x400d00 + 640, 2},
                         {0x400d00 + 15 * 640, 16},
                         {0x400d00 + 16 * 640, 0},
                         {0x400d01, 0},
                         {0x400d00 + 639, 0},
                         {0x400cff, 0},
                         {0x400d00 - 640, 0},
                         {0, 0},
                         {0xffffffff, 0}};
  for (const case_& c : cases) EXPECT_EQ(qd::car_record_index(c.address), c.car) << c.address;
}

// The registry's controls record is the one description of the racing
// inputs: each input's name, settings keys, port bit or host input and
// default bindings reach the players' bindings and their settings lines.
TEST(qd_registration, the_registered_controls_are_what_the_players_bind) {
  const game::controls& controls = *game::find_game("qd").controls;
  const control_layout& layout = controls.layout;
  // Identity, not equality: both lookups must return the same object, so there is no second copy
  // to fall out of step.
  EXPECT_EQ(&game::game_controls("qd"), &controls);
  using input_replay::host_input::camera;
  using input_replay::host_input::look_back;
  // Unbound is written differently for the two devices: 0 for a key and -1 for a pad button. A pad
  // value of 0 therefore counts as a real button when the expected text is chosen below.
  struct input {
    int number;
    const char* name;
    const char* key_name;
    const char* pad_name;
    uint8_t bit;
    uint32_t host;
    int32_t p1_key, p2_key, pad;
  };
  // The shift bits agree with the button table of the first test: 0x20 is bit 5 and 0x10 is bit 4,
  // on port 1 for the first player. Start has bit 0 here because its bit is held apart, in
  // start_bits. The key and pad names of the shifts differ, so the settings lines are
  // p1_key_shift_up but p1_pad_up.
  const input inputs[] = {
      {0, "Shift Up", "shift_up", "up", 0x20, 0, scancode::x, scancode::i, pad_button::south},
      {1, "Shift Down", "shift_down", "down", 0x10, 0, scancode::z, scancode::k, pad_button::east},
      {2, "Steer Left", "left", "left", 0, 0, scancode::left, scancode::j, -1},
      {3, "Steer Right", "right", "right", 0, 0, scancode::right, scancode::l, -1},
      {4, "Accelerator", "accelerator", "accelerator", 0, 0, scancode::up, scancode::u, -1},
      {5, "Brake", "brake", "brake", 0, 0, scancode::down, scancode::o, -1},
      {6, "Cycle camera", "camera", "camera", 0, camera, scancode::c, 0, pad_button::north},
      {7, "Look back", "look_back", "look_back", 0, look_back, scancode::v, 0, -1},
      {13, "Start", "start", "start", 0, 0, scancode::digit_1, scancode::digit_2,
       pad_button::start},
      {14, "Coin", "coin", "coin", 0, 0, 0, 0, pad_button::dpad_up},
      {15, "Menu", "menu", "menu", 0, 0, 0, 0, pad_button::back},
  };
  const player_controls p1 = player_controls::defaults(0, controls);
  const player_controls p2 = player_controls::defaults(1, controls);
  host_settings settings;
  settings.players = {p1, p2};
  qd::host host;
  const std::string text = settings.text(host);
  // The newline at the end makes the search match the whole value, so a longer value that merely
  // begins the same way is not accepted.
  auto line = [](const char* prefix, const char* kind, const char* name, const char* value) {
    return std::string(prefix) + kind + name + " = " + value + "\n";
  };
  for (const input& in : inputs) {
    EXPECT_STREQ(layout.names[in.number], in.name);
    EXPECT_STREQ(input_key_name(layout, in.number), in.key_name);
    EXPECT_STREQ(input_pad_name(layout, in.number), in.pad_name);
    EXPECT_EQ(layout.bits[in.number], in.bit) << in.name;
    EXPECT_EQ(layout.host_inputs[in.number], in.host) << in.name;
    EXPECT_EQ(layout.ports[in.number], -1) << in.name;
    EXPECT_EQ(p1.keys[in.number], in.p1_key) << in.name;
    EXPECT_EQ(p2.keys[in.number], in.p2_key) << in.name;
    EXPECT_EQ(p1.pads[in.number], in.pad) << in.name;
    const char* p1_key = in.p1_key ? scancode_name(in.p1_key) : "none";
    const char* p2_key = in.p2_key ? scancode_name(in.p2_key) : "none";
    const char* pad = in.pad >= 0 ? pad_button_name(in.pad) : "none";
    EXPECT_NE(text.find(line("p1_", "key_", in.key_name, p1_key)), std::string::npos) << in.name;
    EXPECT_NE(text.find(line("p2_", "key_", in.key_name, p2_key)), std::string::npos) << in.name;
    EXPECT_NE(text.find(line("p1_", "pad_", in.pad_name, pad)), std::string::npos) << in.name;
  }
  // The table above skips numbers 8 to 12, and a null name is how the layout marks an input the
  // game does not have.
  for (int n = 8; n <= 12; ++n) EXPECT_EQ(layout.names[n], nullptr);
  EXPECT_EQ(text.find("button_1"), std::string::npos) << "an input the game lacks is not written";
  EXPECT_EQ(p1.analog, controls.analog_default_axis);
  EXPECT_TRUE(p1.standard_steering);
  EXPECT_EQ(layout.p1_port, 1);
  EXPECT_EQ(layout.p2_port, 2);
  EXPECT_EQ(layout.start_bits, (std::array<uint8_t, 2>{0x10, 0x10}));
  EXPECT_TRUE(layout.start_held);
  // Input 7 is Look back, which has no pad button in the table above.
  EXPECT_EQ(layout.right_stick_down_input, 7);
  EXPECT_EQ(layout.pad_page_inputs, (std::vector<int32_t>{0, 1, 6, 7, 13, 14, 15}));
  // The size must be asserted before the indexing below, which reads up to element 2.
  ASSERT_EQ(layout.digital_axes.size(), 3u);
  EXPECT_EQ(layout.digital_axes[0].neg_input, 2);
  EXPECT_EQ(layout.digital_axes[0].pos_input, 3);
  EXPECT_TRUE(layout.digital_axes[0].dpad);
  EXPECT_EQ(layout.digital_axes[2].pos_input, 5);
}

// Every racing key and both players' bindings survive a write and a read.
TEST(qd_registration, settings_file_round_trip_of_every_racing_key) {
  const control_layout& layout = game::game_controls("qd").layout;
  host_settings settings;
  settings.players = {player_controls::defaults(0, game::game_controls("qd")),
                      player_controls::defaults(1, game::game_controls("qd"))};
  // These values differ from the defaults on purpose. The second settings object starts from the
  // defaults, so a line that was not written or not read would show up as a mismatch.
  settings.players[0].keys[6] = scancode::q;
  settings.players[1].pads[0] = pad_button::right_trigger;
  settings.players[1].standard_steering = false;
  settings.players[1].pad = "03000000de280000ff11000001000000";
  qd::host host;
  host.read_settings({{"draw_distance", "arcade"},
                      {"lod", "on"},
                      {"rival_cars", "player"},
                      {"raytrace_shadows", "on"},
                      {"shadow_resolution", "half"},
                      {"raytrace_reflections", "on"},
                      {"reflection_resolution", "full"},
                      {"arcade_coins", "12"}});
  temp_folder folder;
  const std::string path = folder.file("settings.ini");
  ASSERT_TRUE(settings.write(path, host));
  const std::string text = file_text(path);
  // The two ray tracing settings given above begin with "raytrace_", which does not contain this
  // word, so they do not trip the check.
  EXPECT_EQ(text.find("raytracing"), std::string::npos);
  EXPECT_NE(text.find("p1_key_shift_up = X\n"), std::string::npos) << text;
  // This line is the written form of standard_steering being false, as set for the second player
  // above.
  EXPECT_NE(text.find("p2_steering_curve = arcade\n"), std::string::npos) << text;

  host_settings again;
  again.players = {player_controls::defaults(0, game::game_controls("qd")),
                   player_controls::defaults(1, game::game_controls("qd"))};
  qd::host host_again;
  // Reading back the program's own output must not print a single message. The capture has to be
  // ended by GetCapturedStderr before the text can be compared.
  testing::internal::CaptureStderr();
  again.read(path.c_str(), layout, &host_again);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(host_again.settings_map(), host.settings_map());
  EXPECT_EQ(host_again.arcade_coins, 12);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(again.players[p].keys, settings.players[p].keys) << p;
    EXPECT_EQ(again.players[p].pads, settings.players[p].pads) << p;
    EXPECT_EQ(again.players[p].analog, settings.players[p].analog) << p;
    EXPECT_EQ(again.players[p].pad, settings.players[p].pad) << p;
    EXPECT_EQ(again.players[p].standard_steering, settings.players[p].standard_steering) << p;
  }
  // Writing the re-read state must give the same text byte for byte, which also covers settings
  // that the field checks above do not name.
  ASSERT_TRUE(again.write(folder.file("second.ini"), host_again));
  EXPECT_EQ(file_text(folder.file("second.ini")), text);
}

// The older names are p1_key_up and p1_key_down, the newer ones p1_key_shift_up and
// p1_key_shift_down. An older name counts only where the newer one is absent.
TEST(qd_registration, the_older_key_name_loses_to_the_newer_one) {
  const control_layout& layout = game::game_controls("qd").layout;
  struct case_ {
    std::map<std::string, std::string> settings;
    int32_t shift_up, shift_down;
  };
  // Older lines holding the arrow keys Up and Down leave the defaults X and Z in place, while
  // another key such as Q is taken over. The last two cases give both names. The map sorts
  // "shift_up" before "up" but "down" before "shift_down", so the newer name must win whether it
  // is met first or last. In the last case "none" is a real choice: it unbinds the key (0) and Q
  // is not used instead.
  const std::vector<case_> cases = {
      {{{"p1_key_up", "Up"}, {"p1_key_down", "Down"}}, scancode::x, scancode::z},
      {{{"p1_key_up", "Q"}}, scancode::q, scancode::z},
      {{{"p1_key_up", "Q"}, {"p1_key_shift_up", "C"}}, scancode::c, scancode::z},
      {{{"p1_key_shift_down", "none"}, {"p1_key_down", "Q"}}, scancode::x, 0},
  };
  for (const case_& c : cases) {
    host_settings settings;
    settings.players[0] = player_controls::defaults(0, game::game_controls("qd"));
    settings.apply(c.settings, &layout, nullptr);
    EXPECT_EQ(settings.players[0].keys[0], c.shift_up) << c.settings.begin()->second;
    EXPECT_EQ(settings.players[0].keys[1], c.shift_down) << c.settings.begin()->second;
  }
  // In Arcade play an old file's Back button moves from Menu to Coin.
  host_settings arcade;
  arcade.players[0] = player_controls::defaults(0, game::game_controls("qd"));
  // By default Coin is on the pad's dpad_up and Menu on Back. Clearing Coin sets up the state to
  // be converted, and afterwards Back must belong to Coin alone, with Menu left unbound.
  arcade.players[0].pads[coin_input] = -1;
  arcade.apply({{"arcade_mode", "1"}}, &layout, nullptr);
  EXPECT_EQ(arcade.players[0].pads[coin_input], pad_button::back);
  EXPECT_EQ(arcade.players[0].pads[menu_input], -1);
}

}  // namespace
