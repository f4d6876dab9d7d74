// A program without game modules.
#include <gtest/gtest.h>

#include "board/game/registry.h"

TEST(game_registry_empty, lookups_report_no_games) {
  EXPECT_TRUE(game::sorted_game_ids().empty());
  EXPECT_FALSE(game::find_game_entry("qd").has_value());
  // The lookup runs in a child process, since find_game ends the program with code 2 instead of
  // returning.
  EXPECT_EXIT(game::find_game("qd"), ::testing::ExitedWithCode(2),
              "^no game \"qd\" in this program \\(it has: none\\)\n$");
}
