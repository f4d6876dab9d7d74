// The cabinet session's Sound and Game pages over real boards (the
// synthetic game) with games that record their calls: the rows by the
// player count, the LAN state and the games' own rows, the volumes written
// to every player cabinet from the first's, and the play style and reset
// as session requests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/sound_pages.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The tests build a page from the fixture's context, then work its rows directly through value,
// change and activate. The context refers to the fixture's own fields, so what a row writes is
// read back from settings, dirty and the request flags. The hosts and the display callback append
// to one shared list, which shows the order of calls across cabinets. The player count and the LAN
// fields are set before a context is built, because lan decides there whether a LAN state is
// passed at all.
menu_item session_row(std::string label) {
  menu_item item;
  item.label = std::move(label);
  return item;
}

class session_page_host final : public game_host {
 public:
  // Both of these return references this host has no object for, so a page that asked for either
  // would end the test run at once.
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  bool has_play_style() const override { return true; }
  void commit_pending_settings() override { calls->push_back(name + " commit"); }
  void apply_play_style() override { calls->push_back(name + " apply"); }
  const ::game_page_texts* game_page_texts() const override { return &texts; }
  std::vector<menu_item> sound_menu_items() override { return sound; }
  // This list is expected on the page for one player. With two players its place is taken by a row
  // per player and the shared "Course" row, so the three lists use different labels to show which
  // one a page asked for.
  std::vector<menu_item> game_menu_items() override { return {session_row("Language"), session_row("Car colour")}; }
  std::vector<menu_item> player_game_menu_items() override {
    return {session_row(name + " car colour")};
  }
  std::vector<menu_item> shared_game_menu_items() override { return {session_row("Course")}; }

  std::string name;
  // Not owned, and null until SetUp points it at the fixture's list. Committing or applying before
  // that would dereference null.
  std::vector<std::string>* calls = nullptr;
  std::vector<menu_item> sound;
  ::game_page_texts texts{.cabinets_page_help = "Shared and per-player settings.",
                          .player_row_help = "This player's car."};
};

std::vector<std::string> labels_of(const menu_page& page) {
  std::vector<std::string> out;
  for (const menu_item& item : page.items) out.push_back(item.label);
  return out;
}

class session_pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    // All five cabinets are built whatever the player count, so use_players can raise or lower the
    // count within a test without making boards.
    for (int i = 0; i < 5; ++i) {
      boards[i] = std::make_unique<karvex>(synthetic_game::make_regions());
      hosts[i].name = "cabinet " + std::to_string(i + 1);
      hosts[i].calls = &calls;
    }
    use_players(2);
  }

  // Fills the first n slots with pointers into the fixture's arrays and empties the rest. Settings
  // and dirty flags keep their values when the count changes. n must stay within the 5 slots.
  void use_players(int n) {
    players = n;
    for (int i = 0; i < 5; ++i)
      slots[i] = i < n ? cabinet_display_slot{boards[i].get(), &hosts[i], &settings[i], &dirty[i]}
                       : cabinet_display_slot{};
  }

  cabinets_sound_context sound_context(bool monitor = false) {
    return {.slots = slots,
            .players = players,
            .live_monitor_on = monitor,
            .apply_display_settings = [this] { calls.push_back("apply"); },
            .menu = menu};
  }
  // A null lan_state stands for no LAN at all, which is distinct from a session whose state is 0.
  cabinets_game_context game_context() {
    return {.slots = slots,
            .players = players,
            .lan_state = lan ? &lan_state : nullptr,
            .play_style = play_style,
            .restart_request = restart_request,
            .settings_changed = settings_changed,
            .menu = menu};
  }

  menu_ui menu;
  std::unique_ptr<karvex> boards[5];
  session_page_host hosts[5];
  host_settings settings[5];
  bool dirty[5] = {};
  std::array<cabinet_display_slot, 5> slots{};
  int players = 2;
  bool lan = false;
  int lan_state = 0;
  // The Play style row shows 1 as "PC" and 0 as "Arcade", so each test starts on PC.
  uint8_t play_style = 1;
  bool restart_request = false;
  bool settings_changed = false;
  std::vector<std::string> calls;
};

TEST_F(session_pages, the_sound_page_by_player_count_and_the_games_rows) {
  struct sound_case {
    int players;
    bool monitor;
    bool second_has_rows;
    std::vector<std::string> labels;
    const char* help;
  };
  const sound_case cases[] = {
      {1, false, false, {"Volume", "Music", "Effects and voices", "Back"}, ""},
      {2, false, false, {"Volume", "Music", "Effects and voices", "Back"}, ""},
      {2, true, true, {"Volume", "Music", "Effects and voices", "Player 2", "Back"},
       "Live Monitor is always muted. Only player audio is mixed."},
  };
  for (const sound_case& c : cases) {
    use_players(c.players);
    // Assigned in each round, empty or not, so that one case's row cannot carry over into the
    // next.
    hosts[1].sound = c.second_has_rows ? std::vector<menu_item>{session_row("Engine")}
                                       : std::vector<menu_item>{};
    const menu_page page = make_cabinets_sound_page(sound_context(c.monitor));
    EXPECT_EQ(page.title, "Sound");
    EXPECT_EQ(labels_of(page), c.labels);
    EXPECT_EQ(page.help, c.help);
    EXPECT_EQ(page.items.back().help, "Return to the previous menu.");
  }
  // Player 2's row opens that cabinet's own page.
  menu.open(menu_page{}, true);
  // Index 3 is the row after the three volumes. The last case above left two players and the
  // "Engine" row on the second host, which is why "Player 2" is there to activate.
  make_cabinets_sound_page(sound_context(true)).items[3].activate();
  EXPECT_EQ(menu.pages().back().title, "Player 2 sound");
  EXPECT_EQ(labels_of(menu.pages().back()), (std::vector<std::string>{"Engine", "Back"}));
}

