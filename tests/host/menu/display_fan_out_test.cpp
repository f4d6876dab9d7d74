// The cabinet session's Display pages over real boards (the synthetic
// game) with games that record what they are told: which cabinets each
// change reaches, which are marked, the apply step and the pacing, the Live
// Monitor row with its refusals, and the game's own rows reaching every
// cabinet's game.
#include "host/menu/display_fan_out.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "host/menu/menu_ui.h"
#include "host/render/sdl2_renderer.h"
#include "host/session/session_display.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// A racing-like game: a race may run, it may take the picture ratio, its
// settings are one key its Display row changes, and it offers the Live
// Monitor unless told not to.
class fan_out_host final : public game_host {
 public:
  // Aborting ends the test process on a call, so a Display change that asked a game for its ROM
  // set or controls would show up at once.
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  // Stands for a race under way in this cabinet; the Live Monitor row is withdrawn while one of
  // the cabinets answers true.
  bool can_quick_restart() const override { return race; }
  // The ratio is recorded even when the game turns it down, so a test can tell "was told and
  // refused" from "was not told".
  bool set_picture_ratio(float ratio) override {
    told_ratio = ratio;
    return takes_ratio;
  }
  const ::game_page_texts* game_page_texts() const override { return &texts; }
  // An empty map is what a game without settings of its own hands over. With the map kept, the one
  // key carries the draw distance as text, for example "7".
  std::map<std::string, std::string> settings_map() const override {
    if (!keeps_map) return {};
    return {{"draw_distance", std::to_string(draw_distance)}};
  }
  // The call is counted before the key is looked up, so being handed an empty map still shows in
  // read_maps while draw_distance keeps its value.
  void read_settings(const std::map<std::string, std::string>& settings) override {
    read_maps += 1;
    const auto found = settings.find("draw_distance");
    if (found != settings.end()) draw_distance = std::stoi(found->second);
  }
  // Both callbacks hold this host, so stepping the row changes this one game and nothing else.
  // Carrying the new value to the other cabinets is left to the fan-out. The Note row has neither
  // value nor change, to cover a row that is text alone.
  std::vector<menu_item> display_menu_items() override {
    menu_item row;
    row.label = "Draw distance";
    row.value = [this] { return std::to_string(draw_distance); };
    row.change = [this](int delta) { draw_distance += delta; };
    menu_item note;
    note.label = "Note";
    return {row, note};
  }

  bool race = false;
  bool takes_ratio = false;
  bool keeps_map = true;
  // Negative, which no real picture ratio is, so an untold game cannot be mistaken for one that
  // was told.
  float told_ratio = -1.0f;
  int draw_distance = 5;
  int read_maps = 0;
  ::game_page_texts texts{.live_monitor = true};
};

