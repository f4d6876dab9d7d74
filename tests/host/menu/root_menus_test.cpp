// The single-cabinet root page over the moments it is opened in (the attract,
// a race, a replay, a link, the free camera), its rows' actions, the opener's
// title rule and guards, and the Test request of the game's service row.
#include "host/menu/root_menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/game/game_context.h"
#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "host/controls/live_inputs.h"
#include "host/menu/menu_ui.h"
#include "host/menu/ui_document.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Checks the root page in two ways: by building it directly for a given moment and reading its
// rows, or by opening the menu and running a row's action. The fake host and the fixture's flags
// supply the state, and the context built once in SetUp refers to them, so changing a flag is
// enough to change the next page. Results are read back from the same flags, the list of opened
// pages and the menu itself. The last tests add a replay support and session whose answers decide
// which replay rows appear.
menu_item plain(std::string label) {
  menu_item item;
  item.label = std::move(label);
  return item;
}

// A game whose race, attract, play style and own root rows the test sets.
class fake_host final : public game_host {
 public:
  // Building the root page must not need the ROM set or the control layout; a call to either ends
  // the test program at once.
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  // This answer is what makes the root page treat the moment as a race.
  bool can_quick_restart() const override { return race; }
  bool in_attract() const override { return attract; }
  bool has_play_style() const override { return play_style; }
  std::vector<menu_item> root_menu_items() override { return {plain("Game row")}; }
  std::vector<menu_item> root_menu_tail_items() override { return {plain("Tail row")}; }
  // Null unless a test sets it, which stands for a game without replay support.
  replay_support* replay() override { return support; }

  replay_support* support = nullptr;
  bool race = false;
  bool attract = false;
  bool play_style = true;
};

// The moment the menu opens in.
struct moment {
  const char* name;
  bool replay_active = false;
  // Zero means not linked; the tests use 1 and 2 as linked roles.
  int link_role = 0;
  bool race = false;
  bool replays = true;  // the game offers race replays
  bool attract_menu = false;
  bool free_camera = false;
  bool play_style = true;
};

class root_menus_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    // Made before the context, because context_over dereferences the machine pointer.
    machine = std::make_unique<karvex>(synthetic_game::make_regions());
    context = std::make_unique<solo_menu_context>(context_over(menu));
    context->open_display_page = opener("Display");
    context->open_sound_page = opener("Sound");
    context->open_controls_page = opener("Controls");
    context->open_game_page = opener("Game");
    context->replay_available = [] { return true; };
  }

  // The fixture's state, with no page openers and no recorded race.
  solo_menu_context context_over(menu_ui& on) {
    // The context refers to the fixture's members rather than holding copies, so later changes
    // made by enter reach it. Only the menu is passed in, which lets a test use one that was never
    // started.
    return {
        .replay_active = replay_active,
        .link_role = link_role,
        .menu = on,
        .resume_request = resume_request,
        .running = running,
        .host = host,
        .game = game,
        .attract_menu = attract_menu,
        .machine = *machine,
        .replay_request = replay_request,
        .watch_replay_request = watch_replay_request,
    };
  }

  std::function<void()> opener(std::string page) {
    // Notes the page's name and opens nothing, so the menu stays on its root page after the row is
    // activated.
    return [this, page] { opened.push_back(page); };
  }

  // Writes every field of the moment, so nothing carries over from the previous table row. It
  // leaves host.attract alone: attract_menu set here serves pages built directly, while
  // solo_open_menu works that flag out again for itself.
  void enter(const moment& m) {
    replay_active = m.replay_active;
    link_role = m.link_role;
    host.race = m.race;
    game.replay = m.replays;
    attract_menu = m.attract_menu;
    machine->set_free_camera_mode(m.free_camera);
    host.play_style = m.play_style;
  }

  static std::vector<std::string> labels(const menu_page& page) {
    std::vector<std::string> result;
    for (const menu_item& item : page.items) result.push_back(item.label);
    return result;
  }

  // Returns a pointer into the page, or null when no row has the label. The page must outlive the
  // pointer, so a temporary page is good for a null check within the same expression and no more.
  static const menu_item* find(const menu_page& page, const std::string& label) {
    for (const menu_item& item : page.items)
      if (item.label == label) return &item;
    return nullptr;
  }

  // Opens the root as the front end does and activates its row `label` the way
  // the menu does, through a copy of the action.
  void activate(const std::string& label) {
    // Does nothing if the menu is already open, so calls in a row without a close keep working on
    // the same root page.
    solo_open_menu(*context, false);
    ASSERT_TRUE(menu.is_open());
    const menu_item* item = find(menu.pages().front(), label);
    // A failed assertion leaves this helper but not the test that called it, so the checks after
    // the call still run.
    ASSERT_NE(item, nullptr) << label;
    ASSERT_TRUE(item->activate) << label;
    auto action = item->activate;
    action();
  }

  std::string title() const { return menu.menu_document()->find("title")->inner_source; }

  menu_ui menu;
  std::unique_ptr<karvex> machine;
  fake_host host;
  game_context game;
  bool replay_active = false;
  int link_role = 0;
  bool resume_request = false;
  bool running = true;
  bool attract_menu = false;
  bool replay_request = false;
  bool watch_replay_request = false;
  std::vector<std::string> opened;
  // Declared last and so destroyed first, before the menu, machine and flags it refers to.
  std::unique_ptr<solo_menu_context> context;
};

