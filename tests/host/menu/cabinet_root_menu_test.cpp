// The cabinet session runner's root page over the moments it is opened in
// (one to four cabinets, replays, a race, the attract, the LAN), its rows'
// actions, the opener's title rule, the per-player options page and each
// cabinet's pad commands as calls recorded on the context's operations.
#include "host/menu/cabinet_root_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "host/controls/held_inputs.h"
#include "host/controls/live_inputs.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/menu/ui_document.h"
#include "host/settings/host_settings.h"
#include "tests/machine/synthetic_game.h"

namespace cabinet_root_menu_test {

// Builds a row with only a label; everything else keeps its default. The tests use such rows as a
// game's own rows and as filler on a pushed page, where just the label or the page count matters.
menu_item named_row(std::string label) {
  menu_item item;
  item.label = std::move(label);
  return item;
}

// Answers the menu's questions about recordings from two flags that enter() sets. A recording
// exists in every state and no session can be opened, so a row that appears or vanishes does so
// for the state under test.
class cabinet_support final : public replay_support {
 public:
  bool has_recording() const override { return true; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override { return nullptr; }
  void start_recording() override {}
  bool race_running() const override { return running; }
  bool completed_recording_has_frames() const override { return completed; }
  bool running = false;
  bool completed = false;
};

// A cabinet's game whose race, attract, own rows, LAN and boot the test sets.
class cabinet_game final : public game_host {
 public:
  // Neither the romset nor the control layout exists here. Menu code that asks for one ends the
  // whole test process, so the root page and the pad commands have to work without them.
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  bool can_quick_restart() const override { return race; }
  bool in_attract() const override { return attract; }
  // The game's own rows come in two lists. The expected pages put the tail list's row ahead of
  // this list's row, both on the single cabinet's root page and on a player's options page.
  std::vector<menu_item> root_menu_items() override {
    return own_rows ? std::vector<menu_item>{named_row("Game row")} : std::vector<menu_item>{};
  }
  std::vector<menu_item> root_menu_tail_items() override {
    return own_rows ? std::vector<menu_item>{named_row("Tail row")} : std::vector<menu_item>{};
  }
  // The pointer is to a member, so it stays valid as long as the game does and the caller must not
  // free it.
  replay_support* replay() override { return replays ? &support : nullptr; }
  bool supports_lan() const override { return lan; }
  bool boot_complete(const karvex&) const override { return booted; }

