// The Controls pages: the root, each player's page and its keyboard,
// pad-buttons and analog pages, for the single cabinet and the cabinets.
#include "host/menu/controls_pages.h"

#include <algorithm>
#include <utility>

#include "board/game/game_page_texts.h"
#include "board/game/records.h"
#include "host/menu/binding_capture.h"
#include "host/menu/menu_ui.h"
#include "host/menu/pad_choice.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"

namespace {

// Appended to an input's own help, which therefore ends in a space when it is not empty.
constexpr const char* solo_key_help = "Select, then press the key to use. Delete clears it.";
constexpr const char* coin_help = "A coin for this player in Arcade mode (a cabinet's coin slot). ";

menu_item controls_row(std::string label, std::string help) {
  menu_item item;
  item.label = std::move(label);
  item.help = std::move(help);
  return item;
}

menu_item solo_back_row(menu_ui& menu) {
  menu_item item = controls_row("Back", "Back to the previous page.");
  item.activate = [&menu] { menu.back(); };
  return item;
}

// The input has a name and is offered to the player.
bool input_offered(const control_layout& layout, int input, int player, bool solo) {
  // Input numbers can come straight from the layout's pad page list, so the range is tested before
  // they index `names`. A null name means the game lacks the input. `p1_only` hides it from player
  // 2 on the single cabinet and is ignored for the cabinets, where each player has a machine.
  if (input < 0 || input >= control_input_count) return false;
  const size_t i = static_cast<size_t>(input);
  return layout.names[i] && (!solo || player == 0 || !layout.p1_only[i]);
}

bool channel_named(const game::controls& controls, size_t channel) {
  return !controls.analog_names[channel].empty();
}

// The channels the single cabinet offers player `player`.
std::array<bool, 8> player_channels(const game::controls& controls, int player) {
  // A channel needs both a name and this player as its owner. If channel 0 belongs to player 0 and
  // channel 1 to player 1, player 0 gets just the first.
  std::array<bool, 8> channels{};
  for (size_t c = 0; c < channels.size(); ++c)
    channels[c] = channel_named(controls, c) && controls.analog_player[c] == player;
  return channels;
}

std::string solo_player_suffix(int player) {
  return player == 0 ? " (player 1)" : " (player 2)";
}

// Keys the player holds are taken from every other record of `players`.
void take_keys_from_others(std::span<player_controls> players, int player) {
  const player_controls& own = players[static_cast<size_t>(player)];
  for (size_t j = 0; j < players.size(); ++j) {
    if (static_cast<int>(j) == player) continue;
    for (int32_t key : own.keys)
      if (key != 0)
        for (int32_t& other : players[j].keys)
          if (other == key) other = 0;
  }
}

constexpr const char* axis_prompt =
    "Move the desired stick axis or squeeze a trigger. Esc keeps the current binding.";

// A binding row: its value text, the capture its activation starts with
// `prompt` and `handler` (no cancel step: Esc keeps the binding), and its
// clear.
menu_item binding_row(std::string label, std::string help, std::function<std::string()> value,
                      menu_ui& menu, std::string prompt, menu_ui::capture_handler handler,
                      std::function<void()> clear) {
  menu_item item = controls_row(std::move(label), std::move(help));
  item.value = std::move(value);
  // The row owns its prompt and handler. The lambda is not mutable, so begin_capture gets them
  // without their being moved out, and the row can be activated again and again.
  item.activate = [&menu, prompt = std::move(prompt), handler = std::move(handler)] {
    menu.begin_capture(prompt, handler, {});
  };
  item.clear = std::move(clear);
  return item;
}

// Only for inputs that input_offered has accepted: the index is not tested here, and a null name
// would break the prompts built from it.
const char* input_name(const control_layout& layout, int input) {
  return layout.names[static_cast<size_t>(input)];
}

// Single cabinet -------------------------------------------------------------

std::span<player_controls> solo_players(const solo_controls_context& context) {
  // A view of the live settings records, not a copy, so a capture through it edits the settings
  // directly.
  return context.settings.players;
}

std::string solo_page_title(int player, const char* page) {
  return "Player " + std::to_string(player + 1) + page;
}

menu_page solo_keyboard_page(const solo_controls_context& context, int player) {
  menu_page page;
  page.title = solo_page_title(player, " keyboard");
  // The rows outlive this function but hold references to the record and the flag inside the
  // runner's objects, not to locals. Their value texts therefore show each edit at once, and both
  // objects must outlive the page.
  player_controls& own = context.settings.players[static_cast<size_t>(player)];
  bool& changed = context.settings_changed;
  for (int i = 0; i < control_input_count; ++i) {
    if (!input_offered(context.layout, i, player, true)) continue;
    const std::string help = i == coin_input ? coin_help
                             : i == menu_input
                                 ? "Opens this menu (as Esc always does): for a cabinet's button. "
                                 : "";
    page.items.push_back(binding_row(
        input_name(context.layout, i), help + solo_key_help,
        [&own, i] { return key_binding_text(own.keys[static_cast<size_t>(i)]); }, context.menu,
        std::string("Press a key for ") + input_name(context.layout, i) +
            solo_player_suffix(player) + ". Backspace or Delete clears it, Esc keeps it.",
        [players = solo_players(context), player, i, &changed](const SDL_Event& event) {
          // capture_key gets both players' records, so a key chosen for one player leaves the
          // other. The store callback merely raises the flag that the settings have changed.
          return capture_key(event, players, player, i, [&changed] { changed = true; });
        },
        [&own, &changed, i] {
          // Clearing cannot collide with another binding, so the entry is zeroed directly, without
          // the sweep that a capture makes.
          own.keys[static_cast<size_t>(i)] = 0;
          changed = true;
        }));
  }
  page.items.push_back(solo_back_row(context.menu));
  return page;
}

menu_page solo_pad_page(const solo_controls_context& context, int player) {
  menu_page page;
  page.title = solo_page_title(player, " pad buttons");
  player_controls& own = context.settings.players[static_cast<size_t>(player)];
  bool& changed = context.settings_changed;
  const control_layout& layout = context.layout;
  // The layout's list sets both which inputs appear and their order, unlike the keyboard page,
  // which runs through all input numbers.
  for (int32_t i : layout.pad_page_inputs) {
    if (!input_offered(layout, i, player, true)) continue;
    std::string help = i == coin_input ? coin_help
                       : i == menu_input
                           ? "Opens this menu. L3 + R3 and the touchpad click (when it isn't set "
                             "to something else) always do too, and Esc on a keyboard. "
                           : "";
    // Added to every row's help, after the special texts for coin and menu; the layout may append
    // its own ending, and a null suffix adds nothing.
    help += "Select, then press the button (or trigger) to use. Y (or Delete) clears it.";
    help += layout.pad_help_suffix ? layout.pad_help_suffix : "";
    page.items.push_back(binding_row(
        input_name(layout, i), help,
        [&own, i] { return pad_binding_text(own.pads[static_cast<size_t>(i)]); }, context.menu,
        std::string("Press a pad button for ") + input_name(layout, i) +
            solo_player_suffix(player) +
            (i <= start_input ? ". View or Esc keeps it; Delete clears it."
                              : ". Esc keeps it; Delete clears it."),
        [&own, &layout, i, &changed](const SDL_Event& event) {
          return capture_pad_button(event, own, i, layout, [&changed] { changed = true; });
        },
        [&own, &changed, i] {
          // Pads use -1 for unbound, not 0 as keys do, because 0 is the A button.
          own.pads[static_cast<size_t>(i)] = -1;
          changed = true;
        }));
  }
  page.items.push_back(solo_back_row(context.menu));
  return page;
}

constexpr const char* steering_help =
    "Arcade keeps the original response. Standard (default) softens small stick movements, ramps "
    "keyboard/D-pad steering up and back to center, and progressively limits steering range and "
    "sudden changes as speed rises. Pedals and course/initials selection are unchanged.";

// The Steering curve row: an odd step turns it over, then `after` runs.
menu_item steering_row(player_controls& own, std::function<void()> after) {
  menu_item item = controls_row("Steering curve", steering_help);
  item.value = [&own] { return steering_curve_text(own.standard_steering); };
  item.change = [&own, after = std::move(after)](int delta) {
    // There are two curves, so 1, -1 and 3 switch and 2 ends where it began. The test is against 0
    // because -1 % 2 is -1 in C++. `after` runs for an even step too.
    if (delta % 2 != 0) own.standard_steering = !own.standard_steering;
    after();
  };
  return item;
}

// An analog page: the steering curve when the game has one, then a row per
// channel in `channels`; a captured axis is taken from the player's other
// channels in `searched`; `store` after each edit.
menu_page analog_page(std::string title, const control_layout& layout,
                      const game::controls& game_controls, player_controls& own,
                      const std::array<bool, 8>& channels, const std::array<bool, 8>& searched,
                      const std::string& help, menu_ui& menu, const std::function<void()>& store) {
  menu_page page;
  page.title = std::move(title);
  if (layout.has_steering_curve) page.items.push_back(steering_row(own, store));
  for (size_t c = 0; c < channels.size(); ++c) {
    if (!channels[c]) continue;
    page.items.push_back(binding_row(
        std::string(game_controls.analog_names[c]), help,
        [&own, c] { return axis_binding_text(own.analog[c]); }, menu, axis_prompt,
        [&own, c, searched, store](const SDL_Event& event) {
          // `c` is the channel's number in the game's table, not the row's position: if channels 0
          // and 2 are shown, the second row edits `analog[2]`.
          return capture_axis(event, own, static_cast<int>(c), searched, store);
        },
        [&own, c, store] {
          own.analog[c] = no_analog_source;
          store();
        }));
  }
  return page;
}

menu_page solo_analog_page(const solo_controls_context& context, int player) {
  // The shown and the searched channels are the same set here, so a captured axis is taken from
  // this player's channels and not from entries of the record that belong to the other player's.
  menu_page page =
      analog_page(solo_page_title(player, " analog axes"), context.layout, context.game_controls,
                  context.settings.players[static_cast<size_t>(player)],
                  player_channels(context.game_controls, player),
                  player_channels(context.game_controls, player),
                  context.layout.analog_help ? context.layout.analog_help : "", context.menu,
                  [&changed = context.settings_changed] { changed = true; });
  page.items.push_back(solo_back_row(context.menu));
  return page;
}

menu_page solo_player_page(const solo_controls_context& context, int player) {
  menu_page page;
  page.title = "Player " + std::to_string(player + 1);
  menu_item pad = controls_row(
      "Pad", "Which controller this player uses: any free one, a particular one, or none.");
  // Rows keep a copy of the context, as the caller's may be gone by the time they run. The copy
  // still leads to the same settings, flag and menu, because those are changed through it although
  // it is const.
  pad.value = [context, player] {
    return solo_pad_choice_text(context.settings.players[static_cast<size_t>(player)],
                                context.pads[static_cast<size_t>(player)]);
  };
  pad.change = [context, player](int delta) { solo_step_pad_choice(context, player, delta); };
  page.items.push_back(std::move(pad));
  menu_item keyboard = controls_row("Keyboard", "Change this player's keys.");
  keyboard.activate = [context, player] {
    // The sub-page is built at activation, not along with this page, so it starts from the
    // bindings as they are then.
    context.menu.push_page(solo_keyboard_page(context, player));
  };
  page.items.push_back(std::move(keyboard));
  menu_item buttons =
      controls_row("Pad buttons", context.layout.pad_page_help ? context.layout.pad_page_help : "");
  buttons.activate = [context, player] { context.menu.push_page(solo_pad_page(context, player)); };
  page.items.push_back(std::move(buttons));
  const std::array<bool, 8> channels = player_channels(context.game_controls, player);
  // With no analog channel for this player the page would hold little or nothing, so its row is
  // left out.
  if (std::find(channels.begin(), channels.end(), true) != channels.end()) {
    menu_item analog = controls_row("Analog axes", "Pad axes for this player's analog controls.");
    analog.activate = [context, player] {
      context.menu.push_page(solo_analog_page(context, player));
    };
    page.items.push_back(std::move(analog));
  }
  menu_item reset =
      controls_row("Reset to defaults", "Put this player's keys and buttons back as they were.");
  reset.activate = [context, player] { solo_reset_controls(context, player); };
  page.items.push_back(std::move(reset));
  page.items.push_back(solo_back_row(context.menu));
  return page;
}

// Cabinets -------------------------------------------------------------------

void reassign_every_player(const cabinet_controls_context& context) {
  // A capture or a reset may take keys from several players, so each one in the session has to be
  // told. The callback is called without a test and must be set.
  for (int j = 0; j < context.players; ++j) context.reassign_cabinet_gamepads(j);
}

menu_page cabinet_keyboard_page(const cabinet_controls_context& context, int player) {
  menu_page page;
  page.title = player_label(static_cast<unsigned>(player)) + " keyboard";
  player_controls& own = context.controls[static_cast<size_t>(player)];
  for (int i = 0; i < control_input_count; ++i) {
    if (!input_offered(context.layout, i, player, false)) continue;
    page.items.push_back(binding_row(
        input_name(context.layout, i),
        "Select, then press the key to use. Delete clears it. Esc keeps the current binding.",
        [&own, i] { return key_binding_text(own.keys[static_cast<size_t>(i)]); }, context.menu,
        std::string("Press a key for ") + input_name(context.layout, i) + " (" +
            player_label(static_cast<unsigned>(player)) +
            "). Backspace or Delete clears it; Esc keeps it.",
        [context, player, i](const SDL_Event& event) {
          // The sweep runs over all the context's records, not just those of the players in the
          // session. The store callback refers to this handler's own context copy, which is good
          // as long as capture_key calls it before returning.
          return capture_key(event, context.controls, player, i,
                             [&context] { reassign_every_player(context); });
        },
        [context, &own, player, i] {
          own.keys[static_cast<size_t>(i)] = 0;
          // Clearing changes this player's record alone, so the others need no new assignment.
          context.reassign_cabinet_gamepads(player);
        }));
  }
  page.items.push_back(make_back_item(context.menu));
  return page;
}

menu_page cabinet_pad_page(const cabinet_controls_context& context, int player) {
  menu_page page;
  page.title = player_label(static_cast<unsigned>(player)) + " pad buttons";
  player_controls& own = context.controls[static_cast<size_t>(player)];
  // Holds its own copy of the callback and the player number, so the rows can go on calling it
  // after this function has returned. Pad bindings are taken within one record, hence one player
  // is reassigned and not all.
  const std::function<void()> store = [reassign = context.reassign_cabinet_gamepads, player] {
    reassign(player);
  };
  for (int32_t i : context.layout.pad_page_inputs) {
    if (!input_offered(context.layout, i, player, false)) continue;
    page.items.push_back(binding_row(
        input_name(context.layout, i),
        "Select, then press a controller button or trigger. Y or Delete clears it.",
        [&own, i] { return pad_binding_text(own.pads[static_cast<size_t>(i)]); }, context.menu,
        std::string("Press a controller button for ") + input_name(context.layout, i) + " (" +
            player_label(static_cast<unsigned>(player)) + "). Delete clears it; Esc keeps it.",
        [&own, &layout = context.layout, i, store](const SDL_Event& event) {
          // The layout is held by reference, since capture_pad_button needs its page list at the
          // time of the press; it must outlive the page.
          return capture_pad_button(event, own, i, layout, store);
        },
        [&own, i, store] {
          own.pads[static_cast<size_t>(i)] = -1;
          store();
        }));
  }
  page.items.push_back(make_back_item(context.menu));
  return page;
}

menu_page cabinet_analog_page(const cabinet_controls_context& context, int player) {
  // The cabinets offer every channel of the game to every player, and a
  // captured axis is taken from any of the player's eight.
  std::array<bool, 8> channels{};
  for (size_t c = 0; c < channels.size(); ++c)
    channels[c] = channel_named(context.game_controls, c);
  // Unnamed channels are searched too, although they have no row: an axis left on one of them is
  // released when it is captured elsewhere.
  std::array<bool, 8> every_channel{};
  every_channel.fill(true);
  menu_page page =
      analog_page(player_label(static_cast<unsigned>(player)) + " analog axes", context.layout,
                  context.game_controls, context.controls[static_cast<size_t>(player)], channels,
                  every_channel, "Select and move a stick axis or squeeze a trigger.", context.menu,
                  [reassign = context.reassign_cabinet_gamepads, player] { reassign(player); });
  page.items.push_back(make_back_item(context.menu));
  return page;
}

menu_page cabinet_player_page(const cabinet_controls_context& context, int player) {
  menu_page page;
  page.title = player_label(static_cast<unsigned>(player));
  menu_item pad =
      controls_row("Controller", "Choose any free controller, a specific controller, or none.");
  // Evaluated whenever the menu asks for the text, so it follows a changed choice or a newly
  // opened pad without the page being rebuilt.
  pad.value = [context, player] {
    return cabinet_pad_choice_text(context.controls[static_cast<size_t>(player)],
                                   context.pads[static_cast<size_t>(player)]);
  };
  pad.change = [context, player](int delta) { cabinet_step_pad_choice(context, player, delta); };
  page.items.push_back(std::move(pad));
  menu_item keyboard = controls_row("Keyboard", "Change this player's keyboard bindings.");
  keyboard.activate = [context, player] {
    context.menu.push_page(cabinet_keyboard_page(context, player));
  };
  page.items.push_back(std::move(keyboard));
  menu_item buttons = controls_row("Pad buttons", "Change this player's controller buttons.");
  buttons.activate = [context, player] {
    context.menu.push_page(cabinet_pad_page(context, player));
  };
  page.items.push_back(std::move(buttons));
  bool any_channel = false;
  // The channel's owner is not asked here, unlike on the single cabinet, so the row appears for
  // all players or for none.
  for (size_t c = 0; c < 8; ++c)
    any_channel = any_channel || channel_named(context.game_controls, c);
  if (any_channel) {
    menu_item analog =
        controls_row("Analog axes", context.page_texts && context.page_texts->analog_item_help
                                        ? context.page_texts->analog_item_help
                                        : "");
    analog.activate = [context, player] {
      context.menu.push_page(cabinet_analog_page(context, player));
    };
    page.items.push_back(std::move(analog));
  }
  menu_item reset = controls_row(
      "Reset to defaults", "Restore this player's original controller and keyboard bindings.");
  reset.activate = [context, player] { cabinet_reset_controls(context, player); };
  page.items.push_back(std::move(reset));
  page.items.push_back(make_back_item(context.menu));
  return page;
}

}  // namespace

