// The V60's window onto the high-level coprocessor, used when no low-level
// coprocessor runs: the address register at 0xd00000, the coprocessor RAM at
// 0xd20000 and the FIFOs at 0xd80000. Address bit 1 selects the low (clear) or
// high (set) half of a 32-bit word.

#include "core/board/karvex.h"

namespace {

// Replaces only the masked lanes of one half: 0x11112222 with high set, data 0xabcd and mask
// 0x00ff becomes 0x11cd2222.
inline uint32_t merge_half(uint32_t word, bool high, uint16_t data, uint16_t mask) {
  const int shift = high ? 16 : 0;
  const uint32_t lane_mask = uint32_t{mask} << shift;
  return (word & ~lane_mask) | ((uint32_t{data} << shift) & lane_mask);
}

inline uint16_t half_of(uint32_t word, bool high) {
  return static_cast<uint16_t>(high ? word >> 16 : word);
}

}  // namespace

uint16_t karvex::xgu_window_read(uint32_t c) {
  const bool high = (c & 2) != 0;
  if (c < 0xd20000) return xgu_address;
  if (c < 0xd40000) {
    const uint16_t value = half_of(xgu_ram[xgu_address & 0x7fff], high);
    // Bit 15 of the address turns on stepping, after the high half only, so a low-then-high pair
    // reads one word. Stepping from 0xffff wraps to 0 and so turns itself off.
    if (high && (xgu_address & 0x8000)) xgu_address += 1;
    return value;
  }
  if (c >= 0xd80000 && c < 0xda0000) {
    const uint32_t pc = cpu.m_reg[v60_reg::pc];
    // The low half pops a word into the latch and the high half reads that latch, so low must come
    // first. An empty FIFO gives 0 and is counted under the reading PC.
    if (!high) {
      if (xgu_fifo_out.words.empty()) {
        xgu_starved_reads[pc] += 1;
        xgu_fifo_out.underflow = 1;
        xgu_out_latch = 0;
      } else {
        xgu_out_latch = xgu_fifo_out.pop();
      }
    }
    // Runs for both halves and keeps its result, so the high read passes in the value already
    // filtered at the low read.
    if (gameplay.filter_copro_read) xgu_out_latch = gameplay.filter_copro_read(pc, xgu_out_latch);
    return half_of(xgu_out_latch, high);
  }
  return 0xffff;
}

void karvex::xgu_window_write(uint32_t c, uint16_t data, uint16_t mask) {
  const bool high = (c & 2) != 0;
  if (c < 0xd20000) {
    xgu_address = static_cast<uint16_t>((data & mask) | (xgu_address & ~mask));
  } else if (c < 0xd40000) {
    xgu_ram_latch = merge_half(xgu_ram_latch, high, data, mask);
    // A low half only waits in the latch; the high half stores the whole word.
    if (high) {
      xgu_ram[xgu_address & 0x7fff] = xgu_ram_latch;
      if (xgu_address & 0x8000) xgu_address += 1;
    }
  } else if (c >= 0xd80000 && c < 0xda0000) {
    // The lane mask is ignored here: any write replaces its whole half.
    xgu_in_latch = merge_half(xgu_in_latch, high, data, 0xffff);
    if (high) {
      xgu_in_pc = cpu.m_reg[v60_reg::pc];
      if (gameplay.filter_copro_write) {
        xgu_in_latch = gameplay.filter_copro_write(xgu_in_pc, xgu_in_latch);
      }
      xgu_fifo_in.push(xgu_in_latch);
    }
  }
}

void karvex::reset_xgu_hle_state() {
  xgu_address = 0;
  xgu_ram_latch = 0;
  std::fill(xgu_ram.begin(), xgu_ram.end(), 0);
  // Runs before the matrix, stack depth, scalar and FIFOs are set, so those end at the values
  // below whatever the hook does.
  if (xgu_hle_reset) xgu_hle_reset();
  xgu_matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  xgu_stack_depth = 0;
  xgu_scalar = 0.0f;
  xgu_fifo_in.words.clear();
  xgu_fifo_out.words.clear();
}
