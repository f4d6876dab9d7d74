/*
 * Checks the racing host's settings, menus, EEPROM handling, LAN exchange and steering on a
 * synthetic board whose frames are never run. Text settings go through read_settings into host
 * fields and, once the host is attached, on to the gameplay state and the renderer's switches.
 * Menu edits stay in the host until applied or committed, and only then reach the EEPROM image.
 * Game state is faked by writing work RAM and the frame counter directly, so a test must set the
 * phase and ready words its call looks at. Refusals are compared as exact stderr text, which makes
 * the wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/game/control_layout.h"
#include "board/game/game_page_texts.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "games/qd/host.h"
#include "qd_host_fixture.h"

namespace qd = game::qd;
using qd_test::attached_host;

namespace {

// Keeps the rows' order, so comparing the result with a list checks the order of a page as well as
// its content.
std::vector<std::string> labels(const std::vector<menu_item>& items) {
  std::vector<std::string> out;
  for (const menu_item& item : items) out.push_back(item.label);
  return out;
}

// Returns a reference into items, so the list must outlive it. An unknown label records a failure
// and falls back to the first row, letting the test run on; the list must therefore not be empty,
// as front() would be undefined.
const menu_item& item_named(const std::vector<menu_item>& items, const std::string& label) {
  for (const menu_item& item : items) {
    if (item.label == label) return item;
  }
  ADD_FAILURE() << "no row " << label;
  return items.front();
}

// Each case parses into a fresh host with no board attached, so the fields show exactly what the
// keys decided and nothing carries over from the case before.
TEST(qd_host, settings_keys_with_their_refusals) {
  struct case_ {
    std::map<std::string, std::string> settings;
    // The whole stderr text, so the order of several refusals counts too: the last case expects
    // lod, rival_cars, draw_distance, which is not the map's alphabetical order.
    const char* told;
    // The _set flag separates a decision from a default. With "off" shadows is false and
    // shadows_set true; with a refused value both stay false, which leaves the choice open until
    // the host is attached.
    bool shadows, shadows_set, reflections, shadow_half, reflection_half;
    // -1 means no coin setting is kept. The accepted range is 0 through 26, "-0" counts as 0, and
    // trailing characters or a number too large for an integer are refused without touching the
    // field.
    int arcade_coins;
  };
  const std::vector<case_> cases = {
      // The older combined key wins over the newer ones.
      {{{"raytracing", "half"}, {"raytrace_shadows", "off"}, {"shadow_resolution", "full"}},
       "",
       true,
       true,
       true,
       true,
       true,
       -1},
      {{{"raytracing", "full"}}, "", true, true, true, false, false, -1},
      {{{"raytracing", "off"}, {"raytrace_reflections", "on"}},
       "",
       false,
       true,
       false,
       false,
       false,
       -1},
      {{{"raytracing", "some"}, {"raytrace_shadows", "on"}},
       "QD: invalid raytracing 'some'; expected off, half or full\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"raytrace_shadows", "on"}, {"reflection_resolution", "half"}},
       "",
       true,
       true,
       false,
       false,
       true,
       -1},
      {{{"raytrace_reflections", "yes"}},
       "QD: invalid raytrace_reflections 'yes'; expected on or off\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"shadow_resolution", "quarter"}},
       "QD: invalid shadow_resolution 'quarter'; expected half or full\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"arcade_coins", "0"}}, "", false, false, false, false, false, 0},
      {{{"arcade_coins", "26"}}, "", false, false, false, false, false, 26},
      {{{"arcade_coins", "-0"}}, "", false, false, false, false, false, 0},
      {{{"arcade_coins", "27"}},
       "QD: invalid arcade_coins '27'; expected 0 through 26\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"arcade_coins", "-1"}},
       "QD: invalid arcade_coins '-1'; expected 0 through 26\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"arcade_coins", "5x"}},
       "QD: invalid arcade_coins '5x'; expected 0 through 26\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"arcade_coins", "99999999999999999999"}},
       "QD: invalid arcade_coins '99999999999999999999'; expected 0 through 26\n",
       false,
       false,
       false,
       false,
       false,
       -1},
      {{{"lod", "maybe"}, {"rival_cars", "all"}, {"draw_distance", "far"}},
       "QD: invalid lod 'maybe'; expected on or off\n"
       "QD: invalid rival_cars 'all'; expected arcade or player\n"
       "QD: invalid draw_distance 'far'; expected arcade or extended\n",
       false,
       false,
       false,
       false,
       false,
       -1},
  };
  for (const case_& c : cases) {
    qd::host host;
    testing::internal::CaptureStderr();
    host.read_settings(c.settings);
    // The label is the alphabetically first key, not the first one written: the first case reports
    // as raytrace_shadows although raytracing decides it. Every case needs at least one key for
    // begin() to be valid.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told) << c.settings.begin()->first;
    EXPECT_EQ(host.rt_shadows, c.shadows) << c.settings.begin()->first;
    EXPECT_EQ(host.rt_shadows_set, c.shadows_set) << c.settings.begin()->first;
    EXPECT_EQ(host.rt_reflections, c.reflections) << c.settings.begin()->first;
    EXPECT_EQ(host.shadow_half, c.shadow_half) << c.settings.begin()->first;
    EXPECT_EQ(host.reflection_half, c.reflection_half) << c.settings.begin()->first;
    EXPECT_EQ(host.arcade_coins, c.arcade_coins) << c.settings.begin()->first;
    // Only the last case holds these three keys, all with refused values, so the defaults must
    // stand in every case.
    EXPECT_TRUE(host.draw_distance_extended);
    EXPECT_FALSE(host.lod_on);
    EXPECT_FALSE(host.rival_cars_player);
  }
}

// The reverse order of the usual start: the host is already attached when the settings are read,
// so read_settings itself has to pass them on to the board.
TEST(qd_host, settings_reach_the_board_once_attached) {
  attached_host a;
  qd::gameplay_state& state = *qd::racing_state(*a.board);
  EXPECT_EQ(state.extended_draw_distance, 1);
  EXPECT_EQ(state.standalone_car_color, 1);
  // Raised by hand so that the zero expected below proves that changing the draw distance drops
  // pending scenery, rather than showing a flag that was never set.
  state.scenery_pending = 1;
  a.host->read_settings({{"draw_distance", "arcade"}, {"lod", "on"}, {"rival_cars", "player"}});
  EXPECT_EQ(state.extended_draw_distance, 0);
  EXPECT_EQ(state.scenery_pending, 0);
  EXPECT_EQ(state.lod, 1);
  EXPECT_EQ(state.player_rival_cars, 1);
  // Attached to a board that traces nothing, undecided tracing is off.
  EXPECT_TRUE(a.host->rt_shadows_set);
  EXPECT_FALSE(a.host->rt_shadows);
  EXPECT_TRUE(a.host->rt_reflections_set);
}

// Here the settings are read before attaching, and attach writes them out. A switch without a key
// takes the value the board started with, which then becomes an explicit override as well.
TEST(qd_host, attaching_writes_the_ray_tracing_settings_to_the_board) {
  struct case_ {
    const char* name;
    std::map<std::string, std::string> settings;
    // These go into from_start, the values a switch has when nothing overrides it. In the third
    // case they are false and true while the keys ask for true and false, so the keys must win.
    bool board_shadows, board_reflections;  // the board's switches before attaching
    bool shadows, reflections, shadow_half, reflection_half;
  };
  const std::vector<case_> cases = {
      {"no keys: as the board draws", {}, false, true, false, true, false, false},
      {"no keys on a board without tracing", {}, false, false, false, false, false, false},
      {"keys over the board",
       {{"raytrace_shadows", "on"},
        {"shadow_resolution", "half"},
        {"raytrace_reflections", "off"},
        {"reflection_resolution", "full"}},
       false,
       true,
       true,
       false,
       true,
       false},
      {"one key, the other seeded",
       {{"raytrace_reflections", "on"}, {"reflection_resolution", "half"}},
       true,
       false,
       true,
       true,
       false,
       true},
  };
  auto board = qd_test::racing_board();
  render3d::render_switches& switches = board->renderer().switches;
  for (const case_& c : cases) {
    // The board is shared by all cases, and each attach leaves both overrides set. Without
    // clearing them, a case could seed its undecided switches from the previous case's result.
    switches.rt_shadows_override = {};
    switches.rt_reflections_override = {};
    switches.from_start.rt_shadows = c.board_shadows;
    switches.from_start.rt_reflections = c.board_reflections;
    // The host goes on reading the context and the play style after attach, as the tests that
    // change them later show. Both are declared before the host, so they are destroyed after it.
    game_context context;
    context.machine = board.get();
    uint8_t play_style = 1;
    context.pc_play_style = &play_style;
    std::unique_ptr<game_host> made = qd::make_host();
    auto& host = static_cast<qd::host&>(*made);
    host.read_settings(c.settings);
    host.attach(context);
    // The second member marks the override as set. It is 1 even in the cases without keys, since
    // attaching settles every undecided switch.
    EXPECT_EQ(switches.rt_shadows_override, (render3d::switch_override{c.shadows, 1})) << c.name;
    EXPECT_EQ(switches.rt_reflections_override, (render3d::switch_override{c.reflections, 1}))
        << c.name;
    EXPECT_EQ(switches.shadow_half_res, c.shadow_half) << c.name;
    EXPECT_EQ(switches.reflection_half_res, c.reflection_half) << c.name;
    EXPECT_EQ(board->renderer().rt_shadows_on(), c.shadows) << c.name;
  }
}

// The two sizes lie on either side of the limit: 0xfd4a45 bytes just hold the tables, and one byte
// less is refused with a message and leaves the colour off.
TEST(qd_host, the_standalone_colour_needs_every_livery_table_in_the_rom) {
  for (size_t bytes : {size_t{0xfd4a44}, size_t{0xfd4a45}}) {
    karvex board{qd_test::racing_regions(bytes)};
    testing::internal::CaptureStderr();
    EXPECT_EQ(qd::enable_standalone_car_color(board), bytes == 0xfd4a45) << bytes;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              bytes == 0xfd4a45
                  ? ""
                  : "QD: cannot enable standalone car color: missing colored-model table\n");
    EXPECT_EQ(qd::racing_state(board)->standalone_car_color, bytes == 0xfd4a45 ? 1 : 0);
  }
}

// A missing table is no reason to fail: attach reports it once, leaves the colour at 0 and goes on
// to write the remaining settings.
TEST(qd_host, attaching_without_the_livery_tables_runs_without_the_standalone_colour) {
  auto board = qd_test::racing_board(0xfd4a44);
  game_context context;
  context.machine = board.get();
  uint8_t play_style = 1;
  context.pc_play_style = &play_style;
  std::unique_ptr<game_host> host = qd::make_host();
  testing::internal::CaptureStderr();
  host->attach(context);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QD: cannot enable standalone car color: missing colored-model table\n");
  EXPECT_EQ(qd::racing_state(*board)->standalone_car_color, 0);
  // The other settings still reach the board.
  EXPECT_EQ(board->renderer().switches.rt_shadows_override.set, 1);
}

TEST(qd_host, written_lines_and_the_settings_map) {
  qd::host host;
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  host.write_settings(stream);
  // open_memstream brings text and size up to date only on a flush or close, so they are read
  // after fclose. The buffer then belongs to the test and is freed before the next stream replaces
  // the pointer.
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size),
            "draw_distance = extended\nlod = off\nrival_cars = arcade\nraytrace_shadows = off\n"
            "shadow_resolution = full\nraytrace_reflections = off\nreflection_resolution = full\n");
  std::free(text);

  // The combined key is read but not written back: "half" comes out as shadows and reflections on,
  // each with its own half resolution. The coin line appears only now that a setting is kept; at
  // -1 it was left out above.
  host.read_settings({{"raytracing", "half"}, {"arcade_coins", "7"}, {"lod", "on"}});
  stream = open_memstream(&text, &size);
  host.write_settings(stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size),
            "draw_distance = extended\nlod = on\nrival_cars = arcade\nraytrace_shadows = on\n"
            "shadow_resolution = half\nraytrace_reflections = on\nreflection_resolution = half\n"
            "arcade_coins = 7\n");
  std::free(text);
  // The map has no arcade_coins entry although 7 is kept, so unlike the written file it can't be
  // used to save or restore that setting.
  const std::map<std::string, std::string> expected = {
      {"draw_distance", "extended"},    {"lod", "on"},
      {"rival_cars", "arcade"},         {"raytrace_shadows", "on"},
      {"shadow_resolution", "half"},    {"raytrace_reflections", "on"},
      {"reflection_resolution", "half"}};
  EXPECT_EQ(host.settings_map(), expected);
}

TEST(qd_host, quality_rows_toggle_and_cycle) {
  attached_host a;
  std::vector<menu_item> items = a.host->display_quality_menu_items();
  ASSERT_EQ(labels(items),
            (std::vector<std::string>{"Draw distance", "LOD", "Rival cars", "Ray-traced shadows",
                                      "Ray-traced reflections"}));
  const qd::gameplay_state& state = *qd::racing_state(*a.board);
  EXPECT_EQ(items[0].value(), "Full");
  items[0].change(2);  // an even step changes nothing
  EXPECT_EQ(items[0].value(), "Full");
  // Rows with two values toggle on an odd step in either direction, so -1 and 1 have the same
  // effect here.
  items[0].change(-1);
  EXPECT_EQ(items[0].value(), "Arcade");
  EXPECT_EQ(state.extended_draw_distance, 0);
  items[1].change(1);
  EXPECT_EQ(items[1].value(), "On");
  EXPECT_EQ(state.lod, 1);
  items[2].change(1);
  EXPECT_EQ(items[2].value(), "Player");
  EXPECT_EQ(state.player_rival_cars, 1);
  // Three, not four: the even step above changed nothing and so gave no notice.
  EXPECT_EQ(a.changes, 3);

  struct step {
    int delta;
    const char* shown;
  };
  // Both ray tracing rows run through Off, Half and Full as a ring. Three steps forward return to
  // Off, and three steps back pass the same values in reverse.
  for (int row : {3, 4}) {
    const std::vector<step> steps = {{1, "Half"},  {1, "Full"},  {1, "Off"},
                                     {-1, "Full"}, {-1, "Half"}, {-1, "Off"}};
    EXPECT_EQ(items[row].value(), "Off");
    const render3d::render_switches& switches = a.board->renderer().switches;
    for (const step& s : steps) {
      items[row].change(s.delta);
      EXPECT_EQ(items[row].value(), s.shown) << row;
      // Each change reaches the board at once.
      const bool on = std::string(s.shown) != "Off";
      EXPECT_EQ(row == 3 ? switches.rt_shadows_override : switches.rt_reflections_override,
                (render3d::switch_override{on, 1}))
          << row << " " << s.shown;
      // The resolution flag is only compared while tracing is on, because switching off leaves it
      // at its last value.
      if (on) {
        EXPECT_EQ(row == 3 ? switches.shadow_half_res : switches.reflection_half_res,
                  std::string(s.shown) == "Half")
            << row << " " << s.shown;
      }
    }
  }
  // Off keeps the half flag it had.
  EXPECT_TRUE(a.host->shadow_half);
  EXPECT_FALSE(a.host->rt_shadows);
  // Three toggles, then two rows of six steps, each step giving one notice.
  EXPECT_EQ(a.changes, 3 + 12);
}

// Race type shows only on a linked cabinet and belongs to the shared rows. For a single cabinet
// the player and shared pages together hold the same five rows as the full page, without overlap.
TEST(qd_host, game_rows_by_page_and_link_role) {
  struct case_ {
    int link_role;
    int page;  // 23 all, 24 per player, 25 shared
    std::vector<std::string> rows;
  };
  const std::vector<case_> cases = {
      {0, 23, {"Language", "Car color", "Course select", "Difficulty", "Service menu"}},
      {1,
       23,
       {"Language", "Car color", "Race type", "Course select", "Difficulty", "Service menu"}},
      {2,
       23,
       {"Language", "Car color", "Race type", "Course select", "Difficulty", "Service menu"}},
      {0, 24, {"Car color", "Difficulty", "Service menu"}},
      {0, 25, {"Language", "Course select"}},
      {1, 25, {"Language", "Race type", "Course select"}},
  };
  for (const case_& c : cases) {
    attached_host a(c.link_role);
    const std::vector<menu_item> items = c.page == 23   ? a.host->game_menu_items()
                                         : c.page == 24 ? a.host->player_game_menu_items()
                                                        : a.host->shared_game_menu_items();
    EXPECT_EQ(labels(items), c.rows) << c.link_role << " " << c.page;
  }
  attached_host a;
  const std::vector<menu_item> items = a.host->game_menu_items();
  // The row does not open the menu itself; it calls the context's service_menu, which the fixture
  // counts.
  item_named(items, "Service menu").activate();
  EXPECT_EQ(a.service_calls, 1);
}

// Rows show the edited value at once while the EEPROM keeps the old one until
// apply_pending_settings. Stepping back from 0 wraps to the last choice: the car colour goes from
// 0 to 7, the language from 0 to 1.
TEST(qd_host, game_edits_wrap_and_reach_the_eeprom_when_applied) {
  attached_host a;
  std::vector<menu_item> items = a.host->game_menu_items();
  EXPECT_EQ(item_named(items, "Car color").value(), "Red");
  EXPECT_EQ(item_named(items, "Language").value(), "Japanese");
  item_named(items, "Car color").change(-1);
  EXPECT_EQ(item_named(items, "Car color").value(), "Orange");
  item_named(items, "Difficulty").change(+5);
  EXPECT_EQ(item_named(items, "Difficulty").value(), "Normal");
  item_named(items, "Language").change(-1);
  EXPECT_EQ(item_named(items, "Language").value(), "English");
  // While open, the EEPROM keeps its values.
  EXPECT_EQ(qd::machine_setting(*a.board, qd::car_color_setting), 0);

  // The result says whether something was written, not how much: three edits still return 1, while
  // the change counter reaches 3.
  EXPECT_EQ(a.host->apply_pending_settings(), 1);
  EXPECT_EQ(qd::machine_setting(*a.board, qd::car_color_setting), 7);
  EXPECT_EQ(qd::machine_setting(*a.board, qd::difficulty_setting), 1);
  EXPECT_EQ(qd::language(*a.board), 1);
  EXPECT_EQ(a.changes, 3);
  EXPECT_TRUE(qd_test::sealed(qd_test::image_of(*a.board)));
  // Closed edits apply nothing more.
  EXPECT_EQ(a.host->apply_pending_settings(), 0);

  // Unchanged edits write nothing.
  items = a.host->game_menu_items();
  // Four steps bring this row round to its starting value. Applying compares values instead of
  // noting that a row was touched, so there is nothing to write.
  item_named(items, "Course select").change(4);
  EXPECT_EQ(a.host->apply_pending_settings(), 0);
  EXPECT_EQ(a.changes, 3);
}

// Without a signed image the rows still exist, but show a dash and refuse to change. The language
// has a message of its own, apart from the one that names the row.
TEST(qd_host, an_invalid_eeprom_shows_dashes_and_refuses_edits) {
  attached_host a(0, false);
  std::vector<menu_item> items = a.host->game_menu_items();
  for (const menu_item& item : items) {
    // The service menu row has no value to show, and calling an empty function would throw.
    if (item.value) {
      EXPECT_EQ(item.value(), "-") << item.label;
    }
  }
  testing::internal::CaptureStderr();
  item_named(items, "Language").change(1);
  item_named(items, "Car color").change(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QD: cannot change language before the game initializes its EEPROM settings\n"
            "QD: cannot change Car color before valid EEPROM settings are available\n");
  // A refused edit must leave nothing pending, or it would be written once the game had set up its
  // EEPROM.
  EXPECT_EQ(a.host->apply_pending_settings(), 0);
  EXPECT_EQ(a.host->shared_race_settings(), std::vector<uint8_t>{});
}

// Under Arcade play, play style 0, a commit does two things: it applies the open edits and copies
// the EEPROM's coin setting into arcade_coins, so that it can be given back after a spell of PC
// play.
TEST(qd_host, committing_keeps_the_arcade_coin_setting) {
  attached_host a;
  a.play_style = 0;
  qd::set_coin_setting(*a.board, 9);
  std::vector<menu_item> items = a.host->player_game_menu_items();
  item_named(items, "Car color").change(1);
  a.host->commit_pending_settings();
  EXPECT_EQ(qd::machine_setting(*a.board, qd::car_color_setting), 1);
  EXPECT_EQ(a.host->arcade_coins, 9);
  // One notice for the colour and one for the coin setting newly kept.
  EXPECT_EQ(a.changes, 2);
  // PC play leaves the kept setting alone.
  a.play_style = 1;
  qd::set_coin_setting(*a.board, 4);
  a.host->commit_pending_settings();
  EXPECT_EQ(a.host->arcade_coins, 9);
}

// PC play forces the coin setting to 26, free play, after keeping the operator's value; Arcade
// play puts the kept value back. A 26 found in the EEPROM is never kept as the operator's choice,
// so {1, 3, 26} still holds 3 afterwards.
TEST(qd_host, eeprom_preparation_by_play_style_and_coin_setting) {
  struct case_ {
    uint8_t play_style;
    int arcade_coins;
    int eeprom_coins;
    int coins_after;
    int arcade_coins_after;
    // Counts changes to the kept setting, not EEPROM writes: the second row rewrites the coins
    // from 5 to 26 and still expects 0, as 5 was kept already.
    int changes;
  };
  const case_ cases[] = {
      {1, -1, 5, 26, 5, 1},   // PC play keeps the operator's setting and plays free
      {1, 5, 5, 26, 5, 0},    //
      {1, 3, 26, 26, 3, 0},   //
      {0, 5, 26, 5, 5, 0},    // Arcade play gets the kept setting back
      {0, -1, 26, 0, -1, 0},  // free play is no arcade setting
      {0, -1, 7, 7, -1, 0},   //
  };
  for (const case_& c : cases) {
    attached_host a;
    a.play_style = c.play_style;
    a.host->arcade_coins = c.arcade_coins;
    qd::set_coin_setting(*a.board, static_cast<unsigned>(c.eeprom_coins));
    // In rows such as {1, 3, 26} the coin setting already fits. The wrong monitor type gives the
    // first call something to write in every row, so it must return true, and the second call must
    // return false.
    qd::set_monitor_type(*a.board, 1);
    EXPECT_TRUE(a.host->prepare_eeprom());  // the monitor type at least
    EXPECT_EQ(qd::coin_setting(*a.board), c.coins_after) << int(c.play_style) << c.eeprom_coins;
    EXPECT_EQ(a.host->arcade_coins, c.arcade_coins_after) << int(c.play_style) << c.eeprom_coins;
    EXPECT_EQ(a.changes, c.changes) << int(c.play_style) << c.eeprom_coins;
    EXPECT_EQ(qd::monitor_type(*a.board), 0);
    EXPECT_FALSE(a.host->prepare_eeprom());  // prepared already
  }
  // Switching from PC back to Arcade play writes the operator's setting again.
  attached_host a;
  // The 5 has to survive in arcade_coins between the two calls, because the first one overwrites
  // it in the EEPROM with 26.
  qd::set_coin_setting(*a.board, 5);
  a.host->prepare_eeprom();
  EXPECT_EQ(qd::coin_setting(*a.board), 26);
  a.play_style = 0;
  EXPECT_TRUE(a.host->prepare_eeprom());
  EXPECT_EQ(qd::coin_setting(*a.board), 5);
}

// The front end prepares the EEPROM before each boot; the board's reset
// keeps what was prepared, and a second preparation finds nothing to do.
TEST(qd_host, the_prepared_eeprom_survives_the_boards_reset) {
  // Role 1 and a coin setting of 4 give the preparation two values to write, the role byte and
  // free play, and both must still be there after the second reset.
  attached_host a(1);
  qd::set_coin_setting(*a.board, 4);
  a.board->reset();
  ASSERT_TRUE(a.host->prepare_eeprom());
  const qd_test::image prepared = qd_test::image_of(*a.board);
  a.board->reset();
  EXPECT_EQ(qd_test::image_of(*a.board), prepared);
  EXPECT_FALSE(a.host->prepare_eeprom());
  EXPECT_EQ(qd::coin_setting(*a.board), 26);
  // Byte 12 of the image holds the link role.
  EXPECT_EQ(prepared[12], 1);
  EXPECT_TRUE(qd_test::sealed(prepared));
}

// Role 0 means no link and leaves the stored role alone, so 2 stays 2. Roles 1 to 3 are written
// over whatever was stored, and clear_link_role wins over both, giving 0 even for role 2.
TEST(qd_host, eeprom_preparation_writes_the_link_role) {
  struct case_ {
    int link_role;
    bool clear;
    int role_before;
    int role_after;
  };
  const case_ cases[] = {{0, false, 2, 2}, {1, false, 0, 1}, {2, false, 3, 2},
                         {3, false, 0, 3}, {2, true, 2, 0},  {0, true, 1, 0}};
  for (const case_& c : cases) {
    attached_host a(c.link_role);
    // Set after attaching, which works because the host reads the context when it prepares the
    // EEPROM, not when it is attached.
    a.context.clear_link_role = c.clear;
    qd_test::image bytes = qd_test::image_of(*a.board);
    bytes[12] = static_cast<uint8_t>(c.role_before);
    qd_test::put_image(*a.board, bytes);
    a.host->prepare_eeprom();
    EXPECT_EQ(qd_test::image_of(*a.board)[12], c.role_after) << c.link_role << c.clear;
  }
}

// The colour can't be stored before the game has created its settings, so the host remembers the
// task and tries again on each preparation. A call that finds no valid image returns false and
// keeps the task pending.
TEST(qd_host, a_slave_without_settings_gets_its_own_colour_once_they_exist) {
  attached_host a(2, false);
  EXPECT_TRUE(a.host->standalone_colour_pending);
  EXPECT_FALSE(a.host->prepare_eeprom());
  EXPECT_TRUE(a.host->standalone_colour_pending);
  qd_test::put_image(*a.board, qd_test::signed_image());  // the game set up its EEPROM
  EXPECT_TRUE(a.host->prepare_eeprom());
  EXPECT_FALSE(a.host->standalone_colour_pending);
  EXPECT_EQ(qd::machine_setting(*a.board, qd::car_color_setting), 1);
  EXPECT_EQ(a.changes, 2);  // the colour, and the coin setting kept for Arcade play

  // The master starts without settings too, so the difference comes from the link role and not
  // from the empty EEPROM.
  attached_host master(1, false);
  EXPECT_FALSE(master.host->standalone_colour_pending);
}

// Preparation comes before a boot, so nothing from the previous run may remain: the loaded copies
// behind the menu rows are dropped, and the wheel returns to its centre with no frame remembered.
TEST(qd_host, prepare_eeprom_closes_edits_and_resets_the_wheel) {
  attached_host a;
  std::vector<menu_item> items = a.host->game_menu_items();
  item_named(items, "Car color").change(1);
  a.host->steering.position = 0.5f;
  a.host->has_last_frame = true;
  a.host->prepare_eeprom();
  EXPECT_FALSE(a.host->settings_loaded);
  EXPECT_FALSE(a.host->language_loaded);
  EXPECT_EQ(a.host->steering.position, 0.0f);
  EXPECT_FALSE(a.host->has_last_frame);
  EXPECT_EQ(a.host->apply_pending_settings(), 0);
}

// The arguments after the board are the channel, the keys towards 0 and towards 255, the analogue
// value and the play style. Channel 0 is the wheel, and only it keeps a position from call to
// call.
TEST(qd_host, the_wheel_moves_once_a_frame_in_the_mode_the_game_is_in) {
  attached_host a;
  karvex& board = *a.board;
  // Other channels: the held key wins, both or neither pass the value.
  EXPECT_EQ(a.host->digital_axis_value(board, 1, 0, 1, 0x30, 1), 255u);
  // With only the first key held the result is the lower end, 0; with both held they cancel out
  // and the analogue value 0x30 passes unchanged.
  EXPECT_EQ(a.host->digital_axis_value(board, 2, 1, 0, 0x30, 1), 0u);
  EXPECT_EQ(a.host->digital_axis_value(board, 2, 1, 1, 0x30, 1), 0x30u);

  qd_test::put_ram_word(board, 0x400d14, 0);  // the car stands
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 1, 128, 1), 141u);
  // The wheel remembers the frame of its last move, so reading it twice in a frame must not turn
  // it twice. The counter is therefore advanced by hand before each further step.
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 1, 128, 1), 141u);  // same frame
  board.set_frame_counter(1);
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 1, 128, 1), 149u);  // 0.208608
  // The speed word slows the ramp.
  qd_test::put_ram_word(board, 0x400d14, 320);
  board.set_frame_counter(2);
  // With the speed word at 0 the last frame added 8 counts, from 141 to 149; at 320 the same key
  // adds only 2.
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 1, 128, 1), 151u);  // + 0.0312912

  // Course selection: one course per tap.
  qd_test::put_ram_word(board, 0x5017f0, 0x502150);
  // Phase 16 alone is not enough for course selection; the word at 0x5017f0 must hold 0x502150 as
  // well.
  qd_test::put_ram_byte(board, 0x501138, 16);
  board.set_frame_counter(3);
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 1, 128, 1), 168u);
  // Initials entry starts at its middle letter.
  qd_test::put_ram_byte(board, 0x501138, 30);
  qd_test::put_ram_word(board, 0x5018fc, 1);
  board.set_frame_counter(4);
  // No key is held, so the value stays centred at 128 while the letter index is set to its start,
  // 15.
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 0, 128, 1), 128u);
  EXPECT_EQ(a.host->steering.index, 15);
  // The Arcade curve passes the stick.
  qd_test::put_ram_byte(board, 0x501138, 20);
  // The last argument is now 0, Arcade play, and the stick's 77 comes back although the frame
  // counter has not moved.
  EXPECT_EQ(a.host->digital_axis_value(board, 0, 0, 0, 77, 0), 77u);
}

// The host works out which view button to press from the view byte in work RAM, and only in phases
// 18 and 20. It puts the press into the frame's inputs, where idle buttons are 0.
TEST(qd_host, cycle_camera_presses_the_next_view_button_for_six_frames) {
  struct case_ {
    uint8_t phase;
    uint8_t view_byte;
    // Index into the three button bytes of the input frame; the fourth view button sits in the
    // second byte, unlike the others.
    int port;
    uint8_t bit;  // 0: nothing pressed
  };
  const case_ cases[] = {
      {20, 1, 0, 0x40},  // QD2 (Blue)
      {20, 0, 0, 0x80},  // QD3 (Yellow)
      {18, 2, 0, 0x20},  // QD1 (Red)
      {20, 7, 1, 0x01},  // QD4 (Green)
      {19, 1, 0, 0},     // outside the countdown and the race
      {16, 1, 0, 0},
  };
  for (const case_& c : cases) {
    attached_host a;
    qd_test::put_ram_byte(*a.board, 0x501138, c.phase);
    qd_test::put_ram_byte(*a.board, 0x501d02, c.view_byte);
    std::vector<std::array<uint8_t, 3>> seen;
    for (int frame = 0; frame < 8; ++frame) {
      input_replay::input_frame inputs;
      // The key is held for three frames but counts as one press. If each held frame started the
      // six anew, the button would stay down through frame 7 instead of ending after frame 5. Look
      // back is held too and must add no button.
      if (frame < 3)
        inputs.host_inputs = input_replay::host_input::camera | input_replay::host_input::look_back;
      a.host->before_frame(inputs);
      EXPECT_EQ(a.board->io_window().inputs.buttons, (std::array<uint8_t, 3>{0xff, 0xff, 0xff}))
          << "the board is written by the frame's writer, not by the host";
      seen.push_back(inputs.buttons);
    }
    for (int frame = 0; frame < 8; ++frame) {
      std::array<uint8_t, 3> expected = {0, 0, 0};
      if (c.bit && frame < 6) expected[c.port] = c.bit;
      EXPECT_EQ(seen[frame], expected) << int(c.phase) << " " << int(c.view_byte) << " " << frame;
    }
  }
}

// The shared settings are three bytes with the language first. Applying them from a message and
// copying them from another board are separate routes, and both are checked.
TEST(qd_host, shared_race_settings_travel_between_cabinets) {
  attached_host a;
  attached_host b;
  EXPECT_EQ(a.host->shared_race_settings(), (std::vector<uint8_t>{0, 0, 0}));
  // The highest valid value of each byte. The refused lists below go one higher in one place at a
  // time, to 2, 2 and 4, or have the wrong length.
  const std::vector<uint8_t> sent = {1, 1, 3};
  EXPECT_TRUE(a.host->apply_shared_race_settings(sent));
  EXPECT_EQ(a.host->shared_race_settings(), sent);
  // Settings received as bytes give no change notice, whereas sync_shared_settings below gives one
  // for the whole copy.
  EXPECT_EQ(a.changes, 0);
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{2, 0, 0}, std::vector<uint8_t>{0, 2, 0}, std::vector<uint8_t>{0, 0, 4},
        std::vector<uint8_t>{0, 0, 0, 0}, std::vector<uint8_t>{}}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.host->apply_shared_race_settings(bad));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QD LAN: invalid shared race settings\n");
  }

  EXPECT_TRUE(b.host->sync_shared_settings(*a.board));
  EXPECT_EQ(b.host->shared_race_settings(), sent);
  EXPECT_EQ(b.changes, 1);
  // Both boards now agree, so a repeated call returns false and gives no further notice.
  EXPECT_FALSE(b.host->sync_shared_settings(*a.board));

  attached_host blank(0, false);
  testing::internal::CaptureStderr();
  // An invalid source does not stop the copy at the first setting: each of the three is tried and
  // reported on its own.
  EXPECT_FALSE(b.host->sync_shared_settings(*blank.board));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QD: cannot synchronize language before valid EEPROM settings are available\n"
            "QD: cannot synchronize shared setting 2 before valid EEPROM settings are "
            "available\n"
            "QD: cannot synchronize shared setting 1 before valid EEPROM settings are "
            "available\n");
}

// The answers come from the ready word and the phase byte together: phase 3 counts as attract with
// the word at 1 but not at 0, and phase 16 is ready for LAN only with 0x502150.
TEST(qd_host, phases_the_front_end_asks_about) {
  struct case_ {
    uint32_t ready;
    uint8_t phase;
    bool attract, lan, race;
  };
  const case_ cases[] = {{1, 3, true, true, false},          {1, 7, true, true, false},
                         {0x502150, 16, false, true, false}, {1, 16, false, false, false},
                         {1, 18, false, false, true},        {1, 19, false, false, true},
                         {1, 20, false, false, true},        {1, 30, false, false, false},
                         {0, 3, false, false, false}};
  for (const case_& c : cases) {
    attached_host a;
    qd_test::put_ram_word(*a.board, 0x5017f0, c.ready);
    qd_test::put_ram_byte(*a.board, 0x501138, c.phase);
    EXPECT_EQ(a.host->in_attract(), c.attract) << int(c.phase);
    EXPECT_EQ(a.host->ready_for_lan(), c.lan) << int(c.phase);
    // This goes by the phase alone, as no race has been run here; quick_restart itself can still
    // refuse for want of a countdown snapshot.
    EXPECT_EQ(a.host->can_quick_restart(), c.race) << int(c.phase);
  }
  // Without a board each question must answer false instead of reading work RAM.
  qd::host detached;
  EXPECT_FALSE(detached.in_attract());
  EXPECT_FALSE(detached.ready_for_lan());
  EXPECT_FALSE(detached.can_quick_restart());
  EXPECT_FALSE(detached.prepare_eeprom());
}

TEST(qd_host, identity_lan_and_texts) {
  attached_host a;
  EXPECT_EQ(a.host->romset().id, "qd");
  EXPECT_STREQ(a.host->romset().zip_name, "qd.zip");
  EXPECT_STREQ(a.host->romset().title, "Quendrive");
  // Compares addresses: the host must hand out the registered layout itself, not an equal copy.
  EXPECT_EQ(&a.host->control_layout(), &game::game_controls("qd").layout);
  EXPECT_TRUE(a.host->has_play_style());
  EXPECT_TRUE(a.host->supports_lan());
  EXPECT_EQ(a.host->picture_shape_help().back(), ' ');

  const lan_config lan = a.host->lan_identity();
  // The magic is four bytes without a terminator, so its length has to be given.
  EXPECT_EQ(std::string(lan.magic.data(), 4), "KXQD");
  EXPECT_EQ(lan.variant, 3);
  EXPECT_EQ(lan.base_port, 19794);
  EXPECT_EQ(lan.mode, 1);
  EXPECT_EQ(lan.max_members, 4);
  EXPECT_EQ(lan.input_bytes, 0);
  EXPECT_EQ(lan.host_port, 0);

  link_block block;
  // Setting the lowest bit makes every byte nonzero, so the bytes the policy clears stand out from
  // those it passes on.
  for (size_t n = 0; n < block.size(); ++n) block[n] = static_cast<uint8_t>(n | 1);
  const link_block policed = a.host->lan_game_policy()(block);
  for (size_t n = 0; n < block.size(); ++n) {
    // Byte 1 goes in as 1 and must become 2, byte 4 goes in as 5 and must become 1, and everything
    // from byte 199 on is cleared. The rest passes unchanged.
    const uint8_t expected = n == 1 ? 2 : n == 4 ? 1 : n >= 199 ? 0 : block[n];
    ASSERT_EQ(policed[n], expected) << n;
  }

  qd_test::put_ram_byte(*a.board, 0x501138, 20);
  qd_test::put_ram_byte(*a.board, 0x40dc8c, 3);
  qd_test::put_ram_byte(*a.board, 0x40d826, 0x99);
  EXPECT_EQ(a.host->trace_state(*a.board), (std::array<uint32_t, 4>{20, 3, 0x99, 0}));

  const game_page_texts* texts = a.host->game_page_texts();
  // An assertion rather than an expectation, because the lines after it dereference the pointer.
  ASSERT_NE(texts, nullptr);
  EXPECT_TRUE(texts->live_monitor);
  EXPECT_STREQ(texts->waiting_text, "waiting for attract mode or course selection");
}

}  // namespace