// Players count from 0 in the code and from 1 on screen: 0 gives "Player 1".
std::string player_label(unsigned player) {
  return "Player " + std::to_string(player + 1);
}

std::string key_binding_text(int scancode) {
  // 0 is an unbound key and shows "-"; a negative or too large number is no scancode at all and
  // shows "?". Both are caught before the cast to SDL's type.
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return scancode == 0 ? "-" : "?";
  return SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
}

// Looks in the fixed table first, so that the page's own names win over SDL's, then asks SDL, and
// falls back to "?". 4 gives "View" from the table; 15 is not in it and gets SDL's name if there
// is one. 100 and 101 are no SDL buttons and can be named just by the table, as can -1 for
// unbound.
std::string pad_binding_text(int button) {
  static const std::pair<int, const char*> names[] = {
      {0, "A"},
      {1, "B"},
      {2, "X"},
      {3, "Y"},
      {4, "View"},
      {5, "Guide"},
      {6, "Start"},
      {7, "Left stick press"},
      {8, "Right stick press"},
      {9, "LB"},
      {10, "RB"},
      {11, "D-pad up"},
      {12, "D-pad down"},
      {13, "D-pad left"},
      {14, "D-pad right"},
      {20, "Touchpad click"},
      {100, "LT"},
      {101, "RT"},
      {-1, "-"},
  };
  for (const auto& [binding, text] : names)
    if (binding == button) return text;
  // The range is tested before the cast, so SDL is not asked about a number outside its
  // enumeration, such as 102.
  const char* sdl_name =
      button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
          ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
          : nullptr;
  return sdl_name && sdl_name[0] ? sdl_name : "?";
}

