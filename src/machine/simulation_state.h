// A whole-machine snapshot: everything a board needs to continue exactly from
// the line it was taken at, so that a replay can start again from a
// checkpoint. It lives in memory only. The sound board is not part of it (a
// restore resets it), nor are the host's and the game's hooks, the logic
// frames and the picture, the second I/O board variant (a board running it
// cannot be captured), the ROM images and the game's records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "board/ioboard/ioboard.h"

struct karvex::simulation_state {
  // All zero and empty, no coprocessor state, no I/O board, no link; the UART
  // registers empty as on a reset board.
  simulation_state() = default;

  v60_cpu::snapshot cpu{};
  uint64_t frame_counter = 0;
  int32_t line_counter = 0;
  double budget_carry = 0.0;

  std::vector<uint8_t> nvram;
  std::vector<uint8_t> work_ram;
  std::array<std::vector<uint16_t>, 2> display_lists;
  std::vector<uint16_t> palette_ram;
  std::vector<uint16_t> colour_table;
  std::vector<uint8_t> texture_ram;

  // The frame history's write tracking of each display list.
  std::array<history::list_tracking, 2> list_tracking;

  std::array<render3d::colour_entry, 256> view_colours{};
  std::vector<uint8_t> polygon_ram;
  std::vector<uint32_t> xgu_ram;
  std::vector<uint16_t> char_ram;
  std::vector<uint16_t> tile_ram;
  std::vector<uint32_t> palette_colours;

  // The devices, each as its own state record: the I/O window (register
  // file, inputs, output byte, input substitute), the ROM bank, the UART,
  // the timers and the interrupt controller.
  io_window::state io{{}, {{0, 0, 0}, {}}, 0, 0, 0};
  std::array<uint8_t, 3> latched_buttons{};
  rom_bank_register::state rom_bank{0};
  std::array<uint16_t, 2> list_control{};
  uart_link::state uart{};
  board_timers::state timers{};
  uint16_t control_latch = 0;
  interrupt_controller::state interrupts{0, 0, 0};

  // The coprocessor window's registers (the low-level coprocessor's cycle
  // total among them) and the high-level coprocessor.
  coprocessor_window::registers xgu_window;
  std::vector<uint32_t> xgu_fifo_in;  // oldest first
  uint8_t xgu_fifo_in_underflow = 0;
  std::vector<uint32_t> xgu_fifo_out;
  uint8_t xgu_fifo_out_underflow = 0;
  coprocessor_window::hle_registers xgu_hle;

  // Null when the board runs the high-level coprocessor.
  std::shared_ptr<xgu_lle::state> xgu_low_level;

  io_board::state ioboard{};
  bool ioboard_present = false;

  kxcomm::state link;
  bool link_present = false;

  bool external_link_exchange = false;
};