TEST_F(root_menus_test, root_rows_follow_the_moment) {
  struct row {
    moment m;
    std::vector<std::string> labels;
  };
  // Shared by three moments below: having a play style, having none and being linked make no
  // difference to the rows between races.
  const std::vector<std::string> between_races = {"Resume",   "Display",  "Sound",    "Game",
                                                  "Game row", "Controls", "Tail row", "Quit"};
  // "Resume race" takes a race, replays switched on and no link. With link_role 1, or with replays
  // off, the same race reads "Resume". The free camera changes nothing, and in a replay the rows
  // are the same whether or not a race is under way.
  const row rows[] = {
      {{.name = "over the attract", .attract_menu = true},
       {"Close menu", "Display", "Sound", "Game", "Game row", "Controls", "Tail row", "Quit"}},
      {{.name = "race, replays on, not linked", .race = true},
       {"Resume race", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "race without replays", .race = true, .replays = false},
       {"Resume", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "race, linked", .link_role = 1, .race = true},
       {"Resume", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "race, free camera on", .race = true, .free_camera = true},
       {"Resume race", "Display", "Sound", "Controls", "Quit"}},
      {{.name = "no race, play style"}, between_races},
      {{.name = "no race, no play style", .play_style = false}, between_races},
      {{.name = "no race, linked", .link_role = 2}, between_races},
      {{.name = "replay of a race", .replay_active = true, .race = true},
       {"Back to replay", "Exit replay", "Display", "Controls", "Quit"}},
      {{.name = "replay of a finished race", .replay_active = true},
       {"Back to replay", "Exit replay", "Display", "Controls", "Quit"}},
  };
  for (const row& r : rows) {
    enter(r.m);
    const menu_page page = make_solo_root_page(*context);
    EXPECT_EQ(labels(page), r.labels) << r.m.name;
    // The root page carries no title or help of its own; the heading comes from the opener.
    EXPECT_EQ(page.title, "") << r.m.name;
    EXPECT_EQ(page.help, "") << r.m.name;
  }
}

TEST_F(root_menus_test, rows_say_what_they_do) {
  struct row {
    moment m;
    const char* label;
    const char* help;
  };
  const row rows[] = {
      {{.name = "attract", .attract_menu = true},
       "Close menu",
       "Close the menu and return to attract mode."},
      {{.name = "race", .race = true}, "Resume race", "Back to the live game."},
      {{.name = "between races"}, "Resume", "Back to the live game."},
      {{.name = "play style"}, "Game", "Play style and reset."},
      {{.name = "no play style", .play_style = false}, "Game", "Reset the game."},
      {{.name = "between races"}, "Display", "Picture, quality, screen filter and colours."},
      {{.name = "between races"}, "Sound", "The overall, music and effects volumes."},
      {{.name = "between races"}, "Controls", "Each player's controller, keys and buttons."},
      {{.name = "replay", .replay_active = true},
       "Back to replay",
       "Close the menu and return to replay."},
      {{.name = "replay", .replay_active = true},
       "Exit replay",
       "Exit replay and return to the live game."},
      {{.name = "replay", .replay_active = true}, "Quit", "Save and close the game."},
  };
  for (const row& r : rows) {
    enter(r.m);
    const menu_page page = make_solo_root_page(*context);
    const menu_item* item = find(page, r.label);
    ASSERT_NE(item, nullptr) << r.m.name << ": " << r.label;
    EXPECT_EQ(item->help, r.help) << r.m.name << ": " << r.label;
    // Quit alone is set apart from the other rows.
    EXPECT_EQ(item->separated, std::string(r.label) == "Quit") << r.label;
    // These rows lead somewhere or act, so they have no value to show beside the label.
    EXPECT_FALSE(item->value) << r.label;
  }
}

