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

#include "core/board/karvex.h"
#include "core/ioboard/ioboard.h"

struct karvex::simulation_state {
  // All zero and empty, no coprocessor state, no I/O board, no link; the UART
  // registers empty as on a reset board.
  simulation_state() = default;

  v60_cpu::snapshot cpu{};
  uint64_t frame_counter = 0;
  uint64_t xgu_cycle_count = 0;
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
  std::array<uint8_t, 2048> register_file{};

  std::array<uint8_t, 3> buttons{};
  std::array<uint8_t, 3> latched_buttons{};
  std::array<uint8_t, 8> analog{};
  uint8_t io_output = 0;
  uint32_t rom_bank_offset = 0;
  std::array<uint16_t, 2> list_control{};

  int32_t uart_tx_hold = -1;
  int32_t uart_tx_shift = -1;
  int32_t uart_rx_data = -1;
  int32_t uart_tx_cycles = 0;
  int32_t uart_rx_cycles = 0;
  uint8_t substitute_command = 0;
  int64_t substitute_busy_cycles = 0;
  std::array<uint16_t, 2> timer_period{};
  std::array<uint16_t, 2> timer_count{};
  std::array<int64_t, 2> timer_remaining{};
  uint16_t control_latch = 0;
  uint8_t irq_pending = 0;
  uint8_t irq_mask = 0;
  int32_t irq_level = 0;

  // The high-level coprocessor.
  std::vector<uint32_t> xgu_fifo_in;  // oldest first
  uint8_t xgu_fifo_in_underflow = 0;
  std::vector<uint32_t> xgu_fifo_out;
  uint8_t xgu_fifo_out_underflow = 0;
  uint32_t xgu_out_latch = 0;
  uint32_t xgu_in_latch = 0;
  uint32_t xgu_in_pc = 0;
  std::array<float, 12> xgu_matrix{};
  std::array<std::array<float, 12>, 32> xgu_matrix_stack{};
  std::array<std::array<float, 12>, 21> xgu_slots{};
  int32_t xgu_stack_depth = 0;
  float xgu_scalar = 0.0f;
  uint16_t xgu_address = 0;
  uint32_t xgu_ram_latch = 0;
  uint16_t xgu_read_pos = 0;
  uint32_t xgu_call66_count = 0;

  // Null when the board runs the high-level coprocessor.
  std::shared_ptr<xgu_lle::state> xgu_low_level;

  io_board::state ioboard{};
  bool ioboard_present = false;

  kxcomm::link_ram link_ram{};
  uint8_t link_enable = 0;
  uint8_t link_request = 0;
  uint8_t link_ready = 0;
  uint8_t link_pending = 0;
  uint64_t link_counter = 0;
  bool link_present = false;

  bool external_link_exchange = false;
};
