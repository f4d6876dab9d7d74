// The run loop's decoded-instruction records against instructions decoded
// each time they run: random programs over pages of every kind (RAM and ROM
// with direct pointers, a device and RAM reached only through the bus, and
// unmapped space), and code rewritten between runs and by itself. The two
// must agree on the whole CPU state, memory and every bus access.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chips/v60/v60.h"
#include "v60_encoder.h"

namespace v60_test {
namespace {

enum page_kind : uint32_t { ram_page, rom_page, device_page, unmapped_page, bus_ram_page, pages };

// 16 MB of which the first five pages are one kind each. The device's reads
// change what it reads next, so that a read the bus did not see, or saw
// twice, shows.
class paged_bus : public v60_bus {
 public:
  paged_bus() : memory(pages * v60_page_bytes, 0) {
    read_pages[ram_page] = write_pages[ram_page] = page(ram_page);
    read_pages[rom_page] = page(rom_page);
  }
  uint8_t read8(uint32_t address) override {
    address &= 0xffffff;
    const uint32_t kind = address >> 16;
    uint8_t value = 0xff;
    if (kind == device_page) {
      value = static_cast<uint8_t>(memory[address] ^ device_reads++);
      if (on_device_read) on_device_read();
    } else if (kind < pages && kind != unmapped_page) {
      value = memory[address];
    }
    log.push_back(std::to_string(address) + "r" + std::to_string(value));
    return value;
  }
  void write8(uint32_t address, uint8_t value) override {
    address &= 0xffffff;
    const uint32_t kind = address >> 16;
    log.push_back(std::to_string(address) + "w" + std::to_string(value));
    if (kind < pages && kind != rom_page && kind != unmapped_page) memory[address] = value;
  }
  uint8_t* page(uint32_t n) { return memory.data() + n * v60_page_bytes; }
  void load(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::memcpy(memory.data() + address, bytes.data(), bytes.size());
  }
  void give_pages(v60_cpu& cpu) {
    cpu.m_fetch_pages = read_pages.data();
    cpu.m_program_space.read_pages = read_pages.data();
    cpu.m_program_space.write_pages = write_pages.data();
  }

  std::vector<uint8_t> memory;
  std::array<const uint8_t*, v60_page_count> read_pages{};
  std::array<uint8_t*, v60_page_count> write_pages{};
  std::vector<std::string> log;
  uint8_t device_reads = 0;
  std::function<void()> on_device_read;  // e.g. a device storing into RAM
};

// One CPU decoding once and one decoding every time, on buses alike.
struct pair {
  paged_bus buses[2];
  v60_cpu decoded{buses[0]};
  v60_cpu plain{buses[1]};

  pair() {
    plain.m_decode_once = false;
    for (int i = 0; i < 2; ++i) {
      cpu(i).reset();
      buses[i].give_pages(cpu(i));
    }
  }
  v60_cpu& cpu(int i) { return i == 0 ? decoded : plain; }
  template <typename Each>
  void both(Each each) {
    for (int i = 0; i < 2; ++i) each(cpu(i), buses[i]);
  }
  void run(int32_t budget) {
    both([&](v60_cpu& cpu, paged_bus&) { cpu.run(budget); });
  }
  // Fails unless the two agree on everything.
  void expect_alike(const std::string& context) {
    v60_cpu::snapshot a, b;
    decoded.save_snapshot(a);
    plain.save_snapshot(b);
    for (int r = 0; r < 68; ++r) ASSERT_EQ(a.reg[r], b.reg[r]) << "register " << r << context;
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "snapshot" << context;
    ASSERT_EQ(buses[0].log, buses[1].log) << context;
    ASSERT_TRUE(buses[0].memory == buses[1].memory) << "memory" << context;
  }
};

constexpr uint32_t data_offset = 0x8000;

class program_maker {
 public:
  explicit program_maker(uint32_t seed) : m_rng(seed) {}
  int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
  uint32_t next() { return m_rng(); }

