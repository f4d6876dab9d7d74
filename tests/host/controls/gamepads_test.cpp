// Pad assignment over SDL's virtual gamepads: wanted ids, the three passes,
// the swap, unplugging; and the replay pad queries.
#include "host/controls/gamepads.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/controls/input_names.h"
#include "host/controls/player_controls.h"

namespace {

// Runs pad assignment against a real SDL session with virtual gamepads, so no hardware is needed.
// A test plugs pads in, sets players or wanted, calls assign, and reads the outcome back through
// id as SDL instance ids. The pads array carries over between assign calls, which is how a test
// shows what a later call keeps or changes. Teardown must close the handles before the devices are
// detached and SDL quits.
class gamepads_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override {
    for (SDL_GameController*& pad : pads)
      if (pad) SDL_GameControllerClose(pad);
    // Counts down because detaching a device moves the later indexes down by one. With two pads,
    // counting up would detach index 0, then look for index 1 while the remaining pad sits at 0.
    for (int device = SDL_NumJoysticks() - 1; device >= 0; --device)
      SDL_JoystickDetachVirtual(device);
    SDL_Quit();
  }
  // A virtual gamepad; the product number makes its GUID its own. Its id.
  SDL_JoystickID plug(uint16_t product) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.name = "test pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    // Device indexes shift as pads come and go, while an instance id stays with its connection, so
    // tests keep the id.
    return SDL_JoystickGetDeviceInstanceID(device);
  }
  // Looks the index up afresh from the id. A handle in pads stays open, so the next assign has to
  // notice that its device is gone.
  void unplug(SDL_JoystickID id) {
    for (int device = 0; device < SDL_NumJoysticks(); ++device)
      if (SDL_JoystickGetDeviceInstanceID(device) == id) SDL_JoystickDetachVirtual(device);
  }
  // Passes the fixture's state to open_player_gamepads. The tests expect true when the call
  // changes who holds which pad, and false when it is repeated with nothing new.
  bool assign(bool swap = false) {
    const std::array<const player_controls*, 2> controls{&players[0], &players[1]};
    return open_player_gamepads(pads, controls, swap, wanted);
  }
  SDL_JoystickID id(int player) const {
    return pads[player] ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[player]))
                        : no_gamepad;
  }

  std::array<SDL_GameController*, 2> pads{};
  std::array<player_controls, 2> players{};
  // With both at no_gamepad, the players' pad settings alone decide.
  std::array<SDL_JoystickID, 2> wanted{no_gamepad, no_gamepad};
};

TEST_F(gamepads_test, auto_players_take_pads_as_they_come) {
  const SDL_JoystickID first = plug(1);
  EXPECT_TRUE(assign());
  EXPECT_EQ(id(0), first);
  EXPECT_EQ(id(1), no_gamepad);
  EXPECT_FALSE(assign());
  const SDL_JoystickID second = plug(2);
  EXPECT_TRUE(assign());
  EXPECT_EQ(id(0), first);
  EXPECT_EQ(id(1), second);
  // Unplugging player 1's pad leaves player 2 with theirs.
  unplug(first);
  EXPECT_TRUE(assign());
  EXPECT_EQ(id(0), second);  // the first pad free, in order
  EXPECT_EQ(id(1), no_gamepad);
}

TEST_F(gamepads_test, the_three_passes_and_none) {
  struct pass_case {
    const char* p1;  // "auto", "none", "pad1", "pad2" (that pad's GUID) or "missing"
    const char* p2;
    int want_p1;  // 0 none, else the pad's number
    int want_p2;
  };
  // A pad named by its GUID goes first, then "auto" players choose, and a player whose named pad
  // is absent gets what remains. So "auto" / "pad1" gives 2, 1: player 2's claim on pad 1 leaves
  // pad 2 for player 1. In "pad1" / "pad1" player 1 wins and player 2 falls back to pad 2.
  const pass_case cases[] = {
      {"pad2", "auto", 2, 1},    {"auto", "pad1", 2, 1}, {"missing", "auto", 2, 1},
      {"missing", "pad1", 2, 1}, {"none", "auto", 0, 1}, {"none", "none", 0, 0},
      {"pad1", "pad1", 1, 2},
  };
  for (const pass_case& test : cases) {
    // Each case needs a fresh SDL session with just its own two pads, so the fixture's steps are
    // run by hand.
    SetUp();
    // Slot 0 holds no_gamepad, so want_p1 and want_p2 index this array directly.
    const std::array<SDL_JoystickID, 3> ids{no_gamepad, plug(1), plug(2)};
    auto setting = [&](const char* name) -> std::string {
      const std::string text = name;
      if (text == "pad1") return gamepad_guid_text(ids[1]);
      if (text == "pad2") return gamepad_guid_text(ids[2]);
      if (text == "missing") return "03000000aaaa0000bbbb000000000000";
      return text;
    };
    players[0].pad = setting(test.p1);
    players[1].pad = setting(test.p2);
    // The cases tell the pads apart by GUID, so equal GUIDs would make the table meaningless.
    ASSERT_NE(gamepad_guid_text(ids[1]), gamepad_guid_text(ids[2]));
    assign();
    EXPECT_EQ(id(0), ids[test.want_p1]) << test.p1 << " / " << test.p2;
    EXPECT_EQ(id(1), ids[test.want_p2]) << test.p1 << " / " << test.p2;
    TearDown();
    // TearDown closes the handles without nulling them. Left in place, they would reach the next
    // case, or be closed twice by the fixture's final TearDown.
    pads = {};
  }
}