// Five cabinets share one fixture: indexes 0 to 3 are players and 4 is the Live Monitor's. Boards,
// games, settings and marks exist for all five, but only those put into a slot take part; the rest
// show whether a change went too far.
class display_fan_out : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    for (int i = 0; i < 5; ++i)
      boards[i] = std::make_unique<karvex>(synthetic_game::make_regions());
    use_players(3);
  }

  // `n` player cabinets, with or without the Live Monitor's.
  void use_players(int n, bool monitor = false) {
    // Slots point into the fixture's arrays, so tests go on setting values after this call and the
    // actions see them. With n = 2 and the monitor, slots 0, 1 and 4 are used and 2 and 3 are
    // empty. Each slot is replaced whole, so extra slot state such as replay_open must be set
    // after this call.
    players = n;
    for (int i = 0; i < 5; ++i) {
      const bool used = i < n || (i == 4 && monitor);
      slots[i] = used ? cabinet_display_slot{boards[i].get(), &hosts[i], &settings[i], &dirty[i]}
                      : cabinet_display_slot{};
    }
  }

  cabinet_display_context context() {
    // The two flags are the fixture's own variables, which the tests read back after a change. A
    // null lan_state means the session has no LAN at all, which differs from a LAN whose state is
    // 0.
    cabinet_display_context c{.slots = slots,
                              .players = players,
                              .menu = menu,
                              .live_monitor_changed = live_monitor_changed,
                              .shape_accepted = shape_accepted,
                              .lan_state = lan ? &lan_state : nullptr};
    // Records that the step ran and, while apply_copies is on, gives the Live Monitor the first
    // cabinet's scale and frame rate. It sets no mark, so the marks a test sees come from the
    // change itself.
    c.apply_display_settings = [this] {
      calls.push_back("apply");
      // The session's step: the Live Monitor takes the first cabinet's.
      if (slots[4].used() && apply_copies) {
        settings[4].scale = settings[0].scale;
        settings[4].fps = settings[0].fps;
      }
    };
    c.clear_pacing = [this] { calls.push_back("pacing"); };
    c.change_renderer_3d = [this](int delta) {
      calls.push_back("renderer " + std::to_string(delta));
    };
    c.renderer_3d_value = [] { return std::string("Auto (GPU)"); };
    c.change_graphics_driver = [this] { calls.push_back("graphics"); };
    // The result decides what follows: on false the caller must keep the fullscreen setting as it
    // was and leave the pacing alone.
    c.change_fullscreen = [this](bool on) {
      calls.push_back(std::string("fullscreen ") + (on ? "on" : "off"));
      return fullscreen_works;
    };
    return c;
  }

  // Builds the actions from the fixture's present state. Which rows are offered is settled here,
  // so a test that alters a race, a replay or the game's texts has to call it again; values are
  // read when asked for.
  display_menu_actions record() { return cabinet_display_actions(context()); }

  // Reading the marks also clears them, so each call reports just the marks made since the one
  // before. Calling it twice for one change would give five times false.
  std::vector<bool> marked() {
    std::vector<bool> out(std::begin(dirty), std::end(dirty));
    for (bool& d : dirty) d = false;
    return out;
  }

  menu_ui menu;
  std::unique_ptr<karvex> boards[5];
  fan_out_host hosts[5];
  host_settings settings[5];
  // Set by the change under test and cleared by marked().
  bool dirty[5] = {};
  std::array<cabinet_display_slot, 5> slots{};
  int players = 3;
  bool live_monitor_changed = false;
  bool shape_accepted = false;
  bool lan = false;
  int lan_state = 0;
  bool fullscreen_works = true;
  // Off when a test must see what a change itself writes to the Live Monitor, without the apply
  // step's copy on top.
  bool apply_copies = true;
  // One entry for each session step in the order it ran, so comparing the whole list also catches
  // a missing, repeated or misplaced step.
  std::vector<std::string> calls;

  // The overlay's markup, hence the span around expected texts; it is empty after show_toast with
  // an empty text.
  std::string toast() const { return menu.overlay_document()->find("toast")->inner_source; }
};

