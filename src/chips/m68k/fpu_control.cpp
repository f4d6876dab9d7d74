// The FPU instructions that do no arithmetic: FBcc, FScc, FDBcc, FTRAPcc,
// FMOVE and FMOVEM of the control registers, FMOVEM of the data registers,
// FSAVE and FRESTORE, and the rows of the FPU's opcode forms.
#include <bit>

#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"
#include "chips/m68k/fpu.h"
#include "chips/m68k/memory.h"

namespace {

// Conditions 32-63 do not exist.
bool condition_valid(uint32_t c) {
  return c < 32;
}

// FBcc.W and FBcc.L: the displacement counts from its own address.
void branch(bool long_displacement) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t condition = c.ir & 0x3F;
  if (!condition_valid(condition)) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t base = c.pc;
  const uint32_t displacement =
      long_displacement ? m68k_fetch32() : m68k_sign_extend16(m68k_fetch16());
  if (fpu_condition(condition)) c.pc = base + displacement;
  m68k_charge(7);
}

// FDBcc Dn,<label>: when the condition is false, Dn.W counts down and the
// branch is taken unless it reaches -1.
void decrement_and_branch() {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t condition = m68k_fetch16() & 0x3F;
  if (!condition_valid(condition)) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t base = c.pc;
  const uint32_t displacement = m68k_sign_extend16(m68k_fetch16());
  m68k_charge(7);
  if (fpu_condition(condition)) return;
  uint32_t& counter = c.regs[c.ir & 7];
  const uint32_t low = (counter - 1) & 0xFFFF;
  counter = (counter & 0xFFFF0000) | low;
  if (low != 0xFFFF) c.pc = base + displacement;
}

// FTRAPcc with no operand, a word or a long: the operand only follows the
// instruction.
void trap_on_condition(uint32_t operand_bytes) {
  const uint32_t condition = m68k_fetch16() & 0x3F;
  if (!condition_valid(condition)) {
    m68k_raise_line_f();
    return;
  }
  m68k_cpu.pc += operand_bytes;
  m68k_charge(7);
  if (fpu_condition(condition)) m68k_raise_trap(7);
}

// FScc <ea>: 0xFF when the condition holds, else 0x00, in any data alterable
// byte.
void set_on_condition(uint32_t ea) {
  if (!fpu_ea_accepts(ea, 1, fpu_memory_alterable | fpu_class_bit(m68k_ea::dn))) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t condition = m68k_fetch16() & 0x3F;
  if (!condition_valid(condition)) {
    m68k_raise_line_f();
    return;
  }
  const fpu_location at = fpu_locate(ea, 1);
  fpu_store_32(at, 1, fpu_condition(condition) ? 0xFF : 0x00);
  m68k_charge(7);
}

// FMOVE and FMOVEM of FPCR, FPSR and FPIAR: one address for the whole list,
// FPCR at its lowest long, FPIAR at its highest. Dn takes one register; An
// only FPIAR.
void move_control_registers(uint32_t ext) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t list = (ext >> 10) & 7;
  const bool to_memory = (ext & 0x2000) != 0;
  const uint32_t ea = c.ir & 0x3F;
  m68k_charge(10);
  if (list == 0) return;
  const int bytes = 4 * std::popcount(list);
  uint32_t allowed = to_memory ? fpu_memory_alterable : fpu_memory_source;
  allowed |= fpu_class_bit(m68k_ea::dn);
  if (list == 1) allowed |= fpu_class_bit(m68k_ea::an);
  if (!fpu_ea_accepts(ea, bytes, allowed)) {
    m68k_raise_line_f();
    return;
  }
  fpu_location at = fpu_locate(ea, bytes);
  uint32_t* const registers[3] = {&c.fpcr, &c.fpsr, &c.fpiar};
  for (int r = 0; r < 3; ++r) {
    if ((list & (4 >> r)) == 0) continue;
    if (to_memory) {
      fpu_store_32(at, 4, *registers[r]);
    } else {
      const uint32_t value = fpu_load_32(at, 4);
      if (r == 0) {
        fpu_write_fpcr(value);
      } else {
        *registers[r] = value;
      }
    }
    at.address += 4;
  }
}

