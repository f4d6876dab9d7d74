// The first I/O board: a 4 MHz Z80 with 16 KB of firmware ROM at 0, 8 KB of
// RAM at 0x4000, the register block at 0x8000 and the analog read-out at
// 0xc000. Unmapped reads give 0.

#include <cstring>
#include <type_traits>

#include "board/ioboard/ioboard.h"

namespace {

constexpr uint16_t rom_end = 0x4000;
constexpr uint16_t ram_start = 0x4000;
constexpr uint16_t ram_end = 0x6000;
constexpr uint16_t register_block = 0x8000;
constexpr uint16_t adc_block = 0xc000;

// Registers 0-6.
constexpr unsigned eeprom_lines_register = 0;  // bit 0 analog bank, 5 DI, 6 CS, 7 CLK
constexpr unsigned first_button_register = 1;
constexpr unsigned last_button_register = 3;
constexpr unsigned output_register = 5;
constexpr unsigned data_out_register = 6;  // DO in bit 7

}  // namespace

io_board::io_board(const std::vector<uint8_t>& firmware, io_register_file& register_file)
    : io_board_base(firmware, rom_size, register_file) {
  analog.fill(0xff);
  // Ready to step even before the first reset.
  reset_core(&read_port, &write_port);
}

void io_board::reset() {
  reset_core(&read_port, &write_port);
  reset_registers(0);
  // The command and data registers are set up again by the next start bit.
  eeprom_protocol.ee_state = eeprom_93c46::idle;
  eeprom_protocol.ee_cs = 0;
  eeprom_protocol.ee_clk = 0;
  eeprom_protocol.ee_di = 0;
  eeprom_protocol.ee_busy_until = 0;
  eeprom_protocol.ee_select_time = 0;
  eeprom_protocol.ee_locked = 1;
}

uint8_t io_board::read_memory(void* context, uint16_t address) {
  auto& board = *static_cast<io_board*>(context);
  board.refresh_time();
  if (address < rom_end) return board.rom[address];
  if (address < ram_end) return board.ram[address - ram_start];
  if ((address & 0xfff0) == register_block) return board.read_register(address & 0xf);
  if ((address & 0xfffc) == adc_block) return board.read_adc();
  return 0;
}

void io_board::write_memory(void* context, uint16_t address, uint8_t value) {
  auto& board = *static_cast<io_board*>(context);
  board.refresh_time();
  if (address >= ram_start && address < ram_end) {
    board.ram[address - ram_start] = value;
  } else if ((address & 0xfff0) == register_block) {
    board.write_register(address & 0xf, value);
  } else if ((address & 0xfffc) == adc_block) {
    board.select_adc(address);
  }
}

uint8_t io_board::read_port(z80_core&, uint8_t) {
  return 0xff;
}

void io_board::write_port(z80_core&, uint8_t, uint8_t) {}

uint8_t io_board::register_input(unsigned number) const {
  if (number >= first_button_register && number <= last_button_register) {
    return select ? 0xff : buttons[number - first_button_register];
  }
  if (number == data_out_register) return static_cast<uint8_t>(0x7f | data_out() << 7);
  return 0xff;
}

void io_board::apply_register(unsigned number, uint8_t value) {
  if (number == eeprom_lines_register) {
    select = value & 1;
    set_eeprom_lines(value >> 5 & 1, value >> 6 & 1, value >> 7 & 1);
  } else if (number == output_register) {
    output = value;
  }
}

void io_board::save_state(state& out) const {
  // Zero-filled, padding included, so that captures compare byte for byte.
  static_assert(std::is_trivially_copyable_v<state>);
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  out.buttons = buttons;
  out.analog = analog;
  out.output = output;
  out.eeprom = eeprom;
  out.ram = ram;
  out.core = core;
  out.cycle_remainder = cycle_remainder;
  out.time = time;
  out.latch = latch;
  out.direction = direction;
  out.data_latch = data_latch;
  out.last_command = last_command;
  out.address = address;
  out.select = select;
  out.adc_shift = adc_shift;
  out.eeprom_protocol = eeprom_protocol;
}

void io_board::load_state(const state& in) {
  buttons = in.buttons;
  analog = in.analog;
  output = in.output;
  eeprom = in.eeprom;
  ram = in.ram;
  core = in.core;
  attach_core(&read_port, &write_port);
  cycle_remainder = in.cycle_remainder;
  time = in.time;
  latch = in.latch;
  direction = in.direction;
  data_latch = in.data_latch;
  last_command = in.last_command;
  address = in.address;
  select = in.select;
  adc_shift = in.adc_shift;
  eeprom_protocol = in.eeprom_protocol;
}