TEST_F(display_fan_out, render_scale_steps_each_player_cabinet_from_its_own_value) {
  settings[0].scale = 2;
  settings[1].scale = 3;
  settings[2].scale = 6;
  const display_menu_actions a = record();
  // Each cabinet steps on its own: 2 to 3, 3 to 4, and 6 stays at 6. The third is marked although
  // its value did not move, and the apply step runs once for the three of them.
  a.scale_change(+1);
  EXPECT_EQ(settings[0].scale, 3);
  EXPECT_EQ(settings[1].scale, 4);
  EXPECT_EQ(settings[2].scale, 6);
  EXPECT_EQ(a.scale_value(), "3x");
  EXPECT_EQ(marked(), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(calls, std::vector<std::string>{"apply"});
}

TEST_F(display_fan_out, other_rows_write_the_first_cabinets_new_value_everywhere) {
  use_players(2);
  settings[0].brightness = 100;
  settings[1].brightness = 120;
  const display_menu_actions a = record();
  // The first cabinet goes from 100 to 105 and the second is given that 105, where a step of its
  // own would have taken it from 120 to 125.
  a.brightness_change(+1);
  EXPECT_EQ(settings[0].brightness, 105);
  EXPECT_EQ(settings[1].brightness, 105);
  EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_TRUE(calls.empty()) << "the colour rows need no apply step";
}

// Each row by the cabinets it reaches (the Live Monitor's too, or the
// players only) and what follows.
TEST_F(display_fan_out, each_row_reaches_its_cabinets_and_runs_its_step) {
  use_players(2, true);
  // With the copy on, the frame rate would arrive in slot 4 by the apply step and look like a
  // direct write.
  apply_copies = false;
  // One row of the Display pages: the step to take, how to read the setting it changes, and what
  // must follow in the settings, the marks and the call list.
  struct row_case {
    const char* name;
    std::function<void(const display_menu_actions&)> step;
    std::function<int(const host_settings&)> value;
    int want;              // the new value in the cabinets reached
    bool reaches_monitor;  // directly, by the change itself
    std::vector<std::string> calls;
  };
  // Each wanted value must differ from what slot 4 starts with, otherwise an untouched Live
  // Monitor would look reached. Two-way rows such as Show FPS and Fullscreen turn on for a step in
  // either direction.
  const row_case cases[] = {
      {"Antialiasing (3x up wraps to Off)",
       [](auto& a) { a.antialiasing_change(+1); },
       [](auto& s) { return s.antialiasing; },
       1,
       false,
       {"apply"}},
      {"Frame rate",
       [](auto& a) { a.fps_change(+1); },
       [](auto& s) { return s.fps; },
       30,
       false,
       {"apply"}},
      {"Background filter",
       [](auto& a) { a.background_filter_change(-1); },
       [](auto& s) { return int{s.background_filter}; },
       1,
       false,
       {"apply"}},
      {"Show FPS",
       [](auto& a) { a.show_fps_change(+1); },
       [](auto& s) { return int{s.show_fps}; },
       1,
       false,
       {"apply"}},
      {"Screen filter",
       [](auto& a) { a.screen_filter_change(-1); },
       [](auto& s) { return s.screen_filter; },
       2,
       true,
       {}},
      {"CRT colours",
       [](auto& a) { a.crt_colours_change(+1); },
       [](auto& s) { return s.crt_colours; },
       1,
       true,
       {}},
      {"Gamma", [](auto& a) { a.gamma_change(-1); }, [](auto& s) { return s.gamma; }, 95, true, {}},
      {"Picture shape (0 down wraps to 32:9)",
       [](auto& a) { a.picture_shape_change(-1); },
       [](auto& s) { return s.picture_shape; },
       5,
       true,
       {"apply"}},
      {"Fullscreen",
       [](auto& a) { a.fullscreen_change(-1); },
       [](auto& s) { return int{s.fullscreen}; },
       1,
       false,
       {"fullscreen on", "pacing"}},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the default settings, so a wrap or a step left by the case before
    // cannot change the result.
    for (host_settings& s : settings) s = host_settings{};
    settings[0].antialiasing = 3;
    // The wanted level is 1, so the Live Monitor starts at 0 to make sure a match there could come
    // only from a write.
    settings[4].antialiasing = 0;
    calls.clear();
    c.step(record());
    EXPECT_EQ(c.value(settings[0]), c.want);
    EXPECT_EQ(c.value(settings[1]), c.want);
    EXPECT_EQ(c.value(settings[4]) == c.want, c.reaches_monitor);
    // The two players are marked by every row, while slot 4 is marked just when the change wrote
    // to it; the unused slots 2 and 3 stay clear.
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, false, c.reaches_monitor}));
    EXPECT_EQ(calls, c.calls);
  }
  // The shape's ratio went to every cabinet's game; none took it.
  for (int i : {0, 1, 4}) EXPECT_FLOAT_EQ(hosts[i].told_ratio, 32.0f / 9.0f);
  EXPECT_FALSE(shape_accepted);
}