TEST_F(root_menus_test, rows_without_a_page_yet_are_left_out) {
  // A row is shown only when its page opener is set. "Game row" stays although "Game" goes,
  // because it comes from the host and not from an opener.
  context->open_sound_page = nullptr;
  context->open_game_page = nullptr;
  EXPECT_EQ(
      labels(make_solo_root_page(*context)),
      (std::vector<std::string>{"Resume", "Display", "Game row", "Controls", "Tail row", "Quit"}));
}

TEST_F(root_menus_test, resume_asks_to_resume_only_for_an_unlinked_game_with_replays) {
  struct row {
    moment m;
    bool request;
  };
  const row rows[] = {
      {{.name = "race", .race = true}, true},
      {{.name = "between races"}, true},
      {{.name = "linked race", .link_role = 1, .race = true}, false},
      {{.name = "no replays", .race = true, .replays = false}, false},
  };
  for (const row& r : rows) {
    enter(r.m);
    // Starts at the opposite of the expected result, so the action has to write the flag in both
    // cases. For the linked race it starts true and must end false.
    resume_request = !r.request;
    // Repeats the rule for the first row's label, since a wrong label would fail in activate
    // before the flag is tested.
    activate(r.m.race && r.m.replays && r.m.link_role == 0 ? "Resume race" : "Resume");
    EXPECT_EQ(resume_request, r.request) << r.m.name;
    EXPECT_FALSE(menu.is_open()) << r.m.name;
  }
}

TEST_F(root_menus_test, replay_rows_close_or_leave_the_replay) {
  enter({.name = "replay", .replay_active = true});
  activate("Back to replay");
  EXPECT_FALSE(menu.is_open());
  EXPECT_FALSE(resume_request);
  // The previous row closed the menu, so this opens it again, still in the replay. Leaving the
  // replay asks to resume the live game, which going back to it does not.
  activate("Exit replay");
  EXPECT_FALSE(menu.is_open());
  EXPECT_TRUE(resume_request);
}

TEST_F(root_menus_test, page_rows_open_their_pages_and_quit_ends_the_run) {
  for (const char* page : {"Display", "Sound", "Game", "Controls"}) activate(page);
  EXPECT_EQ(opened, (std::vector<std::string>{"Display", "Sound", "Game", "Controls"}));
  EXPECT_TRUE(menu.is_open());  // a page row leaves the menu open for its page
  // Closed so that the next activate opens a new root page instead of keeping the one already
  // open.
  menu.close();
  activate("Quit");
  EXPECT_FALSE(running);
}

TEST_F(root_menus_test, back_returns_to_the_previous_page) {
  solo_open_menu(*context, true);
  menu.push_page({"Display", "", {make_back_item(menu)}});
  // A copy, because the action removes the page that holds the original item.
  const menu_item back = menu.pages().back().items.front();
  EXPECT_EQ(back.label, "Back");
  EXPECT_EQ(back.help, "Return to the previous menu.");
  EXPECT_FALSE(back.separated);
  back.activate();
  ASSERT_EQ(menu.pages().size(), 1u);
  // The page left after going back is the root, recognised by its first row.
  EXPECT_EQ(menu.pages().front().items.front().label, "Resume");
}

TEST_F(root_menus_test, quit_item_runs_its_action) {
  int calls = 0;
  const menu_item quit = make_quit_item([&calls] { ++calls; });
  EXPECT_EQ(quit.label, "Quit");
  EXPECT_TRUE(quit.separated);
  // The item runs just the action it was given, so the caller decides what quitting means.
  quit.activate();
  EXPECT_EQ(calls, 1);
}