TEST_F(session_pages, one_volume_step_sets_every_player_cabinet_to_the_firsts_plus_ten) {
  use_players(3);
  settings[0].volume = 70;
  settings[1].volume = 30;
  settings[2].volume = 100;
  settings[0].music_volume = 95;
  const menu_page page = make_cabinets_sound_page(sound_context());
  page.items[0].change(+1);
  // The step is taken once, from the first cabinet: 70 + 10 = 80. The others receive that result,
  // so 30 and 100 both become 80 instead of 40 and 100.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(settings[i].volume, 80) << i;
  EXPECT_EQ(page.items[0].value(), "80%");
  page.items[1].change(+1);
  // 95 + 10 would be 105 and is held at 100.
  EXPECT_EQ(page.items[1].value(), "100%");
  EXPECT_EQ(settings[2].music_volume, 100);
  EXPECT_EQ(page.items[0].help, "Overall game volume.");
  // One "apply" for each step, not one for each cabinet: two steps over three cabinets leave two
  // entries.
  EXPECT_EQ(calls, (std::vector<std::string>{"apply", "apply"}));
  EXPECT_TRUE(dirty[0] && dirty[1] && dirty[2]);
  EXPECT_FALSE(dirty[3]);
}

TEST_F(session_pages, the_game_page_by_player_count_and_lan_state) {
  struct game_case {
    int players;
    bool lan;
    int lan_state;
    std::vector<std::string> labels;
    const char* help;
  };
  const std::vector<std::string> two_players = {"Play style", "Player 1", "Player 2", "Course",
                                                "Reset game", "Back"};
  // States 1 and 2 give the same page as no LAN. From 3 on, the cases expect only "Back", whatever
  // the player count.
  const game_case cases[] = {
      {1, false, 0, {"Play style", "Language", "Car colour", "Reset game", "Back"}, ""},
      {2, false, 0, two_players, "Shared and per-player settings."},
      {2, true, 1, two_players, "Shared and per-player settings."},
      {2, true, 2, two_players, "Shared and per-player settings."},
      {2, true, 3, {"Back"}, "Leave the LAN room before changing game or service settings."},
      {1, true, 4, {"Back"}, "Leave the LAN room before changing game or service settings."},
  };
  for (const game_case& c : cases) {
    use_players(c.players);
    lan = c.lan;
    lan_state = c.lan_state;
    const menu_page page = make_cabinets_game_page(game_context());
    EXPECT_EQ(labels_of(page), c.labels) << c.players << " players, LAN " << c.lan_state;
    EXPECT_EQ(page.help, c.help);
  }
  // "Player 2" opens the second player's own rows.
  use_players(2);
  // The last case left lan on with state 4, which would give a page holding only "Back" and
  // nothing at index 2.
  lan = false;
  menu.open(menu_page{}, true);
  const menu_page page = make_cabinets_game_page(game_context());
  EXPECT_EQ(page.items[2].help, "This player's car.");
  page.items[2].activate();
  EXPECT_EQ(menu.pages().back().title, "Player 2 game");
  EXPECT_EQ(labels_of(menu.pages().back()),
            (std::vector<std::string>{"cabinet 2 car colour", "Back"}));
}

TEST_F(session_pages, the_play_style_toggles_every_cabinet_and_asks_for_a_restart) {
  const menu_page page = make_cabinets_game_page(game_context());
  const menu_item& style = page.items[0];
  EXPECT_EQ(style.value(), "PC");
  style.change(+1);
  EXPECT_EQ(style.value(), "Arcade");
  EXPECT_EQ(play_style, 0);
  EXPECT_TRUE(settings[0].arcade_mode && settings[1].arcade_mode);
  EXPECT_TRUE(dirty[0] && dirty[1]);
  // Both cabinets commit before either applies, so the calls go through the cabinets in two
  // rounds, not cabinet by cabinet.
  EXPECT_EQ(calls, (std::vector<std::string>{"cabinet 1 commit", "cabinet 2 commit",
                                             "cabinet 1 apply", "cabinet 2 apply"}));
  // Twice: the style as it was, the restart still asked for.
  style.change(-1);
  EXPECT_EQ(play_style, 1);
  EXPECT_FALSE(settings[1].arcade_mode);
  EXPECT_TRUE(restart_request);
  EXPECT_TRUE(settings_changed);
  // Cleared by hand, since the toggles have already set it and the check below must see the reset
  // row set it again.
  restart_request = false;
  page.items[4].activate();  // Reset game
  EXPECT_TRUE(restart_request);
}

}  // namespace
