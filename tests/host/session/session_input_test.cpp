// The session's event order and hot keys as recorded calls: which handler
// takes each event, what the menu sees first, and the keys' conditions.
#include "host/session/session_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/game/control_layout.h"
#include "host/controls/player_controls.h"

namespace {

// Feeds made-up SDL events and facts to handle_session_event and compares the handlers it calls,
// in order, with a written list. The recorder adds a word for each handler, and its flags decide
// whether the menu or the window handler takes the event. Facts describe the session at that
// moment, such as an open menu or a linked LAN game, and choose between handlers for the same key.
// Some events are handled before the menu is asked; the others reach the menu first and go on only
// if it leaves them.
class recorder final : public session_event_actions {
 public:
  std::vector<std::string> calls;
  // The menu's answer. True must end the event there, so no further call may follow "menu".
  bool menu_takes = false;

  // Counted apart from calls, because it happens for every event and would otherwise stand in
  // every expected list.
  void log_display(const SDL_Event&) override { logged += 1; }
  void trace_input(const SDL_ControllerButtonEvent&) override { calls.push_back("trace"); }
  bool menu_event(const SDL_Event&) override {
    calls.push_back("menu");
    return menu_takes;
  }
  void quit() override { calls.push_back("quit"); }
  void fast_forward(bool on) override { calls.push_back(on ? "fast on" : "fast off"); }
  void foreground() override { calls.push_back("foreground"); }
  void reopen_pads() override { calls.push_back("pads"); }
  void pad_button(const SDL_ControllerButtonEvent&) override { calls.push_back("pad button"); }
  void render_device_reset() override { calls.push_back("device reset"); }
  void open_menu() override { calls.push_back("open menu"); }
  void pause_key() override { calls.push_back("pause"); }
  void quick_restart() override { calls.push_back("quick restart"); }
  void reset() override { calls.push_back("reset"); }
  void toast(const char* words) override { calls.push_back(std::string("toast ") + words); }
  void free_camera() override { calls.push_back("free camera"); }
  void next_render_scale() override { calls.push_back("scale"); }
  void next_picture_shape() override { calls.push_back("shape"); }
  void statistics() override { calls.push_back("statistics"); }
  void switch_layout() override { calls.push_back("layout"); }
  void toggle_fullscreen() override { calls.push_back("fullscreen"); }
  void screenshot() override { calls.push_back("screenshot"); }
  // False lets the close go on to quit(), so "quit" follows "window close"; true stops it here.
  bool window_close(const SDL_WindowEvent&) override {
    calls.push_back("window close");
    return window_takes;
  }
  // The handler gets a player index from 0, and the recorded word counts from 1: index 1 becomes
  // "start 2".
  void start_key(int player) override { calls.push_back("start " + std::to_string(player + 1)); }
  bool replay_key(const SDL_KeyboardEvent& key) override {
    calls.push_back("replay key");
    // The replay takes Space here; P shows a key it leaves to the hot keys.
    return key.keysym.scancode == SDL_SCANCODE_SPACE;
  }
  void pad_button_up(const SDL_ControllerButtonEvent&) override { calls.push_back("pad up"); }

  bool window_takes = false;  // the close was the Live Monitor's window's

  int logged = 0;
};

// Only the scancode is filled in and keysym.sym stays zero, so these tests hold only while the
// handler goes by scancodes. SDL_Event is a union, and type lies at the same place in each of its
// members.
SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = 0, Uint8 repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = code;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat;
  return event;
}

