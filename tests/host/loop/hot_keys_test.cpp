// The host's keys and pad buttons during live play and while a replay is
// shown: the action of each with its modifiers and the facts it depends on.
#include "host/loop/hot_keys.h"
#include "host/loop/pad_menu_buttons.h"
#include "host/loop/replay_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "host/controls/player_controls.h"

namespace {

// Builds a press by default. The repeat flag is what SDL sets on the further key-down events of a
// key that is held; a release is made by changing the type afterwards.
SDL_KeyboardEvent key_down(SDL_Scancode code, Uint16 mods = KMOD_NONE, bool repeat = false) {
  SDL_KeyboardEvent key{};
  key.type = SDL_KEYDOWN;
  key.repeat = repeat ? 1 : 0;
  key.keysym.scancode = code;
  key.keysym.mod = mods;
  return key;
}

// Each case gives one press, the facts at that moment and the action expected. Only the choice of
// action is checked here; what the loop then calls is checked with recorded_actions below.
TEST(hot_keys, each_key_reaches_its_action) {
  struct key_case {
    SDL_Scancode code;
    Uint16 mods;
    hot_key_facts facts;
    hot_key action;
  };
  const hot_key_facts plain;
  hot_key_facts restart;
  restart.has_quick_restart = true;
  hot_key_facts camera_game;
  camera_game.has_free_camera = true;
  // Copied from camera_game, so the camera is on in a game that has one. R resets the camera only
  // in this state, while F4 needs just the game to have a camera and the menu to be closed.
  hot_key_facts camera_on = camera_game;
  camera_on.free_camera = true;
  hot_key_facts camera_menu = camera_game;
  camera_menu.menu_open = true;
  hot_key_facts f_bound;
  f_bound.f_bound = true;
  // Shift+F3 is a quick restart only where the game has one, otherwise it falls back to the plain
  // reset. Return counts only with Alt. F alone is fullscreen, but not with Ctrl or the GUI key
  // held, nor when a player has bound it.
  const key_case cases[] = {
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, plain, hot_key::open_menu},
      {SDL_SCANCODE_P, KMOD_NONE, plain, hot_key::pause},
      {SDL_SCANCODE_F3, KMOD_NONE, restart, hot_key::reset},
      {SDL_SCANCODE_F3, KMOD_LSHIFT, restart, hot_key::quick_restart},
      {SDL_SCANCODE_F3, KMOD_RSHIFT, plain, hot_key::reset},
      {SDL_SCANCODE_F4, KMOD_NONE, plain, hot_key::none},
      {SDL_SCANCODE_F4, KMOD_NONE, camera_game, hot_key::free_camera},
      {SDL_SCANCODE_F4, KMOD_NONE, camera_menu, hot_key::none},
      {SDL_SCANCODE_R, KMOD_NONE, camera_game, hot_key::none},
      {SDL_SCANCODE_R, KMOD_NONE, camera_on, hot_key::free_camera_reset},
      {SDL_SCANCODE_F5, KMOD_NONE, plain, hot_key::render_scale},
      {SDL_SCANCODE_F6, KMOD_NONE, plain, hot_key::picture_shape},
      {SDL_SCANCODE_F9, KMOD_NONE, plain, hot_key::statistics},
      {SDL_SCANCODE_F11, KMOD_NONE, plain, hot_key::fullscreen},
      {SDL_SCANCODE_RETURN, KMOD_LALT, plain, hot_key::fullscreen},
      {SDL_SCANCODE_RETURN, KMOD_NONE, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_NONE, plain, hot_key::fullscreen},
      {SDL_SCANCODE_F, KMOD_LCTRL, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_RGUI, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_NONE, f_bound, hot_key::none},
      {SDL_SCANCODE_F12, KMOD_NONE, plain, hot_key::screenshot},
      {SDL_SCANCODE_A, KMOD_NONE, plain, hot_key::none},
  };
  for (const key_case& test : cases)
    EXPECT_EQ(live_hot_key(key_down(test.code, test.mods), test.facts), test.action)
        << SDL_GetScancodeName(test.code) << " mods " << test.mods;
}

