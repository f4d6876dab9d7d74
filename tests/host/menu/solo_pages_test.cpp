// The single cabinet's Sound and Game pages: their rows with the game's own,
// the volume steps and where each volume goes, and the play style's and
// the reset's calls in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "games/game_host/game_host.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/sound_pages.h"
#include "host/settings/host_settings.h"
#include "host/sound/sound_output.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The tests make a page from a context over the fixture's settings, machine, host and menu, then
// call its rows' change, value and activate and read the results from those same objects. The
// host's calls and the context's reset_machine callback write to one list, so a single comparison
// checks both what was called and in which order. A real sound_output is used where the gain
// matters, and a null one elsewhere. A page holds the rows it was made with, so a test that
// changes the host's rows makes the page again.
menu_item game_row(std::string label) {
  menu_item item;
  item.label = std::move(label);
  return item;
}

// A game that records the calls the pages make, with its own rows.
class page_host final : public game_host {
 public:
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  // Tests switch this through the field to get a Game page without the "Play style" row.
  bool has_play_style() const override { return play_style; }
  void commit_pending_settings() override { calls.push_back("commit"); }
  void apply_play_style() override { calls.push_back("apply play style"); }
  std::vector<menu_item> sound_menu_items() override { return sound_rows; }
  std::vector<menu_item> game_menu_items() override { return game_rows; }

  bool play_style = true;
  std::vector<menu_item> sound_rows;
  std::vector<menu_item> game_rows;
  // One host means the list can live here. The fixture's reset_machine callback appends to it as
  // well, which places the reset among the host's own calls.
  std::vector<std::string> calls;
};

std::vector<std::string> page_labels(const menu_page& page) {
  std::vector<std::string> labels;
  for (const menu_item& item : page.items) labels.push_back(item.label);
  return labels;
}

class solo_pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    // sound_context dereferences the machine, so it has to exist before a test builds a context.
    machine = std::make_unique<karvex>(synthetic_game::make_regions());
  }

  solo_sound_context sound_context(sound_output* output, bool hidden) {
    return {.settings = settings,
            .settings_changed = settings_changed,
            .sound = output,
            .hidden = hidden,
            .machine = *machine,
            .host = host,
            .menu = menu};
  }

  // The callback captures the fixture and the context holds the address of its byte, so a page
  // made from it must not be used after the fixture is gone.
  solo_game_context game_context() {
    return {.settings = settings,
            .settings_changed = settings_changed,
            .play_style = &play_style_byte,
            .host = host,
            .menu = menu,
            .reset_machine = [this](bool commit, bool force) {
              // The entry records the byte as it stands when the reset arrives, which proves it
              // was written beforehand. With neither flag set and the byte at 0 it reads "reset
              // byte 0"; with commit it reads "reset commit byte 0".
              host.calls.push_back(std::string("reset") + (commit ? " commit" : "") +
                                   (force ? " force" : "") + " byte " +
                                   std::to_string(play_style_byte));
            }};
  }

  menu_ui menu;
  std::unique_ptr<karvex> machine;
  page_host host;
  host_settings settings;
  bool settings_changed = false;
  uint8_t play_style_byte = 1;
};

TEST_F(solo_pages, the_sound_page_lists_the_volumes_the_games_rows_and_back) {
  menu_page page = make_solo_sound_page(sound_context(nullptr, false));
  EXPECT_EQ(page.title, "Sound");
  EXPECT_EQ(page.help, "");
  EXPECT_EQ(page_labels(page),
            (std::vector<std::string>{"Volume", "Music", "Effects and voices", "Back"}));
  EXPECT_EQ(page.items[0].help, "The overall volume.");
  EXPECT_EQ(page.items[1].help, "The music's volume, within the overall volume.");
  EXPECT_EQ(page.items[2].help, "Hits, voices and the announcer, within the overall volume.");
  EXPECT_EQ(page.items[3].help, "Back to the previous page.");
  host.sound_rows = {game_row("Announcer")};
  page = make_solo_sound_page(sound_context(nullptr, false));
  EXPECT_EQ(page_labels(page), (std::vector<std::string>{"Volume", "Music", "Effects and voices",
                                                         "Announcer", "Back"}));
}

TEST_F(solo_pages, volumes_step_by_ten_within_0_to_100) {
  struct step_case {
    int from;
    int delta;
    const char* text;
  };
  // Each step moves by 10 and is then held in range: 95 + 10 = 105 becomes 100, and 5 - 10 = -5
  // becomes 0. Stepping outward from 100 or 0 stays put.
  const step_case cases[] = {{95, +1, "100%"}, {100, +1, "100%"}, {5, -1, "0%"},
                             {0, -1, "0%"},    {50, -1, "40%"},   {40, +1, "50%"}};
  const menu_page page = make_solo_sound_page(sound_context(nullptr, false));
  for (size_t row = 0; row < 3; ++row) {
    // Picks the setting behind each row, in page order: overall, music, effects. A row wired to
    // the wrong setting would not show the expected text.
    int& volume = row == 0 ? settings.volume : row == 1 ? settings.music_volume
                                                        : settings.effects_volume;
    for (const step_case& c : cases) {
      // Written behind the page's back: one page serves all the cases, so its rows must read the
      // setting when used and not when made.
      volume = c.from;
      settings_changed = false;
      page.items[row].change(c.delta);
      EXPECT_EQ(page.items[row].value(), c.text) << page.items[row].label << " " << c.from;
      // The flag was cleared just before the step, so this also holds for steps that leave the
      // value where it was, such as 100 with +1.
      EXPECT_TRUE(settings_changed);
    }
  }
}