  cabinet_support support;
  bool replays = true;
  bool race = false;
  bool attract = false;
  bool own_rows = false;
  bool lan = true;
  bool booted = true;
};

// The moment the menu opens in.
struct cabinets_state {
  // The tables name only the fields that differ from a single unlinked cabinet between races.
  // Designated initialisers must follow the order of declaration, so moving a field here breaks
  // the rows that name it. The name itself is used only in failure messages.
  const char* name;
  int players = 1;
  bool attract_menu = false;
  bool race = false;         // every cabinet's game runs a race
  bool replay_open = false;  // cabinet 0 shows a replay
  bool quick_restart = false;
  bool completed = false;  // every cabinet has a completed race
  // Becomes the replay support's race_running() answer, while `race` becomes the game's
  // can_quick_restart(). The two are separate on purpose of the table: `race` alone gives "Resume
  // race" without a "Replay" row, and both together give the row.
  bool race_recorded = false;
  // Either LAN value changes the page of a racing cabinet. Link mode 0 with state 3 and link mode
  // 1 with state 4 both turn "Resume race" into plain "Resume"; the first also shows that a
  // recorded race loses its "Replay" row there.
  int lan_link_mode = 0;
  int lan_state = 0;
  bool own_rows = false;  // the games give root rows of their own
  bool join_enabled = true;
  bool lan = true;  // the game supports LAN rooms
};

// Owns everything the context points at. The members are public because the request table takes
// pointers to them, such as &cabinet_root_menu_test::lan_request, which a test class derived from
// this one could not form for protected members.
class cabinet_root_menu_test : public ::testing::Test {
 public:
  void SetUp() override {
    // The menu starts with no window and no renderer: pages and their document can be checked
    // without drawing. A failure here is fatal in SetUp, so googletest skips the test's body,
    // which could not use the menu anyway.
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    // All four cabinets are set up although `players` starts at 1. A test can then raise the
    // number without building anything, and can check that a cabinet beyond the running ones was
    // left alone.
    for (size_t i = 0; i < 4; ++i) {
      boards[i] = std::make_unique<karvex>(synthetic_game::make_regions());
      // The scales start at 2, 3, 4 and 5. As they all differ, a command that steps each cabinet's
      // own scale can be told from one that copies a single scale to all of them.
      settings[i].scale = static_cast<int>(i) + 2;
      // A slot holds addresses of elements in the fixture's arrays. Those arrays never move or
      // grow, so the addresses stay good for the whole test and later changes to a game, a setting
      // or a flag are seen through the slot.
      slots[i] = {.board = boards[i].get(),
                  .host = &games[i],
                  .settings = &settings[i],
                  .settings_dirty = &dirty[i],
                  .replay_open = &replay_open[i],
                  .held = &held[i],
                  .assist = &assists[i]};
    }
    texts.game_item_help = "Race type and course.";
    // The context is made once and the tests then change `players`, the LAN values and the flags
    // in the fixture. They rely on the context seeing those changes and writing its requests back
    // into the same variables, so these have to outlive it.
    context = std::make_unique<cabinets_menu_context>(cabinets_menu_context{
        .players = players,
        .slots = slots,
        .menu = menu,
        .resume_request = resume_request,
        .open_display_page = opener("Display"),
        .open_sound_page = opener("Sound"),
        .open_controls_page = opener("Controls"),
        .running = running,
        .lan_link_mode = lan_link_mode,
        .lan_state = lan_state,
        .attract_menu = attract_menu,
        .replay_request = replay_request,
        .watch_replay_request = watch_replay_request,
        .page_texts = &texts,
        .open_game_page = opener("Game"),
        .lan_request = lan_request,
        .join_enabled = join_enabled,
        .solo_request = solo_request,
        .paused = paused,
        .shape_accepted = shape_accepted,
        .quick_restart_request = quick_restart_request,
        .game_id = "qd",
    });
    // Read when the menu asks, not when the context is made, so enter() can change the answer for
    // each row of a table.
    context->quick_restart_available = [this] { return quick_restart; };
    context->replay_available = [] { return true; };
    context->apply_cabinet_display_settings = [this] { calls.push_back("apply"); };
    // The call is recorded whether or not the shape is taken. The result comes from
    // game_takes_shape, which lets a test play a game that refuses the new shape.
    context->set_cabinet_picture_shape = [this](int shape) {
      calls.push_back("shape " + std::to_string(shape));
      return game_takes_shape;
    };
    context->mark_lan_paused = [this] { calls.push_back("LAN paused"); };
    // Stands for reading a cabinet's pad: the test puts the wanted command in `command`
    // beforehand. The call is recorded before the command is returned, so "map 1" in `calls`
    // proves that cabinet 1's controls were read, and its absence that they were not.
    context->map_cabinet_controls = [this](int slot) {
      calls.push_back("map " + std::to_string(slot));
      return command;
    };
    context->clear_flight_inputs = [this] { calls.push_back("flight cleared"); };
  }

  // The page name is captured by value because the parameter is gone when the row is activated.
  // The opener records the name and pushes no page, so the root page stays on top and the next row
  // can be found on it.
  std::function<void()> opener(std::string page) {
    return [this, page] { opened.push_back(page); };
  }

  // Puts a state into the fixture. It writes the same fields each time, so one table row leaves
  // nothing of these behind for the next. It does not touch `paused`, the request flags, the
  // games' attract or the context's callbacks; tests that change those set them back themselves.
  void enter(const cabinets_state& s) {
    players = s.players;
    attract_menu = s.attract_menu;
    quick_restart = s.quick_restart;
    lan_link_mode = s.lan_link_mode;
    lan_state = s.lan_state;
    join_enabled = s.join_enabled;
    for (size_t i = 0; i < 4; ++i) {
      // Every cabinet gets the same race, rows and recording, including those not running; only
      // the open replay belongs to cabinet 0 alone.
      games[i].race = s.race;
      games[i].own_rows = s.own_rows;
      games[i].lan = s.lan;
      games[i].support.completed = s.completed;
      games[i].support.running = s.race_recorded;
      replay_open[i] = i == 0 && s.replay_open;
    }
  }

