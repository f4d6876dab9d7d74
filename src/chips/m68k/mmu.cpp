// The paged MMU: the table walk that translates every access while TC's
// enable bit is set, the PMMU instructions (PMOVE; PLOAD, PFLUSH and PTEST
// are reported), and the F-line coprocessor forms other than the FPU's.

#include "base/log/log.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/families.h"
#include "chips/m68k/fpu.h"
#include "chips/m68k/memory.h"

namespace {

// Bits of pmmu_reported: each message is printed once per processor record.
enum reported : uint32_t {
  reported_pload = 1,
  reported_pflush = 2,
  reported_ptest = 4,
  reported_pflush_040 = 8,
};

void report_once(uint32_t which, const char* text) {
  if (m68k_cpu.pmmu_reported & which) return;
  m68k_cpu.pmmu_reported |= which;
  log_event("m68k", "%s", text);
}

// x << n for any n: bits shifted past the top are gone.
uint32_t shift_left(uint32_t x, uint32_t n) {
  return n >= 32 ? 0 : x << n;
}

// The logical address's bits below the `used` top bits.
uint32_t low_bits(uint32_t x, uint32_t used) {
  return used >= 32 ? 0 : x & (0xFFFFFFFFu >> used);
}

[[noreturn]] void fault(uint32_t address) {
  throw m68k_access_fault{address};
}

}  // namespace

// Root pointer, then up to three levels of short or long descriptors; a page
// descriptor ends the walk at any level. A level of width 0 indexes entry 0.
// An invalid descriptor, or a table where the last level must give a page,
// is an access fault.
uint32_t m68k_translate_address(uint32_t address) {
  const m68k_cpu_state& c = m68k_cpu;
  const bool supervisor_root = (c.tc & (1u << 25)) && c.s_bit;
  uint32_t type = (supervisor_root ? c.srp_limit : c.crp_limit) & 3;
  uint32_t table = (supervisor_root ? c.srp_aptr : c.crp_aptr) & ~3u;
  uint32_t used = (c.tc >> 16) & 15;
  if (type == 0) fault(address);
  if (type == 1) return (table & ~0xFFu) + low_bits(address, used);
  const uint32_t widths[3] = {(c.tc >> 12) & 15, (c.tc >> 8) & 15, (c.tc >> 4) & 15};
  const m68k_bus& bus = m68k_current_bus();
  for (int level = 0; level < 3; ++level) {
    const uint32_t width = widths[level];
    const uint32_t index = width == 0 ? 0 : shift_left(address, used) >> (32 - width);
    used += width;
    uint32_t descriptor;
    uint32_t target;
    if (type == 2) {
      descriptor = bus.read32(bus.context, table + 4 * index);
      target = descriptor;
    } else {
      descriptor = bus.read32(bus.context, table + 8 * index);
      target = bus.read32(bus.context, table + 8 * index + 4);
    }
    type = descriptor & 3;
    if (type == 1) return (target & ~0xFFu) + low_bits(address, used);
    if (type == 0) break;
    table = target & ~0xFu;
  }
  fault(address);
}

