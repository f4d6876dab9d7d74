// The Controls pages of both front ends over the racing game's controls and
// a two-player test layout: the rows of every page, the value texts, the
// resets to defaults, and the captures fed synthesized SDL events through
// the menu as a player's presses would reach them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <string>
#include <vector>

#include "board/game/game_page_texts.h"
#include "board/game/records.h"
#include "board/game/registry.h"
#include "host/menu/binding_capture.h"
#include "host/menu/controls_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/ui_document.h"
#include "host/settings/host_settings.h"

namespace controls_pages_test {

// Value-initialising the event leaves every other field zero, so the press counts as a fresh one
// and not a key repeat. Taking an int lets the loops below pass scancodes without a cast each.
SDL_Event key_down(int scancode) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  return event;
}

// The pad's instance id, cbutton.which, stays 0 here; a test that needs a press from a particular
// pad sets it afterwards.
SDL_Event button_down(int button) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERBUTTONDOWN;
  event.cbutton.button = static_cast<Uint8>(button);
  return event;
}

// The value has to fit a signed 16-bit integer, -32768 to 32767. Axes 0 to 3 are the sticks, which
// rest near 0 and go both ways, and 4 and 5 are the triggers.
SDL_Event axis_moved(int axis, int value) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.axis = static_cast<Uint8>(axis);
  event.caxis.value = static_cast<Sint16>(value);
  return event;
}

// The labels are copied, so the result stays usable after the menu opens another page and the one
// passed in is gone.
std::vector<std::string> row_labels(const menu_page& page) {
  std::vector<std::string> out;
  for (const menu_item& item : page.items) out.push_back(item.label);
  return out;
}

// A two-player game: Fire is player 1's alone, two analog channels, one a
// player's each.
game::controls two_player_controls() {
  game::controls c;
  control_layout& l = c.layout;
  l.layout_flag = true;
  // Slots 4 to 12 have no name and get no row: the pages list slots 0 to 3 and then 13 to 15,
  // which gives Up, Down, Fire, Jump, Start, Coin, Menu.
  l.names = {"Up",    "Down",  "Fire",  "Jump",  nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin",  "Menu"};
  l.p1_only[2] = true;
  // Slots beyond the four given are zero, which stands for no key and shows as "-".
  l.default_keys[0] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT};
  // Slot 3 repeats the Up key of player 1's slot 0. The reset test depends on this clash, so
  // changing either key would leave it with nothing to take away.
  l.default_keys[1] = {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_Q, SDL_SCANCODE_UP};
  // In this table -1 means no button, since 0 is a real one (A). Keys differ: there 0 is the
  // unbound value.
  l.default_pads = {11, 12, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 4, 5};
  // These are the slots that get a row on the pad page. All of them are named above, so for this
  // game the pad page and the keyboard page show the same rows.
  l.pad_page_inputs = {0, 1, 2, 3, 13, 14, 15};
  c.analog_names = {"Paddle", "Paddle two"};
  // Indexed by channel, holding the owning player: the single cabinet's page for player 2 lists
  // only "Paddle two".
  c.analog_player = {0, 1};
  c.analog_default_axis = {0, 2, 255, 255, 255, 255, 255, 255};
  return c;
}