  // Keeps the page's order, so comparing the result with a list catches a missing, an extra and a
  // misplaced row alike.
  static std::vector<std::string> labels(const menu_page& page) {
    std::vector<std::string> result;
    for (const menu_item& item : page.items) result.push_back(item.label);
    return result;
  }

  // The pointer leads into the page's own items and is good only while that page lives. Tests that
  // pass a page made on the spot therefore only compare the result with null; those that read the
  // row keep the page in a variable.
  static const menu_item* find(const menu_page& page, const std::string& label) {
    for (const menu_item& item : page.items)
      if (item.label == label) return &item;
    return nullptr;
  }

  // Opens the root as the runner does and runs its row `label` through a
  // copy of the action, as the menu does.
  void activate(const std::string& label) {
    // Opens the root page only if the menu is closed. With the menu still open this call changes
    // nothing, and the row is looked for on whatever page is on top.
    two_cabinet_open_menu(*context);
    ASSERT_TRUE(menu.is_open());
    const menu_item* item = find(menu.pages().back(), label);
    // A fatal assertion in a helper leaves the helper, not the test. The caller runs on after a
    // missing row, and its own checks of the flag or the menu then report as well.
    ASSERT_NE(item, nullptr) << label;
    ASSERT_TRUE(item->activate) << label;
    // An action may close the menu or change its pages, and with them goes the item that holds the
    // function. The copy stays alive until the action has returned.
    auto action = item->activate;
    action();
  }

  // Reads the title from the document the menu shows, because the root page itself carries an
  // empty title. Call it only once a menu has been opened.
  std::string title() const { return menu.menu_document()->find("title")->inner_source; }

