// What a scenario run asks of the board: the I/O board's signature in the
// I/O window and the advanced board's hand-shake, the geometry the game
// pushed into the coprocessor in a frame, and the unhandled-call marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "board/devices/coprocessor_window.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Z80 code for the advanced I/O board that stores `bytes` from register-file
// byte `address` on through its mailbox (data register 10, command register
// 9: set address low, set address high, store), then waits.
std::vector<uint8_t> storing_firmware(uint16_t address, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> code;
  const auto out = [&code](uint8_t value, uint8_t port) {
    code.insert(code.end(), {0x3e, value, 0xd3, port});  // ld a,value; out (port),a
  };
  for (const uint8_t byte : bytes) {
    out(static_cast<uint8_t>(address), 10);
    out(0, 9);
    out(static_cast<uint8_t>(address >> 8), 10);
    out(1, 9);
    out(byte, 10);
    out(7, 9);
    address += 1;
  }
  code.insert(code.end(), {0x18, 0xfe});  // jr $
  return code;
}

std::unique_ptr<karvex> board_with_io(std::vector<uint8_t> firmware2) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.ioboard2 = std::move(firmware2);
  auto board = std::make_unique<karvex>(std::move(regions));
  board->reset();
  return board;
}

TEST(board_scenario_facts, the_advanced_board_completes_its_hand_shake_by_storing_the_signature) {
  struct io_case {
    const char* name;
    uint16_t address;
    std::vector<uint8_t> bytes;
    bool handshake;
  };
  const std::vector<io_case> cases{
      {"signature", 0x1a, {'O', 'R', 'V', 'A'}, true},
      {"three_letters", 0x1a, {'O', 'R', 'V'}, false},
      {"elsewhere", 0x20, {'O', 'R', 'V', 'A'}, false},
      {"other_word", 0x1a, {'O', 'R', 'V', 'E'}, false},
  };
  for (const io_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = board_with_io(storing_firmware(c.address, c.bytes));
    EXPECT_FALSE(board->io_signature_present());
    EXPECT_FALSE(board->io_handshake_complete());
    board->run_frame();
    EXPECT_EQ(board->io_signature_present(), c.handshake);
    EXPECT_EQ(board->io_handshake_complete(), c.handshake);
    // A reset starts the hand-shake again on a cleared window.
    board->reset();
    EXPECT_FALSE(board->io_signature_present());
    EXPECT_FALSE(board->io_handshake_complete());
  }
}

TEST(board_scenario_facts, a_signature_the_board_did_not_store_is_no_hand_shake) {
  auto waiting = board_with_io({0x18, 0xfe});
  auto plain = board_with_io({});
  for (karvex* board : {waiting.get(), plain.get()}) {
    for (size_t n = 0; n < io_signature.size(); ++n)
      board->io_window().register_file[io_signature_offset + n] = io_signature[n];
    board->run_frame();
    EXPECT_TRUE(board->io_signature_present());
    EXPECT_FALSE(board->io_handshake_complete());
  }
  EXPECT_FALSE(plain->io_window().ioboard2);
}

TEST(board_scenario_facts, geometry_counts_the_words_pushed_in_the_current_frame) {
  auto board = board_with_io({});
  const auto push = [&board](uint32_t word) {
    board->write16(coprocessor_window::fifo_window, static_cast<uint16_t>(word));
    board->write16(coprocessor_window::fifo_window + 2, static_cast<uint16_t>(word >> 16));
  };
  board->run_frame();
  const uint32_t own = board->geometry_submitted();  // what the program itself pushes
  push(0x12345678);
  push(0x9abcdef0);
  // A low half alone is no word yet.
  board->write16(coprocessor_window::fifo_window, 0x1111);
  EXPECT_EQ(board->geometry_submitted(), own + 2);
  // The next frame counts afresh from its line 0.
  board->run_line();
  EXPECT_LE(board->geometry_submitted(), own);
  board->coprocessor().frame_geometry_words = UINT32_MAX;
  push(1);
  EXPECT_EQ(board->geometry_submitted(), UINT32_MAX);
}

TEST(board_scenario_facts, an_undecoded_call_marks_the_board) {
  auto board = board_with_io({});
  EXPECT_FALSE(board->unhandled_xgu_call());
  board->coprocessor().call_counts[0x10] += 1;
  EXPECT_FALSE(board->unhandled_xgu_call());
  board->coprocessor().undecoded_calls[0x71] += 1;
  EXPECT_TRUE(board->unhandled_xgu_call());
}

}  // namespace