TEST_F(display_fan_out,
       the_live_monitor_gets_gamma_directly_and_frame_rate_through_the_apply_step) {
  use_players(2, true);
  // Different from both the first cabinet's old 120 and its new 30, so the 30 found later proves
  // that the copy ran after the change.
  settings[4].fps = 60;
  const display_menu_actions a = record();
  a.gamma_change(+1);
  EXPECT_EQ(settings[4].gamma, 105);
  a.fps_change(+1);  // 120 to 30
  EXPECT_EQ(settings[1].fps, 30);
  EXPECT_EQ(settings[4].fps, 30) << "by the apply step's copy";
  EXPECT_EQ(calls, std::vector<std::string>{"apply"});
}

TEST_F(display_fan_out, value_texts_are_the_first_cabinets_in_the_cabinet_wording) {
  settings[0].scale = 5;
  settings[0].antialiasing = 2;
  settings[0].fps = 30;
  settings[0].picture_shape = 0;
  // A different scale in the second cabinet, to show that the text comes from the first.
  settings[1].scale = 1;
  const display_menu_actions a = record();
  EXPECT_EQ(a.scale_value(), "5x");
  EXPECT_EQ(a.antialiasing_value(), "2x") << "the chosen level, whatever the cap";
  EXPECT_EQ(a.fps_value(), "30 FPS");
  EXPECT_EQ(a.picture_shape_value(), "Fit window");
  EXPECT_EQ(a.renderer_3d_value(), "Auto (GPU)");
  EXPECT_EQ(a.fullscreen_value(), "Off");
  EXPECT_EQ(a.back_item().help, "Return to the previous menu.");
}

// The session's first display, drawn offscreen on SDL's software renderer,
// which cannot run the colour pass: once a picture asked for colours the
// pass gave up, and the colour rows carry the suffix, only for colours that
// are not neutral; with the display gone, no more.
TEST_F(display_fan_out, the_colour_rows_say_when_the_sessions_colour_pass_gave_up) {
  auto display = std::make_shared<local_display>();
  display->renderer = kxr::sdl2_renderer::create_offscreen(64, 48);
  ASSERT_TRUE(display->renderer);
  slots[0].colours_gave_up = colours_gave_up_query(display);
  const display_menu_actions a = record();
  // Set after the actions were built, yet the text follows it, because the value is read at each
  // call.
  settings[0].brightness = 110;
  EXPECT_EQ(a.brightness_value(), "110%") << "nothing was drawn yet";
  kxr::texture* picture = display->renderer->create_texture(kxr::pixel_format::argb8888,
                                                            kxr::texture_access::streaming, 4, 4);
  ASSERT_NE(picture, nullptr);
  log_capture log;
  // The 110 is not neutral, so this picture asks for the colour pass. Drawing still succeeds when
  // the pass gives up: the picture appears without the colours.
  EXPECT_TRUE(display->colours.draw(*display->renderer, picture, nullptr, 0, 110, 100));
  display->renderer->destroy_texture(picture);
  // One colour that is not neutral is enough for all three rows: brightness is 110, so the CRT
  // colours row at Off and the gamma row at its neutral 100% carry the suffix too.
  EXPECT_EQ(a.crt_colours_value(), "Off (not with this renderer)");
  EXPECT_EQ(a.brightness_value(), "110% (not with this renderer)");
  EXPECT_EQ(a.gamma_value(), "100% (not with this renderer)");
  settings[0].brightness = 100;
  EXPECT_EQ(a.brightness_value(), "100%");
  settings[0].brightness = 110;
  // This must destroy the display, so the query in the slot may not own it; a shared owner there
  // would keep the suffix alive.
  display.reset();
  EXPECT_EQ(a.brightness_value(), "110%");
}

