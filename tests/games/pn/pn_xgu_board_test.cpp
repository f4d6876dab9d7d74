// Pugnara's consumer installed on a board without a coprocessor program: the
// main CPU's FIFO words reach the high-level functions and their answers come
// back through the window.
#include <gtest/gtest.h>

#include <bit>

#include "games/pn/pn_xgu_hle.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr uint32_t fifo_port = 0xd80000;

uint32_t bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

TEST(pn_xgu_board, commands_through_the_window) {
  karvex board{synthetic_game::make_regions()};
  ASSERT_EQ(board.coprocessor().low_level, nullptr);
  std::tie(board.coprocessor().hle_run, board.coprocessor().hle_reset) =
      game::create_pn_xgu_hle(board);
  board.reset();

  board.write32(fifo_port, 0x02u << 23);  // multiply
  board.write32(fifo_port, bits(3.0f));
  board.write32(fifo_port, bits(-0.5f));
  EXPECT_EQ(board.read32(fifo_port), bits(-1.5f));
  EXPECT_EQ(board.coprocessor().call_counts, (std::map<int, uint64_t>{{0x02, 1}}));

  board.write32(fifo_port, 0x66u << 23);  // translate and echo: uses the board's counter
  for (uint32_t word : {bits(1.0f), bits(2.0f), bits(3.0f), 4u, 5u, 6u, 7u, 8u}) {
    board.write32(fifo_port, word);
  }
  EXPECT_EQ(board.coprocessor().hle.call66_count, 1u);
  EXPECT_EQ(board.coprocessor().hle.matrix[9],
            1.0f);  // the identity after reset, moved by (1, 2, 3)
  EXPECT_EQ(board.read32(fifo_port), bits(3.0f));
  EXPECT_EQ(board.coprocessor().fifo_out.words.size(), 5u);

  board.write32(fifo_port, 0x04u << 23);
  EXPECT_EQ(board.coprocessor().undecoded_calls, (std::map<int, uint64_t>{{0x04, 1}}));

  // The machine reset ends a skip in progress.
  board.write32(fifo_port, 0x59u << 23);
  for (uint32_t word : {0u, 0u, 0u, 5u}) board.write32(fifo_port, word);
  board.write32(fifo_port, 0x62u << 23);
  board.write32(fifo_port, 0);
  board.write32(fifo_port, 0x00u << 23);  // swallowed by the skip
  board.reset();
  board.write32(fifo_port, 0x00u << 23);
  board.write32(fifo_port, bits(1.0f));
  board.write32(fifo_port, bits(2.0f));
  EXPECT_EQ(board.read32(fifo_port), bits(3.0f));
}

// A board built for the game gets the consumer from the registration.
TEST(pn_xgu_board, a_board_built_for_the_game_installs_the_consumer) {
  karvex board{synthetic_game::make_regions("pn")};
  board.reset();
  board.write32(fifo_port, 0x00u << 23);  // add
  board.write32(fifo_port, bits(1.5f));
  board.write32(fifo_port, bits(2.0f));
  EXPECT_EQ(board.read32(fifo_port), bits(3.5f));
  board.write32(fifo_port, 0x59u << 23);
  for (uint32_t word : {0u, 0u, 0u, 2u}) board.write32(fifo_port, word);
  board.write32(fifo_port, 0x64u << 23);
  EXPECT_EQ(board.coprocessor().fifo_out.words.size(), 2u);
  EXPECT_EQ(board.coprocessor().call_counts,
            (std::map<int, uint64_t>{{0x00, 1}, {0x59, 1}, {0x64, 1}}));
}

}  // namespace