// The pages work on the members of this fixture, so a test presses through the menu and then reads
// the result straight from settings, players or the recorded calls. GoogleTest builds a new
// fixture for each test, so no binding, flag or count carries over from one test to the next.
class controls_pages : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the set-up and GoogleTest skips the test body, so no test runs on a
  // menu that did not start.
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    use_game(game::game_controls("qd"));
  }

  // Keeps a pointer and no copy, so the controls passed in must live as long as the pages built
  // from them; the tests hold theirs in a local for the whole body. All bindings of both front
  // ends go back to defaults, while player_count, the flags and the recorded calls stay as they
  // were.
  void use_game(const game::controls& controls) {
    game_controls = &controls;
    for (int p = 0; p < 2; ++p)
      settings.players[static_cast<size_t>(p)] = player_controls::defaults(p, controls);
    // Only players 1 and 2 have defaults of their own here: indices 2 and 3 map to 0, so players 3
    // and 4 start with copies of player 1's bindings, keys included.
    for (int p = 0; p < 4; ++p)
      players[static_cast<size_t>(p)] = player_controls::defaults(p < 2 ? p : 0, controls);
  }

  // The callback captures the fixture and only counts, so no real gamepad is opened. Both pad
  // pointers are null, which the page reports as none connected.
  solo_controls_context solo() {
    return {.settings = settings,
            .pads = solo_pads,
            .menu = menu,
            .layout = game_controls->layout,
            .game_controls = *game_controls,
            .pads_swapped = pads_swapped,
            .settings_changed = settings_changed,
            .reopen_gamepads = [this] { reopened += 1; }};
  }
  // Set player_count before calling this, as it decides how many player rows the page gets. The
  // callback records which player was reported and does nothing else.
  cabinet_controls_context cabinets() {
    cabinet_controls_context c{
        .players = player_count,
        .controls = players,
        .pads = cabinet_pads,
        .wanted_pad_ids = wanted,
        .menu = menu,
        .layout = game_controls->layout,
        .game_controls = *game_controls,
        .page_texts = &texts,
        .reassign_cabinet_gamepads = [this](int player) { reassigned.push_back(player); }};
    return c;
  }

  // Opens `root` and follows the rows `path` from it; the page shown then.
  const menu_page& follow(menu_page root, const std::vector<std::string>& path) {
    // Each call starts again from the given root, so tests can call this repeatedly without
    // closing the menu first.
    menu.open(std::move(root), true);
    for (const std::string& label : path) {
      // Fetched anew for each label, because the row activated in the previous pass has put
      // another page on top.
      const menu_page& page = menu.pages().back();
      bool found = false;
      for (const menu_item& item : page.items)
        if (item.label == label) {
          // Opening a page can move the menu's pages in memory and with them the item that holds
          // this function. Calling a copy keeps the callable alive while it runs, and the break
          // below leaves the loop before the old items are touched again.
          auto open = item.activate;
          open();
          found = true;
          break;
        }
      // The message is built only on failure. In that case no row was activated, so the reference
      // to the page is still good. The failure is not fatal and the walk goes on from the same
      // page.
      EXPECT_TRUE(found) << label << " on " << page.title;
    }
    // The reference is into the menu's own list of pages: use it before the next page is opened,
    // as the tests do.
    return menu.pages().back();
  }
  // Starts the capture of the row `label` on the page shown.
  void start_capture(const std::string& label) {
    // Goes through selection and activation as a player would, instead of calling the row's
    // function, so that the menu itself enters its capturing state. A failed ASSERT or FAIL
    // returns from this helper only; the calling test carries on.
    const menu_page& page = menu.pages().back();
    for (size_t i = 0; i < page.items.size(); ++i)
      if (page.items[i].label == label) {
        menu.select(static_cast<int>(i));
        menu.activate_selected();
        ASSERT_TRUE(menu.capturing()) << label;
        return;
      }
    FAIL() << "no row " << label;
  }
  // Activates the row `label` of the page shown.
  void start_reset(const std::string& label) {
    for (const menu_item& item : menu.pages().back().items)
      if (item.label == label) {
        // Copied for the same reason as in follow: the action may change the page that owns it.
        auto activate = item.activate;
        activate();
        return;
      }
    FAIL() << "no row " << label;
  }
  // Asks the row for its text at the moment of the call, so it shows the binding as it is now. A
  // missing row yields a text that matches no expected value, and the comparison fails with the
  // label in it.
  std::string value_of(const std::string& label) {
    for (const menu_item& item : menu.pages().back().items)
      if (item.label == label) return item.value();
    return "no row " + label;
  }
  // Returns the source markup of the element, not plain text, which is why the expected prompts
  // include the span around the words.
  std::string note() const { return menu.menu_document()->find("note")->inner_source; }

  menu_ui menu;
  const game::controls* game_controls = nullptr;
  host_settings settings;
  std::array<SDL_GameController*, 2> solo_pads{};
  std::array<SDL_GameController*, 4> cabinet_pads{};
  std::array<SDL_JoystickID, 4> wanted{3, 4, 5, 6};
  std::array<player_controls, 4> players{};
  int player_count = 1;
  bool pads_swapped = false;
  bool settings_changed = false;
  int reopened = 0;
  // Zero-based player indices in the order of the calls, so a test can check who was reported and
  // how often, not just that something was.
  std::vector<int> reassigned;
  game_page_texts texts{.analog_item_help = "Sticks and triggers."};
};

