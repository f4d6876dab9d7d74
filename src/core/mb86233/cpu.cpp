// The core's run loop, reset, saved state and diagnostics.
#include <algorithm>
#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/mb86233/execute.h"

uint32_t mb86233_bus::port_read(uint32_t) {
  return 0;
}
void mb86233_bus::port_write(uint32_t, uint32_t) {}

void mb86233_log(const char* format, ...) {
  if (!std::getenv("MB86233_LOG")) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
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
  *this = fresh;
}

int32_t mb86233_cpu::run(int32_t cycles) {
  cycles_left = cycles;
  blocked = 0;
  // A stall left over from a loaded state would make the first read that
  // succeeds look unserved and lose its word.
  stall = 0;
  const int host_rounding = std::fegetround();
  mb86233::apply_rounding(mode);
  while (cycles_left > 0) {
    prev_pc = pc;
    const mb86233::instruction_word word{bus->program_read(pc)};
    pc = static_cast<uint16_t>(pc + 1);
    const mb86233::step_result result = mb86233::handlers[mb86233::decode_index(word)](*this, word);
    if (result == mb86233::step_result::stalled) {
      pc = prev_pc;
      --cycles_left;
      stall = 0;
      break;
    }
    if (result != mb86233::step_result::no_repeat && repeat_count != 1) {
      --repeat_count;
      pc = prev_pc;
    }
    cycles_left -= result == mb86233::step_result::extra_cycle ? 2 : 1;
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