// The overall volume is the output's gain and never the machine's; a hidden
// run leaves the gain alone, and without an output it is only stored.
TEST_F(solo_pages, the_overall_volume_is_the_outputs_gain_unless_hidden) {
  sound_output output;
  ASSERT_FLOAT_EQ(output.gain(), 1.0f);
  settings.volume = 100;
  // 100 - 10 = 90, which reaches the output as a gain of 0.9.
  make_solo_sound_page(sound_context(&output, false)).items[0].change(-1);
  EXPECT_FLOAT_EQ(output.gain(), 0.9f);
  // The setting still moves from 90 to 80 while the gain stays at 0.9. From here on the two differ
  // on purpose.
  make_solo_sound_page(sound_context(&output, true)).items[0].change(-1);
  EXPECT_EQ(settings.volume, 80);
  EXPECT_FLOAT_EQ(output.gain(), 0.9f);
  make_solo_sound_page(sound_context(nullptr, false)).items[0].change(-1);
  EXPECT_EQ(settings.volume, 70);
  // Music and effects leave the gain alone.
  const menu_page page = make_solo_sound_page(sound_context(&output, false));
  // The stored volume is now 70 while the gain is still 0.9, so a music or effects step that wrote
  // the overall volume to the output would show up as 0.7.
  page.items[1].change(-1);
  page.items[2].change(-1);
  EXPECT_FLOAT_EQ(output.gain(), 0.9f);
  EXPECT_EQ(settings.music_volume, 90);
  EXPECT_EQ(settings.effects_volume, 90);
}

TEST_F(solo_pages, the_game_page_has_the_play_style_the_games_rows_reset_and_back) {
  struct rows_case {
    bool play_style;
    std::vector<menu_item> game_rows;
    std::vector<std::string> labels;
  };
  const rows_case cases[] = {
      {true, {game_row("Difficulty"), game_row("Language")},
       {"Play style", "Difficulty", "Language", "Reset game", "Back"}},
      {false, {}, {"Reset game", "Back"}},
  };
  for (const rows_case& c : cases) {
    host.play_style = c.play_style;
    host.game_rows = c.game_rows;
    const menu_page page = make_solo_game_page(game_context());
    EXPECT_EQ(page.title, "Game");
    EXPECT_EQ(page.help, "");
    EXPECT_EQ(page_labels(page), c.labels);
    // The reset row is next to last in both cases. The shorter page has two rows, so the index is
    // 0 there and never falls below it.
    EXPECT_EQ(page.items[page.items.size() - 2].help,
              "Restarts the game, like switching the arcade off and on. Rankings and settings "
              "are kept. (F3)");
    EXPECT_EQ(page.items.back().help, "Back to the previous page.");
  }
  // open_solo_game_page pushes it over the open menu.
  menu.open(menu_page{}, true);
  open_solo_game_page(game_context());
  // The empty page opened first and the Game page on top of it.
  ASSERT_EQ(menu.pages().size(), 2u);
  EXPECT_EQ(menu.pages().back().title, "Game");
}

// Any step toggles: the game's pending settings first, then the byte the
// mapping reads and the setting, the game told, and a reset without commit.
TEST_F(solo_pages, the_play_style_toggles_with_any_step_and_resets_the_machine) {
  const menu_page page = make_solo_game_page(game_context());
  const menu_item& style = page.items[0];
  ASSERT_EQ(style.label, "Play style");
  EXPECT_EQ(style.value(), "PC");
  const int deltas[] = {+1, -1, +1};
  const char* values[] = {"Arcade", "PC", "Arcade"};
  const uint8_t bytes[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    // Emptied before each step so that the comparison below covers the calls of that step alone.
    host.calls.clear();
    settings_changed = false;
    style.change(deltas[i]);
    EXPECT_EQ(style.value(), values[i]);
    EXPECT_EQ(settings.arcade_mode, bytes[i] == 0);
    EXPECT_EQ(play_style_byte, bytes[i]);
    EXPECT_TRUE(settings_changed);
    // The byte in the reset entry is the new one, so the reset comes after the write. It has
    // neither "commit" nor "force", as the host was already told to commit in the first call.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"commit", "apply play style",
                                        "reset byte " + std::to_string(bytes[i])}));
  }
  host.calls.clear();
  // The host has no rows of its own here, so the reset row directly follows "Play style". The last
  // toggle left the byte at 0, and unlike the toggle this reset asks for the commit itself.
  page.items[1].activate();  // Reset game
  EXPECT_EQ(host.calls, std::vector<std::string>{"reset commit byte 0"});
}

}  // namespace
