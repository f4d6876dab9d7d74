// The second, advanced I/O board: a 9.8304 MHz Z80 with 32 KB of firmware ROM
// at 0 and 8 KB of RAM at 0xe000. Its register block answers both as memory
// at 0x8000 and as ports 0x00-0x0f, beside the timer channels at ports
// 0x10-0x13. Unmapped reads give 0xff.

#include "board/ioboard/ioboard.h"

namespace {

constexpr uint16_t rom_end = 0x8000;
constexpr uint16_t ram_start = 0xe000;
constexpr uint16_t register_block = 0x8000;
constexpr uint16_t data_out_address = 0x8040;  // DO in bit 6
constexpr uint16_t write_counter_block = 0x8100;
constexpr uint16_t adc_block = 0x8200;

// Reads of the write counter's range turn from 0x80 to 0xff after this many writes.
constexpr uint32_t write_counter_limit = 5120;

// Ports.
constexpr unsigned register_ports = 0x10;
constexpr unsigned timer_ports_end = 0x14;

// Registers 0-6.
constexpr unsigned last_button_register = 2;
constexpr unsigned output_register = 3;
constexpr unsigned eeprom_lines_register = 5;  // bit 4 CS, 5 CLK, 6 DI
constexpr unsigned analog_bank_register = 6;   // bit 6

}  // namespace

io_board_adv::io_board_adv(const std::vector<uint8_t>& firmware, io_register_file& register_file)
    : io_board_base(firmware, rom_size, register_file) {
  // Ready to step even before the first reset.
  reset_core(&read_register, &write_register);
}

void io_board_adv::reset() {
  reset_core(&read_register, &write_register);
  ram.fill(0);
  reset_registers(0xff);
  write_counter = 0;
  output = 0;
  timer_channels.fill(io_timer_channel{});
  vector_base = 0;
  next_event = ~uint64_t{0};
  eeprom_protocol = eeprom_93c46{};
  eeprom_protocol.ee_locked = 1;
  handshake_complete = false;
}

uint8_t io_board_adv::read_memory(void* context, uint16_t address) {
  auto& board = *static_cast<io_board_adv*>(context);
  board.refresh_time();
  if (address < rom_end) return board.rom[address];
  if (address >= ram_start) return board.ram[address - ram_start];
  if ((address & 0xfff0) == register_block)
    return board.io_board_base::read_register(address & 0xf);
  if (address == data_out_address) return static_cast<uint8_t>(0xbf | board.data_out() << 6);
  if ((address & 0xfff0) == write_counter_block) {
    return board.write_counter < write_counter_limit ? 0x80 : 0xff;
  }
  if ((address & 0xfff8) == adc_block) return board.read_adc();
  return 0xff;
}

void io_board_adv::write_memory(void* context, uint16_t address, uint8_t value) {
  auto& board = *static_cast<io_board_adv*>(context);
  board.refresh_time();
  if (address >= ram_start) {
    board.ram[address - ram_start] = value;
  } else if ((address & 0xfff0) == register_block) {
    board.io_board_base::write_register(address & 0xf, value);
  } else if ((address & 0xfff0) == write_counter_block) {
    // Saturates rather than wrapping back under the limit.
    if (board.write_counter != UINT32_MAX) ++board.write_counter;
  } else if ((address & 0xfff8) == adc_block) {
    board.select_adc(address);
  }
}

uint8_t io_board_adv::read_register(z80_core& core, uint8_t port) {
  auto& board = *static_cast<io_board_adv*>(core.context);
  if (port < register_ports) return board.io_board_base::read_register(port);
  if (port < timer_ports_end) return board.read_timer(port - register_ports);
  return 0xff;
}

void io_board_adv::write_register(z80_core& core, uint8_t port, uint8_t value) {
  auto& board = *static_cast<io_board_adv*>(core.context);
  if (port < register_ports) {
    board.io_board_base::write_register(port, value);
  } else if (port < timer_ports_end) {
    board.write_timer(port - register_ports, value);
  }
}

uint8_t io_board_adv::register_input(unsigned number) const {
  return number <= last_button_register ? buttons[number] : 0xff;
}

void io_board_adv::apply_register(unsigned number, uint8_t value) {
  if (number == output_register) {
    output = value;
  } else if (number == eeprom_lines_register) {
    set_eeprom_lines(value >> 6 & 1, value >> 4 & 1, value >> 5 & 1);
  } else if (number == analog_bank_register) {
    select = value >> 6 & 1;
  }
}