  // Memory operands are based on R0-R11, which only their own steps change;
  // results go to R12-R28, so no access strays into the code.
  operand memory_operand() {
    const int base = pick(12);
    switch (pick(6)) {
      case 0:
        return ind(base);
      case 1:
        return disp(static_cast<int32_t>(next() % 0x800) - 0x400, base);
      case 2:
        return disp(pick(64), base).with_width(pick(2) ? 32 : 16);
      case 3:
        return autoinc(base);
      case 4:
        return autodec(base);
      default:
        return direct(data_address());
    }
  }
  operand source() {
    switch (pick(9)) {
      case 0:
      case 1:
        return reg(pick(29));
      case 2:
        return quick(next() & 15);
      case 3:
        return imm(next());
      case 4:
        return pc_rel(0x1000 + (next() & 0xfff));  // a mode left to the decoders
      default:
        return memory_operand();
    }
  }
  operand destination() { return pick(3) == 0 ? reg(12 + pick(17)) : memory_operand(); }
  uint32_t data_address() {
    const uint32_t kind = static_cast<uint32_t>(pick(pages));
    const uint32_t offset = pick(4) == 0 ? 0xfffc + pick(4) : data_offset + (next() & 0x7fff);
    return ((kind << 16) + offset) & 0xffffff;
  }

  void instruction(assembler& a) {
    static const char* const two[] = {"add.b", "add.h", "add.w", "sub.b", "sub.h", "sub.w", "and.b",
                                      "and.h", "and.w", "or.b",  "or.h",  "or.w",  "xor.b", "xor.h",
                                      "xor.w", "cmp.b", "cmp.h", "cmp.w", "mov.b", "mov.h", "mov.w",
                                      "shl.b", "shl.h", "shl.w", "mul.h", "test1"};
    static const char* const one[] = {"inc.b", "inc.h", "inc.w", "dec.b", "dec.h", "dec.w"};
    a.compact_register_form = pick(2);
    try {
      if (pick(10) == 0) {
        a.op("inc.w", {reg(12 + pick(17))});
      } else if (pick(8) == 0) {
        a.op(one[pick(static_cast<int>(std::size(one)))], {destination()});
      } else if (pick(12) == 0) {
        // Pushes and pops, the stack on a direct or a bus page.
        if (pick(2) == 0) {
          a.op("push", {source()});
        } else {
          a.op("pop", {destination()});
        }
      } else {
        const char* name = two[pick(static_cast<int>(std::size(two)))];
        const bool compare = name[0] == 'c' || name[0] == 't';
        a.op(name, {source(), compare ? source() : destination()});
      }
    } catch (const std::invalid_argument&) {
      a.op("nop", {});
    }
  }

  assembler loop(uint32_t origin) {
    static const char* const branches[] = {"be", "bne", "bl", "bnl", "blt", "bge", "bn", "bp"};
    assembler a(origin);
    for (int block = 0; block < 5; ++block) {
      auto after = a.new_label();
      for (int i = 0; i < 5; ++i) instruction(a);
      a.branch(branches[pick(8)], after);
      for (int i = 0; i < 2; ++i) instruction(a);
      a.bind(after);
    }
    a.branch("br", origin);
    return a;
  }