TEST_F(controls_pages, the_racing_game_pages_of_the_single_cabinet) {
  struct page_case {
    std::vector<std::string> path;
    const char* title;
    std::vector<std::string> rows;
  };
  // The pad page leaves out Steer Left, Steer Right, Accelerator and Brake, though the keyboard
  // page has them; steering and the pedals have their channels on the analog page.
  const page_case cases[] = {
      {{}, "Controls", {"Player 1", "Back"}},
      {{"Player 1"},
       "Player 1",
       {"Pad", "Keyboard", "Pad buttons", "Analog axes", "Reset to defaults", "Back"}},
      {{"Player 1", "Keyboard"},
       "Player 1 keyboard",
       {"Shift Up", "Shift Down", "Steer Left", "Steer Right", "Accelerator", "Brake",
        "Cycle camera", "Look back", "Start", "Coin", "Menu", "Back"}},
      {{"Player 1", "Pad buttons"},
       "Player 1 pad buttons",
       {"Shift Up", "Shift Down", "Cycle camera", "Look back", "Start", "Coin", "Menu", "Back"}},
      {{"Player 1", "Analog axes"},
       "Player 1 analog axes",
       {"Steering curve", "Wheel", "Accelerator", "Brake", "Back"}},
  };
  for (const page_case& c : cases) {
    const menu_page& page = follow(make_solo_controls_page(solo()), c.path);
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(row_labels(page), c.rows) << c.title;
    // Checked at every depth, the root included. The cabinets word the same row differently, as
    // their own test shows.
    EXPECT_EQ(page.items.back().help, "Back to the previous page.");
  }
  follow(make_solo_controls_page(solo()), {});
  EXPECT_EQ(value_of("Player 1"), "Any pad (none connected)");
}

TEST_F(controls_pages, a_two_player_layout_offers_player_2_without_player_1s_inputs) {
  // Must stay in scope to the end of the test, since use_game keeps only its address.
  const game::controls two = two_player_controls();
  use_game(two);
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {})),
            (std::vector<std::string>{"Player 1", "Player 2", "Swap pads", "Back"}));
  const std::vector<std::string> all = {"Up",    "Down", "Fire", "Jump",
                                        "Start", "Coin", "Menu", "Back"};
  // Differs from the full list by Fire alone, which p1_only withholds from player 2 on both the
  // keyboard and the pad page.
  const std::vector<std::string> without_fire = {"Up",   "Down", "Jump", "Start",
                                                 "Coin", "Menu", "Back"};
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {"Player 1", "Keyboard"})), all);
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {"Player 2", "Keyboard"})),
            without_fire);
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {"Player 1", "Pad buttons"})), all);
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {"Player 2", "Pad buttons"})),
            without_fire);
  // Each player's own analog channel; no steering curve here.
  EXPECT_EQ(row_labels(follow(make_solo_controls_page(solo()), {"Player 2", "Analog axes"})),
            (std::vector<std::string>{"Paddle two", "Back"}));
}

