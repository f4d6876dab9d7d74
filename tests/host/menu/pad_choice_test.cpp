// The controller choice and the pad swap of the Controls pages on SDL's
// virtual game controllers: the choice lists in both directions, the
// one-owner rule, the single cabinet's swap of two different pads and of
// two of the same kind, and the cabinets' swap and wanted pads.
#include "host/menu/pad_choice.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/game/records.h"
#include "board/game/registry.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace pad_choice_test {

// Runs the pad choice and pad swap code on real SDL controller handles opened from virtual
// devices, so no hardware is needed. Each test plugs in its pads, builds a context over the
// fixture's state and calls the step or swap functions with it, then checks the stored choices,
// the open handles and the calls made back. The single cabinet's context reopens pads for real,
// while the cabinets' one just records which players were to be reassigned. Plug the pads in
// before the call that opens or lists them.
class pad_choice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before SDL_Init, because SDL reads its driver hints from the environment while it
    // starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
  }
  void TearDown() override {
    for (SDL_GameController* pad : solo_pads)
      if (pad) SDL_GameControllerClose(pad);
    for (SDL_GameController* pad : cabinet_pads)
      if (pad) SDL_GameControllerClose(pad);
    // Runs after the handles are closed, and from the highest index down: detaching a device moves
    // the later ones down a place, so counting up would skip some.
    for (int device = SDL_NumJoysticks() - 1; device >= 0; --device)
      SDL_JoystickDetachVirtual(device);
    SDL_Quit();
  }

  // A virtual game controller; pads of one product share their GUID text.
  SDL_JoystickID plug(uint16_t product, const char* name = "test pad") {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.name = name;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    // The instance id stays with a pad while it is attached; the device index can shift when
    // another pad goes, so tests keep the id.
    return SDL_JoystickGetDeviceInstanceID(device);
  }

  solo_controls_context solo() {
    return {.settings = settings,
            .pads = solo_pads,
            .menu = menu,
            .layout = game::game_controls("qd").layout,
            .game_controls = game::game_controls("qd"),
            .pads_swapped = pads_swapped,
            .settings_changed = settings_changed,
            .reopen_gamepads = [this] {
              // Counts just the reopenings asked for through the context. A test's own direct call
              // to solo_reopen_gamepads leaves the count alone.
              reopened += 1;
              solo_reopen_gamepads(solo_pads, settings, pads_swapped, held);
            }};
  }
  cabinet_controls_context cabinets() {
    return {.players = player_count,
            .controls = players,
            .pads = cabinet_pads,
            .wanted_pad_ids = wanted,
            .menu = menu,
            .layout = game::game_controls("qd").layout,
            .game_controls = game::game_controls("qd"),
            .reassign_cabinet_gamepads = [this](int player) { reassigned.push_back(player); },
            .session_pad_ids = &session_pads,
            .queued_join_pad = &queued_join};
  }
  std::string solo_text(int player) {
    return solo_pad_choice_text(settings.players[static_cast<size_t>(player)],
                                solo_pads[static_cast<size_t>(player)]);
  }
  // The choices met stepping player 1 `steps` times by `delta`.
  std::vector<std::string> solo_steps(int delta, int steps) {
    std::vector<std::string> seen;
    for (int i = 0; i < steps; ++i) {
      solo_step_pad_choice(solo(), 0, delta);
      // Keeps the stored text, not the shown one, so a list reads "auto", "none" or a GUID.
      seen.push_back(settings.players[0].pad);
    }
    return seen;
  }

  menu_ui menu;
  host_settings settings;
  std::array<SDL_GameController*, 2> solo_pads{};
  std::array<held_inputs, 2> held{};
  bool pads_swapped = false;
  bool settings_changed = false;
  int reopened = 0;
  std::array<player_controls, 4> players{};
  std::array<SDL_GameController*, 4> cabinet_pads{};
  // Real-looking ids to begin with, so that a test can see an entry being cleared to no_gamepad.
  std::array<SDL_JoystickID, 4> wanted{1, 2, 3, 4};
  std::array<SDL_JoystickID, 4> session_pads{no_gamepad, no_gamepad, no_gamepad, no_gamepad};
  SDL_JoystickID queued_join = no_gamepad;
  int player_count = 1;
  std::vector<int> reassigned;
};