 private:
  std::mt19937 m_rng;
};

// Code in each page kind that holds code: in RAM and ROM the records are
// used; on the bus the instructions decode as they run.
TEST(v60_decoded_test, RandomProgramsAgreeWithDecodingEveryTime) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    program_maker maker(seed);
    const uint32_t code_pages[] = {ram_page, rom_page, bus_ram_page};
    const uint32_t origin = (code_pages[seed % 3] << 16) + 0x1000;
    const assembler program = maker.loop(origin);
    uint32_t registers[29];
    for (int r = 0; r < 29; ++r) {
      registers[r] = r < 12 ? (static_cast<uint32_t>(maker.pick(pages)) << 16) + data_offset +
                                  (maker.next() & 0x7ff0)
                            : maker.next();
    }
    pair cpus;
    cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
      bus.load(origin, program.bytes());
      for (uint32_t page = 0; page < pages; ++page) {
        std::mt19937 fill(seed * 16 + page);
        for (uint32_t i = data_offset; i < v60_page_bytes; ++i) bus.page(page)[i] = fill() & 0xff;
      }
      std::memcpy(cpu.m_reg, registers, sizeof registers);
      cpu.m_reg[v60_reg::pc] = origin;
      cpu.m_reg[v60_reg::sp] = (seed % 2 == 0 ? bus_ram_page << 16 : 0) + 0xf000;
    });
    for (int slice = 0; slice < 6; ++slice) {
      cpus.run(static_cast<int32_t>(maker.next() % 900));
      cpus.expect_alike(" seed " + std::to_string(seed) + " slice " + std::to_string(slice) + "\n" +
                        program.listing());
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Calls and returns and register pushes and pops, with code on each kind of
// page that holds code and the stack on RAM, the bus's RAM, the device and
// across the start of a page, where a push reaches the bus.
TEST(v60_decoded_test, CallsAndReturnsAgreeWithDecodingEveryTime) {
  const uint32_t code_pages[] = {ram_page, rom_page, bus_ram_page};
  const uint32_t stacks[] = {0xf000, (bus_ram_page << 16) + 0xf000, (device_page << 16) + 0xf000,
                             (bus_ram_page << 16) + 2};
  for (uint32_t code : code_pages) {
    for (uint32_t stack : stacks) {
      const uint32_t origin = (code << 16) + 0x1000;
      assembler a(origin);
      auto loop = a.new_label(), callee = a.new_label();
      a.bind(loop);
      a.op("push", {reg(12)}).op("add.w", {quick(1), reg(12)});
      a.branch("bsr", callee);
      a.op("pop", {reg(13)});
      a.branch("br", loop);
      a.bind(callee);
      a.op("push", {reg(14)}).op("inc.w", {reg(14)}).op("pop", {reg(15)}).op("rsr");
      pair cpus;
      cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
        bus.load(origin, a.bytes());
        cpu.m_reg[v60_reg::pc] = origin;
        cpu.m_reg[v60_reg::sp] = stack;
        cpu.m_reg[14] = 0x11223344;
      });
      for (int slice = 0; slice < 4; ++slice) {
        cpus.run(8 * 37);
        cpus.expect_alike(" code page " + std::to_string(code) + " stack " + std::to_string(stack) +
                          "\n" + a.listing());
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// A call whose push stores over its own displacement: the call goes where
// the stored bytes say, as the handler fetches them after the push.
TEST(v60_decoded_test, ACallThatPushesOverItsDisplacementGoesWhereItNowSays) {
  pair cpus;
  assembler a(0x1000);
  a.branch("bsr", 0x1100);
  cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
    bus.load(0x1000, a.bytes());
    cpu.m_reg[v60_reg::pc] = 0x1000;
    cpu.m_reg[v60_reg::sp] = 0x1005;  // the return address lands on bytes 1 to 4
  });
  cpus.run(8);
  EXPECT_EQ(cpus.decoded.m_reg[v60_reg::pc], 0x1000u + 0x1003u);
  cpus.expect_alike("");
}

// `name` src, R20 and a branch back, at origin.
std::vector<uint8_t> r20_loop(uint32_t origin, const char* name, operand source) {
  assembler a(origin);
  a.op(name, {source, reg(20)});
  a.branch("br", origin);
  return a.bytes();
}

// A loop whose instruction is rewritten, through the bus owner's memory and
// so behind the CPU's back, between two runs.
TEST(v60_decoded_test, CodeRewrittenBetweenRunsRunsAsRewritten) {
  pair cpus;
  const auto add = r20_loop(0x1000, "add.w", imm(5)), sub = r20_loop(0x1000, "sub.w", imm(5));
  ASSERT_EQ(add.size(), sub.size());
  cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
    bus.load(0x1000, add);
    cpu.m_reg[v60_reg::pc] = 0x1000;
  });
  cpus.run(8 * 20);  // ten additions
  EXPECT_EQ(cpus.decoded.m_reg[20], 50u);
  cpus.both([&](v60_cpu&, paged_bus& bus) { bus.load(0x1000, sub); });
  cpus.run(8 * 8);  // four subtractions
  EXPECT_EQ(cpus.decoded.m_reg[20], 30u);
  cpus.expect_alike("");
}

