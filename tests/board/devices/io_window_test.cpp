// The I/O window alone: the built-in input substitute's registers and busy
// time, the analog channels a game's controls make live, the window as an
// I/O board's register file, and the state record.

#include "board/devices/io_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two named channels (0 and 2); channel 1 is a gap the game lacks.
game::controls two_channels(bool substitute_analog) {
  game::controls controls;
  controls.analog_names[0] = "Wheel";
  controls.analog_names[2] = "Pedal";
  // The missing channels 1 and 3 have rest values other than 0, so a read of 0 shows that the name
  // was checked and not just the value returned.
  controls.analog_rest = {0x80, 0x11, 0x33, 0x22, 0, 0, 0, 0};
  controls.substitute_analog = substitute_analog ? 1 : 0;
  return controls;
}

TEST(io_window, substitute_registers) {
  const game::controls controls = two_channels(true);
  io_window window{controls};
  EXPECT_EQ(window.inputs.analog[0], 0x80) << "the channels start at rest";
  window.inputs.buttons = {0xfe, 0xfd, 0xfb};
  window.write(15, 0x3c);
  window.write(40, 0x99);
  struct register_case {
    uint32_t index;
    uint8_t value;
  };
  // The index wraps at 2048: 0x800 + 40 reads register 40, and 0x800 + 8 reads the first button
  // byte.
  for (const register_case& c : {
           register_case{0, 0x80}, register_case{1, 0x00},  // no channel 1: 0
           register_case{2, 0x33}, register_case{3, 0x00},  // rest 0x22, but no channel 3
           register_case{8, 0xfe}, register_case{9, 0xfd}, register_case{10, 0xfb},
           register_case{11, 0xff}, register_case{14, 0xff}, register_case{15, 0x3c},
           register_case{33, 0x40},  // always ready
           register_case{40, 0x99},  // other registers are plain storage
           register_case{0x800 + 40, 0x99}, register_case{0x800 + 8, 0xfe},  // 2048 registers
       }) {
    EXPECT_EQ(window.read(c.index), c.value) << "register " << c.index;
  }

  // The window keeps the game's controls, which outlive it as a game's records do.
  const game::controls no_analog = two_channels(false);
  io_window without_analog{no_analog};
  // Stored directly, since set_analog would refuse it. The read of 0 therefore comes from the
  // substitute and not from an empty channel.
  without_analog.inputs.analog[0] = 0x55;
  EXPECT_EQ(without_analog.read(0), 0) << "the substitute serves no analog for this game";
}

TEST(io_window, substitute_commands_stay_busy_for_their_time) {
  const game::controls controls = two_channels(true);
  struct command_case {
    uint8_t command;
    int64_t busy_cycles;
  };
  for (const command_case& c :
       {command_case{3, 1600000}, command_case{1, 160}, command_case{0x7f, 160}}) {
    io_window window{controls};
    // Writing register 32 starts the busy time. The register reads back the command until its
    // cycles have run, then 0. The test stops one cycle short and then runs the last one, so an
    // error of a single cycle shows.
    window.write(32, c.command);
    EXPECT_EQ(window.read(32), c.command);
    window.run(static_cast<int>(c.busy_cycles - 1));
    EXPECT_EQ(window.read(32), c.command) << int{c.command} << " still busy";
    window.run(1);
    EXPECT_EQ(window.read(32), 0) << int{c.command} << " done";
  }
}