TEST_F(display_fan_out, operations_of_the_session_and_the_free_camera_reach_every_cabinet) {
  use_players(2, true);
  const display_menu_actions a = record();
  a.renderer_3d_change(-1);
  EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, false, true}));
  a.graphics_change(+1);
  EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, false, true}));
  EXPECT_EQ(toast(), "<span>Graphics driver change takes effect on the next launch.</span>");
  // The cabinets start out of step, with the second camera on and the first off. The new state is
  // taken from the first and written to all, so they end up on together; flipping each one would
  // turn the second off.
  boards[1]->set_free_camera_mode(true);
  a.free_camera_change(+1);
  for (int i : {0, 1, 4}) EXPECT_TRUE(boards[i]->free_camera_on()) << i;
  EXPECT_FALSE(boards[2]->free_camera_on());
  EXPECT_EQ(a.free_camera_value(), "On");
  // The pacing is cleared after the renderer and the graphics change, and the free camera adds no
  // step of its own.
  EXPECT_EQ(calls, (std::vector<std::string>{"renderer -1", "pacing", "graphics", "pacing"}));
  // A failed fullscreen change leaves the settings alone.
  calls.clear();
  fullscreen_works = false;
  a.fullscreen_change(+1);
  EXPECT_FALSE(settings[0].fullscreen);
  EXPECT_EQ(calls, std::vector<std::string>{"fullscreen on"});
  // A game that takes the ratio raises the session's request.
  hosts[4].takes_ratio = true;
  a.picture_shape_change(+1);
  EXPECT_TRUE(shape_accepted);
}

// A race anywhere takes away the Live Monitor row alone, while an open replay takes away the free
// camera as well.
TEST_F(display_fan_out, the_live_monitor_row_is_offered_between_races_without_replays) {
  struct offer_case {
    const char* name;
    bool race_in_2, replay_in_1, game_offers;
    bool row, free_camera;
  };
  const offer_case cases[] = {
      {"between races", false, false, true, true, true},
      {"a countdown in player 2's cabinet", true, false, true, false, true},
      {"a replay in player 2's cabinet", false, true, true, false, false},
      {"a game without a monitor", false, false, false, false, true},
  };
  for (const offer_case& c : cases) {
    hosts[1].race = c.race_in_2;
    slots[1].replay_open = c.replay_in_1;
    // Only the first cabinet's game changes its answer; the others go on offering the monitor, so
    // the first one decides.
    hosts[0].texts.live_monitor = c.game_offers;
    const display_menu_actions a = record();
    EXPECT_EQ(a.extra_picture_item.has_value(), c.row) << c.name;
    EXPECT_EQ(a.show_free_camera, c.free_camera) << c.name;
  }
}

TEST_F(display_fan_out, the_live_monitor_row_refuses_at_four_players_and_in_a_lan_room) {
  struct monitor_case {
    const char* name;
    int players;
    bool lan;
    int lan_state;
    int from, delta, want;
    const char* text;
    const char* toast;
  };
  // The setting runs through 0 Off, 1 Above players and 2 Spectator window and wraps both ways: 2
  // up gives 0 and 0 down gives 2. A LAN in state 0 does not stand in the way, but states 1 and 3
  // refuse every step, even the one from 1 down to 0.
  const monitor_case cases[] = {
      {"spectator window up", 3, false, 0, 2, +1, 0, "Off", ""},
      {"off down", 2, false, 0, 0, -1, 2, "Spectator window", ""},
      {"above players", 1, true, 0, 0, +1, 1, "Above players", ""},
      {"four players", 4, false, 0, 0, +1, 0, "Unavailable with 4 players",
       "<span>Live Monitor is unavailable with four players.</span>"},
      {"a room browsed, even towards Off", 2, true, 1, 1, -1, 1, "Above players",
       "<span>Leave LAN before enabling the Live Monitor.</span>"},
      {"a room hosted", 2, true, 3, 0, +1, 0, "Off",
       "<span>Leave LAN before enabling the Live Monitor.</span>"},
  };
  for (const monitor_case& c : cases) {
    SCOPED_TRACE(c.name);
    use_players(c.players);
    lan = c.lan;
    lan_state = c.lan_state;
    settings[0].live_monitor = c.from;
    live_monitor_changed = false;
    // Empties the toast, since the accepted cases expect no text and a refusal from the case
    // before would still be there.
    menu.show_toast("", 0, 0);
    const display_menu_actions a = record();
    ASSERT_TRUE(a.extra_picture_item);
    const menu_item& row = *a.extra_picture_item;
    EXPECT_EQ(row.label, "Live Monitor");
    EXPECT_FALSE(row.activate) << "activation steps by +1";
    row.change(c.delta);
    EXPECT_EQ(settings[0].live_monitor, c.want);
    EXPECT_EQ(row.value(), c.text);
    const bool changed = c.want != c.from;
    EXPECT_EQ(live_monitor_changed, changed);
    // The choice is kept in the first cabinet's settings, so that is the one to mark, and a
    // refusal marks nothing.
    EXPECT_EQ(dirty[0], changed);
    EXPECT_EQ(toast(), c.toast);
    // Called for its clearing alone, so that the next case starts without marks.
    marked();
  }
}

