// Both variants' memory maps as tables, the register block with its direction
// register and mailbox, the analog read-out, the second variant's ports and
// write counter, and what each variant's reset keeps.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ioboard_test_support.h"

namespace {

using ioboard_test::rig;

constexpr int rom_byte = -1;

uint8_t pattern(size_t offset) {
  return static_cast<uint8_t>(offset * 7 + (offset >> 8));
}

std::vector<uint8_t> patterned_firmware(size_t size) {
  std::vector<uint8_t> image(size);
  for (size_t k = 0; k < size; ++k) image[k] = pattern(k);
  return image;
}

// A write (when given) and the read that follows; `read` rom_byte means the
// firmware's byte at the address.
struct map_row {
  uint16_t address;
  std::optional<uint8_t> write;
  int read;
};

template <typename Board>
void check_map(const std::vector<map_row>& rows) {
  rig<Board> r(patterned_firmware(0x10000));
  for (const map_row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << row.address);
    if (row.write) r.write(row.address, *row.write);
    const int expected = row.read == rom_byte ? pattern(row.address) : row.read;
    EXPECT_EQ(r.read(row.address), expected);
  }
}

TEST(ioboard_map, first_variant) {
  check_map<io_board>({
      {0x0000, std::nullopt, rom_byte},
      {0x3fff, 0x00, rom_byte},  // ROM ignores writes
      {0x4000, 0x5a, 0x5a},      // RAM
      {0x5fff, 0xa5, 0xa5},
      {0x6000, 0x12, 0x00},  // the firmware image goes on here, but nothing is mapped
      {0x7fff, 0x12, 0x00},
      {0x8007, 0x12, 0xff},          // register 7
      {0x8009, 0x33, 0xff},          // register 9 reads 0xff ...
      {0x800b, std::nullopt, 0x33},  // ... and register 11 the last command
      {0x800a, 0x44, 0x44},          // data latch
      {0x800d, std::nullopt, 0x08},
      {0x800e, 0x12, 0xff},
      {0x800f, 0x12, 0xff},
      {0x8010, 0x12, 0x00},
      {0x8040, 0x12, 0x00},
      {0x8100, 0x12, 0x00},
      {0x8200, 0x12, 0x00},
      {0xc004, 0x12, 0x00},
      {0xe000, 0x12, 0x00},
      {0xffff, 0x12, 0x00},
  });
}

TEST(ioboard_map, advanced_variant) {
  check_map<io_board_adv>({
      {0x0000, std::nullopt, rom_byte},
      {0x4000, 0x00, rom_byte},
      {0x7fff, 0x00, rom_byte},
      {0xe000, 0x5a, 0x5a},
      {0xffff, 0xa5, 0xa5},
      {0x8007, 0x12, 0xff},
      {0x800d, std::nullopt, 0x08},
      {0x8010, 0x12, 0xff},
      {0x8040, 0x12, 0xff},  // DO high while idle
      {0x8041, 0x12, 0xff},
      {0x8100, std::nullopt, 0x80},
      {0x810f, std::nullopt, 0x80},
      {0x8110, 0x12, 0xff},
      {0x8208, 0x12, 0xff},
      {0xa000, 0x12, 0xff},
      {0xc000, 0x12, 0xff},  // the first variant's analog read-out is not here
      {0xdfff, 0x12, 0xff},
  });
}

TEST(ioboard_map, a_short_firmware_is_padded_and_a_long_one_cut) {
  io_register_file file{};
  const io_board first_board({1, 2, 3}, file);
  EXPECT_EQ(first_board.rom.size(), 0x10000u);
  EXPECT_EQ(first_board.rom[2], 3);
  EXPECT_EQ(first_board.rom[3], 0xff);
  const io_board_adv second_board(std::vector<uint8_t>(0x9000, 0x11), file);
  EXPECT_EQ(second_board.rom.size(), 0x8000u);
  EXPECT_EQ(second_board.rom[0x7fff], 0x11);
}

// Registers 0-6 read their latch while their direction bit is clear and their
// input while it is set. Inputs per register, buttons 0x11, 0x22, 0x33.
struct input_row {
  uint8_t bank;  // the analog bank, which gates the first variant's buttons
  std::vector<uint8_t> inputs;
};

template <typename Board>
void check_inputs(const input_row& row) {
  rig<Board> r;
  r.board->buttons = {0x11, 0x22, 0x33};
  for (uint16_t n = 0; n < 7; ++n) r.write(0x8000 + n, static_cast<uint8_t>(0xa0 + n));
  r.board->select = row.bank;
  for (uint16_t n = 0; n < 7; ++n) {
    EXPECT_EQ(r.read(0x8000 + n), (r.board->latch[n])) << "register " << n << " as output";
  }
  r.write(0x8008, 0x7f);
  EXPECT_EQ(r.read(0x8008), 0x7f);
  for (uint16_t n = 0; n < 7; ++n) {
    EXPECT_EQ(r.read(0x8000 + n), row.inputs[n]) << "register " << n << " as input";
  }
}

