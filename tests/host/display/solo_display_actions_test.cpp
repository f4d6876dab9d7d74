// The single cabinet's Display pages bound to a real run (board, hidden
// window and software renderer on SDL's dummy video driver, the menu laid
// out without drawing): every row of every page drawn, stepped and
// activated, the record's flags, and each row's value text and change on
// the run's settings, board and window.
#include "host/display/solo_display_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/display/single_cabinet.h"
#include "host/files/bg_saver.h"
#include "host/menu/menu_ui.h"
#include "host/render/sdl2_renderer.h"
#include "host/saves/saves.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/host/program/start_test_game.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The start test game with its own Display rows and the shape answers.
class display_rows_host final : public game_host {
 public:
  const ::romset& romset() const override { return start_test_game::program_host().romset(); }
  const ::control_layout& control_layout() override {
    return start_test_game::program_host().control_layout();
  }
  // Keeps each ratio it is told, in call order, so a test can compare the last one with the shape
  // just chosen. It answers false, and the shape row must still move its setting and its text.
  bool set_picture_ratio(float ratio) override {
    told.push_back(ratio);
    return false;
  }
  // The space at the end counts: the record must hand this sentence on unchanged, and the flags
  // test compares it character by character.
  std::string picture_shape_help() const override { return "The game's own shape sentence. "; }
  std::vector<menu_item> display_menu_items() override { return {labelled("Draw distance")}; }
  std::vector<menu_item> display_quality_menu_items() override { return {labelled("Shadows")}; }

  std::vector<float> told;

 private:
  // Both functions are filled in so that the page test can draw and step the row like the built-in
  // ones. The step does nothing, so these rows leave the settings alone.
  static menu_item labelled(const char* label) {
    menu_item item;
    item.label = label;
    item.value = [] { return std::string("far"); };
    item.change = [](int) {};
    return item;
  }
};

// The run works on the fixture's own settings, host and settings_changed. A test can therefore
// write a setting directly and read the row's text at once, or step a row and read the setting
// back.
class solo_display_actions_test : public ::testing::Test {
 protected:
  temp_folder folder;
  display_rows_host host;
  host_settings settings;
  bool settings_changed = false;
  bool replay_active = false;
  std::unique_ptr<karvex> machine;
  std::unique_ptr<machine_saves> saves;
  std::unique_ptr<bg_saver> saver;
  std::unique_ptr<cabinet_run> run;

  void SetUp() override {
    // Must come before SDL_Init, which picks the video driver. With the dummy driver the tests
    // need no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    machine = std::make_unique<karvex>(synthetic_game::make_regions());
    saves = std::make_unique<machine_saves>(*machine, host, folder.path());
    // Reports every write as done without touching the disk, so nothing queued here lands in the
    // folder.
    saver = std::make_unique<bg_saver>(
        [](const std::string&, const unsigned char*, unsigned long long) { return true; });
    run = std::make_unique<cabinet_run>(*machine, host, settings, *saves, *saver, settings_changed,
                                        folder.path(), folder.path());
    run->window = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(run->window, nullptr) << SDL_GetError();
    // The software renderer is also what the colour test relies on: it cannot run the colour pass,
    // and that brings out the suffix on the colour rows.
    run->renderer = kxr::sdl2_renderer::create(run->window, "software");
    ASSERT_NE(run->renderer, nullptr) << SDL_GetError();
    run->menu = std::make_unique<menu_ui>();
    ASSERT_TRUE(run->menu->start(nullptr, nullptr, KX_MENU_ASSETS));
    // A known start for each test: 2x scale, antialiasing 1, which reads "Off", and 60 FPS. The
    // values have to be in place before they are applied to the board below.
    settings.scale = 2;
    settings.antialiasing = 1;
    settings.fps = 60;
    apply_board_display_settings(*machine, settings);
    ASSERT_TRUE(recreate_picture_texture(*run));
  }

  void TearDown() override {
    // Teardown runs from the user to the used: the window is closed while the run still exists,
    // the run goes before the saver it was given, and SDL quits last because the window and
    // renderer are its objects.
    close_cabinet_window(*run);
    run.reset();
    saver->stop();
    SDL_Quit();
  }

  // Reads replay_active at the time of the call, so a test sets that flag first and then asks for
  // a new record.
  display_menu_actions record(bool free_camera_game = true) {
    return solo_display_actions(*run, {replay_active, free_camera_game});
  }

