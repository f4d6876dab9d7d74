// The coprocessor window, for both kinds of coprocessor. The low-level one
// runs before every read, after every FIFO-in push and before every RAM-word
// store, so the V60 always finds it waiting for input; the high-level
// functions run from FIFO-in's push.

#include "board/devices/coprocessor_window.h"

#include <algorithm>

namespace {

inline uint32_t merge_half(uint32_t word, bool high, uint16_t data, uint16_t mask) {
  const int shift = high ? 16 : 0;
  const uint32_t lane_mask = uint32_t{mask} << shift;
  return (word & ~lane_mask) | ((uint32_t{data} << shift) & lane_mask);
}

inline uint16_t half_of(uint32_t word, bool high) {
  return static_cast<uint16_t>(high ? word >> 16 : word);
}

constexpr uint16_t auto_increment = 0x8000;

}  // namespace

coprocessor_window::coprocessor_window(v60_cpu& cpu, const game::gameplay_callbacks& hooks)
    : cpu_(cpu), hooks_(hooks) {
  fifo_in.on_push = [this] {
    if (hle_run) hle_run();
  };
}

coprocessor_window::area coprocessor_window::area_of(uint32_t c) {
  if (c < ram_window) return area::address_register;
  if (c < ram_window_end) return area::ram;
  if (c >= fifo_window && c < fifo_window_end) return area::fifo;
  return area::none;
}

uint32_t& coprocessor_window::ram_word() {
  if (low_level) return low_level->shared_ram[regs.address & (xgu::lle::shared_ram_words - 1)];
  return ram[regs.address & (xgu::hle::ram_words - 1)];
}

uint16_t coprocessor_window::read(uint32_t c) {
  if (low_level) {
    if (c >= low_level_end) return 0xffff;
    low_level->run_until_blocked(regs.cycle_count);
  }
  const bool high = (c & 2) != 0;
  switch (area_of(c)) {
    case area::address_register:
      return regs.address;
    case area::ram: {
      const uint16_t value = half_of(ram_word(), high);
      if (high && (regs.address & auto_increment)) regs.address += 1;
      return value;
    }
    case area::fifo:
      return low_level ? read_fifo_low_level(high) : read_fifo_high_level(high);
    case area::none:
      break;
  }
  return 0xffff;
}

// An empty FIFO-out reads 0 and sets its underflow flag; the game's filter
// sees both halves.
uint16_t coprocessor_window::read_fifo_high_level(bool high) {
  const uint32_t pc = cpu_.m_reg[v60_reg::pc];
  if (!high) {
    if (fifo_out.words.empty()) {
      starved_reads[pc] += 1;
      fifo_out.underflow = 1;
      regs.out_latch = 0;
    } else {
      regs.out_latch = fifo_out.pop();
    }
  }
  if (hooks_.filter_copro_read) regs.out_latch = hooks_.filter_copro_read(pc, regs.out_latch);
  return half_of(regs.out_latch, high);
}

// An empty FIFO-out stalls the V60's input instruction, which repeats until
// the word is there; the game's filter sees each word once, as it is taken.
uint16_t coprocessor_window::read_fifo_low_level(bool high) {
  if (high) return half_of(regs.out_latch, true);
  const uint32_t pc = cpu_.m_reg[v60_reg::pc];
  xgu::lle& coprocessor = *low_level;
  if (coprocessor.fifo_out.empty()) {
    coprocessor.counts.cpu_starved_reads += 1;
    starved_reads[pc] += 1;
    cpu_.m_input_stall = 1;
    return 0;
  }
  regs.out_latch = coprocessor.fifo_out.front();
  coprocessor.fifo_out.pop_front();
  coprocessor.counts.fifo_out_pops += 1;
  if (hooks_.filter_copro_read) regs.out_latch = hooks_.filter_copro_read(pc, regs.out_latch);
  return half_of(regs.out_latch, false);
}

void coprocessor_window::write(uint32_t c, uint16_t data, uint16_t mask) {
  if (low_level && c >= low_level_end) return;
  const bool high = (c & 2) != 0;
  switch (area_of(c)) {
    case area::address_register:
      regs.address = static_cast<uint16_t>((data & mask) | (regs.address & ~mask));
      return;
    case area::ram:
      regs.ram_latch = merge_half(regs.ram_latch, high, data, mask);
      if (!high) return;
      if (low_level) low_level->run_until_blocked(regs.cycle_count);
      ram_word() = regs.ram_latch;
      if (regs.address & auto_increment) regs.address += 1;
      return;
    case area::fifo:
      write_fifo(high, data);
      return;
    case area::none:
      return;
  }
}

// The lane mask plays no part: a half is always replaced whole.
void coprocessor_window::write_fifo(bool high, uint16_t data) {
  regs.in_latch = merge_half(regs.in_latch, high, data, 0xffff);
  if (!high) return;
  const uint32_t pc = cpu_.m_reg[v60_reg::pc];
  if (!low_level) regs.in_pc = pc;
  if (hooks_.filter_copro_write) regs.in_latch = hooks_.filter_copro_write(pc, regs.in_latch);
  if (frame_geometry_words != UINT32_MAX) frame_geometry_words += 1;
  if (low_level) {
    low_level->push_fifo_in(regs.in_latch);
    low_level->run_until_blocked(regs.cycle_count);
  } else {
    fifo_in.push(regs.in_latch);
  }
}

void coprocessor_window::reset_hle_state() {
  regs.address = 0;
  regs.ram_latch = 0;
  std::fill(ram.begin(), ram.end(), 0);
  if (hle_reset) hle_reset();
  hle.matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  hle.stack_depth = 0;
  hle.scalar = 0.0f;
  fifo_in.words.clear();
  fifo_out.words.clear();
}

xgu::hle::registers coprocessor_window::hle_fields() {
  return {fifo_in,    fifo_out,     hle.matrix, hle.matrix_stack, hle.stack_depth, hle.slots,
          hle.scalar, hle.read_pos, ram,        hle.call66_count};
}