std::string axis_binding_text(int source) {
  static const char* const names[] = {"Left stick X",  "Left stick Y", "Right stick X",
                                      "Right stick Y", "Left trigger", "Right trigger"};
  // Sources 0 to 5 index the table in SDL's axis order, the same numbers capture_axis stores.
  // Anything else counts as unbound: 6 gives "-".
  return source >= 0 && source <= 5 ? names[source] : "-";
}

std::string steering_curve_text(bool standard) {
  return standard ? "Standard" : "Arcade";
}

bool solo_reopen_gamepads(std::array<SDL_GameController*, 2>& pads, const host_settings& settings,
                          bool pads_swapped, std::array<held_inputs, 2>& held) {
  const std::array<const player_controls*, 2> controls{&settings.players[0], &settings.players[1]};
  // No particular controller is asked for by its instance id, for either player.
  const std::array<SDL_JoystickID, 2> wanted{no_gamepad, no_gamepad};
  // A false answer leaves the held inputs as they are. After true they are cleared, so that a
  // button held on the earlier pad does not stay pressed for the player.
  if (!open_player_gamepads(pads, controls, pads_swapped, wanted)) return false;
  held = {};
  return true;
}

menu_page make_solo_controls_page(const solo_controls_context& context) {
  menu_page page;
  page.title = "Controls";
  // The layout flag decides both the second player's row and the swap row below, so a one-player
  // layout shows neither.
  const int players = context.layout.layout_flag ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    menu_item row =
        controls_row("Player " + std::to_string(p + 1),
                     "Player " + std::to_string(p + 1) + "'s controller, keys and buttons.");
    row.value = [context, p] {
      return solo_pad_choice_text(context.settings.players[static_cast<size_t>(p)],
                                  context.pads[static_cast<size_t>(p)]);
    };
    row.activate = [context, p] { context.menu.push_page(solo_player_page(context, p)); };
    page.items.push_back(std::move(row));
  }
  if (context.layout.layout_flag) {
    menu_item swap = controls_row("Swap pads", "Player 1 and player 2 swap controllers.");
    swap.activate = [context] { solo_swap_pads(context); };
    page.items.push_back(std::move(swap));
  }
  page.items.push_back(solo_back_row(context.menu));
  return page;
}

