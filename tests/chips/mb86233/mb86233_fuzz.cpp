// Runs arbitrary bytes as a DSP program: the first 8 KB become program words
// (little-endian), the rest feeds the input FIFO. The core must neither fault
// nor leave the host rounding mode changed, and a core decoding the program
// once must end every slice exactly as one fetching every word.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

#include "chips/mb86233/mb86233.h"

namespace {

class fuzz_bus : public mb86233_bus {
 public:
  fuzz_bus(mb86233_cpu& cpu, bool offer_program) : cpu_(cpu), offer_program_(offer_program) {}

  std::vector<uint32_t> program = std::vector<uint32_t>(2048);
  std::vector<uint32_t> memory = std::vector<uint32_t>(0x10000);
  std::deque<uint32_t> fifo;

  uint32_t program_read(uint16_t address) override { return program[address & 0x7ff]; }
  uint32_t data_read(uint16_t address) override {
    if (address != 0x100) return memory[address];
    if (fifo.empty()) {
      cpu_.stall = cpu_.blocked = 1;
      return 0;
    }
    const uint32_t word = fifo.front();
    fifo.pop_front();
    return word;
  }
  void data_write(uint16_t address, uint32_t value) override { memory[address] = value; }
  uint32_t io_read(uint16_t address) override { return memory[address ^ 0x8000]; }
  void io_write(uint16_t address, uint32_t value) override { memory[address ^ 0x8000] = value; }
  uint32_t port_read(uint32_t port) override { return port * 0x01010101u; }
  std::span<const uint32_t> program_memory() override {
    if (!offer_program_) return {};
    return program;
  }

 private:
  mb86233_cpu& cpu_;
  bool offer_program_;
};

uint32_t word_at(const uint8_t* data) {
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
         uint32_t{data[3]} << 24;
}

// A core on its own bus with the input's program and FIFO words.
struct core_on_bus {
  core_on_bus(const uint8_t* data, size_t size, bool decoded) : bus(cpu, decoded) {
    cpu.bus = &bus;
    cpu.reset();
    size_t offset = 0;
    for (size_t n = 0; n < bus.program.size() && offset + 4 <= size; ++n, offset += 4) {
      bus.program[n] = word_at(data + offset);
    }
    for (; offset + 4 <= size; offset += 4) bus.fifo.push_back(word_at(data + offset));
  }
  mb86233_cpu cpu;
  fuzz_bus bus;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core_on_bus fetching(data, size, false), decoded(data, size, true);
  const int host = std::fegetround();
  for (int slice = 0; slice < 8; ++slice) {
    const int used = fetching.cpu.run(2500);
    if (std::fegetround() != host || used < 1 || used > 2501) {
      std::fprintf(stderr, "mb86233 fuzz: run used %d cycles, rounding %d of %d\n", used,
                   std::fegetround(), host);
      std::abort();
    }
    const int decoded_used = decoded.cpu.run(2500);
    mb86233_register_record expected, actual;
    fetching.cpu.save_state(expected);
    decoded.cpu.save_state(actual);
    if (decoded_used != used || !(actual == expected) ||
        decoded.bus.memory != fetching.bus.memory ||
        decoded.bus.fifo.size() != fetching.bus.fifo.size()) {
      std::fprintf(stderr, "mb86233 fuzz: decoded core differs in slice %d (pc %x, %x)\n", slice,
                   unsigned{actual.pc}, unsigned{expected.pc});
      std::abort();
    }
    for (core_on_bus* core : {&fetching, &decoded}) {
      core->bus.fifo.push_back(static_cast<uint32_t>(slice) * 0x3f800001u);
    }
  }
  return 0;
}