TEST_F(controls_pages, the_cabinets_pages_by_player_count) {
  // With one player the row for swapping controllers is still offered; the swap always concerns
  // the first two players.
  EXPECT_EQ(row_labels(follow(make_cabinet_controls_page(cabinets()), {})),
            (std::vector<std::string>{"Player 1", "Swap controllers", "Back"}));
  player_count = 3;
  EXPECT_EQ(
      row_labels(follow(make_cabinet_controls_page(cabinets()), {})),
      (std::vector<std::string>{"Player 1", "Player 2", "Player 3", "Swap controllers", "Back"}));
  const menu_page& third = follow(make_cabinet_controls_page(cabinets()), {"Player 3"});
  EXPECT_EQ(row_labels(third),
            (std::vector<std::string>{"Controller", "Keyboard", "Pad buttons", "Analog axes",
                                      "Reset to defaults", "Back"}));
  // Row 3 is "Analog axes", whose help comes from the game's page texts passed in the context.
  EXPECT_EQ(third.items[3].help, "Sticks and triggers.");
  EXPECT_EQ(third.items.back().help, "Return to the previous menu.");
  // Every channel of the game, whoever's it is.
  EXPECT_EQ(row_labels(follow(make_cabinet_controls_page(cabinets()), {"Player 3", "Analog axes"})),
            (std::vector<std::string>{"Steering curve", "Wheel", "Accelerator", "Brake", "Back"}));
  EXPECT_EQ(follow(make_cabinet_controls_page(cabinets()), {"Player 2", "Keyboard"}).title,
            "Player 2 keyboard");
}