TEST_F(root_menus_test, the_title_reads_menu_only_over_the_attract) {
  struct row {
    const char* name;
    bool paused;
    bool replay_active;
    int link_role;
    bool in_attract;
    bool over_attract;
  };
  // Every row but the last is in the attract, and each of the middle three adds one thing that
  // rules the attract menu out: a pause, a replay or a link. The last has none of these but is not
  // in the attract.
  const row rows[] = {
      {"attract", false, false, 0, true, true},     {"paused", true, false, 0, true, false},
      {"replay", false, true, 0, true, false},      {"linked", false, false, 1, true, false},
      {"live game", false, false, 0, false, false},
  };
  for (const row& r : rows) {
    replay_active = r.replay_active;
    link_role = r.link_role;
    host.attract = r.in_attract;
    // Set to the wrong answer first, so the opener must write the flag whether it comes out true
    // or false.
    attract_menu = !r.over_attract;
    solo_open_menu(*context, r.paused);
    ASSERT_TRUE(menu.is_open()) << r.name;
    EXPECT_EQ(attract_menu, r.over_attract) << r.name;
    EXPECT_EQ(title(), r.over_attract ? "MENU" : "PAUSED") << r.name;
    // The first row and the title must agree, as both follow from the same flag.
    EXPECT_EQ(menu.pages().front().items.front().label == "Close menu", r.over_attract) << r.name;
    menu.close();
  }
}

TEST_F(root_menus_test, opening_drops_a_replay_request_and_never_reopens) {
  replay_request = true;
  solo_open_menu(*context, true);
  // Opening the menu cancels a replay request that was still waiting.
  EXPECT_FALSE(replay_request);
  menu.push_page({"Display", "", {plain("x")}});
  replay_request = true;
  // Together with the unpaused call below, this would give the attract menu if the root were
  // opened again.
  host.attract = true;
  solo_open_menu(*context, false);
  // A call on an open menu returns before touching anything: the new request survives, both pages
  // stay, and the flag and title keep their values from the first opening.
  EXPECT_TRUE(replay_request);
  EXPECT_EQ(menu.pages().size(), 2u);
  EXPECT_FALSE(attract_menu);
  EXPECT_EQ(title(), "PAUSED");
}

TEST_F(root_menus_test, opening_a_menu_without_its_documents_does_nothing) {
  menu_ui unstarted;
  solo_menu_context without = context_over(unstarted);
  replay_request = true;
  host.attract = true;
  solo_open_menu(without, false);
  EXPECT_FALSE(unstarted.is_open());
  // The check for a usable menu comes before any change, so a failed opening neither loses the
  // replay request nor marks the attract menu.
  EXPECT_TRUE(replay_request);
  EXPECT_FALSE(attract_menu);
}

TEST_F(root_menus_test, no_replay_support_means_no_completed_race) {
  // A null replay support is a valid answer and counts as no completed race.
  EXPECT_FALSE(completed_race_replay_available(host));
  EXPECT_EQ(find(make_solo_root_page(*context), "Watch replay"), nullptr);
}

TEST_F(root_menus_test, the_service_row_closes_the_menu_and_asks_for_test) {
  // The callbacks installed on the game write to these two locals, so they may be called only
  // while this test body runs.
  bool paused = true;
  service_menu_assist assist = idle_service_menu_assist();
  set_solo_menu_callbacks(game, menu, paused, assist);
  solo_open_menu(*context, paused);
  // Calling an empty std::function throws, so the installation is checked first.
  ASSERT_TRUE(game.service_menu);
  game.service_menu();
  EXPECT_FALSE(menu.is_open());
  EXPECT_FALSE(paused);
  // The row does not press Test itself; it leaves a request in the assist to be carried out later.
  EXPECT_TRUE(assist.press_test_when_ready);
}