TEST(io_window, analog_channels_need_a_name_and_a_server) {
  const game::controls served = two_channels(true);
  const game::controls unserved = two_channels(false);
  io_window window{served};
  io_window quiet{unserved};
  // Channels -1 and 8 lie just outside the eight and must be refused without touching the array.
  for (int channel : {-1, 0, 1, 2, 3, 7, 8}) {
    const bool named = channel == 0 || channel == 2;
    EXPECT_EQ(window.analog_live(channel), named) << channel;
    EXPECT_FALSE(quiet.analog_live(channel)) << channel;
    // The result tells whether the byte was taken. A refused one leaves the channel as it was,
    // which the checks after the loop read back.
    EXPECT_EQ(window.set_analog(channel, 0x42), named) << channel;
    EXPECT_FALSE(quiet.set_analog(channel, 0x42)) << channel;
  }
  EXPECT_EQ(window.inputs.analog[0], 0x42);
  EXPECT_EQ(window.inputs.analog[1], 0x11) << "a channel the game lacks keeps its value";
  EXPECT_EQ(quiet.inputs.analog[0], 0x80);

  // With an I/O board a named channel is live without the substitute.
  quiet.attach_io_board({0x00}, {});
  // The game's controls still say that the substitute serves no analog, so it is the board that
  // makes channel 2 live. Channel 1 has no name and stays dead.
  EXPECT_TRUE(quiet.analog_live(2));
  EXPECT_FALSE(quiet.analog_live(1));
  EXPECT_TRUE(quiet.set_analog(2, 0x64));
  EXPECT_EQ(quiet.ioboard->analog[2], 0x64) << "the I/O board sees the byte at once";
}

TEST(io_window, with_an_io_board_the_window_is_its_register_file) {
  const game::controls controls = two_channels(true);
  io_window window{controls};
  EXPECT_EQ(window.eeprom(), nullptr) << "no I/O board, no EEPROM";
  window.write(40, 0x5a);

  window.attach_io_board({0x00}, {});
  ASSERT_NE(window.ioboard, nullptr);
  EXPECT_EQ(window.ioboard2, nullptr);
  EXPECT_EQ(window.eeprom(), &window.ioboard->eeprom);
  // These registers have a special meaning in the substitute: 33 would always read 0x40 there.
  // With a board they are plain bytes. For 0x7ff the value 0x800 is cut to a byte, 0x00.
  for (uint32_t index : {0u, 8u, 15u, 32u, 33u, 0x7ffu}) {
    window.write(index, static_cast<uint8_t>(index + 1));
    EXPECT_EQ(window.register_file[index], static_cast<uint8_t>(index + 1)) << index;
    EXPECT_EQ(window.read(index), static_cast<uint8_t>(index + 1)) << index;
  }
  EXPECT_EQ(window.substitute_command, 0) << "the substitute does not see register 32";
  window.reset();
  EXPECT_EQ(window.register_file[40], 0) << "a reset clears the I/O board's register file";

  io_window second{controls};
  // Both firmware images are given, yet only one board is made, and eeprom must follow the one
  // that exists.
  second.attach_io_board({0x00}, {0x00});
  EXPECT_EQ(second.ioboard, nullptr) << "the second variant's firmware wins";
  ASSERT_NE(second.ioboard2, nullptr);
  EXPECT_EQ(second.eeprom(), &second.ioboard2->eeprom);

  // Without an I/O board the register file is the EEPROM image; a reset keeps it.
  io_window plain{controls};
  plain.write(100, 0x77);
  plain.reset();
  EXPECT_EQ(plain.read(100), 0x77);
}

TEST(io_window, a_copied_state_record_answers_the_same) {
  const game::controls controls = two_channels(true);
  io_window source{controls};
  source.inputs.buttons = {0x01, 0x02, 0x03};
  source.set_analog(2, 0x44);
  source.write(15, 0x21);
  // Command 3 is busy for 1600000 cycles and 1000 of them run before the copy, so the record has
  // to carry the time left as well as the command.
  source.write(32, 3);
  source.run(1000);
  source.write(200, 0xab);

  io_window copy{controls};
  // Only the state record is assigned; the copy keeps the controls it was built with.
  static_cast<io_window::state&>(copy) = source;
  for (uint32_t index = 0; index < 0x800; ++index) {
    ASSERT_EQ(copy.read(index), source.read(index)) << index;
  }
  // With the 1000 cycles already run this makes 1599999, one short of the end. The copy still
  // answers 3 and needs just one more cycle to finish.
  copy.run(1600000 - 1001);
  source.run(1600000 - 1001);
  EXPECT_EQ(copy.read(32), 3);
  copy.run(1);
  EXPECT_EQ(copy.read(32), 0);
}

}  // namespace