TEST_F(pad_choice, without_pads_the_choice_steps_between_any_and_none) {
  EXPECT_EQ(solo_text(0), "Any pad (none connected)");
  // With no pad the list is just "auto" and "none", so a step in either direction flips between
  // them and wraps at the ends.
  EXPECT_EQ(solo_steps(+1, 3), (std::vector<std::string>{"none", "auto", "none"}));
  EXPECT_EQ(solo_text(0), "None");
  EXPECT_EQ(solo_steps(-1, 2), (std::vector<std::string>{"auto", "none"}));
  EXPECT_TRUE(settings_changed);
  // Three steps forward and two back: each step reopens the pads exactly once.
  EXPECT_EQ(reopened, 5);
}

TEST_F(pad_choice, one_pad_is_offered_by_its_guid_between_any_and_none) {
  const SDL_JoystickID id = plug(1, "Arcade Stick");
  const std::string guid = gamepad_guid_text(id);
  // The shown text names the pad that is open, so the pad has to be opened before the text is
  // read.
  solo_reopen_gamepads(solo_pads, settings, pads_swapped, held);
  ASSERT_NE(solo_pads[0], nullptr);
  EXPECT_EQ(solo_text(0), "Any pad: Arcade Stick");
  EXPECT_EQ(solo_steps(+1, 1), std::vector<std::string>{guid});
  EXPECT_EQ(solo_text(0), "Arcade Stick");
  EXPECT_EQ(solo_steps(+1, 2), (std::vector<std::string>{"none", "auto"}));
  // A pad no longer connected steps from the list's start.
  settings.players[0].pad = "03000000ffffffffffff000000000000";
  // The unknown GUID counts as the first entry, "auto", so one step forward lands on the second
  // entry, the connected pad.
  EXPECT_EQ(solo_steps(+1, 1), std::vector<std::string>{guid});
  // The cabinets name a chosen pad only when the open one is that pad.
  player_controls chosen;
  chosen.pad = guid;
  EXPECT_EQ(cabinet_pad_choice_text(chosen, solo_pads[0]), "Arcade Stick");
  chosen.pad = "03000000ffffffffffff000000000000";
  EXPECT_EQ(cabinet_pad_choice_text(chosen, solo_pads[0]), "Chosen pad (not connected)");
  chosen.pad = "auto";
  EXPECT_EQ(cabinet_pad_choice_text(chosen, nullptr), "Any pad (none connected)");
}

TEST_F(pad_choice, two_pads_of_one_kind_are_listed_twice_and_owned_once) {
  const std::string guid = gamepad_guid_text(plug(2));
  plug(2);
  std::vector<std::string> list;
  ASSERT_TRUE(pad_choice_list(list));
  // One entry per connected pad, even where the GUID text repeats, with "auto" always first and
  // "none" last.
  EXPECT_EQ(list, (std::vector<std::string>{"auto", guid, guid, "none"}));
  settings.players[0].pad = guid;
  EXPECT_EQ(solo_steps(+1, 1), std::vector<std::string>{guid})
      << "the first entry steps to the second";
  // The setting holds just the GUID, which fits both middle entries. Stepping back gives "auto" at
  // index 0, so the position is taken from the first match, index 1, and not from index 2.
  EXPECT_EQ(solo_steps(-1, 1), std::vector<std::string>{"auto"});
  EXPECT_EQ(solo_steps(-1, 1), std::vector<std::string>{"none"});
  // Player 1 choosing the pad player 2 has chosen: player 2 takes any pad.
  settings.players[1].pad = guid;
  // Player 1 stands on "none", so this step wraps from index 3 to "auto" at index 0; the next one
  // reaches the GUID.
  solo_steps(+1, 1);
  EXPECT_EQ(settings.players[0].pad, "auto");
  solo_steps(+1, 1);
  EXPECT_EQ(settings.players[0].pad, guid);
  // Ownership goes by GUID text, so player 2 gives way although two such pads are plugged in.
  EXPECT_EQ(settings.players[1].pad, "auto");
}