TEST(hot_keys, repeats_and_releases_do_nothing) {
  const hot_key_facts facts;
  EXPECT_EQ(live_hot_key(key_down(SDL_SCANCODE_ESCAPE, KMOD_NONE, true), facts), hot_key::none);
  // A press of P gives pause with these facts, so changing nothing but the type shows that the
  // release is what makes it none.
  SDL_KeyboardEvent up = key_down(SDL_SCANCODE_P);
  up.type = SDL_KEYUP;
  EXPECT_EQ(live_hot_key(up, facts), hot_key::none);
}

// F is put in the second player's controls and in a later slot, so a search that stopped at the
// first player or at the first few keys would miss it. G shows that having some binding isn't
// enough.
TEST(hot_keys, the_f_key_is_a_game_key_when_either_player_binds_it) {
  std::array<player_controls, 2> players{};
  EXPECT_FALSE(players_bind_key(players, SDL_SCANCODE_F));
  players[1].keys[7] = SDL_SCANCODE_F;
  EXPECT_TRUE(players_bind_key(players, SDL_SCANCODE_F));
  EXPECT_FALSE(players_bind_key(players, SDL_SCANCODE_G));
}

// The loop's actions as the calls they receive, in order.
class recorded_actions final : public hot_key_actions {
 public:
  // The calls joined with ", " in the order they came. Comparing the whole text checks the order,
  // the number of calls and that no other action was called.
  std::string calls;
  void wait_game_thread() override { add("wait"); }
  void open_menu() override { add("menu"); }
  void toggle_pause() override { add("pause"); }
  void open_replay() override { add("replay"); }
  void quick_restart() override { add("quick restart"); }
  void reset() override { add("reset"); }
  void toggle_free_camera() override { add("free camera"); }
  void reset_free_camera() override { add("free camera reset"); }
  void next_render_scale() override { add("scale"); }
  void next_picture_shape() override { add("shape"); }
  void toggle_statistics() override { add("statistics"); }
  void toggle_fullscreen() override { add("fullscreen"); }
  void screenshot() override { add("screenshot"); }

 private:
  void add(const char* call) {
    if (!calls.empty()) calls += ", ";
    calls += call;
  }
};

// Actions that wait must do so first, hence "wait, reset" and not the other way round. Opening the
// menu with Escape, the statistics and fullscreen go ahead without waiting for the game thread. A
// repeated key gives an empty text: it doesn't even wait.
TEST(hot_keys, each_key_calls_its_action_after_waiting_for_the_machine_where_it_needs_it) {
  struct call_case {
    SDL_Scancode code;
    Uint16 mods;
    bool repeat;
    const char* calls;
  };
  hot_key_facts facts;
  facts.has_quick_restart = true;
  facts.has_free_camera = true;
  facts.free_camera = true;
  // P asks these facts and not the hot key facts. With only menu_usable set it still toggles the
  // pause, because the game is not marked as one with race replays.
  pause_key_facts pause;
  pause.menu_usable = true;
  const call_case cases[] = {
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, false, "menu"},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, true, ""},
      {SDL_SCANCODE_P, KMOD_NONE, false, "wait, pause"},
      {SDL_SCANCODE_F3, KMOD_NONE, false, "wait, reset"},
      {SDL_SCANCODE_F3, KMOD_LSHIFT, false, "wait, quick restart"},
      {SDL_SCANCODE_F4, KMOD_NONE, false, "wait, free camera"},
      {SDL_SCANCODE_R, KMOD_NONE, false, "wait, free camera reset"},
      {SDL_SCANCODE_F5, KMOD_NONE, false, "wait, scale"},
      {SDL_SCANCODE_F6, KMOD_NONE, false, "wait, shape"},
      {SDL_SCANCODE_F9, KMOD_NONE, false, "statistics"},
      {SDL_SCANCODE_F11, KMOD_NONE, false, "fullscreen"},
      {SDL_SCANCODE_RETURN, KMOD_RALT, false, "fullscreen"},
      {SDL_SCANCODE_F, KMOD_NONE, false, "fullscreen"},
      {SDL_SCANCODE_F12, KMOD_NONE, false, "wait, screenshot"},
      {SDL_SCANCODE_F12, KMOD_NONE, true, ""},
  };
  for (const call_case& test : cases) {
    // A new recorder for each key, since calls only ever grows.
    recorded_actions actions;
    act_on_live_key(key_down(test.code, test.mods, test.repeat), facts, pause, actions);
    EXPECT_EQ(actions.calls, test.calls) << SDL_GetScancodeName(test.code);
  }
}