namespace {

// The operand of a PMOVE: read or write 4 or 8 bytes at <ea>.
bool pmove_operand_ok(uint32_t ea, int bytes, bool to_memory) {
  uint32_t allowed = to_memory ? fpu_memory_alterable : fpu_memory_source;
  allowed |= fpu_class_bit(m68k_ea::dn) | fpu_class_bit(m68k_ea::an);
  return fpu_ea_accepts(ea, bytes, allowed);
}

void pmove(uint32_t ext) {
  m68k_cpu_state& c = m68k_cpu;
  const uint32_t ea = c.ir & 0x3F;
  const bool to_memory = (ext & 0x0200) != 0;
  const uint32_t format = ext >> 13;
  if (format == 3) {
    // MMUSR is a word.
    if (!pmove_operand_ok(ea, 2, to_memory)) {
      m68k_raise_line_f();
      return;
    }
    const fpu_location at = fpu_locate(ea, 2);
    if (to_memory) {
      fpu_store_32(at, 2, c.mmusr);
    } else {
      c.mmusr = static_cast<uint16_t>(fpu_load_32(at, 2));
    }
    return;
  }
  const uint32_t reg = (ext >> 10) & 7;
  const int bytes = reg == 0 ? 4 : 8;
  if ((reg != 0 && reg != 2 && reg != 3) || !pmove_operand_ok(ea, bytes, to_memory)) {
    m68k_raise_line_f();
    return;
  }
  const fpu_location at = fpu_locate(ea, bytes);
  if (reg == 0) {
    if (to_memory) {
      fpu_store_32(at, 4, c.tc);
    } else {
      c.tc = fpu_load_32(at, 4);
      c.pmmu_on = c.tc >> 31;
    }
    return;
  }
  uint32_t& limit = reg == 2 ? c.srp_limit : c.crp_limit;
  uint32_t& pointer = reg == 2 ? c.srp_aptr : c.crp_aptr;
  if (to_memory) {
    fpu_store_64(at, (uint64_t{limit} << 32) | pointer);
  } else {
    const uint64_t value = fpu_load_64(at);
    limit = static_cast<uint32_t>(value >> 32);
    pointer = static_cast<uint32_t>(value);
  }
}

// PLOAD, PFLUSH and PTEST take a control-mode address when they name one;
// there is no address cache, so evaluating it is all they do.
void skip_control_operand(bool has_operand) {
  const uint32_t ea = m68k_cpu.ir & 0x3F;
  if (!has_operand) return;
  if (!fpu_ea_accepts(ea, 4, fpu_control)) {
    m68k_raise_line_f();
    return;
  }
  fpu_locate(ea, 4);
}

// The cpID-0 general form. Only the 68030-style MMU instructions exist; the
// 68851's PBcc, PDBcc, PScc, PTRAPcc, PSAVE, PRESTORE, PVALID and PFLUSHR do
// not, and take line 1111.
void pmmu_op() {
  m68k_cpu_state& c = m68k_cpu;
  if (!m68k_in_class(m68k_class_020_or_later) || !c.pmmu_present || (c.ir & 0x01C0) != 0) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t ext = m68k_fetch16();
  if ((ext & 0xFDE0) == 0x2000) {
    report_once(reported_pload, "680x0: unhandled PLOAD\n");
    skip_control_operand(true);
  } else if ((ext & 0xE200) == 0x2000) {
    report_once(reported_pflush, "680x0: unhandled PFLUSH\n");
    skip_control_operand(((ext >> 10) & 7) == 6);
  } else if ((ext >> 13) == 4) {
    report_once(reported_ptest, "680x0: unhandled PTEST\n");
    skip_control_operand(true);
  } else if ((ext >> 13) == 0 || (ext >> 13) == 2 || (ext >> 13) == 3) {
    pmove(ext);
  } else {
    m68k_raise_line_f();
  }
}

// cpID 2 on the 68040 (CINV, CPUSH; PFLUSH and PTEST in 0xF500-0xF5FF when the
// MMU is there): one word, no effect, no cache to act on.
void cache_op() {
  if (!m68k_in_class(m68k_class_040)) {
    m68k_raise_line_f();
    return;
  }
  const uint32_t ir = m68k_cpu.ir;
  if ((ir & 0xFF00) == 0xF500) {
    // PFLUSH (0xF500-0xF51F), PTESTW and PTESTR (A0)-(A7); the rest of the
    // row does not exist.
    const bool exists = ir < 0xF520 || (ir & 0xFFD8) == 0xF548;
    if (!m68k_cpu.pmmu_present || !exists) {
      m68k_raise_line_f();
      return;
    }
    if (ir == 0xF518) report_once(reported_pflush_040, "68040: unhandled PFLUSH\n");
  }
}

}  // namespace

void m68k_add_coprocessor_forms(m68k_opcode_rows& rows) {
  rows.add(pmmu_op, 0xFE00, 0xF000, m68k_cycles_of(0, 8));
  rows.add(cache_op, 0xFE00, 0xF400, m68k_cycles{0, 0, 4, 4, 0});
}
