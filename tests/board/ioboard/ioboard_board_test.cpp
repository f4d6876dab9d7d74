// The I/O boards fitted to the main board, running the test firmware under
// the synthetic game: the board's choice of variant, the inputs reaching the
// game's V60 code through the register file, the game's command reaching the
// EEPROM, and the machine reset.
#include <gtest/gtest.h>

#include <string>

#include "machine/karvex.h"
#include "board/ioboard/ioboard.h"
#include "ioboard_firmware.h"
#include "tests/machine/synthetic_game.h"

namespace {

using namespace ioboard_test;

karvex::regions regions_with(bool first, bool second) {
  karvex::regions regions = synthetic_game::make_regions();
  if (first) regions.ioboard = firmware(1);
  if (second) regions.ioboard2 = firmware(2);
  return regions;
}

TEST(ioboard_on_board, the_board_fits_the_second_variant_when_its_firmware_is_there) {
  const karvex first{regions_with(true, false)};
  EXPECT_NE(first.io_window().ioboard, nullptr);
  EXPECT_EQ(first.io_window().ioboard2, nullptr);
  const karvex second{regions_with(false, true)};
  EXPECT_EQ(second.io_window().ioboard, nullptr);
  EXPECT_NE(second.io_window().ioboard2, nullptr);
  const karvex both{regions_with(true, true)};
  EXPECT_EQ(both.io_window().ioboard, nullptr);
  EXPECT_NE(both.io_window().ioboard2, nullptr);
}

class ioboard_on_board : public testing::TestWithParam<int> {
 protected:
  karvex board{regions_with(GetParam() == 1, GetParam() == 2)};

  void SetUp() override { board.reset(); }
  const eeprom_words& words() const { return *board.eeprom(); }
  void run_frames(int frames) {
    for (int k = 0; k < frames; ++k) board.run_frame();
  }
};

TEST_P(ioboard_on_board, the_game_reads_the_inputs_the_firmware_serves) {
  board.io_window().inputs.buttons = {0x5a, 0xc3, 0x0f};
  ASSERT_TRUE(board.io_window().set_analog(0, 0x77));
  run_frames(3);
  EXPECT_EQ(board.read8(synthetic_game::button_copy_address), 0x5a);
  EXPECT_EQ(board.read16(0xc00000), 0xff77);
  EXPECT_EQ(board.read16(0xc00004), 0xff30);  // the controls' rest value
  EXPECT_EQ(board.read16(0xc00014), 0xff0f);
  EXPECT_EQ(board.read16(0xc00042), 0xff40);

  board.io_window().inputs.buttons[0] = 0xa5;
  run_frames(2);
  EXPECT_EQ(board.read8(synthetic_game::button_copy_address), 0xa5);
}

// With an I/O board fitted, the byte sources the V60's device page names for
// the window are its register file, read as the board's byte read gives it.
TEST_P(ioboard_on_board, the_window_byte_sources_read_as_the_bus) {
  run_frames(2);
  const v60_device_page& device = board.cpu().m_program_space.device_pages[0xc0];
  ASSERT_NE(device.byte_sources, nullptr);
  ASSERT_EQ(device.source_count, 0x1000u);
  for (uint32_t offset = 0; offset < device.source_count; ++offset) {
    const uint32_t address = 0xc00000 + device.source_start + offset;
    ASSERT_EQ(*device.byte_sources[offset], board.read8(address)) << std::hex << address;
  }
}

TEST_P(ioboard_on_board, the_output_byte_reaches_the_board) {
  board.write8(0xc0001e, 0x3c);
  run_frames(2);
  EXPECT_EQ(board.io_window().io_output, 0x3c);
}

TEST_P(ioboard_on_board, the_games_command_writes_the_eeprom) {
  // The game sends command 3 at boot with the word bytes 0: word 0 becomes 0.
  run_frames(3);
  EXPECT_EQ(board.read16(0xc00040), 0xff00);
  EXPECT_EQ(words()[0], 0x0000);
  EXPECT_EQ(words()[1], 0xffff);

  // A reset clears the register file and the EEPROM keeps its words.
  board.write8(0xc00044, 0x12);  // word bytes 34 and 35, word number 36
  board.write8(0xc00046, 0x34);
  board.write8(0xc00048, 7);
  board.write8(0xc00040, 3);
  run_frames(3);
  EXPECT_EQ(words()[7], 0x1234);
  board.reset();
  EXPECT_EQ(board.io_window().register_file[33], 0);
  EXPECT_EQ(words()[7], 0x1234);
  run_frames(3);
  EXPECT_EQ(board.io_window().register_file[33], 0x40);
  EXPECT_EQ(words()[7], 0x1234);
}

INSTANTIATE_TEST_SUITE_P(variants, ioboard_on_board, testing::Values(1, 2), [](const auto& info) {
  return std::string(info.param == 1 ? "io_board" : "io_board_adv");
});

}  // namespace