// The rules in order: without race replays, or when linked, P toggles the pause whatever else
// holds. Next, a race under way with a usable menu opens the menu. After that a pause, a free
// camera or nothing recorded leaves P as the pause key, and only what remains opens the replay.
// The last case shows that a usable menu doesn't stand in the way of the replay once no race is
// under way.
TEST(hot_keys, p_takes_the_first_rule_that_applies) {
  struct rule_case {
    const char* what;
    pause_key_facts facts;
    pause_key_action action;
  };
  // Fills pause_key_facts by position. All seven are bools, so a change in the order of the
  // struct's fields would still compile and quietly give the cases other meanings.
  const auto facts = [](bool menu, bool replays, bool linked, bool race, bool paused, bool camera,
                        bool available) {
    return pause_key_facts{menu, replays, linked, race, paused, camera, available};
  };
  const rule_case cases[] = {
      {"no race replays", facts(true, false, false, true, false, false, true),
       pause_key_action::toggle_pause},
      {"linked", facts(true, true, true, true, false, false, true), pause_key_action::toggle_pause},
      {"race under way", facts(true, true, false, true, false, false, true),
       pause_key_action::open_menu},
      {"no menu, paused", facts(false, true, false, true, true, false, true),
       pause_key_action::toggle_pause},
      {"no menu, free camera", facts(false, true, false, true, false, true, true),
       pause_key_action::toggle_pause},
      {"no menu, nothing recorded", facts(false, true, false, true, false, false, false),
       pause_key_action::toggle_pause},
      {"no menu, a recorded race", facts(false, true, false, true, false, false, true),
       pause_key_action::open_replay},
      {"menu, no race, a recorded race", facts(true, true, false, false, false, false, true),
       pause_key_action::open_replay},
  };
  for (const rule_case& test : cases)
    EXPECT_EQ(pause_key_rule(test.facts), test.action) << test.what;
  recorded_actions actions;
  // cases[2] is "race under way", so a case added before it would change this check. Through the
  // whole path P waits for the game thread before it opens the menu, unlike Escape, which opens it
  // straight away.
  act_on_live_key(key_down(SDL_SCANCODE_P), hot_key_facts{}, cases[2].facts, actions);
  EXPECT_EQ(actions.calls, "wait, menu");
}

