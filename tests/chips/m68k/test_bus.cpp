// The bench board's bus.
#include "chips/m68k/test_bus.h"

#include <algorithm>
#include <memory>

#include "chips/m68k/m68k.h"

namespace m68k_test {

namespace {

// Keeps the low address bits, which wraps an address onto the board only while size is a power of
// two.
uint32_t cut(uint32_t address) {
  return address & (test_bus::size - 1);
}

test_bus& board_of(void* context) {
  return *static_cast<test_bus*>(context);
}

// An odd address on a word or long access sets odd_word_access even with logging off, and nothing
// here resets it.
void note(test_bus& b, bool write, int bytes, uint32_t address, uint32_t value) {
  if (bytes > 1 && (address & 1)) b.odd_word_access = true;
  if (b.logging) b.log.push_back({write, bytes, address, value});
}

// Only the starting address of a read counts: a long read that begins two bytes below
// latch_address leaves the interrupt level alone.
void touch_latch(const test_bus& b, uint32_t address) {
  if (cut(address) == b.latch_address) m68k_set_irq_level(0);
}

// Accesses of 1, 2 or 4 bytes.
template <int bytes>
uint32_t read(void* context, uint32_t address) {
  test_bus& b = board_of(context);
  touch_latch(b, address);
  uint32_t value = 0;
  if constexpr (bytes == 1) value = b.peek8(address);
  if constexpr (bytes == 2) value = b.peek16(address);
  if constexpr (bytes == 4) value = b.peek32(address);
  note(b, false, bytes, address, value);
  return value;
}
template <int bytes>
void write(void* context, uint32_t address, uint32_t value) {
  test_bus& b = board_of(context);
  if constexpr (bytes == 1) {
    // The log gets the value cut to the access width, so stray upper bits from the caller don't
    // show up in it.
    note(b, true, 1, address, value & 0xFF);
    b.poke8(address, value);
  }
  if constexpr (bytes == 2) {
    note(b, true, 2, address, value & 0xFFFF);
    b.poke16(address, value);
  }
  if constexpr (bytes == 4) {
    note(b, true, 4, address, value);
    b.poke32(address, value);
  }
}
void idle_probe(void* context, uint32_t pc) {
  test_bus& b = board_of(context);
  if (b.idle_probe) b.idle_probe(pc);
}

struct bench_board {
  test_bus memory;
  // The bus holds a pointer to the memory member beside it, so a bench_board must stay where it
  // was built.
  m68k_bus bus{&memory,  read<1>,  read<2>, read<4>, write<1>,
               write<2>, write<4>, read<2>, read<4>, idle_probe};
};

thread_local std::unique_ptr<bench_board> current_board;

}  // namespace

test_bus& bus() {
  if (!current_board) {
    current_board = std::make_unique<bench_board>();
    m68k_set_bus(&current_board->bus);
  }
  return current_board->memory;
}

void test_bus::clear() {
  std::fill(memory.begin(), memory.end(), uint8_t{0});
  // The zeroed buffer moves into a fresh board before the assignment, which puts the other fields
  // back to their initial state without building a second memory.
  test_bus fresh{without_memory{}};
  fresh.memory.swap(memory);
  *this = std::move(fresh);
}

// Big-endian, with address bit 0 dropped: 0x1234 written at 0x1001 puts 0x12 at 0x1000 and 0x34 at
// 0x1001.
void test_bus::poke16(uint32_t address, uint32_t value) {
  poke8(address & ~1u, value >> 8);
  poke8((address & ~1u) + 1, value);
}
void test_bus::poke32(uint32_t address, uint32_t value) {
  poke16(address, value >> 16);
  poke16(address + 2, value);
}
uint32_t test_bus::peek16(uint32_t address) const {
  return (peek8(address & ~1u) << 8) | peek8((address & ~1u) + 1);
}
uint32_t test_bus::peek32(uint32_t address) const {
  return (peek16(address) << 16) | peek16(address + 2);
}
void test_bus::load_words(uint32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    poke16(address, w);
    address += 2;
  }
}

void start_cpu(uint32_t type, uint32_t ssp, uint32_t pc) {
  // Makes sure current_board exists before the next line dereferences it.
  bus();
  m68k_set_bus(&current_board->bus);
  m68k_start_up();
  m68k_select_cpu(type);
  // The 68000 family loads its stack pointer from address 0 and its program counter from address 4
  // at reset, so both must be in memory before m68k_reset.
  bus().poke32(0, ssp);
  bus().poke32(4, pc);
  m68k_reset();
  m68k_cpu.reset_cycles_due = 0;
}

}  // namespace m68k_test