// Everything but the type is zero, which is enough where the handler is chosen by type alone.
SDL_Event of_type(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

SDL_Event window_event(Uint8 which) {
  SDL_Event event = of_type(SDL_WINDOWEVENT);
  event.window.event = which;
  return event;
}

// The list is compared whole, so it must name every call in order, "menu" included. An event taken
// before the menu has no "menu" in its list.
struct event_case {
  const char* what;
  SDL_Event event;
  session_event_facts facts;
  std::vector<std::string> calls;  // after the menu's look, when it had one
};

// Starts from the default facts and changes only what the caller names, so a case shows exactly
// which fact matters to it.
session_event_facts facts_with(auto change) {
  session_event_facts facts;
  change(facts);
  return facts;
}

TEST(session_input, each_event_goes_to_its_handler_in_order) {
  const session_event_facts plain;
  const auto menu_open = facts_with([](session_event_facts& f) { f.menu_open = true; });
  const auto lan = facts_with([](session_event_facts& f) { f.lan_linked = true; });
  const auto restarts = facts_with([](session_event_facts& f) { f.has_quick_restart = true; });
  // on_demand must be true by default: F7 switches the layout with the plain facts and does
  // nothing with these.
  const auto fixed = facts_with([](session_event_facts& f) { f.on_demand = false; });
  const auto camera = facts_with([](session_event_facts& f) { f.has_free_camera = true; });
  const auto traced = facts_with([](session_event_facts& f) { f.input_trace = true; });
  // Tab's release, F11 and Alt+Return skip the menu here, the last two because it is open. With
  // the menu closed F11 is offered to it first, giving "menu" and then "fullscreen". The trace
  // also comes before the menu, but it does not take the event: a traced pad button still goes on
  // to the menu and its handler.
  const event_case cases[] = {
      {"Tab up: fast forward off, before the menu",
       key(SDL_KEYUP, SDL_SCANCODE_TAB),
       plain,
       {"fast off"}},
      {"F11 with the menu open: before the menu",
       key(SDL_KEYDOWN, SDL_SCANCODE_F11),
       menu_open,
       {"fullscreen"}},
      {"Alt+Return with the menu open",
       key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT),
       menu_open,
       {"fullscreen"}},
      {"quit", of_type(SDL_QUIT), plain, {"menu", "quit"}},
      {"a window's close",
       window_event(SDL_WINDOWEVENT_CLOSE),
       plain,
       {"menu", "window close", "quit"}},
      {"back in the foreground",
       of_type(SDL_APP_DIDENTERFOREGROUND),
       plain,
       {"menu", "foreground"}},
      {"a pad added", of_type(SDL_CONTROLLERDEVICEADDED), plain, {"menu", "pads"}},
      {"a pad removed", of_type(SDL_CONTROLLERDEVICEREMOVED), plain, {"menu", "pads"}},
      {"a joystick added", of_type(SDL_JOYDEVICEADDED), plain, {"menu", "pads"}},
      {"a pad button", of_type(SDL_CONTROLLERBUTTONDOWN), plain, {"menu", "pad button"}},
      {"a pad button traced, before the menu",
       of_type(SDL_CONTROLLERBUTTONDOWN),
       traced,
       {"trace", "menu", "pad button"}},
      {"a pad button's release traced",
       of_type(SDL_CONTROLLERBUTTONUP),
       traced,
       {"trace", "menu", "pad up"}},
      {"a key is not traced", key(SDL_KEYDOWN, SDL_SCANCODE_K), traced, {"menu"}},
      {"the render device reset",
       of_type(SDL_RENDER_DEVICE_RESET),
       plain,
       {"menu", "device reset"}},
      {"Esc", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), plain, {"menu", "open menu"}},
      {"Esc with the menu open", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), menu_open, {"menu"}},
      {"P", key(SDL_KEYDOWN, SDL_SCANCODE_P), plain, {"menu", "pause"}},
      {"F3", key(SDL_KEYDOWN, SDL_SCANCODE_F3), plain, {"menu", "reset"}},
      {"Shift+F3 without a quick restart",
       key(SDL_KEYDOWN, SDL_SCANCODE_F3, KMOD_LSHIFT),
       plain,
       {"menu", "reset"}},
      {"Shift+F3 with one",
       key(SDL_KEYDOWN, SDL_SCANCODE_F3, KMOD_LSHIFT),
       restarts,
       {"menu", "quick restart"}},
      {"F3 in a linked LAN game",
       key(SDL_KEYDOWN, SDL_SCANCODE_F3),
       lan,
       {"menu", "toast Leave the LAN room before resetting."}},
      {"Tab down", key(SDL_KEYDOWN, SDL_SCANCODE_TAB), plain, {"menu", "fast on"}},
      {"Tab down in a linked LAN game", key(SDL_KEYDOWN, SDL_SCANCODE_TAB), lan, {"menu"}},
      {"F4 without a free camera", key(SDL_KEYDOWN, SDL_SCANCODE_F4), plain, {"menu"}},
      {"F4", key(SDL_KEYDOWN, SDL_SCANCODE_F4), camera, {"menu", "free camera"}},
      {"F5", key(SDL_KEYDOWN, SDL_SCANCODE_F5), plain, {"menu", "scale"}},
      {"F6", key(SDL_KEYDOWN, SDL_SCANCODE_F6), plain, {"menu", "shape"}},
      {"F7", key(SDL_KEYDOWN, SDL_SCANCODE_F7), plain, {"menu", "layout"}},
      {"F7 with two fixed cabinets", key(SDL_KEYDOWN, SDL_SCANCODE_F7), fixed, {"menu"}},
      {"F9", key(SDL_KEYDOWN, SDL_SCANCODE_F9), plain, {"menu", "statistics"}},
      {"F12", key(SDL_KEYDOWN, SDL_SCANCODE_F12), plain, {"menu", "screenshot"}},
      {"F11", key(SDL_KEYDOWN, SDL_SCANCODE_F11), plain, {"menu", "fullscreen"}},
      {"F", key(SDL_KEYDOWN, SDL_SCANCODE_F), plain, {"menu", "fullscreen"}},
      {"Ctrl+F", key(SDL_KEYDOWN, SDL_SCANCODE_F, KMOD_LCTRL), plain, {"menu"}},
      {"a repeated F12", key(SDL_KEYDOWN, SDL_SCANCODE_F12, 0, 1), plain, {"menu"}},
      {"an unbound key", key(SDL_KEYDOWN, SDL_SCANCODE_K), plain, {"menu"}},
  };
  for (const event_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each case keeps both the list and the logged count free of earlier
    // events.
    recorder actions;
    handle_session_event(c.event, c.facts, actions);
    EXPECT_EQ(actions.calls, c.calls);
    // This also covers the events that never reach the menu, so the display log has to come before
    // every early return.
    EXPECT_EQ(actions.logged, 1) << "every event is offered to the display log";
  }
}

