// The test firmware on each variant: it serves the buttons and the analog
// channels through the register file, passes the main CPU's output byte on,
// reads and writes EEPROM words on request, and on the second variant counts
// timer interrupts.
#include <gtest/gtest.h>

#include <functional>

#include "ioboard_firmware.h"
#include "ioboard_test_support.h"

namespace {

using namespace ioboard_test;

constexpr double line_microseconds = 41.0;

template <typename Board>
class ioboard_firmware : public testing::Test {
 protected:
  static constexpr int variant = std::is_same_v<Board, io_board> ? 1 : 2;
  rig<Board> r{firmware(variant)};
  uint8_t& file(int byte) { return r.register_file[byte]; }

  // Runs scanline slices until `done` holds; false when it does not within
  // `lines` of them.
  bool run_until(const std::function<bool()>& done, int lines = 5000) {
    for (int k = 0; k < lines; ++k) {
      if (done()) return true;
      r.board->run(line_microseconds);
    }
    return done();
  }
  void run_lines(int lines) {
    for (int k = 0; k < lines; ++k) r.board->run(line_microseconds);
  }
  // Sends a command through the register file and waits for the firmware to
  // clear it.
  bool command(uint8_t code) {
    file(command_byte) = code;
    return run_until([&] { return file(command_byte) == 0; });
  }
};

using variants = testing::Types<io_board, io_board_adv>;
TYPED_TEST_SUITE(ioboard_firmware, variants);

TYPED_TEST(ioboard_firmware, boots_and_enables_eeprom_writes) {
  ASSERT_TRUE(this->run_until([&] { return this->file(status_byte) == running_status; }));
  this->run_lines(10);
  EXPECT_EQ(this->r.board->eeprom_protocol.ee_locked, 0);
  EXPECT_EQ(this->r.board->eeprom, blank_eeprom());
}

TYPED_TEST(ioboard_firmware, serves_buttons_and_analog_channels) {
  TypeParam& board = *this->r.board;
  const std::array<std::array<uint8_t, 3>, 2> buttons = {{{0x12, 0x34, 0x56}, {0xfe, 0x7f, 0xa5}}};
  const std::array<std::array<uint8_t, 8>, 2> analog = {
      {{0x00, 0x01, 0x80, 0x7f, 0xff, 0x55, 0xaa, 0x3c}, {9, 8, 7, 6, 5, 4, 3, 2}}};
  for (int round = 0; round < 2; ++round) {
    board.buttons = buttons[round];
    board.analog = analog[round];
    this->run_lines(200);  // a few passes of the main loop
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(this->file(first_button_byte + k), buttons[round][k]) << "button byte " << k;
    }
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(this->file(first_analog_byte + k), analog[round][k]) << "analog channel " << k;
    }
  }
}

TYPED_TEST(ioboard_firmware, passes_the_output_byte_on) {
  this->file(output_byte) = 0x5a;
  ASSERT_TRUE(this->run_until([&] { return this->r.board->output == 0x5a; }));
  this->file(output_byte) = 0x00;
  ASSERT_TRUE(this->run_until([&] { return this->r.board->output == 0x00; }));
}

TYPED_TEST(ioboard_firmware, writes_and_reads_eeprom_words) {
  TypeParam& board = *this->r.board;
  board.eeprom[9] = 0xbeef;
  this->run_lines(100);
  this->file(word_high_byte) = 0x12;
  this->file(word_low_byte) = 0x34;
  this->file(word_number_byte) = 5;
  ASSERT_TRUE(this->command(write_word_command));
  EXPECT_EQ(board.eeprom[5], 0x1234);
  EXPECT_EQ(board.eeprom[4], 0xffff);
  EXPECT_EQ(board.eeprom[6], 0xffff);
  EXPECT_EQ(board.eeprom[9], 0xbeef);

  this->file(word_number_byte) = 9;
  ASSERT_TRUE(this->command(read_word_command));
  EXPECT_EQ(this->file(word_high_byte), 0xbe);
  EXPECT_EQ(this->file(word_low_byte), 0xef);
  this->file(word_number_byte) = 5;
  ASSERT_TRUE(this->command(read_word_command));
  EXPECT_EQ(this->file(word_high_byte), 0x12);
  EXPECT_EQ(this->file(word_low_byte), 0x34);

  const eeprom_image image = save_eeprom_image(board.eeprom);
  EXPECT_EQ(image[10], 0x34);
  EXPECT_EQ(image[11], 0x12);
}

TEST(ioboard_firmware_timers, the_second_variant_counts_timer_interrupts) {
  rig<io_board_adv> r(firmware(2));
  const int lines = 1000;  // 41 ms: 41000 * 9.8304 / 4096 = 98.4 ticks
  for (int k = 0; k < lines; ++k) r.board->run(line_microseconds);
  EXPECT_EQ(r.board->ram[0], 98);
  EXPECT_NEAR(r.register_file[tick_byte], 98, 1);
}

}  // namespace