// The order matters: the defaults go in first, then the sweep reads them and frees those keys at
// the other player. Swept before, it would go by the old keys and both players could end up with
// the same one. Pads are reopened last, when the record is complete, and only if the callback is
// set.
void solo_reset_controls(const solo_controls_context& context, int player) {
  context.settings.players[static_cast<size_t>(player)] =
      player_controls::defaults(player, context.game_controls);
  take_keys_from_others(solo_players(context), player);
  context.settings_changed = true;
  if (context.reopen_gamepads) context.reopen_gamepads();
}

menu_page make_cabinet_controls_page(const cabinet_controls_context& context) {
  menu_page page;
  page.title = "Controls";
  // A row for each player in the session; records beyond `players` exist but are not offered.
  for (int i = 0; i < context.players; ++i) {
    menu_item row = controls_row(player_label(static_cast<unsigned>(i)),
                                 "This player's controller, keys, buttons and axes.");
    row.value = [context, i] {
      return cabinet_pad_choice_text(context.controls[static_cast<size_t>(i)],
                                     context.pads[static_cast<size_t>(i)]);
    };
    row.activate = [context, i] { context.menu.push_page(cabinet_player_page(context, i)); };
    page.items.push_back(std::move(row));
  }
  menu_item swap =
      controls_row("Swap controllers", "Swap Player 1 and Player 2's connected controllers.");
  swap.activate = [context] { cabinet_swap_pads(context); };
  page.items.push_back(std::move(swap));
  page.items.push_back(make_back_item(context.menu));
  return page;
}

void cabinet_reset_controls(const cabinet_controls_context& context, int player) {
  // Default sets are asked for players 0 and 1 only. Players 2 and 3 get the first set's pad and
  // analog bindings: player 2 calls defaults(0).
  player_controls record =
      player_controls::defaults(player < 2 ? player : 0, context.game_controls);
  // Their keys are emptied before the sweep. With the first set's keys still in the record,
  // take_keys_from_others would strip player 0 of them.
  if (player >= 2) record.keys = {};
  context.controls[static_cast<size_t>(player)] = record;
  // Covers the first `players` records, those in the session; for players 2 and 3 it finds no keys
  // to take.
  take_keys_from_others(
      std::span<player_controls>(context.controls.data(), static_cast<size_t>(context.players)),
      player);
  // The sweep may have changed other players' records, so all are reassigned and not just the one
  // that was reset.
  reassign_every_player(context);
}
