// The cabinet session's Display and Game pages over three racing boards
// (synthetic ROMs) with the racing game's own hosts: the cabinet-wide steps
// from the first cabinet's values, and the game's quality rows and Game
// rows reaching every cabinet's host.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "games/qd/qd_host_fixture.h"
#include "host/menu/display_fan_out.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace racing_pages_test {

// Drives the cabinet-wide Display and Game pages over three boards, each with its own host,
// settings and dirty flag. The slots tie these together by pointer, and the page builders work on
// the cabinets through them. Tests step a row or open a sub-page, then compare the cabinets with
// one another and read the counters that stand in for the front end's callbacks. Actions that
// change the menu's pages are copied out of their row before they run.
std::vector<std::string> racing_labels(const menu_page& page) {
  std::vector<std::string> out;
  for (const menu_item& item : page.items) out.push_back(item.label);
  return out;
}

// Returns a reference into the page, so the page must outlive it. An unknown label records a
// failure and falls back to the last row, which lets the test go on but requires a page with at
// least one row.
const menu_item& racing_row(const menu_page& page, const std::string& label) {
  for (const menu_item& item : page.items)
    if (item.label == label) return item;
  ADD_FAILURE() << "no row " << label;
  return page.items.back();
}

class racing_pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    for (int i = 0; i < 3; ++i) {
      cabinets[i] = std::make_unique<qd_test::attached_host>();
      // The slot points at objects the fixture owns, so a change made through a page shows up
      // directly in settings and dirty. The last two of the five slots stay empty.
      slots[i] = {cabinets[i]->board.get(), cabinets[i]->host, &settings[i], &dirty[i]};
    }
  }

  cabinet_display_context display_context() {
    cabinet_display_context c{.slots = slots,
                              .players = 3,
                              .menu = menu,
                              .live_monitor_changed = live_monitor_changed,
                              .shape_accepted = shape_accepted};
    // Counting instead of acting lets a test tell one call for the whole session from one call per
    // cabinet.
    c.apply_display_settings = [this] { applied += 1; };
    c.clear_pacing = [this] { pacing_cleared += 1; };
    c.change_renderer_3d = [](int) {};
    c.renderer_3d_value = [] { return std::string("CPU"); };
    c.change_graphics_driver = [] {};
    c.change_fullscreen = [](bool) { return true; };
    return c;
  }

  // The Display page's sub-page `title`, opened from its row.
  menu_page display_sub_page(const std::string& title) {
    menu.open(make_cabinet_display_actions(display_context()), true);
    const menu_item& row = racing_row(menu.pages().back(), title);
    // Copied because opening the sub-page adds to the menu's pages, which may move or destroy the
    // row whose action is still running.
    auto open = row.activate;
    open();
    // Returned by value, so a caller can keep using the rows whatever the menu does with its pages
    // later.
    return menu.pages().back();
  }

  menu_ui menu;
  std::unique_ptr<qd_test::attached_host> cabinets[3];
  host_settings settings[3];
  bool dirty[3] = {};
  std::array<cabinet_display_slot, 5> slots{};
  bool live_monitor_changed = false;
  bool shape_accepted = false;
  int applied = 0;
  int pacing_cleared = 0;
};

TEST_F(racing_pages, render_scale_steps_each_cabinet_and_brightness_writes_the_firsts) {
  const int scales[3] = {2, 3, 6};
  for (int i = 0; i < 3; ++i) settings[i].scale = scales[i];
  settings[0].brightness = 100;
  settings[1].brightness = 120;
  const display_menu_actions actions = cabinet_display_actions(display_context());
  // Scale steps from each cabinet's own value: 2 becomes 3, 3 becomes 4, and 6 stays at 6 because
  // it is already at the top.
  actions.scale_change(+1);
  EXPECT_EQ(settings[0].scale, 3);
  EXPECT_EQ(settings[1].scale, 4);
  EXPECT_EQ(settings[2].scale, 6);
  EXPECT_EQ(actions.scale_value(), "3x");
  // One call for the step, not one for each of the three cabinets.
  EXPECT_EQ(applied, 1);
  // Brightness does not step separately: the first cabinet's 100 becomes 105 and is written to
  // all, replacing the second's 120.
  actions.brightness_change(+1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(settings[i].brightness, 105) << i;
    EXPECT_TRUE(dirty[i]) << i;
  }
}

// Each of the racing game's quality rows that changes something, stepped on
// the first cabinet's page, leaves every cabinet's game with the first's
// settings; its text stays the first cabinet's.
TEST_F(racing_pages, the_racing_quality_rows_reach_every_cabinets_game) {
  const menu_page quality = display_sub_page("Quality");
  std::vector<std::string> game_rows;
  for (const menu_item& item : cabinets[0]->host->display_quality_menu_items())
    game_rows.push_back(item.label);
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(game_rows.empty());
  for (const std::string& label : game_rows) {
    SCOPED_TRACE(label);
    const menu_item& row = racing_row(quality, label);
    // Rows without a change action have nothing to step, so there is nothing to pass on.
    if (!row.change) continue;
    const std::string before = row.value();
    const std::map<std::string, std::string> others_before = cabinets[1]->host->settings_map();
    // Cleared for each row, so a flag left by the previous row cannot satisfy the check.
    for (bool& d : dirty) d = false;
    const int cleared = pacing_cleared;
    auto step = row.change;
    step(+1);
    EXPECT_NE(row.value(), before);
    const std::map<std::string, std::string> first = cabinets[0]->host->settings_map();
    // Compared with the second cabinet's map from before the step: the game's settings must really
    // have moved, or the equality below would hold without anything being passed on.
    EXPECT_NE(first, others_before);
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(cabinets[i]->host->settings_map(), first) << i;
      EXPECT_TRUE(dirty[i]) << i;
    }
    // The pacing is cleared once per step, however many cabinets the step reaches.
    EXPECT_EQ(pacing_cleared, cleared + 1);
  }
}

TEST_F(racing_pages, two_racing_cabinets_share_the_game_page_and_keep_their_own_rows) {
  // Empties the third slot to match a session of two players.
  slots[2] = {};
  uint8_t play_style = 1;
  bool restart_request = false;
  bool settings_changed = false;
  const cabinets_game_context context{.slots = slots,
                                      .players = 2,
                                      .play_style = play_style,
                                      .restart_request = restart_request,
                                      .settings_changed = settings_changed,
                                      .menu = menu};
  // The expected order is the play style, one row per player, the rows the game shares between
  // cabinets, then the reset and the way back.
  std::vector<std::string> want = {"Play style", "Player 1", "Player 2"};
  for (const menu_item& item : cabinets[0]->host->shared_game_menu_items())
    want.push_back(item.label);
  want.insert(want.end(), {"Reset game", "Back"});
  menu.open(make_cabinets_game_page(context), true);
  EXPECT_EQ(racing_labels(menu.pages().back()), want);
  auto open_second = racing_row(menu.pages().back(), "Player 2").activate;
  open_second();
  std::vector<std::string> player_rows;
  // Index 1 is player 2, so the sub-page must be built from the second cabinet's own host and not
  // from the first's.
  for (const menu_item& item : cabinets[1]->host->player_game_menu_items())
    player_rows.push_back(item.label);
  player_rows.push_back("Back");
  EXPECT_EQ(menu.pages().back().title, "Player 2 game");
  EXPECT_EQ(racing_labels(menu.pages().back()), player_rows);
}

}  // namespace racing_pages_test