  // The Display page open in the menu, and its sub-page `index` pushed.
  const menu_page& open_page(size_t index) {
    // Opening replaces whatever the menu showed before. The page loop depends on this: it ends
    // each round with one page open and expects exactly two after the next call.
    run->menu->open(make_solo_display_actions(*run, {replay_active, true}), true);
    run->menu->select(static_cast<int>(index));
    run->menu->activate_selected();
    return run->menu->pages().back();
  }

  const menu_item& row(const menu_page& page, const std::string& label) {
    for (const menu_item& item : page.items)
      if (item.label == label) return item;
    ADD_FAILURE() << "no row " << label;
    return page.items.front();
  }
};

// The builder leaves none of the record's functions empty: every row of
// every page is drawn, stepped both ways and activated in the menu.
TEST_F(solo_display_actions_test, every_row_of_every_page_draws_steps_and_activates) {
  const display_menu_actions a = record();
  const std::function<std::string()> values[] = {
      a.scale_value,         a.antialiasing_value, a.renderer_3d_value, a.graphics_value,
      a.picture_shape_value, a.fps_value,          a.fullscreen_value,  a.background_filter_value,
      a.screen_filter_value, a.crt_colours_value,  a.brightness_value,  a.gamma_value,
      a.show_fps_value,      a.free_camera_value};
  const std::function<void(int)> changes[] = {
      a.scale_change,       a.antialiasing_change,      a.renderer_3d_change,
      a.graphics_change,    a.picture_shape_change,     a.fps_change,
      a.fullscreen_change,  a.background_filter_change, a.screen_filter_change,
      a.crt_colours_change, a.brightness_change,        a.gamma_change,
      a.show_fps_change,    a.free_camera_change};
  for (const auto& value : values) EXPECT_TRUE(value);
  for (const auto& change : changes) EXPECT_TRUE(change);
  EXPECT_TRUE(a.open_page && a.back_item);

  // Capture starts before the first page is opened, so the search for "has no function" at the end
  // covers all three pages.
  log_capture log;
  for (size_t page = 0; page < 3; ++page) {
    const size_t rows = open_page(page).items.size();
    ASSERT_EQ(run->menu->pages().size(), 2u);
    // Leaves out the last row, Back, because activating it would pop the page in the middle of the
    // loop. Settings changed by one row stay changed for the rows and pages after it.
    for (size_t i = 0; i + 1 < rows; ++i) {
      SCOPED_TRACE(run->menu->pages().back().items[i].label);
      run->menu->select(static_cast<int>(i));
      EXPECT_NO_THROW(run->menu->change_value(+1));
      EXPECT_NO_THROW(run->menu->change_value(-1));
      EXPECT_NO_THROW(run->menu->activate_selected());
      EXPECT_NO_THROW(run->menu->draw());
    }
    // Back returns to the Display page, whose summaries read every row.
    run->menu->select(static_cast<int>(rows - 1));
    run->menu->activate_selected();
    ASSERT_EQ(run->menu->pages().size(), 1u);
    for (const menu_item& item : run->menu->pages().back().items) {
      // A row may have no value function, and calling an empty std::function would throw.
      if (item.value) {
        EXPECT_FALSE(item.value().empty()) << item.label;
      }
    }
  }
  EXPECT_EQ(log.text().find("has no function"), std::string::npos) << log.text();
}

