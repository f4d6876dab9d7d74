// The local cabinet's frame in a linked LAN game: its lines run one by one
// and the link's group is loaded once, just before line 384, so that the
// vertical blank's line already sees the peers' cars; without a peer's
// block for the frame nothing is loaded.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/session/session_lan.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr uint32_t frame_generation = 0x51e55ed;

// A master cabinet of two with its board linked in its role, and the
// slave's block, whose car block carries `peer_car` in its first byte.
struct linked_master {
  std::unique_ptr<karvex> board = std::make_unique<karvex>(synthetic_game::make_regions());
  lan_link link;

  linked_master() {
    const std::array<uint32_t, 2> ids = {11, 22};
    reset_lan_link(link, 1, ids, frame_generation, {});
    board->reset();
    kxcomm& block = board->attach_link_block();
    block.enable = 1;
    block.ram[1] = 1;
    board->set_external_link_exchange(true);
  }
  void peer_block(uint8_t peer_car) {
    lan_cabinet_record& peer = link.cabinets[1];
    peer.have = 1;
    peer.image[1] = 2;
    peer.image[4] = 1;
    peer.image[kxcomm::own_car_block] = peer_car;
  }
};

TEST(session_lan, the_group_is_loaded_once_just_before_the_vertical_blank) {
  linked_master master;
  master.peer_block(0x5a);
  // The exchange count and the peer's car as each line begins.
  std::vector<uint64_t> counts;
  std::vector<uint8_t> cars;
  master.board->line_hook = [&](int) {
    counts.push_back(master.board->link_block()->counter);
    cars.push_back(
        master.board->link_block()->ram[kxcomm::first_car_slot + kxcomm::car_block_size]);
  };
  run_linked_lan_frame(master.link, *master.board);
  ASSERT_EQ(counts.size(), static_cast<size_t>(karvex::lines_per_frame));
  EXPECT_EQ(master.board->line_counter(), 0);
  EXPECT_EQ(counts[karvex::vblank_line - 1], 0u);
  EXPECT_EQ(counts[karvex::vblank_line], 1u);
  EXPECT_EQ(counts.back(), 1u);
  EXPECT_EQ(cars[karvex::vblank_line - 1], 0);
  EXPECT_EQ(cars[karvex::vblank_line], 0x5a);
  EXPECT_EQ(master.link.board_started, 1);
}

TEST(session_lan, a_frame_without_the_peers_block_loads_nothing) {
  linked_master master;
  run_linked_lan_frame(master.link, *master.board);
  EXPECT_EQ(master.board->link_block()->counter, 0u);
  EXPECT_EQ(master.link.board_started, 0);
  // The gate holds the next frame until the block is there.
  EXPECT_FALSE(linked_game_ready(master.link, *master.board));
  master.peer_block(1);
  EXPECT_TRUE(linked_game_ready(master.link, *master.board));
}

}  // namespace