TEST(ioboard_registers, first_variant_inputs) {
  // Register 6 shows DO (1 while the EEPROM is idle) in bit 7.
  check_inputs<io_board>({0, {0xff, 0x11, 0x22, 0x33, 0xff, 0xff, 0xff}});
  check_inputs<io_board>({1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}});
}

TEST(ioboard_registers, advanced_variant_inputs) {
  check_inputs<io_board_adv>({0, {0x11, 0x22, 0x33, 0xff, 0xff, 0xff, 0xff}});
  check_inputs<io_board_adv>({1, {0x11, 0x22, 0x33, 0xff, 0xff, 0xff, 0xff}});
}

TEST(ioboard_registers, first_variant_register_6_shows_do_in_bit_7) {
  rig<io_board> r;
  r.write(0x8008, 0x40);
  r.at(10);
  r.write(0x8000, 0x40);  // CS high: selected and ready
  r.board->eeprom_protocol.ee_busy_until = 100;
  EXPECT_EQ(r.read(0x8006), 0x7f);  // busy
  r.at(100);
  EXPECT_EQ(r.read(0x8006), 0xff);
}

// Each variant's output register; a register turned from input back to
// output drives its latch again.
template <typename Board>
void check_output(uint16_t output_register) {
  rig<Board> r;
  r.write(output_register, 0x44);
  EXPECT_EQ(r.board->output, 0x44);
  const uint8_t bit = static_cast<uint8_t>(1 << (output_register & 7));
  r.write(0x8008, bit);
  r.write(output_register, 0x55);  // an input's latch still drives
  EXPECT_EQ(r.board->output, 0x55);
  r.board->output = 0;
  r.write(0x8008, bit);  // no change of direction
  EXPECT_EQ(r.board->output, 0);
  r.write(0x8008, 0);
  EXPECT_EQ(r.board->output, 0x55);
}

TEST(ioboard_registers, output_register) {
  check_output<io_board>(0x8005);
  check_output<io_board_adv>(0x8003);
}

TEST(ioboard_registers, first_variant_register_0_drives_the_bank_and_eeprom_lines_again) {
  rig<io_board> r;
  r.write(0x8008, 0x01);
  r.write(0x8000, 0x41);  // bank 1, CS high, whatever the direction
  EXPECT_EQ(r.board->select, 1);
  EXPECT_EQ(r.board->eeprom_protocol.ee_state, eeprom_93c46::selected);
  r.board->select = 0;
  r.write(0x8000 + 6, 0);  // another register's latch changes nothing here
  EXPECT_EQ(r.board->select, 0);
  r.write(0x8008, 0x00);
  EXPECT_EQ(r.board->select, 1);
  EXPECT_EQ(r.board->eeprom_protocol.ee_cs, 1);
}

// The mailbox: register 10 holds the data, register 9 runs a command,
// register 12 reads the register-file byte at the address.
template <typename Board>
void check_mailbox() {
  rig<Board> r;
  const auto command = [&](uint8_t data, uint8_t code) {
    r.write(0x800a, data);
    r.write(0x8009, code);
  };
  command(0x34, 0);
  command(0x0f, 1);
  command(0x99, 7);
  EXPECT_EQ(r.register_file[0x734], 0x99);
  EXPECT_EQ(r.read(0x800c), 0x99);
  command(0x1f, 1);  // the address keeps 11 bits
  command(0x77, 7);
  EXPECT_EQ(r.register_file[0x734], 0x77);
  command(0x42, 0x73);
  EXPECT_EQ(r.register_file[3], 0x42);
  command(0x43, 0x70);
  EXPECT_EQ(r.register_file[0], 0x43);
  command(0x44, 0x78);  // no command
  command(0x45, 2);
  EXPECT_EQ(r.register_file[0x734], 0x77);
  EXPECT_EQ(r.read(0x800b), 2);
  EXPECT_EQ(r.read(0x800a), 0x45);
  r.register_file[0x734] = 0x5e;  // the main CPU's write shows at once
  EXPECT_EQ(r.read(0x800c), 0x5e);
  for (int k = 0; k < 2048; ++k) {
    if (k != 0 && k != 3 && k != 0x734) {
      EXPECT_EQ(r.register_file[k], 0) << k;
    }
  }
}

TEST(ioboard_registers, mailbox) {
  check_mailbox<io_board>();
  check_mailbox<io_board_adv>();
}

// The analog read-out: a select loads the channel, eight reads shift it out.
template <typename Board>
uint8_t read_channel(rig<Board>& r, uint16_t select_address, uint16_t readout_address) {
  r.write(select_address, 0);
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint8_t read = r.read(readout_address);
    EXPECT_EQ(read | 1, 0xff);
    value = static_cast<uint8_t>(value << 1 | (read & 1));
  }
  EXPECT_EQ(r.read(readout_address), 0xfe);  // zeros follow
  return value;
}

