// Game lookups by id, the factories, and the registry's refusals. The four
// games come from the test module, which this file never references: they
// are here only because the module's objects are linked whole.
#include <gtest/gtest.h>

#include "board/game/auto_play.h"
#include "board/game/registry.h"

namespace {

// The factories under test never touch the board they are given.
karvex& no_board() {
  static int storage;
  return *reinterpret_cast<karvex*>(&storage);
}

// The ids come back in alphabetical order, so the result doesn't depend on the order in which the
// module's objects happen to register.
TEST(game_registry, module_registrations_survive_linking) {
  std::vector<std::string_view> ids = game::sorted_game_ids();
  EXPECT_EQ(ids, (std::vector<std::string_view>{"pn_stand_in", "qd", "ventrabe_stand_in",
                                                "zph_stand_in"}));
}

TEST(game_registry, finds_games_by_exact_id) {
  EXPECT_EQ(game::find_game("qd").profile->title, "Quendrive");
  EXPECT_EQ(game::game_profile("qd").cycles_per_instruction, 4.5);
  EXPECT_EQ(game::game_profile("qd").code_map_path, "games/qd/qd_map.txt");
  EXPECT_EQ(*game::game_profile("pn_stand_in").ready_word, 0x17f0u);
  EXPECT_FALSE(game::game_profile("zph_stand_in").ready_word.has_value());
  // The addresses are compared, so the accessors must return the registered objects themselves and
  // not copies.
  EXPECT_EQ(&game::game_presentation("qd"), game::find_game("qd").presentation);
  EXPECT_EQ(&game::game_controls("pn_stand_in"), game::find_game("pn_stand_in").controls);
  EXPECT_EQ(game::find_game_entry("ventrabe_stand_in"), "ventrabe_stand_in");
  // Near misses that must all fail: prefixes of an id, an id with a letter added, another case and
  // the empty key.
  for (std::string_view key : {"q", "qdx", "QD", "", "ventrab"})
    EXPECT_FALSE(game::find_game_entry(key).has_value()) << key;
}

TEST(game_registry, an_unknown_id_lists_the_games_and_exits_with_code_2) {
  // EXPECT_EXIT matches the child's stderr against a regular expression, hence the escaped
  // parentheses; the anchors tie the message to both ends of the output.
  const char* message =
      "^no game \"xyz\" in this program \\(it has: pn_stand_in, qd, ventrabe_stand_in, "
      "zph_stand_in\\)\n$";
  EXPECT_EXIT(game::find_game("xyz"), ::testing::ExitedWithCode(2), message);
  EXPECT_EXIT(game::game_profile("xyz"), ::testing::ExitedWithCode(2), message);
  // An unknown id ends the program before a factory could be called with the board.
  EXPECT_EXIT(game::create_game_gameplay("xyz", no_board()), ::testing::ExitedWithCode(2), message);
  EXPECT_EXIT(game::find_game("q"), ::testing::ExitedWithCode(2), "no game \"q\" in");
}

TEST(game_registry, broken_registrations_abort) {
  // A separate object with an id already in use: duplicates are found by id, not by address.
  static const game::profile qd_again{.id = "qd"};
  static const game::profile empty_id{};
  static const game::controls controls{};
  static game::presentation presentation{};
  // Each death test registers in a child process, so the registry of this process keeps its four
  // games for the other tests.
  EXPECT_DEATH(game::register_game({&qd_again, &controls, &presentation}),
               "^game \"qd\" registered twice\n$");
  // One message covers four faults: no profile, a profile with an empty id, no controls and no
  // presentation.
  const char* no_profile = "^game registration without a profile\n$";
  EXPECT_DEATH(game::register_game({nullptr, &controls, &presentation}), no_profile);
  EXPECT_DEATH(game::register_game({&empty_id, &controls, &presentation}), no_profile);
  EXPECT_DEATH(game::register_game({&qd_again, nullptr, &presentation}), no_profile);
  EXPECT_DEATH(game::register_game({&qd_again, &controls, nullptr}), no_profile);
}

TEST(game_registry, a_game_without_factories_gets_empty_results) {
  // Missing factories aren't an error: the caller gets a default record, empty functions, a null
  // player or a false return, and has to test for these before use.
  game::gameplay_callbacks hooks = game::create_game_gameplay("qd", no_board());
  EXPECT_EQ(hooks.supported_cheats, 0u);
  EXPECT_EQ(hooks.state, nullptr);
  EXPECT_FALSE(hooks.on_reset);
  EXPECT_FALSE(hooks.draw_object);
  EXPECT_FALSE(hooks.tile_layer_reuse);
  EXPECT_EQ(hooks.watch_address, 0u);
  EXPECT_EQ(hooks.read32_range, (game::address_range{0, 0}));
  EXPECT_EQ(hooks.read_pc_range, (game::address_range{0, 0}));
  auto [run, reset] = game::create_game_xgu_hle("qd", no_board());
  EXPECT_FALSE(run);
  EXPECT_FALSE(reset);
  EXPECT_EQ(game::create_game_auto_play("qd", "demo", 1, false), nullptr);
  std::istringstream rest("3");
  game::script_frames frames;
  EXPECT_FALSE(game::parse_game_script_command("qd", "press", rest, frames));
  EXPECT_TRUE(frames.empty());
}

TEST(game_registry, calls_a_games_factories) {
  game::gameplay_callbacks hooks = game::create_game_gameplay("pn_stand_in", no_board());
  EXPECT_EQ(hooks.supported_cheats, 0x5u);
  EXPECT_NE(hooks.state, nullptr);
  EXPECT_EQ(hooks.watch_address, 0x500100u);
  EXPECT_TRUE(hooks.on_frame_end);
  EXPECT_FALSE(hooks.on_frame_begin);

  auto [run, reset] = game::create_game_xgu_hle("pn_stand_in", no_board());
  EXPECT_TRUE(run);
  EXPECT_TRUE(reset);

  std::unique_ptr<game::auto_play> player =
      game::create_game_auto_play("pn_stand_in", "demo", 3, true);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->inputs(4, no_board()).buttons[0], 7);
  // A factory may exist and still refuse a mode, so a null player doesn't by itself mean that the
  // game lacks auto-play.
  EXPECT_EQ(game::create_game_auto_play("pn_stand_in", "unknown mode", 3, true), nullptr);

  std::istringstream rest("2");
  game::script_frames frames;
  EXPECT_TRUE(game::parse_game_script_command("pn_stand_in", "press", rest, frames));
  // The count 2 read from the stream gives two frames, each holding 0x10, 0, 0.
  EXPECT_EQ(frames, (game::script_frames{{0x10, 0, 0}, {0x10, 0, 0}}));
  EXPECT_FALSE(game::parse_game_script_command("pn_stand_in", "other", rest, frames));
}

}  // namespace