TEST_F(controls_pages, value_texts_of_bindings) {
  struct text_case {
    std::string got;
    const char* want;
  };
  // Each kind of binding has its own empty value: 0 for keys, -1 for pads, and anything past axis
  // 5 for analog sources. Pads also use 100 and 101 for the triggers, so 99 is neither a button
  // nor a trigger and shows "?", as do key codes outside SDL's range.
  const text_case cases[] = {
      {key_binding_text(0), "-"},
      {key_binding_text(SDL_SCANCODE_A), "A"},
      {key_binding_text(SDL_SCANCODE_RETURN), "Return"},
      {key_binding_text(-5), "?"},
      {key_binding_text(100000), "?"},
      {pad_binding_text(-1), "-"},
      {pad_binding_text(0), "A"},
      {pad_binding_text(4), "View"},
      {pad_binding_text(14), "D-pad right"},
      {pad_binding_text(20), "Touchpad click"},
      {pad_binding_text(100), "LT"},
      {pad_binding_text(101), "RT"},
      // Misc1 is not in the table: SDL's own name.
      {pad_binding_text(15), "misc1"},
      {pad_binding_text(16), "paddle1"},
      {pad_binding_text(99), "?"},
      {axis_binding_text(0), "Left stick X"},
      {axis_binding_text(5), "Right trigger"},
      {axis_binding_text(6), "-"},
      {axis_binding_text(255), "-"},
      {steering_curve_text(true), "Standard"},
      {steering_curve_text(false), "Arcade"},
      {player_label(0), "Player 1"},
      {player_label(3), "Player 4"},
  };
  for (const text_case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(controls_pages, the_steering_curve_turns_over_with_either_arrow) {
  follow(make_solo_controls_page(solo()), {"Player 1", "Analog axes"});
  EXPECT_EQ(value_of("Steering curve"), "Standard");
  // The steps run Standard, Arcade, Standard, Arcade. The second -1 in a row matters: a value that
  // stopped at either end would not change there, and a toggle does.
  for (const int delta : {+1, -1, -1}) {
    const std::string before = value_of("Steering curve");
    // Cleared in every pass, or the flag from the first change would satisfy the later checks.
    settings_changed = false;
    menu.select(0);
    menu.change_value(delta);
    EXPECT_NE(value_of("Steering curve"), before) << delta;
    EXPECT_TRUE(settings_changed);
  }
  player_count = 2;
  follow(make_cabinet_controls_page(cabinets()), {"Player 2", "Analog axes"});
  menu.select(0);
  menu.change_value(-1);
  // The cabinets' players are separate records from the settings changed above, so player 2 still
  // starts at Standard and one step gives Arcade.
  EXPECT_EQ(value_of("Steering curve"), "Arcade");
  EXPECT_EQ(reassigned, std::vector<int>{1});
}

TEST_F(controls_pages, resets_take_the_players_keys_from_the_others) {
  const game::controls two = two_player_controls();
  use_game(two);
  // Player 2's default Jump is player 1's Up: a reset of player 1 unbinds it.
  settings.players[0].keys = {};
  // Set away from the default, like the emptied keys, so the checks below can only pass if the
  // reset wrote both.
  settings.players[0].pad = "none";
  follow(make_solo_controls_page(solo()), {"Player 1"});
  start_reset("Reset to defaults");
  EXPECT_EQ(settings.players[0].keys[0], SDL_SCANCODE_UP);
  EXPECT_EQ(settings.players[0].pad, "auto");
  EXPECT_EQ(settings.players[1].keys[3], 0);
  // Only the clashing key is taken: player 2's other keys survive player 1's reset.
  EXPECT_EQ(settings.players[1].keys[0], SDL_SCANCODE_W);
  EXPECT_TRUE(settings_changed);
  EXPECT_EQ(reopened, 1);

  // Cabinets: player 3 gets no keys and unbinds nobody.
  player_count = 3;
  // Gives player 3 a key that is nobody's default, so the empty array expected below shows that
  // its own keys are cleared too.
  players[2].keys[0] = SDL_SCANCODE_K;
  const std::array<player_controls, 4> before = players;
  follow(make_cabinet_controls_page(cabinets()), {"Player 3"});
  start_reset("Reset to defaults");
  EXPECT_EQ(players[2].keys, (std::array<int32_t, 16>{}));
  EXPECT_EQ(players[2].pads, two.layout.default_pads);
  EXPECT_EQ(players[0].keys, before[0].keys);
  EXPECT_EQ(players[1].keys, before[1].keys);
  // All three players in the game are reported, in order, although only player 3's bindings
  // changed.
  EXPECT_EQ(reassigned, (std::vector<int>{0, 1, 2}));
  // Player 2 reset takes its keys (Up among them) from players 1 and 3.
  reassigned.clear();
  follow(make_cabinet_controls_page(cabinets()), {"Player 2"});
  start_reset("Reset to defaults");
  EXPECT_EQ(players[0].keys[0], 0);
  // The clash settled the other way round: the player being reset gets its default, and player 1's
  // Up goes to 0.
  EXPECT_EQ(players[1].keys[3], SDL_SCANCODE_UP);
}

TEST_F(controls_pages, clearing_a_binding_row_shows_none_at_once) {
  follow(make_solo_controls_page(solo()), {"Player 1", "Keyboard"});
  menu.select(0);
  // Clears the row directly, with no capture started. Row 0 is Shift Up on both pages used here.
  menu.clear_selected();
  EXPECT_EQ(value_of("Shift Up"), "-");
  EXPECT_TRUE(settings_changed);
  follow(make_cabinet_controls_page(cabinets()), {"Player 1", "Pad buttons"});
  menu.select(0);
  menu.clear_selected();
  EXPECT_EQ(value_of("Shift Up"), "-");
  EXPECT_EQ(reassigned, std::vector<int>{0});
}

// Captures ---------------------------------------------------------------

TEST_F(controls_pages, key_captures_refuse_reserved_keys_clear_and_move_conflicts) {
  follow(make_solo_controls_page(solo()), {"Player 1", "Keyboard"});
  start_capture("Accelerator");
  EXPECT_EQ(note(),
            "<span class=\"key\">Press a key for Accelerator (player 1). Backspace or "
            "Delete clears it, Esc keeps it.</span>");
  // A refused key neither binds nor ends the capture, so one capture can be fed the whole list and
  // must still be waiting after each.
  const int refused[] = {SDL_SCANCODE_SPACE, SDL_SCANCODE_P,   SDL_SCANCODE_TAB, SDL_SCANCODE_F3,
                         SDL_SCANCODE_F4,    SDL_SCANCODE_F5,  SDL_SCANCODE_F6,  SDL_SCANCODE_F9,
                         SDL_SCANCODE_F11,   SDL_SCANCODE_F12, SDL_SCANCODE_5,   SDL_SCANCODE_6,
                         SDL_SCANCODE_F2,    SDL_SCANCODE_9};
  // Compared after the refused keys and the pad button, to show that none of them touched a
  // binding on the way.
  const player_controls before = settings.players[0];
  for (const int scancode : refused) {
    menu.handle_event(key_down(scancode));
    EXPECT_TRUE(menu.capturing()) << SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  }
  menu.handle_event(button_down(0));
  EXPECT_TRUE(menu.capturing());
  EXPECT_EQ(settings.players[0].keys, before.keys);
  EXPECT_FALSE(settings_changed);
  // A key player 2 uses for Brake: player 2's Brake loses it.
  settings.players[1].keys[5] = SDL_SCANCODE_J;
  // Slot 5 is Brake. The key is taken from player 2 even though this game's single-cabinet menu
  // has no page for player 2.
  menu.handle_event(key_down(SDL_SCANCODE_J));
  EXPECT_FALSE(menu.capturing());
  EXPECT_EQ(value_of("Accelerator"), "J");
  EXPECT_EQ(settings.players[1].keys[5], 0);
  EXPECT_TRUE(settings_changed);
  // Backspace and Delete clear inside a capture.
  for (const int clear : {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE}) {
    // Bound again in each pass; otherwise the second would start from the "-" left by the first
    // and prove nothing.
    settings.players[0].keys[4] = SDL_SCANCODE_J;
    start_capture("Accelerator");
    menu.handle_event(key_down(clear));
    EXPECT_FALSE(menu.capturing());
    EXPECT_EQ(value_of("Accelerator"), "-");
  }
  // Finishing a capture returns to the page it started from and does not step back.
  EXPECT_EQ(menu.pages().back().title, "Player 1 keyboard");
}

TEST_F(controls_pages, cabinet_key_captures_take_the_key_from_all_four_players) {
  player_count = 4;
  // Slot 7 is Look back, while the capture below is for Brake, slot 5. Player 3 holds the key as
  // well, so its own other slot has to give it up like everyone else's.
  for (player_controls& p : players) p.keys[7] = SDL_SCANCODE_L;
  follow(make_cabinet_controls_page(cabinets()), {"Player 3", "Keyboard"});
  start_capture("Brake");
  EXPECT_EQ(note(),
            "<span class=\"key\">Press a key for Brake (Player 3). Backspace or Delete "
            "clears it; Esc keeps it.</span>");
  menu.handle_event(key_down(SDL_SCANCODE_L));
  for (int p = 0; p < 4; ++p) EXPECT_EQ(players[static_cast<size_t>(p)].keys[7], 0) << p;
  EXPECT_EQ(players[2].keys[5], SDL_SCANCODE_L);
  EXPECT_EQ(reassigned, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(controls_pages, pad_captures_take_buttons_and_pulled_triggers) {
  struct pad_case {
    const char* what;
    const char* row;
    std::vector<SDL_Event> events;
    bool done;
    const char* value;
  };
  // A trigger must go beyond 16000 to count as a button: 16000 is ignored and 16001 binds. Button
  // 4, View, ends the capture of an ordinary input without changing it, but is itself bindable for
  // Coin and Menu.
  const pad_case cases[] = {
      {"a trigger at 16000 is not pulled", "Shift Up", {axis_moved(5, 16000)}, false, "RB"},
      {"a trigger at 16001 binds", "Shift Up", {axis_moved(5, 16001)}, true, "RT"},
      {"the left trigger", "Shift Up", {axis_moved(4, 32767)}, true, "LT"},
      {"a stick does not bind", "Shift Up", {axis_moved(0, 32767)}, false, "RB"},
      {"an ordinary key does not bind", "Shift Up", {key_down(SDL_SCANCODE_A)}, false, "RB"},
      {"View keeps an ordinary input's binding", "Shift Up", {button_down(4)}, true, "RB"},
      {"View binds Coin", "Coin", {button_down(4)}, true, "View"},
      {"View binds Menu", "Menu", {button_down(4)}, true, "View"},
      {"Delete clears", "Shift Up", {key_down(SDL_SCANCODE_DELETE)}, true, "-"},
      {"a button binds", "Shift Up", {button_down(15)}, true, "misc1"},
      {"a button SDL does not name",
       "Shift Up",
       {button_down(SDL_CONTROLLER_BUTTON_MAX)},
       false,
       "RB"},
  };
  for (const pad_case& c : cases) {
    SCOPED_TRACE(c.what);
    use_game(game::game_controls("qd"));
    // Slots 0, 14 and 15 are the rows the cases use: Shift Up, Coin and Menu. With RB in all of
    // them, "RB" afterwards means that the binding was left alone.
    settings.players[0].pads[0] = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    settings.players[0].pads[14] = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    settings.players[0].pads[15] = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    follow(make_solo_controls_page(solo()), {"Player 1", "Pad buttons"});
    start_capture(c.row);
    for (const SDL_Event& event : c.events) menu.handle_event(event);
    EXPECT_EQ(menu.capturing(), !c.done);
    EXPECT_EQ(value_of(c.row), c.value);
    // Cases that are not done leave the capture waiting, so the menu is closed before the next
    // case opens its page.
    menu.close();
  }
}

TEST_F(controls_pages, pad_conflicts_stay_within_the_players_listed_inputs) {
  use_game(game::game_controls("qd"));
  player_count = 2;
  const int look_back = 7, cycle_camera = 6;
  // Button 3 sits in three places: Look back of both players and player 1's Steer Left. The
  // capture for Cycle camera may clear just the first, since a conflict counts only within the
  // same player and among the inputs with a row on the pad page.
  players[0].pads[look_back] = 3;
  players[1].pads[look_back] = 3;
  players[0].pads[2] = 3;  // Steer Left is not on the pad page
  follow(make_cabinet_controls_page(cabinets()), {"Player 1", "Pad buttons"});
  start_capture("Cycle camera");
  EXPECT_EQ(note(),
            "<span class=\"key\">Press a controller button for Cycle camera (Player 1). "
            "Delete clears it; Esc keeps it.</span>");
  menu.handle_event(button_down(3));
  EXPECT_EQ(players[0].pads[cycle_camera], 3);
  EXPECT_EQ(players[0].pads[look_back], -1);
  EXPECT_EQ(players[1].pads[look_back], 3);
  EXPECT_EQ(players[0].pads[2], 3);
  EXPECT_EQ(reassigned, std::vector<int>{0});
  // Single cabinet prompts, ordinary and Coin.
  follow(make_solo_controls_page(solo()), {"Player 1", "Pad buttons"});
  start_capture("Shift Up");
  EXPECT_EQ(note(),
            "<span class=\"key\">Press a pad button for Shift Up (player 1). View or Esc "
            "keeps it; Delete clears it.</span>");
  // Esc ends the first capture and leaves the page open, so the next one can start from it. The
  // prompt for Coin does not offer View as a way out, because there View is a binding.
  menu.handle_event(key_down(SDL_SCANCODE_ESCAPE));
  start_capture("Coin");
  EXPECT_EQ(note(),
            "<span class=\"key\">Press a pad button for Coin (player 1). Esc keeps it; "
            "Delete clears it.</span>");
}

TEST_F(controls_pages, axis_captures_take_sticks_either_way_and_triggers_from_16000) {
  struct axis_case {
    const char* what;
    SDL_Event event;
    bool done;
    const char* wheel;
    const char* brake;  // was Left stick Y before
  };
  // Here 16000 itself is enough, unlike in pad captures, and a stick counts by its distance from
  // rest in either direction. The case at -32768 covers the one value whose magnitude does not fit
  // a signed 16-bit integer.
  const axis_case cases[] = {
      {"a stick up binds and moves the axis", axis_moved(1, -20000), true, "Left stick Y", "-"},
      {"a stick at -32768", axis_moved(1, -32768), true, "Left stick Y", "-"},
      {"a small stick movement", axis_moved(1, 15999), false, "Left stick X", "Left stick Y"},
      {"a trigger at 16000 binds", axis_moved(5, 16000), true, "Right trigger", "Left stick Y"},
      {"a trigger below", axis_moved(5, 15999), false, "Left stick X", "Left stick Y"},
      {"a button does nothing", button_down(0), false, "Left stick X", "Left stick Y"},
      {"Delete clears", key_down(SDL_SCANCODE_DELETE), true, "-", "Left stick Y"},
      {"another key does nothing", key_down(SDL_SCANCODE_A), false, "Left stick X", "Left stick Y"},
  };
  for (const axis_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Channel 0 is Wheel and channel 2 is Brake. Both are set again for each case, as a capture of
    // axis 1 moves it from Brake to Wheel and leaves Brake at "-".
    settings.players[0].analog[0] = 0;
    settings.players[0].analog[2] = 1;
    follow(make_solo_controls_page(solo()), {"Player 1", "Analog axes"});
    start_capture("Wheel");
    EXPECT_EQ(note(),
              "<span class=\"key\">Move the desired stick axis or squeeze a trigger. Esc "
              "keeps the current binding.</span>");
    menu.handle_event(c.event);
    EXPECT_EQ(menu.capturing(), !c.done);
    EXPECT_EQ(value_of("Wheel"), c.wheel);
    EXPECT_EQ(value_of("Brake"), c.brake);
    menu.close();
  }
}

// The cabinets take a captured axis from any of the player's eight
// channels, named or not, and from no other player; a button of any pad
// counts.
TEST_F(controls_pages, cabinet_captures_search_every_channel_and_take_any_pad) {
  player_count = 2;
  // Channel 7 holds axis 1 but has no row on the page. Capturing axis 1 for Wheel must put 1 in
  // channel 0 and turn channel 7 into 255.
  players[0].analog = {0, 5, 4, 255, 255, 255, 255, 1};
  players[1].analog = {1, 5, 4, 255, 255, 255, 255, 255};
  follow(make_cabinet_controls_page(cabinets()), {"Player 1", "Analog axes"});
  start_capture("Wheel");
  menu.handle_event(axis_moved(1, 20000));
  EXPECT_EQ(players[0].analog, (std::array<uint8_t, 8>{1, 5, 4, 255, 255, 255, 255, 255}));
  EXPECT_EQ(players[1].analog[0], 1);
  EXPECT_EQ(reassigned, std::vector<int>{0});
  follow(make_cabinet_controls_page(cabinets()), {"Player 2", "Pad buttons"});
  start_capture("Start");
  SDL_Event other_pad = button_down(2);
  // An id that is none of the wanted pads 3 to 6: the press is accepted for player 2 all the same.
  other_pad.cbutton.which = 7;
  menu.handle_event(other_pad);
  EXPECT_FALSE(menu.capturing());
  EXPECT_EQ(players[1].pads[start_input], 2);
}

// The handlers alone: what a capture must never leave behind.
TEST(binding_capture, reserved_keys_are_never_bound) {
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    // Fresh records for every scancode, so a key bound in one pass cannot be mistaken for a result
    // of the next.
    std::array<player_controls, 2> players{};
    const bool done = capture_key(key_down(scancode), players, 0, 0, [] {});
    // The handler returns true when the capture is over. That includes Backspace and Delete, which
    // end it by clearing; scancode 0, SDL's unknown key, and the refused keys leave it waiting.
    EXPECT_EQ(done, scancode != 0 && !binding_key_refused(scancode)) << scancode;
    if (binding_key_refused(scancode) || binding_clear_key(scancode)) {
      EXPECT_EQ(players[0].keys[0], 0);
    }
  }
}

}  // namespace controls_pages_test
