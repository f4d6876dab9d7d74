// Words decoded once from the bus's program memory: a rewritten word is run
// as rewritten, and random programs behave exactly as with every word
// fetched through program_read (registers, bus accesses, cycles, stalls).
#include <array>
#include <random>

#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

// 2048 program words mirrored through the address space, as the coprocessor
// board holds them; `moved` offers a second copy in another place.
class mirrored_bus : public scripted_bus {
 public:
  using scripted_bus::scripted_bus;

  std::array<uint32_t, 2048> words{}, other_words{};
  bool moved = false;

  uint32_t program_read(uint16_t address) override {
    return (moved ? other_words : words)[address & 0x7ff];
  }
  std::span<const uint32_t> program_memory() override {
    if (moved) return other_words;
    return words;
  }
};

TEST(mb86233_decoded, rewritten_program_word_runs_as_rewritten) {
  const uint32_t load_5 = encode(form::immediate, {1, 5});  // a = 5
  const uint32_t load_7 = encode(form::immediate, {1, 7});
  struct change {
    const char* name;
    void (*apply)(mirrored_bus&, mb86233_cpu&, uint32_t word);
  };
  const change changes[] = {
      {"written at its address",
       [](mirrored_bus& bus, mb86233_cpu& cpu, uint32_t word) {
         bus.words[0] = word;
         cpu.program_written(0);
       }},
      {"written through a mirror",
       [](mirrored_bus& bus, mb86233_cpu& cpu, uint32_t word) {
         bus.words[0] = word;
         cpu.program_written(0x1800);
       }},
      {"memory moved",
       [](mirrored_bus& bus, mb86233_cpu&, uint32_t word) {
         bus.other_words[0] = word;
         bus.moved = true;
       }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    mb86233_cpu cpu;
    mirrored_bus bus(cpu);
    cpu.bus = &bus;
    cpu.reset();
    bus.words[0] = load_5;
    ASSERT_EQ(cpu.run(1), 1);
    EXPECT_EQ(cpu.a, 5u);
    // A reset keeps the decoded words: the same word runs the same.
    cpu.reset();
    ASSERT_EQ(cpu.run(1), 1);
    EXPECT_EQ(cpu.a, 5u);

    c.apply(bus, cpu, load_7);
    cpu.pc = 0;
    ASSERT_EQ(cpu.run(1), 1);
    EXPECT_EQ(cpu.a, 7u);
    // Mirrors of the word see the new word too.
    cpu.pc = 0x0800;
    ASSERT_EQ(cpu.run(1), 1);
    EXPECT_EQ(cpu.a, 7u);
  }
}

// The implemented instruction types, with random other bits.
uint32_t random_word(std::mt19937& random) {
  static constexpr uint32_t types[] = {0x00, 0x00, 0x00, 0x07, 0x07, 0x07, 0x07, 0x0d,
                                       0x0e, 0x0f, 0x0f, 0x10, 0x19, 0x1c, 0x2f, 0x3f};
  uint32_t word = (types[random() % std::size(types)] << 26) | (random() & 0x3ffffff);
  // Keep most direct branch targets inside the program.
  if ((word >> 26 & 0x2f) == 0x2f) word &= ~0xbe00u;
  return word;
}

struct core_on_bus {
  explicit core_on_bus(bool decoded) : bus(cpu) {
    bus.offer_program = decoded;
    cpu.bus = &bus;
    cpu.reset();
  }
  mb86233_cpu cpu;
  scripted_bus bus;
};

TEST(mb86233_decoded, random_programs_match_the_fetching_core) {
  std::mt19937 random(0x86233);
  for (int program = 0; program < 60; ++program) {
    SCOPED_TRACE(program);
    core_on_bus fetching(false), decoded(true);
    for (unsigned n = 0; n < 512; ++n) {
      const uint32_t word = random_word(random);
      fetching.bus.program[n] = decoded.bus.program[n] = word;
    }
    for (unsigned n = 0; n < 0x800; ++n) {
      const uint32_t value = random();
      fetching.bus.data[n] = decoded.bus.data[n] = value;
      fetching.bus.io[n] = decoded.bus.io[n] = value ^ 0x5555;
    }
    for (int slice = 0; slice < 6; ++slice) {
      for (core_on_bus* core : {&fetching, &decoded}) {
        core->bus.fifo_in.push_back(static_cast<uint32_t>(slice) * 0x3f800001u);
      }
      const int32_t cycles = 1 + static_cast<int32_t>(random() % 3000);
      ASSERT_EQ(fetching.cpu.run(cycles), decoded.cpu.run(cycles));
      mb86233_register_record expected, actual;
      fetching.cpu.save_state(expected);
      decoded.cpu.save_state(actual);
      ASSERT_EQ(actual, expected);
      ASSERT_EQ(decoded.bus.log, fetching.bus.log);
      ASSERT_EQ(decoded.bus.data, fetching.bus.data);
      ASSERT_EQ(decoded.bus.io, fetching.bus.io);
      ASSERT_TRUE(std::equal(std::begin(decoded.bus.ports), std::end(decoded.bus.ports),
                             std::begin(fetching.bus.ports)));
    }
  }
}

}  // namespace
}  // namespace mb86233_test