// FMOVEM.X of the data registers with a static list. FP0 is always at the
// lowest address: the predecrement form stores FP7 first at the highest.
void move_data_registers(uint32_t ext) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t mode = (ext >> 11) & 3;
  const bool to_memory = (ext & 0x2000) != 0;
  const uint32_t ea = c.ir & 0x3F;
  const uint32_t list = ext & 0xFF;
  const bool predecrement_list = mode == 0;
  const int count = std::popcount(list);
  uint32_t allowed = 0;
  if (mode == 0 && to_memory) allowed = fpu_class_bit(m68k_ea::predec);
  if (mode == 2) {
    allowed = to_memory ? fpu_control_alterable : (fpu_control | fpu_class_bit(m68k_ea::postinc));
  }
  // Dynamic lists (modes 1 and 3) and loads with the predecrement list are
  // not performed.
  if (allowed == 0 || !fpu_ea_accepts(ea, 12 * count, allowed)) {
    m68k_raise_line_f();
    return;
  }
  fpu_location at = fpu_locate(ea, 12 * count);
  for (uint32_t r = 0; r < 8; ++r) {
    const uint32_t bit = predecrement_list ? (1u << r) : (0x80u >> r);
    if ((list & bit) == 0) continue;
    if (to_memory) {
      fpu_store_ext(at, c.fp[r]);
    } else {
      c.fp[r] = fpu_load_ext(at);
    }
    at.address += 12;
  }
  m68k_charge(2 * count);
}

constexpr uint32_t idle_frame_head = 0x1F180000;
constexpr int idle_frame_longs = 7;

// FSAVE <ea>: the null frame after a null FRESTORE, else the idle frame.
void save_state(uint32_t ea) {
  m68k_cpu_state& c = m68k_cpu;
  const int bytes = c.fpu_null_state ? 4 : 4 * idle_frame_longs;
  if (!fpu_ea_accepts(ea, bytes, fpu_control_alterable | fpu_class_bit(m68k_ea::predec))) {
    m68k_raise_line_f();
    return;
  }
  const fpu_location at = fpu_locate(ea, bytes);
  if (c.fpu_null_state) {
    m68k_mem_write32(at.address, 0);
    return;
  }
  for (int i = 0; i < idle_frame_longs; ++i) {
    const uint32_t value = i == 0 ? idle_frame_head : i == idle_frame_longs - 1 ? 0x70000000 : 0;
    m68k_mem_write32(at.address + 4 * i, value);
  }
}

// FRESTORE <ea>: a null frame resets the FPU; another frame leaves the
// registers as they are.
void restore_state(uint32_t ea) {
  m68k_cpu_state& c = m68k_cpu;
  if (!fpu_ea_accepts(ea, 4, fpu_control | fpu_class_bit(m68k_ea::postinc))) {
    m68k_raise_line_f();
    return;
  }
  const fpu_location at = fpu_locate(ea, 4);
  const uint32_t head = m68k_mem_read32(at.address);
  if (head <= 0x00FFFFFF) {
    fpu_write_fpcr(0);
    c.fpsr = 0;
    c.fpiar = 0;
    for (sf_extended& r : c.fp) r = {0x7FFF, ~uint64_t{0}};
    c.fpu_null_state = 1;
    return;
  }
  c.fpu_null_state = 0;
  const uint32_t size = (head >> 16) & 0xFF;
  if (fpu_ea_class(ea) == static_cast<int>(m68k_ea::postinc) &&
      (size == 0x18 || size == 0x38 || size == 0xB4)) {
    c.regs[8 + (ea & 7)] += size;
  }
}

// FSAVE and FRESTORE, privileged like every context-switch instruction.
void fpu_state_op() {
  m68k_cpu_state& c = m68k_cpu;
  if (!fpu_present()) {
    m68k_raise_line_f();
    return;
  }
  if (!m68k_check_supervisor()) return;
  const uint32_t kind = (c.ir >> 6) & 3;
  if (kind == 0) {
    save_state(c.ir & 0x3F);
  } else if (kind == 1) {
    restore_state(c.ir & 0x3F);
  } else {
    m68k_raise_line_f();
  }
}

}  // namespace

void fpu_conditional_op() {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t kind = (c.ir >> 6) & 3;
  if (kind >= 2) {
    branch(kind == 3);
    return;
  }
  const uint32_t ea = c.ir & 0x3F;
  if ((ea >> 3) == 1) {
    decrement_and_branch();
  } else if (ea >= 0x3A && ea <= 0x3C) {
    trap_on_condition(ea == 0x3A ? 2 : ea == 0x3B ? 4 : 0);
  } else {
    set_on_condition(ea);
  }
}

void fpu_register_moves(uint32_t ext) {
  if ((ext & 0x4000) == 0) {
    move_control_registers(ext);
  } else {
    move_data_registers(ext);
  }
}

void m68k_add_fpu_forms(m68k_opcode_rows& rows) {
  constexpr m68k_cycles none{0, 0, 0, 0, 0};
  rows.add(fpu_general_op, 0xFF00, 0xF200, none);
  rows.add(fpu_state_op, 0xFF00, 0xF300, none);
}