  menu_ui menu;
  std::array<std::unique_ptr<karvex>, 4> boards;
  std::array<cabinet_game, 4> games;
  std::array<host_settings, 4> settings;
  std::array<bool, 4> dirty{};
  std::array<bool, 4> replay_open{};
  std::array<held_inputs, 4> held{};
  std::array<service_menu_assist, 4> assists{};
  cabinet_menu_slots slots{};
  game_page_texts texts;
  int players = 1;
  int lan_link_mode = 0;
  int lan_state = 0;
  bool quick_restart = false;
  bool resume_request = false;
  bool running = true;
  bool attract_menu = false;
  bool replay_request = false;
  bool watch_replay_request = false;
  bool lan_request = false;
  bool join_enabled = true;
  bool solo_request = false;
  bool paused = false;
  bool shape_accepted = false;
  bool quick_restart_request = false;
  bool game_takes_shape = false;
  // What the next map_cabinet_controls call returns. It stays set until a test changes it, so
  // repeated calls repeat the same press.
  int command = menu_command_none;
  std::vector<std::string> opened;
  std::vector<std::string> calls;
  // Declared last and so destroyed first, before the boards, games and flags it refers to.
  std::unique_ptr<cabinets_menu_context> context;
};

// Each row gives the complete page in order. Reading neighbours shows the rules: a race takes away
// "Game" and "LAN"; a second cabinet takes away "LAN" and moves the games' own rows to "Player N
// options"; "Remove Player 2" needs joining to be on; three or four cabinets get "Return to solo
// play" in its place. A recorded race offers "Replay" to one cabinet but not to two, while a
// completed one offers "Watch replay" to both.
TEST_F(cabinet_root_menu_test, root_rows_follow_the_moment) {
  struct row {
    cabinets_state s;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> one_between = {"Resume", "Display", "Sound", "Controls",
                                                "Game",   "LAN",     "Quit"};
  const row rows[] = {
      {{.name = "one cabinet between races"}, one_between},
      {{.name = "one cabinet over the attract", .attract_menu = true},
       {"Close menu", "Display", "Sound", "Controls", "Game", "LAN", "Quit"}},
      {{.name = "one cabinet, a game without LAN", .lan = false},
       {"Resume", "Display", "Sound", "Controls", "Game", "Quit"}},
      {{.name = "one cabinet, the game's own rows", .own_rows = true},
       {"Resume", "Display", "Sound", "Controls", "Game", "Tail row", "Game row", "LAN", "Quit"}},
      {{.name = "one cabinet racing", .race = true},
       {"Resume race", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "one cabinet racing, recorded", .race = true, .race_recorded = true},
       {"Resume race", "Replay", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "racing in a LAN room", .race = true, .race_recorded = true, .lan_state = 3},
       {"Resume", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "racing in a linked LAN game", .race = true, .lan_link_mode = 1, .lan_state = 4},
       {"Resume", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "a completed race", .completed = true},
       {"Resume", "Watch replay", "Display", "Sound", "Controls", "Game", "LAN", "Quit"}},
      {{.name = "replay of the race so far",
        .race = true,
        .replay_open = true,
        .quick_restart = true},
       {"Resume race", "Back to replay", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "replay of a completed race", .replay_open = true},
       {"Back to replay", "Exit replay", "Display", "Controls", "Quit"}},
      {{.name = "two cabinets over the attract",
        .players = 2,
        .attract_menu = true,
        .completed = true,
        .own_rows = true},
       {"Close menu", "Watch replay", "Display", "Sound", "Controls", "Game", "Player 1 options",
        "Player 2 options", "Remove Player 2", "Quit"}},
      {{.name = "two cabinets, nothing of their own", .players = 2},
       {"Resume", "Display", "Sound", "Controls", "Game", "Remove Player 2", "Quit"}},
      {{.name = "two cabinets, joining off", .players = 2, .join_enabled = false},
       {"Resume", "Display", "Sound", "Controls", "Game", "Quit"}},
      {{.name = "two cabinets racing", .players = 2, .race = true, .race_recorded = true},
       {"Resume", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "three cabinets", .players = 3},
       {"Resume", "Display", "Sound", "Controls", "Game", "Return to solo play", "Quit"}},
      {{.name = "four cabinets", .players = 4, .own_rows = true},
       {"Resume", "Display", "Sound", "Controls", "Game", "Player 1 options", "Player 2 options",
        "Player 3 options", "Player 4 options", "Return to solo play", "Quit"}},
  };
  for (const row& r : rows) {
    enter(r.s);
    // The page is built directly, without opening the menu, so nothing needs closing between rows
    // and the title is still empty.
    const menu_page page = make_cabinets_root_page(*context);
    EXPECT_EQ(labels(page), r.labels) << r.s.name;
    EXPECT_EQ(page.title, "") << r.s.name;
  }
}

TEST_F(cabinet_root_menu_test, rows_say_what_they_do) {
  struct row {
    cabinets_state s;
    const char* label;
    const char* help;
  };
  const row rows[] = {
      {{.name = "between races"}, "Resume", "Return to the live game."},
      {{.name = "between races"}, "Display", "Picture, quality, screen filter and colours."},
      {{.name = "between races"}, "Sound", "Overall volume, music and effects."},
      {{.name = "between races"}, "Controls", "Configure each player's controller and keyboard."},
      {{.name = "between races"}, "Game", "Race type and course."},
      {{.name = "between races"},
       "LAN",
       "Create or find a local-network room. No IP addresses required."},
      {{.name = "between races"}, "Quit", "Save and close the game."},
      {{.name = "completed race", .completed = true},
       "Watch replay",
       "Watch the completed race from the beginning."},
      {{.name = "recorded race", .race = true, .race_recorded = true},
       "Replay",
       "Watch the recorded race so far."},
      {{.name = "replay", .replay_open = true},
       "Back to replay",
       "Close the menu and return to replay."},
      {{.name = "replay", .replay_open = true},
       "Exit replay",
       "Exit replay and return to the live game."},
      {{.name = "two cabinets", .players = 2, .own_rows = true},
       "Player 2 options",
       "This player's game-specific options."},
      {{.name = "two cabinets", .players = 2},
       "Remove Player 2",
       "Save all players' settings and restart in single-player mode. Other players can join "
       "again with Start."},
  };
  for (const row& r : rows) {
    enter(r.s);
    const menu_page page = make_cabinets_root_page(*context);
    const menu_item* item = find(page, r.label);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(item, nullptr) << r.s.name << ": " << r.label;
    EXPECT_EQ(item->help, r.help) << r.s.name << ": " << r.label;
    // Of the rows listed in the table, "Quit" alone is set apart from the ones above it.
    EXPECT_EQ(item->separated, std::string(r.label) == "Quit") << r.label;
  }
}

// Starts from the state that does show "Replay" and takes away one condition at a time. The free
// camera is turned off again before the second check; otherwise that check would pass because of
// the camera and say nothing about replay_available.
TEST_F(cabinet_root_menu_test, free_camera_or_no_recording_leaves_replay_out) {
  enter({.name = "recorded race", .race = true, .race_recorded = true});
  boards[0]->set_free_camera_mode(true);
  EXPECT_EQ(find(make_cabinets_root_page(*context), "Replay"), nullptr);
  boards[0]->set_free_camera_mode(false);
  context->replay_available = [] { return false; };
  EXPECT_EQ(find(make_cabinets_root_page(*context), "Replay"), nullptr);
}

TEST_F(cabinet_root_menu_test, request_rows_set_their_flag_and_close) {
  struct row {
    cabinets_state s;
    const char* label;
    // A pointer to a member lets one loop check a different flag for each row. "Exit replay" and
    // "Resume race" over a replay share resume_request: both ask for the live game.
    bool cabinet_root_menu_test::*flag;
  };
  const row rows[] = {
      {{.name = "recorded race", .race = true, .race_recorded = true},
       "Replay",
       &cabinet_root_menu_test::replay_request},
      {{.name = "completed race", .completed = true},
       "Watch replay",
       &cabinet_root_menu_test::watch_replay_request},
      {{.name = "between races"}, "LAN", &cabinet_root_menu_test::lan_request},
      {{.name = "three cabinets", .players = 3},
       "Return to solo play",
       &cabinet_root_menu_test::solo_request},
      {{.name = "replay", .replay_open = true},
       "Exit replay",
       &cabinet_root_menu_test::resume_request},
      {{.name = "replay", .race = true, .replay_open = true, .quick_restart = true},
       "Resume race",
       &cabinet_root_menu_test::resume_request},
  };
  for (const row& r : rows) {
    enter(r.s);
    // Cleared before the row runs, so a true flag afterwards can only come from this activation.
    this->*r.flag = false;
    // The opener drops a Replay request, so the row's own one is what is left.
    activate(r.label);
    EXPECT_TRUE(this->*r.flag) << r.s.name << ": " << r.label;
    EXPECT_FALSE(menu.is_open()) << r.s.name;
    // Cleared again so that the request does not carry over into the next row's opening.
    this->*r.flag = false;
  }
}

TEST_F(cabinet_root_menu_test, resume_asks_to_resume_only_for_the_racing_game_alone) {
  struct row {
    cabinets_state s;
    const char* game_id;
    bool request;
  };
  const row rows[] = {
      {{.name = "racing game, one cabinet"}, "qd", true},
      {{.name = "racing game, two cabinets", .players = 2}, "qd", false},
      {{.name = "racing game, linked LAN game", .lan_link_mode = 1}, "qd", false},
      {{.name = "another game"}, "kxstart", false},
  };
  for (const row& r : rows) {
    enter(r.s);
    context->game_id = r.game_id;
    // The flag starts as the opposite of what is expected. In the last three rows it is true
    // beforehand and must end false, so leaving it untouched would fail.
    resume_request = !r.request;
    activate("Resume");
    EXPECT_EQ(resume_request, r.request) << r.s.name;
    EXPECT_FALSE(menu.is_open()) << r.s.name;
    // Opening the menu pauses the game; the next row should start unpaused like the first.
    paused = false;
  }
}

TEST_F(cabinet_root_menu_test, back_to_replay_and_close_menu_only_close) {
  for (const cabinets_state& s :
       {cabinets_state{.name = "replay", .replay_open = true}, cabinets_state{.name = "attract"}}) {
    enter(s);
    // The game's own attract is set here and not the state's attract_menu, because the opener
    // works that flag out anew. With one unpaused cabinet in its attract and no replay it comes
    // out true, which gives "Close menu".
    games[0].attract = !s.replay_open;
    activate(s.replay_open ? "Back to replay" : "Close menu");
    EXPECT_FALSE(menu.is_open()) << s.name;
    EXPECT_FALSE(resume_request) << s.name;
  }
}

TEST_F(cabinet_root_menu_test, page_rows_open_their_pages_and_quit_ends_the_run) {
  // One open menu serves all four rows: the first activation opens it, and the later ones find it
  // open with the root still on top.
  for (const char* page : {"Display", "Sound", "Controls", "Game"}) activate(page);
  EXPECT_EQ(opened, (std::vector<std::string>{"Display", "Sound", "Controls", "Game"}));
  EXPECT_TRUE(menu.is_open());
  menu.close();
  activate("Quit");
  EXPECT_FALSE(running);
}

TEST_F(cabinet_root_menu_test, rows_without_a_page_yet_are_left_out) {
  // An empty function means that the page is not offered. The row is left out altogether, so the
  // player never meets a row that does nothing.
  context->open_sound_page = nullptr;
  context->open_controls_page = nullptr;
  EXPECT_EQ(labels(make_cabinets_root_page(*context)),
            (std::vector<std::string>{"Resume", "Display", "Game", "LAN", "Quit"}));
}

TEST_F(cabinet_root_menu_test, the_player_options_page_holds_that_players_rows_and_back) {
  enter({.name = "two cabinets", .players = 2, .own_rows = true});
  // Only player 2's game keeps rows of its own, which shows that each player's options row depends
  // on that player's game and not on the first cabinet's.
  games[0].own_rows = false;
  EXPECT_EQ(find(make_cabinets_root_page(*context), "Player 1 options"), nullptr);
  activate("Player 2 options");
  ASSERT_EQ(menu.pages().size(), 2u);
  const menu_page& page = menu.pages().back();
  EXPECT_EQ(page.title, "Player 2 options");
  EXPECT_EQ(page.help, "");
  EXPECT_EQ(labels(page), (std::vector<std::string>{"Tail row", "Game row", "Back"}));
  // Copied for the same reason as in activate(): going back removes the page that holds this item.
  auto back = page.items.back().activate;
  back();
  EXPECT_EQ(menu.pages().size(), 1u);
}

// The first row meets every condition: not paused, no replay shown, LAN state 0 and each running
// cabinet in its attract. The next three break one condition each, and the last two do the same
// check with a second cabinet running.
TEST_F(cabinet_root_menu_test, the_title_reads_menu_only_over_every_players_attract) {
  struct row {
    const char* name;
    int players;
    bool paused;
    bool second_in_attract;
    bool replay_open;
    int lan_state;
    bool over_attract;
  };
  const row rows[] = {
      {"one cabinet over its attract", 1, false, true, false, 0, true},
      {"paused", 1, true, true, false, 0, false},
      {"a replay shown", 1, false, true, true, 0, false},
      {"a LAN room", 1, false, true, false, 1, false},
      {"two cabinets over their attracts", 2, false, true, false, 0, true},
      {"the second cabinet playing", 2, false, false, false, 0, false},
  };
  for (const row& r : rows) {
    enter({.name = r.name,
           .players = r.players,
           .replay_open = r.replay_open,
           .lan_state = r.lan_state});
    games[0].attract = true;
    games[1].attract = r.second_in_attract;
    paused = r.paused;
    // Set to the wrong answer first, so the opener has to write the flag in both directions and
    // cannot pass by leaving it alone.
    attract_menu = !r.over_attract;
    two_cabinet_open_menu(*context);
    ASSERT_TRUE(menu.is_open()) << r.name;
    EXPECT_EQ(attract_menu, r.over_attract) << r.name;
    EXPECT_EQ(title(), r.over_attract ? "MENU" : "PAUSED") << r.name;
    // An open menu is not built again, so without this the next row would read the title of this
    // one.
    menu.close();
  }
}

TEST_F(cabinet_root_menu_test, opening_drops_a_replay_request_never_reopens_and_pauses_a_lan_game) {
  replay_request = true;
  two_cabinet_open_menu(*context);
  EXPECT_FALSE(replay_request);
  // A second page makes a rebuild visible: opening anew would leave one page, while an opener that
  // does nothing leaves two. The Replay request set next must survive too, since only a real
  // opening drops it.
  menu.push_page({"Display", "", {named_row("x")}});
  replay_request = true;
  two_cabinet_open_menu(*context);
  EXPECT_TRUE(replay_request);
  EXPECT_EQ(menu.pages().size(), 2u);
  menu.close();
  // Neither opening so far was in a linked game, so the LAN pause has not been announced. With
  // link mode 1 below, the same opening records it once.
  EXPECT_TRUE(calls.empty());

  lan_link_mode = 1;
  two_cabinet_open_menu(*context);
  EXPECT_EQ(calls, (std::vector<std::string>{"LAN paused"}));
  EXPECT_TRUE(paused);
}

TEST_F(cabinet_root_menu_test, opening_a_menu_without_its_documents_does_nothing) {
  // Never started, so it has no document to show. The context below also leaves its operations
  // empty: the opener has to give up before it uses them, and before it drops the Replay request.
  menu_ui unstarted;
  replay_request = true;
  cabinets_menu_context other{.players = players,
                              .slots = slots,
                              .menu = unstarted,
                              .resume_request = resume_request,
                              .running = running,
                              .lan_link_mode = lan_link_mode,
                              .lan_state = lan_state,
                              .attract_menu = attract_menu,
                              .replay_request = replay_request,
                              .watch_replay_request = watch_replay_request,
                              .lan_request = lan_request,
                              .join_enabled = join_enabled,
                              .solo_request = solo_request,
                              .paused = paused,
                              .shape_accepted = shape_accepted,
                              .quick_restart_request = quick_restart_request};
  two_cabinet_open_menu(other);
  EXPECT_FALSE(unstarted.is_open());
  EXPECT_TRUE(replay_request);
}

// Each cabinet's pad commands as calls on the runner's operations.
TEST_F(cabinet_root_menu_test, pad_commands_act_on_every_cabinet) {
  // Cabinet 1 presses while three cabinets run. Only its controls are read, hence the single "map
  // 1", yet the scale steps on all three and "apply" is still recorded once for the press, not
  // once for each cabinet.
  struct row {
    const char* name;
    int command;
    std::vector<std::string> calls;
  };
  players = 3;
  const row rows[] = {
      {"nothing", menu_command_none, {"map 1"}},
      {"render scale", menu_command_render_scale, {"map 1", "apply"}},
      {"picture shape", menu_command_picture_shape, {"map 1", "shape 1"}},
      {"free camera", menu_command_free_camera, {"map 1", "flight cleared"}},
      {"quick restart", menu_command_quick_restart, {"map 1"}},
  };
  for (const row& r : rows) {
    calls.clear();
    command = r.command;
    EXPECT_EQ(two_cabinet_menu_buttons(*context, 1), r.command) << r.name;
    EXPECT_EQ(calls, r.calls) << r.name;
  }
  // Scales 2, 3 and 4 each stepped once (the fourth player is not running);
  // 6 wraps to 1.
  EXPECT_EQ(settings[0].scale, 3);
  EXPECT_EQ(settings[1].scale, 4);
  EXPECT_EQ(settings[2].scale, 5);
  EXPECT_EQ(settings[3].scale, 5);
  // Placed on the last scale by hand to try the wrap. The command has to be set again as well,
  // because the loop left the quick restart in it.
  settings[0].scale = 6;
  command = menu_command_render_scale;
  two_cabinet_menu_buttons(*context, 0);
  EXPECT_EQ(settings[0].scale, 1);
  // Left by the loop's last row. A quick restart calls no operation, so this flag is its only
  // trace.
  EXPECT_TRUE(quick_restart_request);
}

// Shapes run from 0 to 5: from 5 the step asks for 0, and from 2 it asks for 3. The recording
// operation stores no shape, so each starting shape is set by hand. The first request is refused
// and leaves shape_accepted false; the second is taken and sets it.
TEST_F(cabinet_root_menu_test, the_shape_steps_from_the_first_cabinets_and_wraps) {
  command = menu_command_picture_shape;
  settings[0].picture_shape = 5;
  two_cabinet_menu_buttons(*context, 0);
  EXPECT_EQ(calls.back(), "shape 0");
  EXPECT_FALSE(shape_accepted);
  game_takes_shape = true;
  settings[0].picture_shape = 2;
  two_cabinet_menu_buttons(*context, 0);
  EXPECT_EQ(calls.back(), "shape 3");
  EXPECT_TRUE(shape_accepted);
}

TEST_F(cabinet_root_menu_test, the_free_camera_follows_the_pressing_cabinet_everywhere) {
  players = 2;
  command = menu_command_free_camera;
  // The pressing cabinet's camera is already on when the command arrives, and it must stay on. The
  // others therefore copy its mode; if each board toggled its own, board 1 would end up off.
  boards[1]->set_free_camera_mode(true);
  two_cabinet_menu_buttons(*context, 1);
  EXPECT_TRUE(boards[0]->free_camera_on());
  EXPECT_TRUE(boards[1]->free_camera_on());
  EXPECT_FALSE(boards[2]->free_camera_on()) << "not a running cabinet";
}

TEST_F(cabinet_root_menu_test, the_menu_button_opens_the_menu_and_pauses) {
  command = menu_command_open_menu;
  two_cabinet_menu_buttons(*context, 0);
  ASSERT_TRUE(menu.is_open());
  EXPECT_TRUE(paused);
  EXPECT_EQ(title(), "PAUSED");
  // Pressed again while open: nothing is rebuilt.
  menu.push_page({"Display", "", {named_row("x")}});
  two_cabinet_menu_buttons(*context, 0);
  EXPECT_EQ(menu.pages().size(), 2u);
  menu.close();

  // Over the attract the game runs on under the menu.
  paused = false;
  // `paused` was cleared just before this because the first half left it set, and a paused game
  // does not count as being over its attract.
  games[0].attract = true;
  two_cabinet_menu_buttons(*context, 0);
  ASSERT_TRUE(menu.is_open());
  EXPECT_FALSE(paused);
  EXPECT_EQ(title(), "MENU");
}

// The flag alone stops the reading; no menu is opened here. The render scale command would leave
// "map 0" and "apply" in `calls` if the controls were read. The coin frames and the waiting test
// press are set beforehand to show that they are dropped and do not take effect once the menu
// closes.
TEST_F(cabinet_root_menu_test, controls_are_not_read_under_the_menu_over_the_attract) {
  attract_menu = true;
  command = menu_command_render_scale;
  held[0].coin_frames = 3;
  assists[0].press_test_when_ready = true;
  EXPECT_EQ(two_cabinet_menu_buttons(*context, 0), menu_command_none);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(held[0].coin_frames, 0);
  EXPECT_EQ(held[0].start_delay, -1);
  EXPECT_FALSE(assists[0].press_test_when_ready);
  EXPECT_EQ(assists[0].idle_frames, 1048576);
}

TEST_F(cabinet_root_menu_test, a_linked_lan_game_reads_controls_only_booted_and_outside_the_menu) {
  struct row {
    const char* name;
    bool booted;
    bool menu_open;
    bool read;
  };
  const row rows[] = {
      {"booted, menu closed", true, false, true},
      {"still booting", false, false, false},
      {"menu open", true, true, false},
  };
  lan_link_mode = 1;
  for (const row& r : rows) {
    calls.clear();
    games[0].booted = r.booted;
    if (r.menu_open) two_cabinet_open_menu(*context);
    // Set after the menu is opened, so it is the button handling that has to clear it. It does so
    // in all three rows, including the one where the controls are read.
    assists[0].press_test_when_ready = true;
    two_cabinet_menu_buttons(*context, 0);
    // Looks at the last call instead of expecting none, because opening the menu in a linked game
    // has already recorded "LAN paused".
    EXPECT_EQ(!calls.empty() && calls.back() == "map 0", r.read) << r.name;
    EXPECT_FALSE(assists[0].press_test_when_ready) << r.name << ": no test menu in a LAN game";
    menu.close();
  }
}

}  // namespace cabinet_root_menu_test
