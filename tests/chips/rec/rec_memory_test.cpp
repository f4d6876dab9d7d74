// Memory operands and rewritten code on the four paths: moves, arithmetic
// and compares from and to memory (register modes, displacements,
// autoincrement and autodecrement, direct addresses) over pages of every
// kind (a direct page, ROM, a page reached only on the bus, a device whose
// reads answer from a script, reads across a page end, nothing mapped, a
// device page whose byte reads its own function answers, in part through
// byte sources), and RAM code rewritten between runs and by itself.
#include <gtest/gtest.h>

#include <random>

#include "rec_machine.h"
#include "support/test_sample.h"

namespace rec_test {
namespace rec_memory_test {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;
constexpr uint32_t rom_end = 0x4000;
// Where the base registers and direct addresses point: page 1 direct, page 0
// ROM, page 0x20 on the bus, the device word at 0x300010, the last bytes of
// page 0x41 (direct; the next page is on the bus), page 0x50 on the bus and
// empty, page 0x70 a device page (its wider reads on the bus) with byte
// sources for some of its bytes.
constexpr uint32_t bus_page = 0x20, device = 0x300010, page_end = 0x41fffe, empty_page = 0x50,
                   device_page = 0x70;

uint32_t random_address(std::mt19937& rng) {
  switch (rng() % 7) {
    case 0:
      return 0x10000 + (rng() & 0xfff0);
    case 1:
      return 0x2000 + (rng() & 0xff0);
    case 2:
      return (bus_page << 16) + (rng() & 0xfff0);
    case 3:
      return device;
    case 4:
      return page_end - (rng() & 3);
    case 5:
      // Half of them where the device page names byte sources.
      return (device_page << 16) + (rng() & 1 ? 0x100 + (rng() & 0x3ff) : rng() & 0xffff);
    default:
      return (empty_page << 16) + (rng() & 0xfff0);
  }
}

assembler random_memory_operations(std::mt19937& rng) {
  static const char* const loads[] = {"mov.b", "mov.h", "mov.w", "add.w", "cmp.h",
                                      "sub.b", "and.w", "or.h",  "xor.b"};
  assembler a(origin);
  for (int i = 0; i < 40; ++i) {
    const int base = static_cast<int>(rng() % 8);
    operand source = ind(base);
    switch (rng() % 5) {
      case 0:
        break;
      case 1:
        source = disp(static_cast<int32_t>(rng() % 16) - 8, base);
        break;
      case 2:
        source = autoinc(base);
        break;
      case 3:
        source = autodec(base);
        break;
      default:
        source = direct(random_address(rng));
        break;
    }
    operand target = reg(8 + static_cast<int>(rng() % 20));
    if (rng() % 3 == 0) {
      // The destination's base may be the source's, stepped by it first.
      const int target_base = rng() & 1 ? base : static_cast<int>(rng() % 8);
      switch (rng() % 4) {
        case 0:
          target = direct(random_address(rng));
          break;
        case 1:
          target = autoinc(target_base);
          break;
        case 2:
          target = autodec(target_base);
          break;
        default:
          target = disp(static_cast<int32_t>(rng() % 8), target_base);
          break;
      }
      if (rng() & 1) source = rng() & 1 ? imm(rng()) : reg(8 + static_cast<int>(rng() % 20));
    }
    a.compact_register_form = rng() & 1;
    a.op(loads[rng() % std::size(loads)], {source, target});
  }
  a.branch("br", origin);
  return a;
}

TEST(rec_memory_test, MemoryOperandsAgreeOnAllPathsOverEveryPageKind) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    if (!kx_test::in_sample(seed - 1)) continue;
    std::mt19937 rng(seed);
    const assembler program = random_memory_operations(rng);
    uint32_t bases[8];
    for (uint32_t& base : bases) base = random_address(rng);
    std::vector<uint8_t> fill(0x10000);
    for (uint8_t& byte : fill) byte = static_cast<uint8_t>(rng());
    std::vector<reply> replies;
    for (int i = 0; i < 64; ++i) replies.push_back({static_cast<uint32_t>(rng())});
    rec::hints code_map;
    code_map.entries = {origin};
    machine_set machines(origin, code_map, [&](machine& m) {
      m.load(program);
      for (uint32_t page : {1u, bus_page, 0x41u, 0x42u, device_page}) {
        m.bus.load(page << 16, fill);
      }
      m.bus.load(0x2000, std::vector<uint8_t>(fill.begin(), fill.begin() + 0x1000));
      m.bus.rom_start = 0;
      m.bus.rom_end = rom_end;
      m.bus.script_read(device, replies);
      for (uint32_t page : {bus_page, device >> 16, 0x42u, empty_page, device_page}) {
        m.pages[page] = nullptr;
      }
      // The device page, and page 0x41 given one too: its direct pointer wins.
      m.device_pages[device_page] = m.device_pages[0x41] = {&machine::device_byte, &m};
      m.give_device_sources(device_page);
      m.cpu.m_program_space.device_pages = m.device_pages.data();
      // Page 0x41's pointer names other bytes than the bus serves there, so
      // that a read that should have gone to the bus, or the reverse, shows.
      m.bus.load(0x600000, std::vector<uint8_t>(fill.rbegin(), fill.rend()));
      m.bus.load(0x610000, std::vector<uint8_t>(fill.rbegin(), fill.rend()));
      m.pages[0x41] = m.bus.memory() + 0x600000;
      // Page 1 and page 0x41 (its other bytes) are written directly too; the
      // reads that follow show a store that went wrong.
      m.write_pages[1] = m.bus.memory() + 0x10000;
      m.write_pages[0x41] = m.bus.memory() + 0x600000;
      m.cpu.m_program_space.write_pages = m.write_pages.data();
      for (int r = 0; r < 8; ++r) m.cpu.m_reg[r] = bases[r];
    });
    ASSERT_TRUE(machines.started);
    run_alike(machines.pointers, 6, 300, [](int, machine&) {});
    if (testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed << "\n" << program.listing();
      return;
    }
  }
}

