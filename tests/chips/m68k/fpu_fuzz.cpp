// The F-line opcode space as guest code: FPU, MMU, cache and coprocessor
// forms with any extension words and operands, on the types that have the
// units and those that do not, must never make the host misbehave.
// Input: byte 0 picks the CPU type; the next 104 bytes fill FP0-FP7, FPCR
// and FPSR; the rest is code at 0x400, where every third word is made an
// F-line opcode. Every exception vector leads back to the code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"

namespace {

constexpr uint32_t code_address = 0x400;
constexpr uint32_t types[] = {M68030, M68040, M68EC030, M68EC040, M68LC040, M68020, M68000};

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t state_bytes = 1 + 8 * 12 + 8;
  if (size < state_bytes + 2) return 0;
  m68k_start_up();
  m68k_test::test_bus& bus = m68k_test::bus();
  std::memset(bus.memory.data(), 0, bus.memory.size());
  m68k_select_cpu(types[data[0] % std::size(types)]);
  bus.poke32(0, 0x8000);
  bus.poke32(4, code_address);
  for (uint32_t v = 2; v < 256; ++v) bus.poke32(v * 4, code_address);
  const size_t code_bytes = std::min<size_t>(size - state_bytes, 0x4000) & ~size_t{1};
  for (size_t i = 0; i < code_bytes; i += 2) {
    uint32_t word = (uint32_t{data[state_bytes + i]} << 8) | data[state_bytes + i + 1];
    if ((i / 2) % 3 == 0) word |= 0xF000;
    bus.poke16(code_address + static_cast<uint32_t>(i), word);
  }
  m68k_reset();
  // Filled as a copy: GCC's null check takes the thread-local record's
  // offset for its address, and FPSR can lie at offset 0.
  m68k_cpu_state record = m68k_cpu;
  m68k_cpu_state* const c = &record;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = data + 1 + 12 * r;
    c->fp[r] = {static_cast<uint16_t>((p[0] << 8) | p[1]),
                (uint64_t{be32(p + 4)} << 32) | be32(p + 8)};
  }
  c->fpcr = be32(data + 97);
  c->softfloat = sf_state{};
  c->softfloat.sf_rounding_mode = static_cast<uint8_t>((c->fpcr >> 4) & 3);
  c->fpsr = be32(data + 101);
  c->fpu_null_state = 0;
  c->tc = c->crp_aptr = c->crp_limit = c->srp_aptr = c->srp_limit = 0;
  m68k_cpu = record;
  for (int slice = 0; slice < 16; ++slice) m68k_run(400);
  return 0;
}
