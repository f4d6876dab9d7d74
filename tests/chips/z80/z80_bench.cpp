// The same Z80 program on our core and on libz80ex: a checksum loop with
// indexed accesses and CB shifts, a subroutine with a DJNZ loop, PUSH/POP and
// an LDIR block copy. Both run on plain 64 KB memories with the same kind of
// callbacks; the figure to compare is T-states per second.
#include <benchmark/benchmark.h>
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <memory>

#include "chips/z80/z80.h"

namespace {

// clang-format off
constexpr uint8_t program[] = {
    0x31, 0x00, 0xf0,        // 0000 LD SP,F000h
    0xdd, 0x21, 0x00, 0x80,  // 0003 LD IX,8000h
    0x21, 0x00, 0x40,        // 0007 outer: LD HL,4000h
    0x01, 0x00, 0x01,        // 000A LD BC,0100h
    0xaf,                    // 000D XOR A
    0x86,                    // 000E loop: ADD A,(HL)
    0xcb, 0x27,              // 000F SLA A
    0xdd, 0x77, 0x05,        // 0011 LD (IX+5),A
    0xdd, 0x86, 0x03,        // 0014 ADD A,(IX+3)
    0x23,                    // 0017 INC HL
    0x0b,                    // 0018 DEC BC
    0x57,                    // 0019 LD D,A
    0x78,                    // 001A LD A,B
    0xb1,                    // 001B OR C
    0x7a,                    // 001C LD A,D
    0x20, 0xef,              // 001D JR NZ,loop
    0xcd, 0x30, 0x00,        // 001F CALL sub
    0x21, 0x00, 0x40,        // 0022 LD HL,4000h
    0x11, 0x00, 0x50,        // 0025 LD DE,5000h
    0x01, 0x40, 0x00,        // 0028 LD BC,0040h
    0xed, 0xb0,              // 002B LDIR
    0xc3, 0x07, 0x00,        // 002D JP outer
    0xc5,                    // 0030 sub: PUSH BC
    0xe5,                    // 0031 PUSH HL
    0x06, 0x10,              // 0032 LD B,16
    0x0f,                    // 0034 again: RRCA
    0x10, 0xfd,              // 0035 DJNZ again
    0xe1,                    // 0037 POP HL
    0xc1,                    // 0038 POP BC
    0xc9,                    // 0039 RET
};
// clang-format on

constexpr uint32_t budget = 1'000'000;  // T-states per iteration

struct memory {
  std::array<uint8_t, 0x10000> ram{};
  memory() {
    for (size_t k = 0; k < sizeof program; ++k) ram[k] = program[k];
    for (size_t k = 0x4000; k < 0x4100; ++k) ram[k] = static_cast<uint8_t>(k * 7);
  }
};

void ours(benchmark::State& state) {
  auto mem = std::make_unique<memory>();
  z80_core core;
  z80_reset(core);
  core.read_memory = [](void* context, uint16_t address) {
    return static_cast<memory*>(context)->ram[address];
  };
  core.write_memory = [](void* context, uint16_t address, uint8_t value) {
    static_cast<memory*>(context)->ram[address] = value;
  };
  core.read_port = [](z80_core&, uint8_t) -> uint8_t { return 0xff; };
  core.write_port = [](z80_core&, uint8_t, uint8_t) {};
  core.context = mem.get();
  int64_t t_states = 0;
  for (auto _ : state) {
    const uint32_t start = core.cycles;
    while (static_cast<uint32_t>(core.cycles - start) < budget) z80_step(core);
    t_states += static_cast<uint32_t>(core.cycles - start);
  }
  benchmark::DoNotOptimize(core.a);
  state.counters["T-states/s"] =
      benchmark::Counter(static_cast<double>(t_states), benchmark::Counter::kIsRate);
}

void libz80ex(benchmark::State& state) {
  auto mem = std::make_unique<memory>();
  Z80EX_CONTEXT* cpu = z80ex_create(
      [](Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) -> Z80EX_BYTE {
        return static_cast<memory*>(user)->ram[address];
      },
      mem.get(),
      [](Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
        static_cast<memory*>(user)->ram[address] = value;
      },
      mem.get(), [](Z80EX_CONTEXT*, Z80EX_WORD, void*) -> Z80EX_BYTE { return 0xff; }, nullptr,
      [](Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}, nullptr,
      [](Z80EX_CONTEXT*, void*) -> Z80EX_BYTE { return 0xff; }, nullptr);
  int64_t t_states = 0;
  for (auto _ : state) {
    uint32_t run = 0;
    while (run < budget) run += static_cast<uint32_t>(z80ex_step(cpu));
    t_states += run;
  }
  benchmark::DoNotOptimize(z80ex_get_reg(cpu, regAF));
  z80ex_destroy(cpu);
  state.counters["T-states/s"] =
      benchmark::Counter(static_cast<double>(t_states), benchmark::Counter::kIsRate);
}

BENCHMARK(ours)->Name("z80/ours");
BENCHMARK(libz80ex)->Name("z80/libz80ex");

}  // namespace