TEST_F(gamepads_test, a_wanted_id_comes_before_the_settings) {
  plug(1);
  const SDL_JoystickID second = plug(2);
  wanted[0] = second;
  assign();
  EXPECT_EQ(id(0), second);
  EXPECT_NE(id(1), no_gamepad);
  EXPECT_NE(id(1), second);
  EXPECT_EQ(gamepad_with_id(pads[0], second), pads[0]);
  // An id of no_gamepad matches no open pad, and a null pad matches no id.
  EXPECT_EQ(gamepad_with_id(pads[0], no_gamepad), nullptr);
  EXPECT_EQ(gamepad_with_id(nullptr, second), nullptr);
}

TEST_F(gamepads_test, the_swap_needs_two_pads) {
  const SDL_JoystickID first = plug(1);
  assign(true);
  EXPECT_EQ(id(0), first);
  EXPECT_EQ(id(1), no_gamepad);
  const SDL_JoystickID second = plug(2);
  EXPECT_TRUE(assign(true));
  EXPECT_EQ(id(0), second);
  EXPECT_EQ(id(1), first);
  // The swap is a state, not a toggle: repeating it keeps the swapped pads and reports no change.
  EXPECT_FALSE(assign(true));
}

TEST(replay_pad_command, buttons_and_labels) {
  struct command_case {
    int button;
    int label;
    bool view;
    int command;
  };
  // A known label decides over the position: east labelled A gives 1, while south labelled Square
  // gives 0. With label_unknown the position decides. Holding View silences Start and the
  // shoulders, but up on the d-pad still gives 8.
  const command_case cases[] = {
      {pad_button::south, label_a, false, 1},
      {pad_button::south, label_cross, false, 1},
      {pad_button::east, label_a, false, 1},  // a pad with A on the right
      {pad_button::north, label_triangle, false, 3},
      {pad_button::west, label_y, false, 3},
      {pad_button::east, label_b, false, 0},
      {pad_button::south, label_square, false, 0},
      {pad_button::south, label_unknown, false, 1},
      {pad_button::north, label_unknown, false, 3},
      {pad_button::east, label_unknown, false, 0},
      {pad_button::start, label_unknown, false, 2},
      {pad_button::start, label_unknown, true, 0},
      {pad_button::left_shoulder, label_unknown, false, 4},
      {pad_button::left_shoulder, label_unknown, true, 0},
      {pad_button::right_shoulder, label_unknown, false, 5},
      {pad_button::right_shoulder, label_unknown, true, 0},
      {pad_button::dpad_up, label_unknown, true, 8},
      {pad_button::dpad_down, label_unknown, false, 9},
      {pad_button::dpad_left, label_unknown, false, 6},
      {pad_button::dpad_right, label_unknown, false, 7},
      {pad_button::back, label_unknown, false, 0},
      {pad_button::guide, label_unknown, false, 0},
  };
  for (const command_case& test : cases)
    EXPECT_EQ(replay_pad_command(test.button, test.label, test.view), test.command)
        << "button " << test.button << " label " << test.label << " view " << test.view;
}

TEST(bracket_or_shoulder_direction, keys_without_a_pad) {
  std::vector<uint8_t> keyboard(SDL_NUM_SCANCODES, 0);
  struct key_case {
    bool left;
    bool right;
    int direction;
  };
  // Both brackets held cancel out to 0.
  for (const key_case test : {key_case{false, false, 0}, key_case{true, false, -1},
                              key_case{false, true, 1}, key_case{true, true, 0}}) {
    keyboard[SDL_SCANCODE_LEFTBRACKET] = test.left;
    keyboard[SDL_SCANCODE_RIGHTBRACKET] = test.right;
    EXPECT_EQ(bracket_or_shoulder_direction(nullptr, keyboard), test.direction);
  }
}

TEST_F(gamepads_test, shoulders_count_unless_view_is_held) {
  plug(1);
  assign();
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pads[0]);
  const std::vector<uint8_t> keyboard(SDL_NUM_SCANCODES, 0);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
  SDL_GameControllerUpdate();
  EXPECT_EQ(bracket_or_shoulder_direction(pads[0], keyboard), 1);
  // The right shoulder stays down, so Back alone turns the direction from 1 to 0.
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, 1);
  SDL_GameControllerUpdate();
  EXPECT_EQ(bracket_or_shoulder_direction(pads[0], keyboard), 0);
}

}  // namespace
