// The paged MMU: table walks over small fixtures, the bus reads each
// translation makes, access faults, PMOVE, and the F-line forms of the MMU,
// the 68040's caches and MOVE16.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "chips/m68k/m68k.h"
#include "chips/m68k/memory.h"
#include "chips/m68k/program_fixture.h"
#include "chips/m68k/test_bus.h"

namespace mmu_test {

using m68k_test::a;
using m68k_test::bus;
using m68k_test::bus_access;
using m68k_test::d;
using m68k_test::handler;
using m68k_test::program;
using m68k_test::stack_top;
using m68k_test::step;

void start(uint32_t type, std::initializer_list<uint16_t> words) {
  m68k_test::start(type, words);
  m68k_cpu_state& c = m68k_cpu;
  c.tc = c.crp_aptr = c.crp_limit = c.srp_aptr = c.srp_limit = 0;
  c.mmusr = 0;
  c.pmmu_on = 0;
}

constexpr uint32_t enable = 1u << 31;
constexpr uint32_t supervisor_root = 1u << 25;
constexpr uint32_t tc_fields(uint32_t is, uint32_t tia, uint32_t tib, uint32_t tic) {
  return (is << 16) | (tia << 12) | (tib << 8) | (tic << 4);
}

// The 32-bit reads a run made, in order.
std::vector<uint32_t> long_reads() {
  std::vector<uint32_t> reads;
  for (const bus_access& access : bus().log) {
    if (!access.write && access.bytes == 4) reads.push_back(access.address);
  }
  return reads;
}

TEST(m68k_mmu, one_level_with_early_termination) {
  start(M68030, {0x2010});                       // MOVE.L (A0),D0
  bus().poke32(0x10000, 0x00000001);             // entry 0: page 0
  bus().poke32(0x10000 + 4 * 0x12, 0x00500001);  // entry 0x12: page at 0x500000
  bus().poke32(0x845678, 0xCAFEF00D);
  m68k_cpu.tc = enable | tc_fields(0, 8, 8, 0);
  m68k_cpu.crp_limit = 2;
  m68k_cpu.crp_aptr = 0x10000;
  m68k_cpu.pmmu_on = 1;
  a(0) = 0x12345678;
  bus().logging = true;
  step();
  EXPECT_EQ(d(0), 0xCAFEF00Du);
  // One descriptor read for the fetch, one for the operand.
  EXPECT_EQ(long_reads(), (std::vector<uint32_t>{0x10000, 0x10048, 0x845678}));
}

// PMOVE loads CRP and TC from memory; the next fetch is already translated
// through a two-level table whose second level for the data uses long
// descriptors.
TEST(m68k_mmu, pmove_turns_on_a_two_level_walk) {
  start(M68030, {0xF010, 0x4C00, 0xF011, 0x4000, 0x2012});
  a(0) = 0x2000;
  a(1) = 0x2010;
  a(2) = 0x00ABC124;
  bus().poke32(0x2000, 0x00000002);  // CRP: short table descriptors
  bus().poke32(0x2004, 0x00010000);
  bus().poke32(0x2010, enable | tc_fields(0, 10, 10, 0));
  bus().poke32(0x10000, 0x00011002);  // A[0]: table of short descriptors
  bus().poke32(0x10008, 0x00012003);  // A[2]: table of long descriptors
  for (uint32_t page = 0; page < 16; ++page) bus().poke32(0x11000 + 4 * page, (page << 12) | 1);
  bus().poke32(0x12000 + 8 * 0x2BC, 0x00000001);  // B[0x2BC]: page at 0x300000
  bus().poke32(0x12000 + 8 * 0x2BC + 4, 0x00300000);
  bus().poke32(0x300124, 0x01020304);
  step();
  step();
  EXPECT_EQ(m68k_cpu.pmmu_on, 1u);
  EXPECT_EQ(m68k_cpu.tc, enable | tc_fields(0, 10, 10, 0));
  bus().logging = true;
  step();
  EXPECT_EQ(d(0), 0x01020304u);
  EXPECT_EQ(long_reads(),
            (std::vector<uint32_t>{0x10000, 0x11004, 0x10008, 0x135E0, 0x135E4, 0x300124}));
  // A reset turns translation off and keeps TC.
  m68k_reset();
  EXPECT_EQ(m68k_cpu.pmmu_on, 0u);
  EXPECT_EQ(m68k_cpu.tc, enable | tc_fields(0, 10, 10, 0));
}

TEST(m68k_mmu, supervisor_root_only_in_supervisor_state_with_sre) {
  start(M68030, {});
  m68k_cpu.srp_limit = 1;  // page descriptors at the root
  m68k_cpu.srp_aptr = 0x100000;
  m68k_cpu.crp_limit = 1;
  m68k_cpu.crp_aptr = 0x200000;
  struct row {
    uint32_t sre, s_bit, want;
  };
  for (const row& r : {row{supervisor_root, 4, 0x145678}, row{supervisor_root, 0, 0x245678},
                       row{0, 4, 0x245678}}) {
    m68k_cpu.tc = enable | r.sre | tc_fields(12, 4, 0, 0);
    m68k_cpu.s_bit = r.s_bit;
    EXPECT_EQ(m68k_translate_address(0x12345678), r.want);
  }
}

TEST(m68k_mmu, invalid_descriptors_fault) {
  start(M68030, {});
  m68k_cpu.tc = enable | tc_fields(0, 4, 4, 4);
  m68k_cpu.crp_limit = 2;
  m68k_cpu.crp_aptr = 0x10000;
  bus().poke32(0x10000, 0x00011002);
  bus().poke32(0x11000, 0x00012002);
  bus().poke32(0x12000, 0x00013002);  // a table where level C must give a page
  EXPECT_THROW(m68k_translate_address(0x00012345), m68k_access_fault);
  bus().poke32(0x12000, 0x00000000);  // invalid
  EXPECT_THROW(m68k_translate_address(0x00012345), m68k_access_fault);
  bus().poke32(0x12000, 0x00400001);
  EXPECT_EQ(m68k_translate_address(0x00012345), 0x00412345u);
  m68k_cpu.crp_limit = 0;  // invalid root
  EXPECT_THROW(m68k_translate_address(0x00012345), m68k_access_fault);
}

// An access fault undoes the instruction's register steps and takes the bus
// error with the instruction's address; a fault while taking it halts.
TEST(m68k_mmu, access_fault_takes_the_bus_error) {
  start(M68030, {0x2018});  // MOVE.L (A0)+,D0
  m68k_cpu.tc = enable | tc_fields(0, 8, 0, 0);
  m68k_cpu.crp_limit = 2;
  m68k_cpu.crp_aptr = 0x10000;
  m68k_cpu.pmmu_on = 1;
  bus().poke32(0x10000, 0x00000001);  // the low 16 MB map to themselves, the rest is invalid
  a(0) = 0x12000000;
  d(0) = 0x55;
  step();
  EXPECT_EQ(m68k_cpu.pc, handler);
  EXPECT_EQ(a(0), 0x12000000u);
  EXPECT_EQ(d(0), 0x55u);
  EXPECT_EQ(a(7), stack_top - 8);
  EXPECT_EQ(bus().peek32(stack_top - 6), program);
  EXPECT_EQ(bus().peek16(stack_top - 2), 2u * 4);

  start(M68030, {0x2018});
  m68k_cpu.tc = enable | tc_fields(0, 8, 0, 0);
  m68k_cpu.crp_limit = 2;
  m68k_cpu.crp_aptr = 0x10000;
  m68k_cpu.pmmu_on = 1;
  a(0) = 0x12000000;
  a(7) = 0x12000100;
  step();
  EXPECT_NE(m68k_cpu.halt_state & 2, 0u);
  EXPECT_EQ(m68k_run(100), 100) << "a halted processor stays halted";
}

TEST(m68k_mmu, pmove_and_the_reported_instructions) {
  // PMOVE TC,(A0); PMOVE D0,MMUSR; PMOVE MMUSR,(A1); PTEST (d16,A0).
  start(M68030, {0xF010, 0x4200, 0xF000, 0x6000, 0xF011, 0x6200, 0xF028, 0x8000, 0x0010});
  m68k_cpu.tc = 0x00C0FFEE;
  a(0) = 0x2000;
  a(1) = 0x2010;
  d(0) = 0xABCD1234;
  bus().poke32(0x2010, 0xFFFFFFFF);
  step();
  EXPECT_EQ(bus().peek32(0x2000), 0x00C0FFEEu);
  step();
  EXPECT_EQ(m68k_cpu.mmusr, 0x1234u);
  step();
  EXPECT_EQ(bus().peek32(0x2010), 0x1234FFFFu) << "a word";
  step();
  EXPECT_EQ(m68k_cpu.pc, program + 18) << "PTEST consumes its displacement";
}

// Opcode words of the F-line by CPU type: how far PC moves, or line 1111.
TEST(m68k_mmu, coprocessor_forms) {
  constexpr uint32_t line_f = 0xFFFFFFFF;
  struct row {
    const char* name;
    uint32_t type;
    std::vector<uint16_t> words;
    uint32_t advance;
  };
  const row rows[] = {
      {"CPUSHA", M68040, {0xF478, 0x4E71}, 2},
      {"CINVA", M68040, {0xF4D8}, 2},
      {"CPUSHA on the 68030", M68030, {0xF478}, line_f},
      {"PFLUSHA", M68040, {0xF518}, 2},
      {"PFLUSHA on the 68020", M68020, {0xF518}, line_f},
      {"PMOVE on the 68020", M68020, {0xF010, 0x4200}, line_f},
      {"PMOVE to register 1", M68030, {0xF010, 0x4400}, line_f},
      {"PBcc", M68030, {0xF080, 0x0010}, line_f},
      {"PDBcc", M68030, {0xF048, 0x0000, 0x0010}, line_f},
      {"PTRAPcc", M68030, {0xF07A, 0x0000, 0x0010}, line_f},
      {"cpGEN with coprocessor 5", M68030, {0xFA00, 0x0000}, line_f},
      {"MOVE16 on the 68030", M68030, {0xF600, 0x0000, 0x4000}, line_f},
      {"MOVE16 (A0)+,(xxx).L", M68040, {0xF600, 0x0000, 0x4000}, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start(r.type, {});
    for (size_t i = 0; i < r.words.size(); ++i) bus().poke16(program + 2 * i, r.words[i]);
    a(0) = 0x2000;
    step();
    if (r.advance == line_f) {
      EXPECT_EQ(m68k_cpu.pc, handler);
      EXPECT_EQ(bus().peek16(a(7) + 6) & 0x0FFF, 11u * 4);
    } else {
      EXPECT_EQ(m68k_cpu.pc, program + r.advance);
    }
  }
  // MOVE16 moved the line and stepped A0.
  EXPECT_EQ(a(0), 0x2010u);
}

}  // namespace mmu_test
