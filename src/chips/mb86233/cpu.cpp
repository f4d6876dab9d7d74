// The core's run loop, reset, saved state and diagnostics.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstdarg>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/log/log.h"
#include "chips/mb86233/execute.h"

uint32_t mb86233_bus::port_read(uint32_t) {
  return 0;
}
void mb86233_bus::port_write(uint32_t, uint32_t) {}

void mb86233_log(const mb86233_cpu& cpu, const char* format, ...) {
  if (!cpu.log_unhandled) return;
  va_list args;
  va_start(args, format);
  log_event_v("mb86233", format, args);
  va_end(args);
}

namespace mb86233 {

void apply_rounding(uint16_t mode) {
  static constexpr int host_modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::fesetround(host_modes[(mode >> 1) & 3]);
}

namespace {

// Every saved field, listed once for both directions.
template <class From, class To>
void copy_registers(const From& from, To& to) {
  to.st = from.st;
  to.a = from.a;
  to.b = from.b;
  to.d = from.d;
  to.p = from.p;
  to.alu_mask = from.alu_mask;
  to.alu_set = from.alu_set;
  to.alu_result = from.alu_result;
  to.alu_result2 = from.alu_result2;
  to.prev_pc = from.prev_pc;
  to.pc = from.pc;
  to.aux08 = from.aux08;
  to.b0 = from.b0;
  to.b1 = from.b1;
  to.x0 = from.x0;
  to.x1 = from.x1;
  to.i0 = from.i0;
  to.i1 = from.i1;
  to.modulo_mask = from.modulo_mask;
  to.pc_stack = from.pc_stack;
  to.aux3c = from.aux3c;
  to.mode = from.mode;
  to.repeat_count = from.repeat_count;
  to.aux34 = from.aux34;
  to.loop0 = from.loop0;
  to.loop1 = from.loop1;
  to.shift_count = from.shift_count;
  to.modulo_size = from.modulo_size;
  to.cycles_left = from.cycles_left;
  to.blocked = from.blocked;
  to.stall = from.stall;
  to.input_flags = from.input_flags;
}

}  // namespace
}  // namespace mb86233

void mb86233_cpu::reset() {
  // The member initialisers are the reset values.
  mb86233_cpu fresh;
  fresh.bus = bus;
  fresh.cycles_left = cycles_left;
  fresh.input_flags = input_flags;
  fresh.decoded.swap(decoded);
  fresh.decoded_memory = decoded_memory;
  fresh.log_unhandled = log_unhandled;
  *this = std::move(fresh);
}

std::span<const uint32_t> mb86233_bus::program_memory() {
  return {};
}

namespace mb86233 {
namespace {

// The loop of `run`. Fetching decoded words from `program_memory` or every
// word through `program_read` gives the same words and the same handlers'
// work; only the cost differs.
template <bool use_decoded>
void run_loop(mb86233_cpu& cpu, std::span<const uint32_t> memory) {
  const size_t mask = memory.size() - 1;
  // Handlers never resize the decoded words (program_written only clears one).
  mb86233::decoded_word* const decoded_words = cpu.decoded.data();
  while (cpu.cycles_left > 0) {
    cpu.prev_pc = cpu.pc;
    instruction_word word;
    handler run;
    if constexpr (use_decoded) {
      decoded_word& decoded = decoded_words[cpu.pc & mask];
      if (!decoded.run) {
        decoded.raw = memory[cpu.pc & mask];
        decoded.run = decode_word(instruction_word{decoded.raw});
      }
      word.raw = decoded.raw;
      run = decoded.run;
    } else {
      word.raw = cpu.bus->program_read(cpu.pc);
      run = handlers[decode_index(word)];
    }
    cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
    const step_result result = run(cpu, word);
    if (result == step_result::stalled) {
      cpu.pc = cpu.prev_pc;
      --cpu.cycles_left;
      cpu.stall = 0;
      break;
    }
    if (result != step_result::no_repeat && cpu.repeat_count != 1) {
      --cpu.repeat_count;
      cpu.pc = cpu.prev_pc;
    }
    cpu.cycles_left -= result == step_result::extra_cycle ? 2 : 1;
  }
}

// A usable program memory: a power of two of at most 65536 words.
bool decodable(std::span<const uint32_t> memory) {
  return !memory.empty() && memory.size() <= 0x10000 && std::has_single_bit(memory.size());
}

}  // namespace
}  // namespace mb86233

void mb86233_cpu::program_written(uint16_t address) {
  if (!decoded.empty()) decoded[address & (decoded.size() - 1)] = {};
}

int32_t mb86233_cpu::run(int32_t cycles) {
  cycles_left = cycles;
  blocked = 0;
  // A stall left over from a loaded state would make the first read that
  // succeeds look unserved and lose its word.
  stall = 0;
  const int host_rounding = std::fegetround();
  mb86233::apply_rounding(mode);
  const std::span<const uint32_t> memory = bus->program_memory();
  if (mb86233::decodable(memory)) {
    if (decoded_memory != memory.data() || decoded.size() != memory.size()) {
      decoded.assign(memory.size(), {});
      decoded_memory = memory.data();
    }
    mb86233::run_loop<true>(*this, memory);
  } else {
    mb86233::run_loop<false>(*this, memory);
  }
  std::fesetround(host_rounding);
  // At most one cycle beyond a request of INT32_MAX; the sum cannot overflow
  // in 64 bits.
  const int64_t used = int64_t{cycles} - cycles_left;
  return static_cast<int32_t>(std::min<int64_t>(used, std::numeric_limits<int32_t>::max()));
}

void mb86233_cpu::save_state(mb86233_register_record& record) const {
  mb86233::copy_registers(*this, record);
}

void mb86233_cpu::load_state(const mb86233_register_record& record) {
  mb86233::copy_registers(record, *this);
}
