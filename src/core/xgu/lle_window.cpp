// The main CPU's window onto the low-level coprocessor: the address register
// at 0xd00000, the shared RAM at 0xd20000 and the FIFOs at 0xd80000, each a
// 32-bit word seen as two 16-bit halves (address bit 1 set: the high half).
// The core runs before every read, after every FIFO-in push and before every
// shared-RAM store, so the main CPU always sees it waiting for input.

#include "core/board/karvex.h"
#include "core/xgu/xgu.h"

namespace xgu {
namespace {

inline uint32_t merge_lanes(uint32_t word, bool high, uint16_t value, uint16_t mask) {
  const int shift = high ? 16 : 0;
  const uint32_t lanes = uint32_t{mask} << shift;
  return (word & ~lanes) | ((uint32_t{value} << shift) & lanes);
}

inline uint32_t main_cpu_pc(const karvex& board) {
  return board.cpu.m_reg[v60_reg::pc];
}

}  // namespace

bool lle::create(karvex& board, std::span<const uint8_t> program) {
  if (program.size() <= 8191) return false;
  board.xgu_low_level =
      std::make_unique<lle>(&board, program, board.images.copro_tables, board.images.copro_data);
  return true;
}

uint32_t lle::read_port(uint32_t address) {
  karvex& board = *board_;
  run_until_blocked(board.xgu_cycle_count);
  const bool high = (address & 2) != 0;
  if (address >= 0xd00000 && address < 0xd20000) return board.xgu_address;
  if (address >= 0xd20000 && address < 0xd40000) {
    const uint32_t word = shared_ram[board.xgu_address & (shared_ram_words - 1)];
    if (!high) return word & 0xffff;
    if (board.xgu_address & 0x8000) board.xgu_address += 1;
    return word >> 16;
  }
  if (address >= 0xd80000 && address < 0xda0000) {
    if (high) return board.xgu_out_latch >> 16;
    const uint32_t pc = main_cpu_pc(board);
    if (fifo_out.empty()) {
      // The V60's input instructions repeat until the word is there.
      counts.cpu_starved_reads += 1;
      board.xgu_starved_reads[pc] += 1;
      board.cpu.m_input_stall = 1;
      return 0;
    }
    board.xgu_out_latch = fifo_out.front();
    fifo_out.pop_front();
    counts.fifo_out_pops += 1;
    if (board.gameplay.filter_copro_read) {
      board.xgu_out_latch = board.gameplay.filter_copro_read(pc, board.xgu_out_latch);
    }
    return board.xgu_out_latch;
  }
  return 0xffffffff;
}

void lle::write_port(uint32_t address, uint16_t value, uint16_t mask) {
  karvex& board = *board_;
  const bool high = (address & 2) != 0;
  if (address >= 0xd00000 && address < 0xd20000) {
    board.xgu_address = static_cast<uint16_t>(merge_lanes(board.xgu_address, false, value, mask));
  } else if (address >= 0xd20000 && address < 0xd40000) {
    board.xgu_ram_latch = merge_lanes(board.xgu_ram_latch, high, value, mask);
    if (!high) return;
    run_until_blocked(board.xgu_cycle_count);
    shared_ram[board.xgu_address & (shared_ram_words - 1)] = board.xgu_ram_latch;
    if (board.xgu_address & 0x8000) board.xgu_address += 1;
  } else if (address >= 0xd80000 && address < 0xda0000) {
    // The lane mask plays no part: a half is always replaced whole.
    board.xgu_in_latch = merge_lanes(board.xgu_in_latch, high, value, 0xffff);
    if (!high) return;
    if (board.gameplay.filter_copro_write) {
      board.xgu_in_latch =
          board.gameplay.filter_copro_write(main_cpu_pc(board), board.xgu_in_latch);
    }
    push_fifo_in(board.xgu_in_latch);
    run_until_blocked(board.xgu_cycle_count);
  }
}

void lle::push_fifo_in(uint32_t word) {
  fifo_in.push_back(word);
  counts.fifo_in_pushes += 1;
  counts.largest_fifo_in_depth = std::max<uint64_t>(counts.largest_fifo_in_depth, fifo_in.size());
}

}  // namespace xgu
