// The V60's window onto the geometry coprocessor at 0xd00000-0xdfffff, and
// the coprocessor state the board holds: the window's registers, shared by
// both kinds of coprocessor; the high-level coprocessor's FIFOs, matrices,
// RAM and counters; and the low-level coprocessor when the game's program
// runs. The window is decoded here once for both kinds.
//
// The address register is at 0xd00000, the coprocessor RAM (high level) or
// shared RAM (low level) at 0xd20000 and the FIFOs at 0xd80000. Address bit 1
// selects the low (clear) or high (set) half of a 32-bit word.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "board/game/gameplay.h"
#include "chips/v60/v60.h"
#include "board/xgu/xgu.h"

class coprocessor_window {
 public:
  // Window addresses.
  static constexpr uint32_t base = 0xd00000;
  static constexpr uint32_t ram_window = 0xd20000;
  static constexpr uint32_t ram_window_end = 0xd40000;
  static constexpr uint32_t fifo_window = 0xd80000;
  static constexpr uint32_t fifo_window_end = 0xda0000;
  // The low-level coprocessor answers below this address only.
  static constexpr uint32_t low_level_end = 0xde0000;

  // The window's registers, which a capture keeps.
  struct registers {
    uint16_t address = 0;      // RAM-window word address; bit 15 set: auto-increment
    uint32_t ram_latch = 0;    // RAM-window word, stored when its high half is written
    uint32_t in_latch = 0;     // FIFO-in word, pushed when its high half is written
    uint32_t out_latch = 0;    // FIFO-out word last read
    uint32_t in_pc = 0;        // V60 PC of the last FIFO-in push (high level)
    uint64_t cycle_count = 0;  // all cycles the low-level coprocessor has run
  };

  // The high-level coprocessor's registers that a capture keeps besides its
  // FIFOs and RAM.
  struct hle_registers {
    xgu::hle::matrix matrix{};
    std::array<xgu::hle::matrix, xgu::hle::stack_size> matrix_stack{};
    std::array<xgu::hle::matrix, xgu::hle::slot_count> slots{};
    int32_t stack_depth = 0;
    float scalar = 0.0f;
    uint16_t read_pos = 0;      // RAM read position of the high-level functions
    uint32_t call66_count = 0;  // calls of the translate-and-echo function
  };

  // The window reads the V60's PC and sets its input stall, and calls the
  // game's coprocessor filters; both outlive the window.
  coprocessor_window(v60_cpu& cpu, const game::gameplay_callbacks& hooks);

  // The 16-bit word at even address `c` of 0xd00000-0xdfffff; 0xffff where
  // nothing answers.
  uint16_t read(uint32_t c);
  // Stores `data` under the lane mask `mask` at even address `c`.
  void write(uint32_t c, uint16_t data, uint16_t mask);

  // The high-level coprocessor's machine reset: window address and RAM latch
  // 0, RAM zero, the game's reset, identity matrix, empty stack, scalar 0,
  // both FIFOs emptied (their underflow flags kept).
  void reset_hle_state();

  // The high-level registers, for the functions games run on them.
  xgu::hle::registers hle_fields();

  registers regs;
  hle_registers hle;
  xgu::fifo fifo_in;
  xgu::fifo fifo_out;
  std::vector<uint32_t> ram = std::vector<uint32_t>(xgu::hle::ram_words);
  std::map<uint32_t, uint64_t> starved_reads;  // empty FIFO-out reads, by V60 PC
  // Kept by the game's consumer, by function number: calls made, words not decoded.
  std::map<int, uint64_t> call_counts;
  std::map<int, uint64_t> undecoded_calls;
  // Words the game pushed into the input FIFO (the geometry it submitted)
  // since the board's frame began; the frame loop clears it at line 0.
  uint32_t frame_geometry_words = 0;
  // The game's high-level coprocessor: run after every FIFO-in push, and its reset.
  std::function<void()> hle_run;
  std::function<void()> hle_reset;

  // The low-level coprocessor; null when the high-level functions answer.
  std::unique_ptr<xgu::lle> low_level;

 private:
  enum class area { address_register, ram, fifo, none };
  static area area_of(uint32_t c);
  uint32_t& ram_word();
  uint16_t read_fifo_high_level(bool high);
  uint16_t read_fifo_low_level(bool high);
  void write_fifo(bool high, uint16_t data);

  v60_cpu& cpu_;
  const game::gameplay_callbacks& hooks_;
};
