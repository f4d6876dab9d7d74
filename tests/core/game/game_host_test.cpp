// The defaults a game's host inherits from game_host.
#include <gtest/gtest.h>

#include "core/game/game_host.h"
#include "host/app/game_context.h"

// The board's boot test, as the board will define it; here it answers what
// the test sets.
namespace {
bool board_ready_answer = false;
// Holds the address of the last machine passed to board_game_ready, so a test can check which one
// the default handed over.
const karvex* board_asked = nullptr;
}  // namespace

// Sits outside the unnamed namespace because it needs external linkage: game_host's default
// boot_complete has to reach this definition at link time.
bool board_game_ready(const karvex& machine) {
  board_asked = &machine;
  return board_ready_answer;
}

namespace {

// Gives four distinct, stable addresses, for index 0 to 3. No karvex is constructed behind them,
// so tests may compare the pointers or pass them on, but nothing may read a machine through them.
karvex* board(int index) {
  static int storage[4];
  return reinterpret_cast<karvex*>(&storage[index]);
}

// Overrides only what has no default, and records the three-machine link calls.
class minimal_host : public game_host {
 public:
  using game_host::make_local_link;
  const ::romset& romset() const override { return *reinterpret_cast<const ::romset*>(this); }
  const ::control_layout& control_layout() override {
    return *reinterpret_cast<const ::control_layout*>(this);
  }
  // Returns a real object so that a call which arrives here can be told from the base default,
  // which returns null.
  std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second,
                                                      karvex* monitor) override {
    link_calls.push_back({first, second, monitor});
    return std::make_unique<local_cabinet_link>();
  }
  std::vector<menu_item> game_menu_items() override {
    menu_item item;
    item.label = "Course";
    return {item};
  }
  std::vector<std::array<karvex*, 3>> link_calls;
};

// Overrides nothing but the ROM set and the control layout, so every other answer a test gets from
// it is the base class's own.
class default_host : public game_host {
 public:
  const ::romset& romset() const override { return *reinterpret_cast<const ::romset*>(this); }
  const ::control_layout& control_layout() override {
    return *reinterpret_cast<const ::control_layout*>(this);
  }
};

TEST(game_host, digital_axis_value_follows_the_held_controls) {
  default_host host;
  struct held {
    unsigned first;
    int second;
    unsigned value;
    unsigned result;
  };
  // With both controls held or neither, the value passes through (77 stays 77). The first alone
  // gives 0 and the second alone 255. The rows with 2 and -1 show that any non-zero number counts
  // as held, not just 1.
  const held cases[] = {{0, 0, 77, 77},  {1, 1, 77, 77}, {1, 0, 77, 0},
                        {0, 1, 77, 255}, {2, 0, 10, 0},  {0, -1, 10, 255}};
  for (const held& c : cases)
    EXPECT_EQ(host.digital_axis_value(*board(0), 1, c.first, c.second, c.value, 0), c.result)
        << c.first << " " << c.second;
}

TEST(game_host, defaults_offer_nothing) {
  default_host host;
  game_context context;
  host.attach(context);
  // A setting is passed in first, so the empty settings map below shows that the default keeps
  // nothing of it.
  host.read_settings({{"draw_distance", "extended"}});
  EXPECT_TRUE(host.settings_map().empty());
  EXPECT_TRUE(host.default_eeprom().empty());
  EXPECT_FALSE(host.needs_recompile());
  EXPECT_FALSE(host.prepare_eeprom());
  EXPECT_FALSE(host.set_picture_ratio(16.0f / 9.0f));
  EXPECT_FALSE(host.forces_standard_shape());
  EXPECT_EQ(host.picture_shape_help(), "");
  EXPECT_FALSE(host.has_play_style());
  EXPECT_TRUE(host.display_menu_items().empty());
  EXPECT_TRUE(host.display_quality_menu_items().empty());
  EXPECT_TRUE(host.sound_menu_items().empty());
  EXPECT_TRUE(host.game_menu_items().empty());
  EXPECT_TRUE(host.player_game_menu_items().empty());
  EXPECT_TRUE(host.shared_game_menu_items().empty());
  EXPECT_FALSE(host.sync_shared_settings(*board(0)));
  EXPECT_TRUE(host.root_menu_items().empty());
  EXPECT_TRUE(host.root_menu_tail_items().empty());
  EXPECT_EQ(host.apply_pending_settings(), 0);
  EXPECT_EQ(host.replay(), nullptr);
  EXPECT_FALSE(host.can_quick_restart());
  EXPECT_FALSE(host.in_attract());
  EXPECT_FALSE(host.has_quick_restart());
  EXPECT_FALSE(host.quick_restart());
  EXPECT_FALSE(host.uses_picture_filter());
  EXPECT_FALSE(host.ready_for_lan());
  EXPECT_EQ(host.game_page_texts(), nullptr);
  // Three machines are supplied, so the null comes from the default itself and not from a missing
  // argument.
  EXPECT_EQ(host.make_local_link(board(0), board(1), board(2)), nullptr);
  EXPECT_EQ(host.trace_state(*board(0)), (std::array<uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(host.supports_lan());
  lan_config lan = host.lan_identity();
  EXPECT_EQ(lan.magic, (std::array<char, 4>{}));
  EXPECT_EQ(lan.base_port, 0);
  EXPECT_EQ(lan.mode, 0);
  EXPECT_EQ(lan.max_members, 0);
  EXPECT_FALSE(host.lan_game_policy());
  EXPECT_TRUE(host.shared_race_settings().empty());
  const unsigned char settings[] = {1, 2};
  EXPECT_FALSE(host.apply_shared_race_settings(settings));
  EXPECT_EQ(host.lan_nvram_range(), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(host.save_file_name(), "");
  EXPECT_EQ(host.save_data(), "");
  // Loading comes before the generation check: the default must leave the count at 0 even after it
  // was given data.
  host.load_save_data("anything");
  EXPECT_EQ(host.save_generation(), 0u);
}

TEST(game_host, boot_complete_asks_the_board) {
  default_host host;
  // Both answers are tried, so a default that returned a constant would fail one pass.
  for (bool ready : {false, true}) {
    board_ready_answer = ready;
    EXPECT_EQ(host.boot_complete(*board(3)), ready);
    EXPECT_EQ(board_asked, board(3));
  }
}

// Only game_menu_items is overridden, so "Course" can get here only if the player menu default
// forwards to it. The last two checks pin a fresh menu_item as enabled and without an action.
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
  // One cabinet leaves the second place null and still passes the monitor; two cabinets fill both
  // places, and a null monitor goes through unchanged.
  EXPECT_EQ(host.link_calls,
            (std::vector<call>{{board(0), nullptr, board(3)}, {board(0), board(1), nullptr}}));

  for (size_t count : {0, 3}) {
    std::vector<karvex*> cabinets;
    for (size_t i = 0; i < count; ++i) cabinets.push_back(board(static_cast<int>(i)));
    // Capture restarts for each count, so each refused list must print the message exactly once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.make_local_link(cabinets, board(3)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Local link: expected one or two players\n");
  }
  // Still the two calls from above: lists of 0 and 3 are refused before the three-machine form is
  // called.
  EXPECT_EQ(host.link_calls.size(), 2u);
}

}  // namespace
