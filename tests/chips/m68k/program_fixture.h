// The fixture of the instruction tests: a processor of a chosen type with a
// few instruction words at `program`, every exception vector pointing at
// `handler`, in supervisor state with all flags clear.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"

namespace m68k_test {

inline constexpr uint32_t stack_top = 0x8000;
inline constexpr uint32_t program = 0x1000;
inline constexpr uint32_t handler = 0x3000;

inline void start(uint32_t type, std::initializer_list<uint16_t> words) {
  bus().clear();
  start_cpu(type, stack_top, program);
  for (uint32_t v = 2; v < 64; ++v) bus().poke32(v * 4, handler);
  bus().load_words(program, words);
  m68k_write_register(m68k_reg_sr, 0x2700);
}

// Runs one instruction and returns its cycles.
inline int32_t step() {
  return m68k_run(0);
}

inline uint32_t& d(int n) {
  return m68k_cpu.regs[n];
}
inline uint32_t& a(int n) {
  return m68k_cpu.regs[8 + n];
}

}  // namespace m68k_test