TEST_F(display_fan_out, the_games_rows_reach_every_other_cabinets_game) {
  use_players(2, true);
  const display_menu_actions a = record();
  ASSERT_EQ(a.picture_items.size(), 2u);
  const menu_item& row = a.picture_items[0];
  EXPECT_FALSE(a.picture_items[1].change) << "a row without a change stays as it is";
  // The first game's own callback takes it from 5 to 7; the others then read its settings map.
  // That is why the first has read no map and is not marked.
  row.change(+2);
  EXPECT_EQ(row.value(), "7");
  for (int i : {0, 1, 4}) EXPECT_EQ(hosts[i].draw_distance, 7) << i;
  EXPECT_EQ(hosts[0].read_maps, 0);
  EXPECT_EQ(marked(), (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(calls, std::vector<std::string>{"pacing"});
  // A game that keeps the default map gives the others nothing to read;
  // they are marked all the same.
  hosts[0].keeps_map = false;
  // The empty map is still handed on: the second game counts another read, 2 in all, but finds no
  // key and stays at 7 while the first goes to 8.
  row.change(+1);
  EXPECT_EQ(hosts[0].draw_distance, 8);
  EXPECT_EQ(hosts[1].draw_distance, 7);
  EXPECT_EQ(hosts[1].read_maps, 2);
  EXPECT_EQ(marked(), (std::vector<bool>{false, true, false, false, true}));
}

// The builder leaves no row without its function: in a real menu every row
// of every page is drawn, stepped and activated.
TEST_F(display_fan_out, every_row_of_every_page_draws_steps_and_activates) {
  use_players(2, true);
  const display_menu_actions a = record();
  // An empty function would throw when called, so each value and change is checked for being set
  // before the menu uses them.
  for (const auto* f :
       {&a.scale_value, &a.antialiasing_value, &a.renderer_3d_value, &a.graphics_value,
        &a.picture_shape_value, &a.fps_value, &a.fullscreen_value, &a.background_filter_value,
        &a.screen_filter_value, &a.crt_colours_value, &a.brightness_value, &a.gamma_value,
        &a.show_fps_value, &a.free_camera_value})
    EXPECT_TRUE(*f);
  for (const auto* f :
       {&a.scale_change, &a.antialiasing_change, &a.renderer_3d_change, &a.graphics_change,
        &a.picture_shape_change, &a.fps_change, &a.fullscreen_change, &a.background_filter_change,
        &a.screen_filter_change, &a.crt_colours_change, &a.brightness_change, &a.gamma_change,
        &a.show_fps_change, &a.free_camera_change})
    EXPECT_TRUE(*f);
  menu.open(make_cabinet_display_actions(context()), true);
  for (int page = 0; page < 3; ++page) {
    menu.select(page);
    menu.activate_selected();
    // The root and the page just opened; anything else would mean that the selection did not lead
    // to a page.
    ASSERT_EQ(menu.pages().size(), 2u);
    const int rows = static_cast<int>(menu.pages().back().items.size());
    // Stops before the last row, as the page is left through menu.back() below and has to stay
    // open while its rows are tried.
    for (int i = 0; i + 1 < rows; ++i) {
      menu.select(i);
      EXPECT_NO_THROW(menu.change_value(+1));
      EXPECT_NO_THROW(menu.change_value(-1));
      EXPECT_NO_THROW(menu.activate_selected());
      EXPECT_NO_THROW(menu.draw());
    }
    menu.back();
  }
  // Back at the root alone, so no row left a page of its own open behind it.
  EXPECT_EQ(menu.pages().size(), 1u);
}

}  // namespace
