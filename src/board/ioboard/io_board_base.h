// What both I/O boards share: their input and output bytes, the EEPROM words,
// ROM and RAM, the Z80 and its pacing, the sixteen-register block with its
// mailbox onto the main board's register file, the analog read-out and the
// 93C46 lines. Each variant derives from io_board_base<itself> and supplies
// its clock, its memory map and the inputs and effects of registers 0-6.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/ioboard/eeprom_93c46.h"
#include "chips/z80/z80.h"

// The main board's 2 KB I/O register file, which its CPU reads and writes
// directly and the firmware reaches through registers 9, 10 and 12.
using io_register_file = std::array<uint8_t, 2048>;

// Once an I/O board has answered the main board, bytes 0x1a-0x1d of the
// register file hold the maker's signature.
inline constexpr size_t io_signature_offset = 0x1a;
inline constexpr std::array<uint8_t, 4> io_signature{'O', 'R', 'V', 'A'};
inline bool holds_io_signature(const io_register_file& file) {
  for (size_t n = 0; n < io_signature.size(); ++n)
    if (file[io_signature_offset + n] != io_signature[n]) return false;
  return true;
}

template <typename Board>
class io_board_base {
 public:
  io_board_base(const io_board_base&) = delete;
  io_board_base& operator=(const io_board_base&) = delete;

  // Runs the Z80 for `microseconds` of its clock. An instruction that
  // overshoots the budget is repaid by the next run: the remainder, negative
  // then, is carried forward even through runs too short to execute anything.
  void run(double microseconds);

  // Written by the main board before each run.
  std::array<uint8_t, 3> buttons{0xff, 0xff, 0xff};  // active low
  std::array<uint8_t, 8> analog{};
  // The firmware's output byte; the main board copies it out after each run.
  uint8_t output = 0;
  eeprom_words eeprom = blank_eeprom();
  std::vector<uint8_t> rom;  // the firmware, padded with 0xff or cut to the variant's size
  std::array<uint8_t, 8192> ram{};
  io_register_file* register_file;
  z80_core core{};
  double cycle_remainder = 0.0;  // T-states owed to (or, when negative, by) the next run
  // T-states since reset, extended past the core's 32-bit count; refreshed at
  // every memory access and before every step (not at port accesses).
  uint64_t time = 0;
  std::array<uint8_t, 7> latch{};    // last values written to registers 0-6
  uint8_t direction = 0;             // bit n set: register n reads its input, clear: its latch
  uint8_t data_latch = 0;            // register 10
  uint8_t last_command = 0;          // register 9
  std::array<uint8_t, 2> address{};  // register-file address, low then high byte
  uint8_t select = 0;                // analog bank: channels 0-3 or 4-7
  uint8_t adc_shift = 0;             // the analog value being shifted out, MSB first
  eeprom_93c46 eeprom_protocol;

 protected:
  io_board_base(const std::vector<uint8_t>& firmware, size_t rom_size,
                io_register_file& register_file);
  ~io_board_base() = default;

  // Resets the Z80 and attaches it; the run's remainder and `time` start at 0.
  void reset_core(z80_read_port_fn read_port, z80_write_port_fn write_port);
  // Installs the variant's memory callbacks and these port callbacks, with
  // the board as the core's context.
  void attach_core(z80_read_port_fn read_port, z80_write_port_fn write_port);
  // Fills the latches of registers 0-6 and clears the other registers, the
  // mailbox address, the analog bank and the read-out.
  void reset_registers(uint8_t latch_value);
  // Brings `time` up to the core's count.
  void refresh_time();
  // Registers 0-15 of the block.
  uint8_t read_register(unsigned number);
  void write_register(unsigned number, uint8_t value);
  // The analog read-out: one bit per read, most significant first; a write at
  // the select range loads the channel of the address's low two bits.
  uint8_t read_adc();
  void select_adc(uint16_t address);
  // The 93C46 lines.
  int data_out() const { return eeprom_protocol.data_out(Board::eeprom_model, time); }
  void set_eeprom_lines(int di, int cs, int clk) {
    eeprom_protocol.set_lines(eeprom, Board::eeprom_model, di, cs, clk, time);
  }

 private:
  Board& board() { return static_cast<Board&>(*this); }
  uint16_t mailbox_address() const;
};