TEST_F(solo_display_actions_test, the_record_offers_the_rows_of_this_front_end) {
  struct flags_case {
    bool free_camera_game, replay;
    bool free_camera_row;
  };
  // All four combinations: the row is offered only when the game has a free camera and no replay
  // is running.
  const flags_case cases[] = {
      {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const flags_case& c : cases) {
    replay_active = c.replay;
    const display_menu_actions a = record(c.free_camera_game);
    EXPECT_EQ(a.show_free_camera, c.free_camera_row) << c.free_camera_game << c.replay;
    EXPECT_TRUE(a.show_graphics);
    EXPECT_TRUE(a.show_fps_item);
    // The synthetic game names sky art.
    EXPECT_EQ(a.show_background_filter, !machine->sky_names().empty());
    EXPECT_TRUE(a.show_background_filter);
    EXPECT_FALSE(a.extra_picture_item);
    EXPECT_EQ(a.picture_shape_help, "The game's own shape sentence. ");
    ASSERT_EQ(a.picture_items.size(), 1u);
    EXPECT_EQ(a.picture_items[0].label, "Draw distance");
    ASSERT_EQ(a.quality_items.size(), 1u);
    EXPECT_EQ(a.quality_items[0].label, "Shadows");
    EXPECT_EQ(a.back_item().help, "Back to the previous page.");
  }
}

TEST_F(solo_display_actions_test, quality_rows_apply_the_scale_and_antialiasing_at_once) {
  const display_menu_actions a = record();
  struct quality_case {
    int scale, antialiasing;
    const char* scale_text;
    const char* antialiasing_text;
    // Scale times the supersampling factor, where the factor drops until the product is at most 6.
    // Scale 2 with 3x gives 6; scale 3 with 3x would give 9, so it falls to 2x and 6; scale 5 has
    // no room even for 2x and stays 5. "Low" does not multiply.
    int render_scale;
  };
  // The text reports the factor the board draws with.
  const quality_case cases[] = {
      {2, 3, "2x", "3x", 6},  {3, 3, "3x", "2x", 6},  {5, 2, "5x", "Off", 5},
      {6, 3, "6x", "Off", 6}, {2, 0, "2x", "Low", 2}, {1, 1, "1x", "Off", 1},
  };
  for (const quality_case& c : cases) {
    // Written before set_scale, which brings both values to the board. The first case shows it:
    // the scale stays 2, yet the render scale becomes 6.
    settings.antialiasing = c.antialiasing;
    set_scale(*run, c.scale, true);
    EXPECT_EQ(a.scale_value(), c.scale_text);
    EXPECT_EQ(a.antialiasing_value(), c.antialiasing_text) << c.scale << " " << c.antialiasing;
    EXPECT_EQ(machine->compositor().geometry.render_scale, c.render_scale);
  }
  // Render scale clamps to 1..6; Antialiasing clamps at 3x and at Off.
  settings.antialiasing = 1;
  set_scale(*run, 6, true);
  // Cleared after set_scale, so that the check below sees only what the row's own steps report.
  settings_changed = false;
  a.scale_change(+1);
  EXPECT_EQ(settings.scale, 6);
  a.scale_change(-1);
  EXPECT_EQ(settings.scale, 5);
  EXPECT_TRUE(settings_changed);
  // The step also renews the window title. The spaces around "5x" keep it from matching the tail
  // of a longer number.
  EXPECT_NE(std::string(SDL_GetWindowTitle(run->window)).find("  5x  "), std::string::npos);
  // The stored numbers are not in stepping order: the row runs Off (1), Low (0), 2x (2), 3x (3). A
  // step down from 1 therefore stays, and a step up goes to 0.
  a.antialiasing_change(-1);
  EXPECT_EQ(settings.antialiasing, 1);
  a.antialiasing_change(+1);
  EXPECT_EQ(settings.antialiasing, 0);
  EXPECT_EQ(a.antialiasing_value(), "Low");
  EXPECT_TRUE(machine->compositor().edge_smoothing_on);
  settings.antialiasing = 3;
  a.antialiasing_change(+1);
  EXPECT_EQ(settings.antialiasing, 3);
  // Kept as it is: where the scale leaves no room for supersampling, 2x and
  // 3x read "Off" like Off itself, so stepping there runs through texts
  // that look alike while the setting still moves.
  set_scale(*run, 5, true);
  settings.antialiasing = 1;
  const char* texts[] = {"Low", "Off", "Off"};
  // At scale 5 even 2x would need 10, above the limit of 6, so levels 2 and 3 both read "Off"
  // while the setting goes 1, 0, 2, 3.
  const int levels[] = {0, 2, 3};
  for (int step = 0; step < 3; ++step) {
    a.antialiasing_change(+1);
    EXPECT_EQ(settings.antialiasing, levels[step]);
    EXPECT_EQ(a.antialiasing_value(), texts[step]);
  }
}

TEST_F(solo_display_actions_test, picture_rows_step_their_settings_and_the_board) {
  const display_menu_actions a = record();
  settings.fps = 30;
  EXPECT_EQ(a.fps_value(), "30 FPS (Arcade)");
  // The frame rate wraps, unlike scale and antialiasing: down from 30 lands on 120, and up from
  // 120 returns to 30. The board's smoothing is on at 120 and off at 30.
  a.fps_change(-1);
  EXPECT_EQ(settings.fps, 120);
  EXPECT_EQ(a.fps_value(), "120 FPS");
  EXPECT_TRUE(machine->smoothing());
  a.fps_change(+1);
  EXPECT_EQ(settings.fps, 30);
  EXPECT_FALSE(machine->smoothing());

  settings.picture_shape = 0;
  EXPECT_EQ(a.picture_shape_value(), "Fit the window");
  // Shapes run from 0 to 5 and wrap. The host is told the new ratio at each step, 32/9 for the
  // last shape and 0 for "Fit the window".
  a.picture_shape_change(-1);
  EXPECT_EQ(settings.picture_shape, 5);
  EXPECT_EQ(a.picture_shape_value(), "32:9");
  EXPECT_FLOAT_EQ(host.told.back(), 32.0f / 9.0f);
  a.picture_shape_change(+1);
  EXPECT_EQ(a.picture_shape_value(), "Fit the window");
  EXPECT_FLOAT_EQ(host.told.back(), 0.0f);

  // Fullscreen toggles whichever way it is stepped.
  EXPECT_EQ(a.fullscreen_value(), "Off");
  // Two steps of +1 in a row show that the sign does not choose the state: the values go On, Off,
  // On, Off.
  for (const int delta : {+1, -1, +1, +1}) {
    const bool was = a.fullscreen_value() == "On";
    a.fullscreen_change(delta);
    EXPECT_EQ(a.fullscreen_value(), was ? "Off" : "On") << delta;
    EXPECT_EQ(settings.fullscreen, !was);
  }

  settings.show_fps = false;
  a.show_fps_change(-1);
  EXPECT_EQ(a.show_fps_value(), "On");
  a.show_fps_change(+1);
  EXPECT_EQ(a.show_fps_value(), "Off");

  // The free camera is the board's, and no setting.
  settings_changed = false;
  EXPECT_EQ(a.free_camera_value(), "Off");
  // Cleared first, so that the flag found set below must come from the free camera step.
  run->picture_new = false;
  a.free_camera_change(+1);
  EXPECT_TRUE(machine->free_camera_on());
  EXPECT_EQ(a.free_camera_value(), "On");
  EXPECT_TRUE(run->picture_new);
  EXPECT_FALSE(settings_changed);
  a.free_camera_change(-1);
  EXPECT_FALSE(machine->free_camera_on());

  settings.background_filter = false;
  a.background_filter_change(-1);
  EXPECT_EQ(a.background_filter_value(), "Smooth");
  a.background_filter_change(+1);
  EXPECT_EQ(a.background_filter_value(), "Off");
}

TEST_F(solo_display_actions_test, colour_rows_step_and_say_when_the_renderer_cannot_show_them) {
  const display_menu_actions a = record();
  // 2 is the last screen filter and 5 the last CRT colour choice, so a step up wraps both to
  // "Off". Brightness and gamma stop at their ends instead: 150 stays 150 going up, and 50 stays
  // 50 going down.
  settings.screen_filter = 2;
  settings_changed = false;
  a.screen_filter_change(+1);
  EXPECT_EQ(a.screen_filter_value(), "Off");
  EXPECT_TRUE(settings_changed);
  settings.crt_colours = 5;
  a.crt_colours_change(+1);
  EXPECT_EQ(a.crt_colours_value(), "Off");
  settings.brightness = 150;
  a.brightness_change(+1);
  EXPECT_EQ(a.brightness_value(), "150%");
  settings.gamma = 50;
  a.gamma_change(-1);
  EXPECT_EQ(a.gamma_value(), "50%");
  // Back to neutral, because the suffix depends on the colour values as well as on the renderer.
  settings.brightness = 100;
  settings.gamma = 100;

  // SDL's software renderer cannot run the colour pass: neutral colours
  // carry no suffix, brightness 110 gives it to all three rows.
  log_capture log;
  // The suffix needs this failed attempt too: before it, brightness 150 read plainly as "150%".
  EXPECT_FALSE(run->colours.make_state(*run->renderer));
  EXPECT_EQ(a.crt_colours_value(), "Off");
  EXPECT_EQ(a.brightness_value(), "100%");
  EXPECT_EQ(a.gamma_value(), "100%");
  // Each step adds 5, so two steps reach 110. CRT colours and gamma are still neutral but get the
  // suffix as well, since one value away from neutral marks all three rows.
  a.brightness_change(+1);
  a.brightness_change(+1);
  EXPECT_EQ(a.crt_colours_value(), "Off (not with this renderer)");
  EXPECT_EQ(a.brightness_value(), "110% (not with this renderer)");
  EXPECT_EQ(a.gamma_value(), "100% (not with this renderer)");
}

}  // namespace
