/*
 * Paces the Z80 of either I/O board and carries out its accesses to the register block. The core
 * calls static callbacks of the variant, which hand register numbers to read_register and
 * write_register; these keep the shared latches and go back through board() for the inputs and
 * effects that differ. The callbacks must be attached, by reset_core or attach_core, before run
 * steps the core.
 */
#include <algorithm>
#include <cmath>

#include "board/ioboard/ioboard.h"

namespace {

// Registers of the block.
constexpr unsigned last_port_register = 6;
constexpr unsigned direction_register = 8;
constexpr unsigned command_register = 9;
constexpr unsigned data_register = 10;
constexpr unsigned last_command_register = 11;
constexpr unsigned mailbox_read_register = 12;
constexpr unsigned identity_register = 13;

// Commands written to register 9.
constexpr uint8_t set_address_low = 0;
constexpr uint8_t set_address_high = 1;
constexpr uint8_t store_at_address = 7;
constexpr uint8_t store_low_first = 0x70;  // 0x70-0x77 store at bytes 0-7

constexpr uint8_t identity = 8;
constexpr uint16_t register_file_mask = 0x7ff;

}  // namespace

template <typename Board>
io_board_base<Board>::io_board_base(const std::vector<uint8_t>& firmware, size_t rom_size,
                                    io_register_file& file)
    : rom(rom_size, 0xff), register_file(&file) {
  std::copy_n(firmware.begin(), std::min(firmware.size(), rom_size), rom.begin());
}

template <typename Board>
void io_board_base<Board>::reset_core(z80_read_port_fn read_port, z80_write_port_fn write_port) {
  z80_reset(core);
  attach_core(read_port, write_port);
  cycle_remainder = 0.0;
  time = 0;
}

template <typename Board>
void io_board_base<Board>::attach_core(z80_read_port_fn read_port, z80_write_port_fn write_port) {
  core.read_memory = &Board::read_memory;
  core.write_memory = &Board::write_memory;
  core.read_port = read_port;
  core.write_port = write_port;
  core.context = &board();
}

template <typename Board>
void io_board_base<Board>::reset_registers(uint8_t latch_value) {
  latch.fill(latch_value);
  // With these bits clear, registers 0-6 read back latch_value until the firmware turns some into
  // inputs.
  direction = 0;
  data_latch = 0;
  last_command = 0;
  address.fill(0);
  select = 0;
  adc_shift = 0;
}

template <typename Board>
void io_board_base<Board>::refresh_time() {
  // The core's count wraps at 2^32; a step is far shorter than that, so a
  // count below the low half of `time` has wrapped once.
  uint64_t now = (time & ~uint64_t{0xffffffff}) | core.cycles;
  // With time at 0xfffffff0 and a core count of 5, the joined value is 5, so time becomes
  // 0x100000005.
  if (now < time) now += uint64_t{1} << 32;
  time = now;
}

template <typename Board>
void io_board_base<Board>::run(double microseconds) {
  double budget = cycle_remainder;
  if (std::isfinite(microseconds)) budget += microseconds * Board::clock_hz / 1000000.0;
  refresh_time();
  const uint64_t start = time;
  // With a budget of 10 and instructions of 4 T-states, three run, reaching 12, and -2 is carried
  // over. A microseconds value that is not finite adds nothing to the budget.
  while (budget > static_cast<double>(time - start)) {
    z80_step(core);
    refresh_time();
    board().after_step();
  }
  cycle_remainder = budget - static_cast<double>(time - start);
}

template <typename Board>
uint16_t io_board_base<Board>::mailbox_address() const {
  return static_cast<uint16_t>((address[1] << 8 | address[0]) & register_file_mask);
}

template <typename Board>
uint8_t io_board_base<Board>::read_register(unsigned number) {
  if (number <= last_port_register) {
    return (direction >> number & 1) ? board().register_input(number) : latch[number];
  }
  switch (number) {
    case direction_register:
      return direction;
    case data_register:
      return data_latch;
    case last_command_register:
      return last_command;
    case mailbox_read_register:
      return (*register_file)[mailbox_address()];
    case identity_register:
      return identity;
    default:
      return 0xff;
  }
}

template <typename Board>
void io_board_base<Board>::write_register(unsigned number, uint8_t value) {
  if (number <= last_port_register) {
    latch[number] = value;
    board().apply_register(number, value);
    return;
  }
  switch (number) {
    case direction_register:
      // A register turned from input to output drives its latch again.
      for (unsigned n = 0; n <= last_port_register; ++n) {
        // This compares the old direction with the new one, so direction is replaced only after
        // the loop. Going from 0x08 to 0x00 reapplies latch 3 alone.
        if ((direction >> n & 1) && !(value >> n & 1)) board().apply_register(n, latch[n]);
      }
      direction = value;
      return;
    case command_register:
      last_command = value;
      // To store 0x55 at 0x123, the firmware writes 0x23 to register 10 and 0 to register 9, then
      // 1 and 1, then 0x55 and 7. The address stays put after a store.
      if (value == set_address_low) {
        address[0] = data_latch;
      } else if (value == set_address_high) {
        address[1] = data_latch;
      } else if (value == store_at_address) {
        (*register_file)[mailbox_address()] = data_latch;
        board().after_store();
      } else if ((value & 0xf8) == store_low_first) {
        (*register_file)[value & 7] = data_latch;
        board().after_store();
      }
      return;
    case data_register:
      data_latch = value;
      return;
    default:
      return;
  }
}

template <typename Board>
uint8_t io_board_base<Board>::read_adc() {
  // A loaded 0xa0 reads as 0xff, 0xfe, 0xff, 0xfe and so on; after eight reads only 0xfe follows
  // until the next select.
  const auto value = static_cast<uint8_t>(0xfe | adc_shift >> 7);
  adc_shift = static_cast<uint8_t>(adc_shift << 1);
  return value;
}

template <typename Board>
void io_board_base<Board>::select_adc(uint16_t address) {
  adc_shift = analog[(address & 3) + 4 * (select & 1)];
}

// The member definitions are in this source file, so both variants must be instantiated here for
// other sources to link.
template class io_board_base<io_board>;
template class io_board_base<io_board_adv>;
