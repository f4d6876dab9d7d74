// A bus of 16 MB of plain memory whose pages the V60 may reach directly, as the
// board gives its RAM and ROM: the benchmarks' stand-in for the board's fast path.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "chips/v60/v60.h"

namespace v60_bench {

class page_bus : public v60_bus {
 public:
  page_bus() : m_memory(v60_page_count * v60_page_bytes, 0) {
    for (uint32_t page = 0; page < v60_page_count; ++page) {
      m_pages[page] = m_memory.data() + page * v60_page_bytes;
    }
  }
  uint8_t read8(uint32_t address) override { return m_memory[address & 0xffffff]; }
  void write8(uint32_t address, uint8_t value) override { m_memory[address & 0xffffff] = value; }
  void load(uint32_t address, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m_memory[(address + i) & 0xffffff] = bytes[i];
  }
  void poke(uint32_t address, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      m_memory[(address + i) & 0xffffff] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  // Points the CPU's fetches and program-space accesses at the pages.
  void give_pages(v60_cpu& cpu) {
    cpu.m_fetch_pages = m_pages.data();
    cpu.m_program_space.read_pages = m_pages.data();
    cpu.m_program_space.write_pages = m_pages.data();
  }

 private:
  std::vector<uint8_t> m_memory;
  std::array<uint8_t*, v60_page_count> m_pages{};
};

}  // namespace v60_bench
