// A bench board for the 680x0 core: 16 MB of plain memory behind the bus it
// hands the core, an access log, odd-address detection and an optional command
// latch that lowers the interrupt request when read.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace m68k_test {

struct bus_access {
  bool write;
  int bytes;  // 1, 2 or 4
  uint32_t address;
  uint32_t value;
  bool operator==(const bus_access&) const = default;
};

struct test_bus {
  static constexpr uint32_t size = 1u << 24;

  test_bus() : memory(size, 0) {}

  std::vector<uint8_t> memory;
  std::vector<bus_access> log;
  bool logging = false;
  bool odd_word_access = false;  // a word or long access at an odd address happened
  std::function<void(uint32_t)> idle_probe;
  uint32_t latch_address = 0xFFFFFFFF;  // reading it calls m68k_set_irq_level(0)

  void poke8(uint32_t address, uint32_t value) { memory[address & (size - 1)] = value & 0xFF; }
  void poke16(uint32_t address, uint32_t value);
  void poke32(uint32_t address, uint32_t value);
  uint32_t peek8(uint32_t address) const { return memory[address & (size - 1)]; }
  uint32_t peek16(uint32_t address) const;
  uint32_t peek32(uint32_t address) const;
  // Writes words from an address on.
  void load_words(uint32_t address, std::initializer_list<uint16_t> words);
  // Back to a fresh bus, its memory cleared where it lies: a fresh 16 MB
  // block for every case was most of a short case's time under the
  // sanitizers, whose allocator maps every large block anew.
  void clear();

 private:
  struct without_memory {};
  explicit test_bus(without_memory) {}
};

// The bench board of the calling thread, made and its bus handed to the
// thread's core at the first call.
test_bus& bus();

// Starts the core on this thread's bench board (its bus handed in again),
// selects a CPU type and resets it from vectors placed at 0
// (SSP) and 4 (PC); the reset cycles are consumed, so the next m68k_run runs
// with its full budget.
void start_cpu(uint32_t type, uint32_t ssp, uint32_t pc);

}  // namespace m68k_test