// MOV.B R2, 3[R3] with R3 at its own first byte stores over its own
// displacement; the next pass stores where the new displacement says.
TEST(v60_decoded_test, AnInstructionThatRewritesItselfRunsAsRewrittenNextTime) {
  pair cpus;
  const std::vector<uint8_t> code = {0x09, 0x02, 0x03, 0x03, 0x6a, 0xfc};  // mov.b; br -4
  cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
    bus.load(0x1000, code);
    cpu.m_reg[v60_reg::pc] = 0x1000;
    cpu.m_reg[2] = 0x40;
    cpu.m_reg[3] = 0x1000;
  });
  cpus.run(8 * 2);  // mov, br
  EXPECT_EQ(cpus.buses[0].memory[0x1003], 0x40);
  EXPECT_EQ(cpus.buses[0].memory[0x1040], 0x00);
  cpus.run(8 * 2);
  EXPECT_EQ(cpus.buses[0].memory[0x1040], 0x40);
  cpus.expect_alike("");
}

// A device read by the first operand that rewrites the second operand's
// displacement: the store goes where the rewritten displacement says.
TEST(v60_decoded_test, ABusReadThatRewritesTheNextSpecifierIsSeen) {
  pair cpus;
  assembler a(0x1000);
  a.op("mov.w", {direct(0x20000), disp(4, 3)});
  a.branch("br", 0x1000);
  const std::vector<uint8_t> code = a.bytes();
  ASSERT_EQ(code[8], 4);  // the displacement of 4[R3]
  cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
    bus.load(0x1000, code);
    bus.on_device_read = [memory = bus.memory.data()] { memory[0x1008] = 0x10; };
    cpu.m_reg[v60_reg::pc] = 0x1000;
    cpu.m_reg[3] = 0x8000;
  });
  for (int pass = 0; pass < 2; ++pass) {  // decoded, then from the record
    cpus.both([&](v60_cpu&, paged_bus& bus) { bus.memory[0x1008] = 4; });
    cpus.run(8 * 2);
    for (paged_bus& bus : cpus.buses) {
      EXPECT_NE(bus.memory[0x8010] | bus.memory[0x8011] | bus.memory[0x8012], 0) << pass;
      EXPECT_EQ(bus.memory[0x8004] | bus.memory[0x8005], 0) << pass;
    }
    cpus.both([](v60_cpu&, paged_bus& bus) { std::fill_n(&bus.memory[0x8010], 4, 0); });
  }
  cpus.expect_alike("");
}

// A fetch page repointed between runs (a bank switch, with the window cleared
// as an owner that changes its table does) runs the new bank's code.
TEST(v60_decoded_test, ARepointedFetchPageRunsItsOwnCode) {
  pair cpus;
  cpus.both([&](v60_cpu& cpu, paged_bus& bus) {
    bus.load(0x11000, r20_loop(0x11000, "add.w", quick(1)));
    bus.load(0x41000, r20_loop(0x11000, "add.w", quick(2)));
    cpu.m_reg[v60_reg::pc] = 0x11000;
  });
  cpus.run(8 * 4);
  EXPECT_EQ(cpus.decoded.m_reg[20], 2u);
  cpus.both([](v60_cpu& cpu, paged_bus& bus) {
    bus.read_pages[rom_page] = bus.page(bus_ram_page);
    cpu.m_fetch_window_table = nullptr;
  });
  cpus.run(8 * 4);
  EXPECT_EQ(cpus.decoded.m_reg[20], 6u);
  cpus.expect_alike("");
}

}  // namespace
}  // namespace v60_test
