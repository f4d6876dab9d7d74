// The defaults a game's host inherits from game_host.
#include <gtest/gtest.h>

#include <cstdlib>

#include "games/game_host/game_host.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Boards of the synthetic game (whose profile names a ready word), made on
// first use.
karvex* board(int index) {
  static std::unique_ptr<karvex> boards[4];
  if (!boards[index]) boards[index] = std::make_unique<karvex>(synthetic_game::make_regions());
  return boards[index].get();
}

// The game's ROM set and control layout are never asked for here.
class default_host : public game_host {
 public:
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
};

// A link that links nothing.
class idle_link : public local_cabinet_link {
 public:
  void run_frame(uint64_t) override {}
  cabinet_link_state cabinet_state(unsigned) const override { return {}; }
  bool retire(karvex&) override { return false; }
};

// Overrides only what has no default, and records the three-machine link calls.
class minimal_host : public default_host {
 public:
  using game_host::make_local_link;
  std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second,
                                                      karvex* monitor) override {
    link_calls.push_back({first, second, monitor});
    return std::make_unique<idle_link>();
  }
  std::vector<menu_item> game_menu_items() override {
    menu_item item;
    item.label = "Course";
    return {item};
  }
  std::vector<std::array<karvex*, 3>> link_calls;
};

TEST(game_host, digital_axis_value_follows_the_held_controls) {
  default_host host;
  struct held {
    unsigned first;
    int second;
    unsigned value;
    unsigned result;
  };
  const held cases[] = {{0, 0, 77, 77},  {1, 1, 77, 77}, {1, 0, 77, 0},
                        {0, 1, 77, 255}, {2, 0, 10, 0},  {0, -1, 10, 255}};
  for (const held& c : cases)
    EXPECT_EQ(host.digital_axis_value(*board(0), 1, c.first, c.second, c.value, 0), c.result)
        << c.first << " " << c.second;
}

// The defaults whose value callers read as "the game has no such thing".
TEST(game_host, defaults_mean_the_game_offers_none_of_its_extras) {
  default_host host;
  EXPECT_TRUE(host.default_eeprom().empty());
  EXPECT_EQ(host.replay(), nullptr);
  EXPECT_EQ(host.game_page_texts(), nullptr);
  EXPECT_EQ(host.make_local_link(board(0), board(1), board(2)), nullptr);
  EXPECT_EQ(host.apply_pending_settings(), 0);
  EXPECT_FALSE(host.supports_lan());
  EXPECT_EQ(host.lan_identity().mode, 0);
  EXPECT_EQ(host.lan_identity().base_port, 0);
  EXPECT_FALSE(host.lan_game_policy());
  EXPECT_EQ(host.save_file_name(), "");
}

// The default boot test is the board's: the synthetic game is ready once its
// ready word in work RAM is non-zero.
TEST(game_host, boot_complete_asks_the_board) {
  default_host host;
  karvex& machine = *board(3);
  machine.reset();
  const uint32_t ready_word = synthetic_game::ready_word_offset;
  EXPECT_FALSE(host.boot_complete(machine));
  machine.work_ram()[ready_word + 2] = 1;
  EXPECT_TRUE(host.boot_complete(machine));
  machine.work_ram()[ready_word + 2] = 0;
  EXPECT_FALSE(host.boot_complete(machine));
}

TEST(game_host, player_game_menu_items_default_to_the_game_menu_items) {
  minimal_host host;
  std::vector<menu_item> items = host.player_game_menu_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Course");
  EXPECT_FALSE(items[0].disabled);
  EXPECT_FALSE(items[0].activate);
}

TEST(game_host, the_list_form_of_make_local_link_takes_one_or_two_cabinets) {
  minimal_host host;
  EXPECT_NE(host.make_local_link(std::vector<karvex*>{board(0)}, board(3)), nullptr);
  EXPECT_NE(host.make_local_link(std::vector<karvex*>{board(0), board(1)}, nullptr), nullptr);
  using call = std::array<karvex*, 3>;
  EXPECT_EQ(host.link_calls,
            (std::vector<call>{{board(0), nullptr, board(3)}, {board(0), board(1), nullptr}}));

  for (size_t count : {0, 3}) {
    std::vector<karvex*> cabinets;
    for (size_t i = 0; i < count; ++i) cabinets.push_back(board(static_cast<int>(i)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.make_local_link(cabinets, board(3)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Local link: expected one or two players\n");
  }
  EXPECT_EQ(host.link_calls.size(), 2u);
}

}  // namespace
