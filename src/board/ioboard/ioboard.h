// The main board's I/O board: a Z80 running the I/O firmware of the ROM set,
// which reads the cabinet's buttons and analog controls for the main CPU,
// drives its output byte and keeps the game's settings in a 93C46 EEPROM. It
// talks to the main board through the board's I/O register file. The board
// fits one of two variants.
//
// Map of this folder:
//   ioboard.h          this header: the two variants
//   io_board_base.h    what they share: inputs, EEPROM words, ROM, RAM, the
//                      Z80 and its pacing, the register block and mailbox,
//                      the analog read-out
//   io_board_base.cpp  the run loop, the register block, the analog read-out
//   io_board.cpp       the first variant: memory map, registers, reset, state
//   io_board_adv.cpp   the second variant: memory map, ports, registers, reset
//   io_timers.cpp      the second variant's four timer channels
//   eeprom_93c46.h     the 93C46 protocol and the host's 128-byte image
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/ioboard/eeprom_93c46.h"
#include "board/ioboard/io_board_base.h"
#include "chips/z80/z80.h"

// The first variant: 4 MHz, 16 KB of ROM at 0, 8 KB of RAM at 0x4000.
class io_board : public io_board_base<io_board> {
 public:
  static constexpr double clock_hz = 4000000.0;
  static constexpr size_t rom_size = 0x10000;  // of which 0x0000-0x3fff is mapped
  static constexpr eeprom_93c46_model eeprom_model{4000, 7000, 32000, false};

  // --- io_board.cpp ---
  // Copies the firmware; every EEPROM word 0xffff, writes disabled; inputs
  // 0xff, output 0. The Z80 is attached, so that it can run at once; the
  // board resets it with the machine.
  io_board(const std::vector<uint8_t>& firmware, io_register_file& register_file);

  // The Z80 reset; the EEPROM words, RAM and the output byte survive.
  void reset();

  // Everything but the ROM and the register file, for whole-machine capture.
  struct state {
    std::array<uint8_t, 3> buttons{};
    std::array<uint8_t, 8> analog{};
    uint8_t output = 0;
    eeprom_words eeprom{};
    std::array<uint8_t, 8192> ram{};
    z80_core core{};
    double cycle_remainder = 0.0;
    uint64_t time = 0;
    std::array<uint8_t, 7> latch{};
    uint8_t direction = 0;
    uint8_t data_latch = 0;
    uint8_t last_command = 0;
    std::array<uint8_t, 2> address{};
    uint8_t select = 0;
    uint8_t adc_shift = 0;
    eeprom_93c46 eeprom_protocol{};
  };
  void save_state(state& out) const;
  // The core keeps this board's callbacks and context.
  void load_state(const state& in);

  // The Z80's callbacks. Memory: ROM, RAM, the register block at
  // 0x8000-0x800f and the analog read-out at 0xc000-0xc003; other reads give
  // 0. Ports: reads give 0xff, writes are ignored.
  static uint8_t read_memory(void* context, uint16_t address);
  static void write_memory(void* context, uint16_t address, uint8_t value);
  static uint8_t read_port(z80_core& core, uint8_t port);
  static void write_port(z80_core& core, uint8_t port, uint8_t value);

 private:
  friend class io_board_base<io_board>;
  // Registers 1-3 give the buttons (while the analog bank is 0), register 6
  // the EEPROM's DO in bit 7. Register 0 drives the EEPROM lines and the
  // analog bank, register 5 the output byte.
  uint8_t register_input(unsigned number) const;
  void apply_register(unsigned number, uint8_t value);
  void after_step() {}
  void after_store() {}
};

// One channel of the second variant's timers, programmed like a Z80 CTC
// channel in timer mode.
struct io_timer_channel {
  uint8_t control = 0;
  uint16_t count = 256;  // 1-256
  uint64_t next_time = 0;
  uint8_t await_count = 0;  // the next write is the count
  uint8_t running = 0;
};

// The second, advanced variant: 9.8304 MHz, 32 KB of ROM at 0, 8 KB of RAM at
// 0xe000, four timer channels with interrupts, sequential EEPROM reads and a
// write counter.
class io_board_adv : public io_board_base<io_board_adv> {
 public:
  static constexpr double clock_hz = 9830400.0;
  static constexpr size_t rom_size = 0x8000;
  static constexpr eeprom_93c46_model eeprom_model{9830, 17203, 78643, true};

  // --- io_board_adv.cpp ---
  // Copies the firmware; every EEPROM word 0xffff, writes disabled; the Z80
  // attached.
  io_board_adv(const std::vector<uint8_t>& firmware, io_register_file& register_file);

  // The Z80 reset; RAM, registers, timers and the EEPROM's protocol state are
  // cleared, the EEPROM words survive.
  void reset();

  // The Z80's callbacks. Memory: ROM, RAM, the register block at
  // 0x8000-0x800f, DO at 0x8040, the write counter at 0x8100-0x810f and the
  // analog read-out at 0x8200-0x8207; other reads give 0xff. Ports: the
  // register block at 0x00-0x0f, the timer channels at 0x10-0x13.
  static uint8_t read_memory(void* context, uint16_t address);
  static void write_memory(void* context, uint16_t address, uint8_t value);
  static uint8_t read_register(z80_core& core, uint8_t port);
  static void write_register(z80_core& core, uint8_t port, uint8_t value);

  uint32_t write_counter = 0;  // writes at 0x8100-0x810f
  std::array<io_timer_channel, 4> timer_channels{};
  uint8_t vector_base = 0;      // interrupt data of channel 0; channel n adds 2n
  uint64_t next_event = ~0ull;  // the earliest next_time of the running channels
  // Set once the firmware's own stores have put the maker's signature into
  // the register file: the board has answered the main board. Cleared at reset.
  bool handshake_complete = false;

 private:
  friend class io_board_base<io_board_adv>;
  // Registers 0-2 give the buttons. Register 3 drives the output byte,
  // register 5 the EEPROM lines, register 6 the analog bank.
  uint8_t register_input(unsigned number) const;
  void apply_register(unsigned number, uint8_t value);
  void after_step() {
    if (time >= next_event) serve_timers();
  }
  void after_store() {
    if (!handshake_complete) handshake_complete = holds_io_signature(*register_file);
  }

  // --- io_timers.cpp ---
  uint8_t read_timer(unsigned channel) const;
  void write_timer(unsigned channel, uint8_t value);
  // Raises the interrupts of the channels whose time has come and reloads them.
  void serve_timers();
  void start_timer(io_timer_channel& channel);
  void update_next_event();
};
