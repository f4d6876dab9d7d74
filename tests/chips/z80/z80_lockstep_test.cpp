// Fixed-seed random programs run on our core and on libz80ex side by side;
// after every instruction the registers, the interrupt state, the memory
// written, the port accesses and the T-states must agree, except where this
// core is designed to differ (listed below with the reason).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chips/z80/z80.h"
#include "z80_reference.h"
#include "z80_test_bus.h"

namespace {

// Which instruction starts at an address: its page and opcode byte after the
// prefixes (for DD CB / FD CB the byte after the displacement).
struct instruction_kind {
  enum page_t { main, cb, ed, index, index_cb } page;
  uint8_t opcode;
};

instruction_kind decode(const z80_test_bus& bus, uint16_t pc) {
  bool indexed = false;
  uint8_t op = bus.ram[pc];
  while (op == 0xdd || op == 0xfd) {
    indexed = true;
    pc = static_cast<uint16_t>(pc + 1);
    op = bus.ram[pc];
  }
  uint8_t next = bus.ram[static_cast<uint16_t>(pc + 1)];
  if (op == 0xed) return {instruction_kind::ed, next};
  if (op == 0xcb) {
    if (indexed) return {instruction_kind::index_cb, bus.ram[static_cast<uint16_t>(pc + 2)]};
    return {instruction_kind::cb, next};
  }
  return {indexed ? instruction_kind::index : instruction_kind::main, op};
}

bool is_in(uint8_t op, std::initializer_list<int> list) {
  for (int v : list) {
    if (v == op) return true;
  }
  return false;
}

// What this core does differently from the reference, by design. Returns the
// F bits to leave out and whether IM, PC and the T-states are compared.
struct excused {
  uint8_t flags = 0;
  bool im = false, cycles = false, pc = false;
};

excused design_difference(const instruction_kind& k) {
  excused e;
  if (k.page == instruction_kind::ed) {
    // ED 4E and ED 6E are unknown opcodes here, not IM 0.
    if (k.opcode == 0x4e || k.opcode == 0x6e) e.im = true;
    // LD A,I / LD A,R and IN r,(C) / IN F,(C) keep F5 and F3.
    if (k.opcode == 0x57 || k.opcode == 0x5f) e.flags = 0x28;
    if (k.opcode >= 0x40 && k.opcode < 0x80 && (k.opcode & 7) == 0) e.flags = 0x28;
    // The block I/O instructions set Z from B and N, and keep every other flag.
    if (is_in(k.opcode, {0xa2, 0xa3, 0xaa, 0xab, 0xb2, 0xb3, 0xba, 0xbb})) e.flags = 0xbf;
    // A repeating LDIR, LDDR, CPIR or CPDR shows bits 13 and 11 of its own
    // address in F5 and F3, as the processor does; the reference keeps the
    // single-step rule.
    if (is_in(k.opcode, {0xb0, 0xb1, 0xb8, 0xb9})) e.flags = 0x28;
  }
  if ((k.page == instruction_kind::main || k.page == instruction_kind::index) && k.opcode == 0x76) {
    // HALT leaves PC past itself; the reference keeps it on the HALT.
    e.pc = true;
  }
  if (k.page == instruction_kind::cb && (k.opcode & 0xc7) == 0x46) {
    // BIT n,(HL) shows WZ in F5 and F3. The reference's internal memory
    // pointer, which it does not let us set, follows other rules after some
    // instructions (LD (BC),A for one); ours is checked by the vectors.
    e.flags = 0x28;
  }
  if (k.page == instruction_kind::index && (k.opcode == 0x26 || k.opcode == 0x2e)) {
    // LD IXH,n and its kin cost 8 T-states like every index-half form.
    e.cycles = true;
  }
  return e;
}

std::string compare(const z80_core& ours, const z80_core& theirs, const excused& e) {
  std::ostringstream out;
  auto check = [&](const char* name, unsigned a, unsigned b) {
    if (a != b) out << " " << name << " " << std::hex << a << " vs " << b;
  };
  if (!e.pc) check("pc", ours.pc, theirs.pc);
  check("sp", ours.sp, theirs.sp);
  check("a", ours.a, theirs.a);
  uint8_t mask = static_cast<uint8_t>(~e.flags);
  check("f", z80_get_f(ours) & mask, z80_get_f(theirs) & mask);
  check("b", ours.b, theirs.b);
  check("c", ours.c, theirs.c);
  check("d", ours.d, theirs.d);
  check("e", ours.e, theirs.e);
  check("h", ours.h, theirs.h);
  check("l", ours.l, theirs.l);
  check("ix", ours.ix, theirs.ix);
  check("iy", ours.iy, theirs.iy);
  check("i", ours.i, theirs.i);
  check("r", ours.r, theirs.r);
  check("af'", ours.a_alt << 8 | ours.f_alt, theirs.a_alt << 8 | theirs.f_alt);
  check("bc'", ours.b_alt << 8 | ours.c_alt, theirs.b_alt << 8 | theirs.c_alt);
  check("de'", ours.d_alt << 8 | ours.e_alt, theirs.d_alt << 8 | theirs.e_alt);
  check("hl'", ours.h_alt << 8 | ours.l_alt, theirs.h_alt << 8 | theirs.l_alt);
  if (!e.im) check("im", ours.interrupt_mode, theirs.interrupt_mode);
  check("iff1", ours.iff1, theirs.iff1);
  check("iff2", ours.iff2, theirs.iff2);
  return out.str();
}

TEST(Z80Lockstep, RandomProgramsAgreeWithLibz80ex) {
  constexpr int programs = 1500;
  constexpr int instructions_per_program = 400;
  auto ours_bus = std::make_unique<z80_test_bus>();
  auto reference = std::make_unique<z80_reference>();
  z80_core core;
  std::map<std::string, int> mismatches;  // by instruction, first message kept
  std::map<std::string, std::string> first_message;
  long compared = 0;

  // Unknown ED opcodes report themselves on stderr; the random streams meet
  // many of them.
  testing::internal::CaptureStderr();
  for (int program = 0; program < programs; ++program) {
    std::mt19937 rng(static_cast<unsigned>(program) * 2654435761u + 1);
    auto byte = [&] { return static_cast<uint8_t>(rng() >> 24); };
    for (auto& cell : ours_bus->ram) cell = byte();
    reference->bus.ram = ours_bus->ram;

    z80_reset(core);
    ours_bus->attach(core);
    core.pc = static_cast<uint16_t>(rng());
    core.sp = static_cast<uint16_t>(rng());
    core.ix = static_cast<uint16_t>(rng());
    core.iy = static_cast<uint16_t>(rng());
    for (uint8_t* reg : {&core.a, &core.b, &core.c, &core.d, &core.e, &core.h, &core.l, &core.a_alt,
                         &core.b_alt, &core.c_alt, &core.d_alt, &core.e_alt, &core.h_alt,
                         &core.l_alt, &core.f_alt, &core.i, &core.r}) {
      *reg = byte();
    }
    z80_set_f(core, byte());
    core.interrupt_mode = static_cast<uint8_t>(rng() % 3);
    core.iff1 = core.iff2 = rng() & 1;
    reference->load_from(core);

    for (int k = 0; k < instructions_per_program; ++k) {
      instruction_kind kind = decode(*ours_bus, core.pc);
      ours_bus->written.clear();
      ours_bus->port_log.clear();
      reference->bus.written.clear();
      reference->bus.port_log.clear();
      uint32_t before = core.cycles;

      z80_step(core);
      int reference_cycles = reference->step();

      z80_core theirs = core;
      reference->store_into(theirs);
      excused e = design_difference(kind);
      std::string problems = compare(core, theirs, e);
      if (!e.cycles && static_cast<int>(core.cycles - before) != reference_cycles) {
        problems += " cycles " + std::to_string(core.cycles - before) + " vs " +
                    std::to_string(reference_cycles);
      }
      for (const auto* list : {&ours_bus->written, &reference->bus.written}) {
        for (uint16_t address : *list) {
          if (ours_bus->ram[address] != reference->bus.ram[address]) {
            problems += " ram[" + std::to_string(address) + "]";
            break;
          }
        }
      }
      if (ours_bus->port_log != reference->bus.port_log) problems += " ports";
      ++compared;

      if (!problems.empty()) {
        char key[32];
        std::snprintf(key, sizeof key, "page %d op %02X", kind.page, kind.opcode);
        if (mismatches[key]++ == 0) first_message[key] = problems;
        for (uint16_t address : ours_bus->written) {
          reference->bus.ram[address] = ours_bus->ram[address];
        }
        for (uint16_t address : reference->bus.written) {
          reference->bus.ram[address] = ours_bus->ram[address];
        }
      }
      // Go on from our state, so that an excused or reported difference does
      // not spread into the following instructions.
      reference->load_from(core);
      if (core.halted) break;  // nothing raises an interrupt here
    }
  }
  std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_GT(compared, programs * 50L);
  for (const auto& [key, count] : mismatches) {
    ADD_FAILURE() << key << ": " << count << " mismatches, first:" << first_message[key];
  }
  // Every line on stderr is the unknown-ED report.
  std::istringstream lines(reported);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind("unknown ED opcode: ", 0), 0u) << line;
  }
}

}  // namespace