// Sets type and state together so that they agree, whichever of the two the code under test reads.
SDL_ControllerButtonEvent pad_event(SDL_GameControllerButton button, bool down) {
  SDL_ControllerButtonEvent event{};
  event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  event.button = static_cast<Uint8>(button);
  event.state = down ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

// A script of pad presses ("+view" down, "-view" up) against the calls it gives.
std::string press(pad_menu_buttons& buttons, const pad_menu_facts& facts,
                  std::initializer_list<std::pair<SDL_GameControllerButton, bool>> script) {
  // The recorder lives for one script, while buttons is the caller's and keeps its state from one
  // script to the next. The text returned holds only the calls of this script.
  recorded_actions actions;
  for (const auto& [button, down] : script)
    buttons.live_button(pad_event(button, down), facts, actions);
  return actions.calls;
}

// The menu opens when View is released, not when it is pressed, because only then is it known
// whether another button was used with it. That matters in a race: there View, the shoulder and
// View's release give three waits and no menu. When merely paused the same chord still opens the
// menu, and nothing waits.
TEST(pad_menu_buttons, view_tapped_alone_opens_the_menu_when_paused_or_in_a_race) {
  constexpr auto view = SDL_CONTROLLER_BUTTON_BACK;
  constexpr auto start = SDL_CONTROLLER_BUTTON_START;
  constexpr auto shoulder = SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
  pad_menu_facts paused;
  paused.paused = true;
  pad_menu_facts race;
  // The race case needs all three facts. race_other_binding drops only the last: both events of
  // the tap still wait, but the release no longer opens the menu.
  race.replay_game = true;
  race.race_under_way = true;
  race.view_is_menu = true;
  pad_menu_facts race_other_binding = race;
  race_other_binding.view_is_menu = false;
  pad_menu_facts playing;
  struct script_case {
    const char* what;
    pad_menu_facts facts;
    std::initializer_list<std::pair<SDL_GameControllerButton, bool>> script;
    const char* calls;
  };
  // In a race each button event waits for the game thread, so a tap gives two waits, and the menu
  // comes after the second, on the release. Outside a race there are no waits at all.
  const script_case cases[] = {
      {"paused, tapped", paused, {{view, true}, {view, false}}, "menu"},
      {"playing, tapped", playing, {{view, true}, {view, false}}, ""},
      {"race, tapped", race, {{view, true}, {view, false}}, "wait, wait, menu"},
      {"race, chord", race, {{view, true}, {shoulder, true}, {view, false}}, "wait, wait, wait"},
      {"race, Menu bound elsewhere",
       race_other_binding,
       {{view, true}, {view, false}},
       "wait, wait"},
      {"paused, chord outside a race",
       paused,
       {{view, true}, {shoulder, true}, {view, false}},
       "menu"},
  };
  for (const script_case& test : cases) {
    // New buttons for each case, so a View press or a chord of one script can't change the outcome
    // of the next.
    pad_menu_buttons buttons;
    EXPECT_EQ(press(buttons, test.facts, test.script), test.calls) << test.what;
  }
  // Start opens the menu during a race of a game that records races, once the menu can be used.
  pad_menu_buttons buttons;
  // menu_usable is still unset here, so Start does nothing; set on the same race facts, it opens
  // the menu on the press and without a wait.
  EXPECT_EQ(press(buttons, race, {{start, true}}), "");
  race.menu_usable = true;
  EXPECT_EQ(press(buttons, race, {{start, true}}), "menu");
  EXPECT_EQ(press(buttons, playing, {{start, true}}), "");
}

// menu_closed() is told while View is still down, so the next thing to arrive is a release with no
// press before it. With the game paused, that release would otherwise look like the end of a tap
// and open the menu again at once.
TEST(pad_menu_buttons, the_release_of_the_button_that_closed_the_menu_opens_nothing) {
  pad_menu_facts paused;
  paused.paused = true;
  pad_menu_buttons buttons;
  buttons.menu_closed();
  EXPECT_EQ(press(buttons, paused, {{SDL_CONTROLLER_BUTTON_BACK, false}}), "");
  EXPECT_FALSE(buttons.view_held());
  // The release is passed over just once: a complete tap afterwards opens the menu as usual.
  EXPECT_EQ(press(buttons, paused,
                  {{SDL_CONTROLLER_BUTTON_BACK, true}, {SDL_CONTROLLER_BUTTON_BACK, false}}),
            "menu");
}

// While a replay is shown: the camera binding comes first, Alt+Return stays
// the fullscreen key, and View held turns Start into the menu and silences
// the shoulders.
TEST(replay_keys, each_key_reaches_its_control) {
  struct key_case {
    SDL_Scancode code;
    Uint16 mods;
    replay_control control;
  };
  // C is the camera binding passed to replay_key below, not a key fixed in the replay. The keys
  // that give live are the ones live play uses for statistics, fullscreen and screenshots. F3
  // closes the replay first, F5 and F6 give a toast in place of their live actions, and F4 does
  // nothing.
  const key_case cases[] = {
      {SDL_SCANCODE_C, KMOD_NONE, replay_control::camera_2},
      {SDL_SCANCODE_L, KMOD_NONE, replay_control::camera_1},
      {SDL_SCANCODE_HOME, KMOD_NONE, replay_control::rewind},
      {SDL_SCANCODE_RETURN, KMOD_NONE, replay_control::pause_or_play},
      {SDL_SCANCODE_RETURN, KMOD_LALT, replay_control::live},
      {SDL_SCANCODE_SPACE, KMOD_NONE, replay_control::pause_or_play},
      {SDL_SCANCODE_R, KMOD_NONE, replay_control::speed_step_0},
      {SDL_SCANCODE_LEFT, KMOD_NONE, replay_control::play_backwards},
      {SDL_SCANCODE_RIGHT, KMOD_NONE, replay_control::forward},
      {SDL_SCANCODE_UP, KMOD_NONE, replay_control::speed_up},
      {SDL_SCANCODE_DOWN, KMOD_NONE, replay_control::speed_down},
      {SDL_SCANCODE_P, KMOD_NONE, replay_control::menu_or_close},
      {SDL_SCANCODE_F3, KMOD_NONE, replay_control::close_then_live},
      {SDL_SCANCODE_F5, KMOD_NONE, replay_control::geometry_toast},
      {SDL_SCANCODE_F6, KMOD_NONE, replay_control::geometry_toast},
      {SDL_SCANCODE_F4, KMOD_NONE, replay_control::none},
      {SDL_SCANCODE_F9, KMOD_NONE, replay_control::live},
      {SDL_SCANCODE_F11, KMOD_NONE, replay_control::live},
      {SDL_SCANCODE_F, KMOD_NONE, replay_control::live},
      {SDL_SCANCODE_F12, KMOD_NONE, replay_control::live},
  };
  for (const key_case& test : cases)
    EXPECT_EQ(replay_key(key_down(test.code, test.mods), SDL_SCANCODE_C), test.control)
        << SDL_GetScancodeName(test.code);
  // The camera binding wins over the replay's own use of a key; repeats never count.
  EXPECT_EQ(replay_key(key_down(SDL_SCANCODE_R), SDL_SCANCODE_R), replay_control::camera_2);
  // The repeat is tried on the bound camera key, the one that is looked at first, so the binding
  // doesn't get round the rule for repeats.
  EXPECT_EQ(replay_key(key_down(SDL_SCANCODE_C, KMOD_NONE, true), SDL_SCANCODE_C),
            replay_control::none);
  // With no camera key bound, C has no meaning of its own. SDL_SCANCODE_UNKNOWN here stands for no
  // binding.
  EXPECT_EQ(replay_key(key_down(SDL_SCANCODE_C), SDL_SCANCODE_UNKNOWN), replay_control::none);
}

// uses_view tells whether the button made use of View being held, which the function reports
// through its last argument beside the control it returns.
TEST(replay_keys, pad_buttons_reach_their_controls_with_and_without_view_held) {
  struct pad_case {
    // An int and not SDL_GameControllerButton, so the plain numbers 21 and 24 can stand beside
    // SDL's named buttons.
    int button;
    bool view_held;
    bool restartable;
    replay_control control;
    bool uses_view;
  };
  // Start depends on both facts: with View held it opens the menu and counts as a use of View;
  // without View it opens the menu if restartable is set and otherwise closes the replay. The
  // shoulders change the speed only without View. With it they give none and leave the use of View
  // unmarked.
  const pad_case cases[] = {
      {21, false, false, replay_control::pause_or_play, false},
      {SDL_CONTROLLER_BUTTON_START, false, true, replay_control::open_menu, false},
      {SDL_CONTROLLER_BUTTON_START, true, false, replay_control::open_menu, true},
      {SDL_CONTROLLER_BUTTON_START, false, false, replay_control::close, false},
      {SDL_CONTROLLER_BUTTON_A, false, false, replay_control::pause_or_play, false},
      {SDL_CONTROLLER_BUTTON_Y, false, false, replay_control::rewind, false},
      {SDL_CONTROLLER_BUTTON_B, false, false, replay_control::none, false},
      {SDL_CONTROLLER_BUTTON_X, false, false, replay_control::none, false},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false, false, replay_control::speed_down, false},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true, false, replay_control::none, false},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false, false, replay_control::speed_up, false},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true, false, replay_control::none, false},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, false, false, replay_control::previous_car, false},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, false, false, replay_control::next_car, false},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, false, replay_control::play_backwards, false},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, false, replay_control::forward, false},
      {24, false, false, replay_control::speed_step_0, false},
      {SDL_CONTROLLER_BUTTON_GUIDE, false, false, replay_control::none, false},
  };
  for (const pad_case& test : cases) {
    // Starts false for each case, so a true seen afterwards was set by this call. Start with View
    // held is the one case that expects it.
    bool view_used = false;
    EXPECT_EQ(replay_pad_button(test.button, {test.view_held, test.restartable}, view_used),
              test.control)
        << "button " << test.button << (test.view_held ? " with View held" : "");
    EXPECT_EQ(view_used, test.uses_view) << "button " << test.button;
  }
}

}  // namespace