// Code in RAM, compiled on demand on the native paths (entered from ROM):
// rewritten between two runs through memory, and by a store of its own into
// its displacement.
TEST(rec_memory_test, RewrittenRamCodeAgreesOnAllPaths) {
  constexpr uint32_t code = 0x500000;
  assembler stub(origin), add(code), sub(code);
  stub.op("jmp", {direct(code)});
  add.op("add.w", {imm(5), reg(20)});
  add.op("mov.b", {reg(2), disp(3, 3)});  // its own displacement, then R3 + 0x40
  add.branch("br", code);
  sub.op("sub.w", {imm(5), reg(20)});
  ASSERT_EQ(sub.bytes().size(), 7u);
  ASSERT_EQ(add.bytes()[7 + 3], 3);
  rec::hints code_map;
  code_map.entries = {origin};
  code_map.ram_ranges = {{code, code + 0x20}};
  machine_set machines(origin, code_map, [&](machine& m) {
    m.load(stub);
    m.load(add);
    m.bus.rom_start = 0;
    m.bus.rom_end = rom_end;
    m.cpu.m_reg[2] = 0x40;
    m.cpu.m_reg[3] = code + 7;
  });
  ASSERT_TRUE(machines.started);
  run_alike(machines.pointers, 4, 8 * 9, [&](int slice, machine& m) {
    if (slice == 2) m.bus.load(code, sub.bytes());
  });
  EXPECT_EQ(machines[0].bus.peek(code + 7 + 3, 1), 0x40u);
  EXPECT_EQ(machines[0].bus.peek(code + 7 + 0x40, 1), 0x40u);
  EXPECT_LT(machines[0].cpu.m_reg[20], 15u);  // the subtractions ran
}

}  // namespace rec_memory_test
}  // namespace rec_test