TEST_F(pad_choice, the_single_cabinet_swaps_choices_of_different_pads_and_handles_of_alike_ones) {
  const std::string first = gamepad_guid_text(plug(3));
  const std::string second = gamepad_guid_text(plug(4));
  solo_reopen_gamepads(solo_pads, settings, pads_swapped, held);
  ASSERT_NE(solo_pads[1], nullptr);
  // Both players are still on "auto" here. The swap turns that into fixed choices, each player
  // getting the GUID of the pad the other held.
  solo_swap_pads(solo());
  EXPECT_EQ(settings.players[0].pad, second);
  EXPECT_EQ(settings.players[1].pad, first);
  EXPECT_TRUE(settings_changed);
  // The direct call before the swap is not counted, so this one reopening came from the swap.
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(gamepad_guid_text(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(solo_pads[0]))),
            second);
  // A player without a pad hands "none" over and takes the other's pad.
  settings.players[0].pad = "none";
  settings.players[1].pad = "auto";
  solo_reopen_gamepads(solo_pads, settings, pads_swapped, held);
  ASSERT_EQ(solo_pads[0], nullptr);
  solo_swap_pads(solo());
  EXPECT_EQ(settings.players[1].pad, "none");
  // Player 2 was on "auto" with the first pad open, and it is that pad's GUID, not the word
  // "auto", that player 1 receives.
  EXPECT_EQ(settings.players[0].pad, first);
}

TEST_F(pad_choice, alike_pads_swap_by_the_swapped_flag_alone) {
  plug(5);
  plug(5);
  solo_reopen_gamepads(solo_pads, settings, pads_swapped, held);
  // A copy of the handles, since the swap exchanges the entries of solo_pads in place.
  const std::array<SDL_GameController*, 2> before = solo_pads;
  ASSERT_NE(before[1], nullptr);
  solo_swap_pads(solo());
  EXPECT_TRUE(pads_swapped);
  EXPECT_EQ(solo_pads[0], before[1]);
  EXPECT_EQ(solo_pads[1], before[0]);
  // Equal GUIDs could not tell the two pads apart, so the choices stay as they are. The flag and
  // the exchanged handles carry the swap, and nothing needs saving or reopening.
  EXPECT_EQ(settings.players[0].pad, "auto");
  EXPECT_EQ(settings.players[1].pad, "auto");
  EXPECT_FALSE(settings_changed);
  EXPECT_EQ(reopened, 0);
}

TEST_F(pad_choice, the_cabinets_swap_with_one_player_and_choose_afresh_after_a_step) {
  const SDL_JoystickID id = plug(6);
  cabinet_pads[1] = SDL_GameControllerOpen(0);
  ASSERT_NE(cabinet_pads[1], nullptr);
  players[1].pad = "none";
  // An arbitrary id for both the session pad and the queued join, so that their clearing by the
  // swap can be seen.
  session_pads[1] = 9;
  queued_join = 9;
  // Player_count is 1, yet the swap covers the first two places: the choices, the open handle and
  // the wanted id all move across.
  cabinet_swap_pads(cabinets());
  EXPECT_EQ(players[0].pad, "none");
  EXPECT_EQ(players[1].pad, "auto");
  ASSERT_NE(cabinet_pads[0], nullptr);
  EXPECT_EQ(cabinet_pads[1], nullptr);
  EXPECT_EQ(wanted[0], id);
  EXPECT_EQ(wanted[1], no_gamepad);
  EXPECT_EQ(session_pads[1], no_gamepad);
  EXPECT_EQ(queued_join, no_gamepad);
  EXPECT_EQ(reassigned, (std::vector<int>{0, 1}));

  // Player 3 steps to the pad that player 1 has chosen: player 1 takes any
  // pad, the wanted pads are cleared, player 3 is assigned first.
  player_count = 3;
  reassigned.clear();
  wanted = {1, 2, 3, 4};
  const std::string guid = gamepad_guid_text(id);
  players[0].pad = guid;
  cabinet_step_pad_choice(cabinets(), 2, +1);
  EXPECT_EQ(players[2].pad, guid);
  EXPECT_EQ(players[0].pad, "auto");
  // All four entries are cleared, including the fourth, which lies beyond the three players.
  EXPECT_EQ(wanted,
            (std::array<SDL_JoystickID, 4>{no_gamepad, no_gamepad, no_gamepad, no_gamepad}));
  // Index 2 comes first so that the player who chose the pad is served before player 1, who is now
  // on "auto".
  EXPECT_EQ(reassigned, (std::vector<int>{2, 0, 1}));
}

}  // namespace pad_choice_test