// The replay is asked after the menu and before the hot keys. Space is taken by it, while P is
// left and still pauses. Alt+Return goes to fullscreen without asking the replay, and a repeated
// key reaches neither the replay nor a hot key.
TEST(session_input, replay_keys_come_before_the_hot_keys_while_a_replay_is_shown) {
  const session_event_facts plain;
  const auto replay = facts_with([](session_event_facts& f) { f.replay_shown = true; });
  const event_case cases[] = {
      {"Space", key(SDL_KEYDOWN, SDL_SCANCODE_SPACE), replay, {"menu", "replay key"}},
      {"a key the replay leaves",
       key(SDL_KEYDOWN, SDL_SCANCODE_P),
       replay,
       {"menu", "replay key", "pause"}},
      {"Alt+Return",
       key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT),
       replay,
       {"menu", "fullscreen"}},
      {"no replay shown", key(SDL_KEYDOWN, SDL_SCANCODE_SPACE), plain, {"menu"}},
      {"a repeat", key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, 0, 1), replay, {"menu"}},
  };
  for (const event_case& c : cases) {
    recorder actions;
    handle_session_event(c.event, c.facts, actions);
    EXPECT_EQ(actions.calls, c.calls) << c.what;
  }
}

TEST(session_input, what_the_menu_takes_goes_no_further) {
  recorder actions;
  actions.menu_takes = true;
  // One recorder collects all three events, so three "menu" entries and nothing else show that
  // neither the hot keys nor SDL_QUIT got past the menu.
  for (const SDL_Event& event :
       {key(SDL_KEYDOWN, SDL_SCANCODE_F12), of_type(SDL_QUIT), key(SDL_KEYDOWN, SDL_SCANCODE_P)})
    handle_session_event(event, session_event_facts{}, actions);
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"menu", "menu", "menu"}));
}

TEST(session_input, the_live_monitors_window_close_ends_nothing) {
  recorder actions;
  actions.window_takes = true;
  handle_session_event(window_event(SDL_WINDOWEVENT_CLOSE), session_event_facts{}, actions);
  // The same event in the case table, with window_takes false, ends in "quit"; here the handler's
  // true keeps the session running.
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"menu", "window close"}));
}

TEST(session_input, a_players_start_key_marks_that_player) {
  // Only players 2 and 4 get a start key in this test. Scancode 3 is pressed as well, to show that
  // a key nobody has bound to start marks no one.
  std::vector<player_controls> players(4);
  players[1].keys[start_input] = SDL_SCANCODE_2;
  players[3].keys[start_input] = SDL_SCANCODE_4;
  session_event_facts facts;
  facts.players = players;
  recorder actions;
  for (const SDL_Scancode code : {SDL_SCANCODE_2, SDL_SCANCODE_4, SDL_SCANCODE_3})
    handle_session_event(key(SDL_KEYDOWN, code), facts, actions);
  // A held key sends repeats, and these must not mark the player again: only "menu" is added.
  handle_session_event(key(SDL_KEYDOWN, SDL_SCANCODE_2, 0, 1), facts, actions);
  EXPECT_EQ(actions.calls,
            (std::vector<std::string>{"menu", "start 2", "menu", "start 4", "menu", "menu"}));
}

TEST(session_input, f_is_a_game_key_when_a_player_binds_it) {
  std::vector<player_controls> players(4);
  // Player 3 has F in key slot 5, so the press belongs to the game and must not also switch to
  // fullscreen. F11 keeps working as the other way to do that.
  players[2].keys[5] = SDL_SCANCODE_F;
  session_event_facts facts;
  facts.players = players;
  recorder actions;
  handle_session_event(key(SDL_KEYDOWN, SDL_SCANCODE_F), facts, actions);
  handle_session_event(key(SDL_KEYDOWN, SDL_SCANCODE_F11), facts, actions);
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"menu", "menu", "fullscreen"}));
}

}  // namespace