TEST(ioboard_analog, first_variant) {
  rig<io_board> r;
  r.board->analog = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  EXPECT_EQ(read_channel(r, 0xc002, 0xc000), 0x32);
  EXPECT_EQ(read_channel(r, 0xc000, 0xc003), 0x10);
  r.write(0x8000, 0x01);  // bank 1
  EXPECT_EQ(read_channel(r, 0xc002, 0xc001), 0x76);
  EXPECT_EQ(read_channel(r, 0xc003, 0xc001), 0x87);
}

TEST(ioboard_analog, advanced_variant) {
  rig<io_board_adv> r;
  r.board->analog = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  EXPECT_EQ(read_channel(r, 0x8201, 0x8200), 0x21);
  EXPECT_EQ(read_channel(r, 0x8206, 0x8207), 0x32);  // channel: the low two bits
  r.write(0x8006, 0x40);                             // bank 1
  EXPECT_EQ(read_channel(r, 0x8203, 0x8200), 0x87);
  EXPECT_EQ(r.board->output, 0);
}

TEST(ioboard_ports, first_variant_has_none) {
  rig<io_board> r;
  io_board::write_port(r.board->core, 0x05, 0x12);
  EXPECT_EQ(r.board->output, 0);
  EXPECT_EQ(io_board::read_port(r.board->core, 0x0d), 0xff);
}

TEST(ioboard_ports, advanced_variant_register_block_and_unmapped_ports) {
  rig<io_board_adv> r;
  z80_core& core = r.board->core;
  EXPECT_EQ(io_board_adv::read_register(core, 0x0d), 0x08);
  io_board_adv::write_register(core, 0x03, 0x12);
  EXPECT_EQ(r.board->output, 0x12);
  EXPECT_EQ(io_board_adv::read_register(core, 0x14), 0xff);
  EXPECT_EQ(io_board_adv::read_register(core, 0xff), 0xff);
  io_board_adv::write_register(core, 0x43, 0x34);
  EXPECT_EQ(r.board->output, 0x12);
}

TEST(ioboard_ports, a_port_access_uses_the_time_of_the_last_memory_access) {
  rig<io_board_adv> r;
  r.at(500);
  r.read(0x0000);
  r.at(900);
  io_board_adv::write_register(r.board->core, 0x05, 0x10);  // CS high
  EXPECT_EQ(r.board->eeprom_protocol.ee_select_time, 500u);
  r.read(0x0000);
  EXPECT_EQ(r.board->time, 900u);
}

TEST(ioboard_write_counter, the_5120th_write_turns_the_reads_to_ff) {
  rig<io_board_adv> r;
  for (int k = 0; k < 5119; ++k) r.write(static_cast<uint16_t>(0x8100 + (k & 15)), 0);
  EXPECT_EQ(r.read(0x8105), 0x80);
  r.write(0x810f, 0);
  EXPECT_EQ(r.read(0x8105), 0xff);
  r.board->write_counter = UINT32_MAX;
  r.write(0x8100, 0);
  EXPECT_EQ(r.read(0x8100), 0xff);  // no wrap back under the limit
}

TEST(ioboard_reset, first_variant_keeps_ram_output_and_words) {
  rig<io_board> r;
  r.write(0x4000, 0x12);
  r.write(0x8005, 0x34);
  r.write(0x8008, 0x40);
  r.write(0x800a, 0x56);
  r.board->eeprom[9] = 0x1111;
  r.board->eeprom_protocol.ee_locked = 0;
  r.board->cycle_remainder = -3;
  r.board->reset();
  EXPECT_EQ(r.read(0x4000), 0x12);
  EXPECT_EQ(r.board->output, 0x34);
  EXPECT_EQ(r.board->latch[5], 0);
  EXPECT_EQ(r.board->direction, 0);
  EXPECT_EQ(r.board->data_latch, 0);
  EXPECT_EQ(r.board->eeprom[9], 0x1111);
  EXPECT_EQ(r.board->eeprom_protocol.ee_locked, 1);
  EXPECT_EQ(r.board->cycle_remainder, 0);
  EXPECT_EQ(r.board->core.context, r.board.get());
}

TEST(ioboard_reset, advanced_variant_clears_ram_and_output_and_sets_the_latches) {
  rig<io_board_adv> r;
  r.write(0xe000, 0x12);
  r.write(0x8003, 0x34);
  r.write(0x8100, 0);
  r.board->eeprom[9] = 0x1111;
  r.board->eeprom_protocol.ee_command = 0x55;
  r.board->reset();
  EXPECT_EQ(r.read(0xe000), 0);
  EXPECT_EQ(r.board->output, 0);
  EXPECT_EQ(r.board->write_counter, 0u);
  for (uint16_t n = 0; n < 7; ++n) EXPECT_EQ(r.read(0x8000 + n), 0xff);
  EXPECT_EQ(r.board->eeprom[9], 0x1111);
  EXPECT_EQ(r.board->eeprom_protocol.ee_command, 0);
  EXPECT_EQ(r.board->eeprom_protocol.ee_locked, 1);
  EXPECT_EQ(r.board->next_event, ~uint64_t{0});
  EXPECT_EQ(r.board->timer_channels[3].count, 256);
}

}  // namespace