// The game's own rows open pages and put a page in place of the one shown.
TEST_F(root_menus_test, the_games_rows_open_and_replace_pages) {
  bool paused = true;
  service_menu_assist assist = idle_service_menu_assist();
  set_solo_menu_callbacks(game, menu, paused, assist);
  solo_open_menu(*context, paused);
  ASSERT_TRUE(game.open_menu_page && game.replace_menu_page);
  menu_item first;
  first.label = "First";
  menu_item second;
  second.label = "Second";
  game.open_menu_page("Course", "Pick one.", {first, second});
  ASSERT_EQ(menu.pages().size(), 2u);
  EXPECT_EQ(menu.pages().back().title, "Course");
  EXPECT_EQ(menu.pages().back().help, "Pick one.");
  // A newly opened page starts on its first row.
  EXPECT_EQ(menu.selected(), 0);
  // The last argument is the row to select. Replacing keeps the depth at two, the root and this
  // page, where opening would have made three.
  game.replace_menu_page("Course 2", "", {first, second}, 1);
  ASSERT_EQ(menu.pages().size(), 2u);
  EXPECT_EQ(menu.pages().back().title, "Course 2");
  EXPECT_EQ(menu.selected(), 1);
  menu.back();
  EXPECT_EQ(menu.pages().size(), 1u) << "the replaced page went back to the root";
}

// A race replay's support whose answers to the root page's questions the
// test sets, and a session that is only there to be shown.
class answering_support final : public replay_support {
 public:
  bool has_recording() const override { return true; }
  // No test here opens a session through the support; the one shown is put in the context
  // directly.
  std::shared_ptr<replay_session> open_session(unsigned long long) override { return nullptr; }
  void start_recording() override {}
  bool race_running() const override { return running; }
  bool completed_recording_has_frames() const override { return completed; }
  // Gives the same answer for whatever session is passed, so the test decides whether the replay
  // shown is of the race still being recorded.
  bool holds_live_recording(const replay_session&) const override { return live; }
  bool running = false;
  bool completed = false;
  bool live = false;
};

class shown_session final : public replay_session {
 public:
  std::string start(bool, unsigned long long, bool, bool) override { return {}; }
  std::string update(unsigned long long, double, bool) override { return {}; }
  std::string set_direction(int, unsigned long long) override { return {}; }
  std::string toggle_pause(unsigned long long) override { return {}; }
  std::string rewind(unsigned long long) override { return {}; }
  std::string step_forward(unsigned long long) override { return {}; }
  std::string change_speed(int, unsigned long long) override { return {}; }
  std::string set_camera(int) override { return {}; }
  std::string switch_car(int) override { return {}; }
  std::string pause(unsigned long long) override { return {}; }
  bool paused() const override { return false; }
  race_replay::playback_clock clock() const override { return {}; }
  // The root page can be built for a session that has no machine behind it.
  karvex* machine() const override { return nullptr; }
  race_replay::playback_state playback() const override { return {}; }
  bool frame_pending() const override { return false; }
  double speed() const override { return 1.0; }
};

TEST_F(root_menus_test, the_replay_rows_follow_the_games_replay_support) {
  answering_support support;
  host.support = &support;
  const std::shared_ptr<replay_session> session = std::make_shared<shown_session>();
  // The context keeps a pointer to this local shared pointer, so the local must live for as long
  // as pages are built from it.
  context->shown_replay = &session;
  const auto has = [](const menu_page& page, const char* label) {
    return find(page, label) != nullptr;
  };
  enter({.name = "race", .race = true});
  // The race moment and an existing recording are not enough; the support must also report its
  // race as running.
  EXPECT_FALSE(has(make_solo_root_page(*context), "Replay"));
  support.running = true;
  EXPECT_TRUE(has(make_solo_root_page(*context), "Replay"));
  enter({.name = "after the race"});
  // Between races the row depends on the finished recording having frames, not on the running
  // flag, which is still true here.
  EXPECT_FALSE(has(make_solo_root_page(*context), "Watch replay"));
  support.completed = true;
  EXPECT_TRUE(has(make_solo_root_page(*context), "Watch replay"));
  enter({.name = "replay of the live race", .replay_active = true, .race = true});
  EXPECT_EQ(make_solo_root_page(*context).items.front().label, "Back to replay");
  support.live = true;
  // When the replay shown is of the live recording, the way back leads into the race itself, so
  // the first row changes from "Back to replay" to "Resume race".
  EXPECT_EQ(make_solo_root_page(*context).items.front().label, "Resume race");
  // Both pointers lead to locals of this test, while the context and host live on until the
  // fixture is destroyed.
  context->shown_replay = nullptr;
  host.support = nullptr;
}

}  // namespace
