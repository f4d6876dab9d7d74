// Fujitsu MB86233 geometry DSP: the interpreter core and its host interface.
//
// The core holds only the DSP's registers. Program memory, the two internal
// RAM banks, the FIFOs, external memory and the ports belong to the owner,
// which implements `mb86233_bus`. The owner steps the core with `run` in
// bursts of cycles and carries any remainder itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct mb86233_cpu;

namespace mb86233 {
struct instruction_word;
enum class step_result : uint8_t;
using handler = step_result (*)(mb86233_cpu&, instruction_word);

// One program word as the run loop keeps it once decoded: the word and the
// handler chosen for all of its fields. A null handler is a word not decoded
// yet.
struct decoded_word {
  handler run = nullptr;
  uint32_t raw = 0;
};
}  // namespace mb86233

// --- cpu.cpp (the port defaults; the owner implements the rest) ---

// The core's view of everything outside it. Addresses are 16 bits; the core
// adds 0x200 to a generated address where an instruction names the second
// internal RAM bank. A read that cannot be served (an empty input FIFO) sets
// the core's `stall` and `blocked` flags and returns 0; the core then abandons
// the instruction and ends its run, and runs the instruction again next time.
class mb86233_bus {
 public:
  virtual ~mb86233_bus() = default;
  // Program word at `address`.
  virtual uint32_t program_read(uint16_t address) = 0;
  // Word of internal data memory (either RAM bank, the FIFOs).
  virtual uint32_t data_read(uint16_t address) = 0;
  virtual void data_write(uint16_t address, uint32_t value) = 0;
  // Word of external memory or an external register.
  virtual uint32_t io_read(uint16_t address) = 0;
  virtual void io_write(uint16_t address, uint32_t value) = 0;
  // Port registers 0-15, reached through register numbers 0x20-0x2f.
  virtual uint32_t port_read(uint32_t port);
  virtual void port_write(uint32_t port, uint32_t value);
  // Program memory that the core may decode once per word instead of calling
  // `program_read` for every instruction: a power-of-two number of words,
  // mirrored through the 16-bit address space, each equal to what
  // `program_read` gives for its addresses, staying in place during a run.
  // An owner that offers it calls `mb86233_cpu::program_written` after
  // changing a word between runs. The default, empty, keeps every fetch on
  // `program_read`.
  virtual std::span<const uint32_t> program_memory();
};

// --- cpu.cpp ---

// Every field of the core except its bus, for the owner's saved state.
struct mb86233_register_record {
  uint32_t st = 0;
  uint32_t a = 0, b = 0, d = 0, p = 0;
  uint32_t alu_mask = 0, alu_set = 0, alu_result = 0, alu_result2 = 0;
  uint16_t prev_pc = 0, pc = 0, aux08 = 0;
  uint16_t b0 = 0, b1 = 0, x0 = 0, x1 = 0;
  int16_t i0 = 0, i1 = 0;
  uint16_t modulo_mask = 0;
  std::array<uint16_t, 4> pc_stack{};
  uint16_t aux3c = 0, mode = 0;
  uint8_t repeat_count = 0, aux34 = 0, loop0 = 0, loop1 = 0;
  uint8_t shift_count = 0, modulo_size = 0;
  int32_t cycles_left = 0;
  uint8_t blocked = 0, stall = 0;
  std::array<uint8_t, 4> input_flags{};

  bool operator==(const mb86233_register_record&) const = default;
};

// Status word bits.
inline constexpr uint32_t mb86233_st_zero = 1u << 1;
inline constexpr uint32_t mb86233_st_negative = 1u << 3;
inline constexpr uint32_t mb86233_st_loop0_expired = 1u << 30;
inline constexpr uint32_t mb86233_st_loop1_expired = 1u << 31;

// The DSP core, a plain record whose member initialisers are its reset
// values. The owner's bus sets `stall` and `blocked`; the owner reads `pc` and
// `blocked` after a run and sets `input_flags`.
struct mb86233_cpu {
  mb86233_bus* bus = nullptr;  // set by the owner before the first reset; not owned
  uint8_t blocked = 0;         // the last run ended on a read of an empty FIFO
  int32_t cycles_left = 0;

  uint32_t st = 0xf8000003;  // status: zero, negative, loop counters expired
  uint32_t a = 0, b = 0;     // operand registers
  uint32_t d = 0;            // accumulator
  uint32_t p = 0;            // product register
  // The operation of the instruction being executed, computed before its
  // loads and written back at its end (delayed group) or in its middle.
  uint32_t alu_mask = 0, alu_set = 0, alu_result = 0, alu_result2 = 0;
  uint16_t prev_pc = 0;  // address of the instruction being executed
  uint16_t pc = 0;       // address of the next instruction
  uint16_t aux08 = 0;
  uint16_t b0 = 0, b1 = 0;  // address generators: base,
  uint16_t x0 = 0, x1 = 0;  // index
  int16_t i0 = 0, i1 = 0;   // and increment
  uint16_t modulo_mask = 7;
  std::array<uint16_t, 4> pc_stack{};  // return addresses, entry 0 the newest
  uint16_t aux3c = 0;
  uint16_t mode = 1;  // bits 1-2: rounding
  uint8_t repeat_count = 1;
  uint8_t aux34 = 1;
  uint8_t loop0 = 1, loop1 = 1;
  uint8_t shift_count = 0;
  uint8_t modulo_size = 0;
  std::array<uint8_t, 4> input_flags{};  // condition inputs 0x0a, 0x0b, 0x0c, 0x12
  uint8_t stall = 0;                     // the current instruction's read could not be served

  // Decoded words of the bus's `program_memory`, one per word; not machine
  // state (neither saved nor reset), only a faster way to the same fetches.
  std::vector<mb86233::decoded_word> decoded;
  const uint32_t* decoded_memory = nullptr;  // the memory `decoded` was made for
  // Whether unimplemented forms are logged; a setting of the owner, kept by reset.
  bool log_unhandled = false;

  // --- cpu.cpp ---

  // Reset values of every register; leaves `bus`, `cycles_left`,
  // `input_flags`, `log_unhandled` and the host rounding mode alone.
  void reset();
  // Executes until `cycles` are spent or an instruction stalls, under the
  // rounding mode the DSP chose; the host's rounding mode is restored on
  // return. Returns the cycles used (one more than asked when the last
  // instruction carried a delayed operation's extra cycle).
  int32_t run(int32_t cycles);
  void save_state(mb86233_register_record& record) const;
  void load_state(const mb86233_register_record& record);

  // The decoded form of `address` (masked as `program_memory` mirrors it) is
  // dropped and made again from memory when next run; a change of the
  // memory's place or size drops them all.
  void program_written(uint16_t address);

  // --- registers.cpp ---

  // The 6-bit register map (number & 0x3f); register operands go through it.
  uint32_t read_reg(uint32_t number);
  void write_reg(uint32_t number, uint32_t value);
};

// --- cpu.cpp ---

// Diagnostic line on stderr, written only while the core's log_unhandled is on.
void mb86233_log(const mb86233_cpu& cpu, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
