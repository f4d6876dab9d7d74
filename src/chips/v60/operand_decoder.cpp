// The five operand-decoder families. Each family has a main table (by m bit and
// the mode byte's top three bits) and the group-7, group-6 and group-7a tables
// below it; one handler per mode and family, made from decode_mode<Family, Mode>.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "chips/v60/operand_format.h"

namespace {

// Decodes one operand specifier and leaves its result in the CPU's members, returning the
// specifier's length in bytes. AM1 reads a value, AM2 gives an address or register number, AM3
// stores a value, BAM1 reads a word with a bit offset, and BAM2 gives an address with a bit
// offset. The caller first sets m_spec_addr, m_spec_m and m_op_size, and for AM3 the m_write
// member of that size. enter_decoder then reads the mode byte and calls a decode_mode handler from
// the family's entry table. Results must be copied out before the next decode overwrites them.
enum family : int { am1 = 0, am2 = 1, am3 = 2, bam1 = 3, bam2 = 4 };

// Indexed by the family enumerators, so the two orders must match; used for the fault messages.
const char* const family_name[] = {"AM1", "AM2", "AM3", "BAM1", "BAM2"};

enum mode : int {
  disp8,
  disp16,
  disp32,
  reg_indirect,
  disp_indirect8,
  disp_indirect16,
  disp_indirect32,
  group7,
  double_disp8,
  double_disp16,
  double_disp32,
  reg_direct,
  autoincrement,
  autodecrement,
  group6,
  error1,
  quick_immediate,
  pc_disp8,
  pc_disp16,
  pc_disp32,
  direct,
  immediate,
  error2,
  pc_disp_indirect8,
  pc_disp_indirect16,
  pc_disp_indirect32,
  direct_deferred,
  pc_double_disp8,
  pc_double_disp16,
  pc_double_disp32,
  index_disp8,
  index_disp16,
  index_disp32,
  index_reg_indirect,
  index_disp_indirect8,
  index_disp_indirect16,
  index_disp_indirect32,
  group7a,
  pc_index_disp8,
  pc_index_disp16,
  pc_index_disp32,
  direct_index,
  pc_index_disp_indirect8,
  pc_index_disp_indirect16,
  pc_index_disp_indirect32,
  direct_deferred_index,
  error5,
};

// Indexed by 8 x m bit + the mode byte's top three bits. With m set, mode byte 65 gives 8 + 3 =
// 11, reg_direct, on register 5.
constexpr mode main_modes[16] = {disp8,          disp16,          disp32,          reg_indirect,
                                 disp_indirect8, disp_indirect16, disp_indirect32, group7,
                                 double_disp8,   double_disp16,   double_disp32,   reg_direct,
                                 autoincrement,  autodecrement,   group6,          error1};
// Indexed by the mode byte's low five bits, which here select a mode instead of a register: f4
// gives entry 20, immediate.
constexpr mode group7_modes[32] = {quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   quick_immediate,
                                   pc_disp8,
                                   pc_disp16,
                                   pc_disp32,
                                   direct,
                                   immediate,
                                   error2,
                                   error2,
                                   error2,
                                   pc_disp_indirect8,
                                   pc_disp_indirect16,
                                   pc_disp_indirect32,
                                   direct_deferred,
                                   pc_double_disp8,
                                   pc_double_disp16,
                                   pc_double_disp32,
                                   error2};
// Indexed by the top three bits of the second mode byte; its low five bits name the base register,
// except in group7a.
constexpr mode group6_modes[8] = {
    index_disp8,          index_disp16,          index_disp32,          index_reg_indirect,
    index_disp_indirect8, index_disp_indirect16, index_disp_indirect32, group7a};
// Indexed by the low four bits of the second mode byte, once its bit 4 has been found set: f3
// gives entry 3, direct_index.
constexpr mode group7a_modes[16] = {pc_index_disp8,
                                    pc_index_disp16,
                                    pc_index_disp32,
                                    direct_index,
                                    error5,
                                    error5,
                                    error5,
                                    error5,
                                    pc_index_disp_indirect8,
                                    pc_index_disp_indirect16,
                                    pc_index_disp_indirect32,
                                    direct_deferred_index,
                                    error5,
                                    error5,
                                    error5,
                                    error5};

// The index pack expands to one handler address per table position, so the tables are compile-time
// constants and each listed mode is instantiated for the family.
template <int Family, const mode* Modes, std::size_t... I>
constexpr std::array<v60_cpu::decoder, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {&v60_cpu::decode_mode<Family, Modes[I]>...};
}

// The main table seen by the family's entry, by 256 x m bit + mode byte, with
// group 7's entries in place of main entry 7 so that its modes (immediates,
// PC-relative, direct) are one call away; group 7's own handler only forwards.
template <int Family, const auto& Main, const auto& Group7>
constexpr std::array<v60_cpu::decoder, 512> make_entry_table() {
  std::array<v60_cpu::decoder, 512> table{};
  for (int index = 0; index < 512; ++index) {
    // Index 0f4 (m clear) gives 7 and so takes Group7[14 hex]; index 165 (m set) gives 8 + 3 = 11.
    // With m set, top bits 7 give 15, which stays error1.
    const int main_entry = 8 * (index >> 8) + ((index & 0xff) >> 5);
    table[index] = main_entry == 7 ? Group7[index & 0x1f] : Main[main_entry];
  }
  return table;
}

// The entry table is built from main and group7, so it has to come after both. Group 6 and group
// 7a are not flattened into it and cost a further call each.
template <int Family>
struct decoder_tables {
  static constexpr auto main = make_table<Family, main_modes>(std::make_index_sequence<16>());
  static constexpr auto group7 = make_table<Family, group7_modes>(std::make_index_sequence<32>());
  static constexpr auto group6 = make_table<Family, group6_modes>(std::make_index_sequence<8>());
  static constexpr auto group7a = make_table<Family, group7a_modes>(std::make_index_sequence<16>());
  static constexpr auto entry = make_entry_table<Family, main, group7>();
};

// The width of a displacement in bytes by mode, and its signed type.
template <typename D>
uint32_t raw_displacement(v60_cpu& cpu, uint32_t offset) {
  // The offset skips the mode bytes: 1 after a single mode byte, 2 after the pair used by groups 6
  // and 7a, and more for the second of two displacements.
  uint32_t at = cpu.m_spec_addr + offset;
  // The value is not sign-extended here, because BAM1 treats a displacement as an unsigned count
  // of bits.
  if constexpr (sizeof(D) == 1) return cpu.fetch8(at);
  if constexpr (sizeof(D) == 2) return cpu.fetch16(at);
  if constexpr (sizeof(D) == 4) return cpu.fetch32(at);
}

// As int8_t, raw f0 becomes fffffff0, so adding it to 1000 wraps around to ff0, sixteen lower.
template <typename D>
uint32_t sign_extend(uint32_t raw) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<D>(raw)));
}

// The register named by the first mode byte, returned by reference so that the step modes and
// AM3's register store can change it.
uint32_t& rn(v60_cpu& cpu) {
  return cpu.m_reg[cpu.m_spec_byte & 0x1f];
}
// During decoding this is the address of the instruction's first byte, not of the specifier, so
// PC-relative displacements count from the opcode.
uint32_t pc_of(const v60_cpu& cpu) {
  return cpu.m_reg[v60_reg::pc];
}
uint32_t pointer_at(v60_cpu& cpu, uint32_t address) {
  return cpu.m_program->read32(address);
}

// Index scale and autoincrement step by size code; 0 where the family does not
// give the size code a meaning.
template <int Family>
uint32_t size_step(uint8_t size) {
  // AM2 also accepts size code 3, a step of 8, where AM1 and AM3 stop at code 2, a step of 4. The
  // bit families use codes 10 and 11 instead, with steps of 1 and 4.
  if constexpr (Family == am2) {
    return size <= 3 ? 1u << size : 0;
  } else if constexpr (Family == bam1 || Family == bam2) {
    return size == 10 ? 1 : size == 11 ? 4 : 0;
  } else {
    return size <= 2 ? 1u << size : 0;
  }
}

// An operand in memory at an effective address (the bit families: bit 0 of it).
template <int Family>
void at_address(v60_cpu& cpu, uint32_t ea) {
  // For AM1 and AM3 a size code above 2 makes no memory access, and AM1 then leaves m_am_result as
  // it was.
  if constexpr (Family == am1) {
    switch (cpu.m_op_size) {
      case 0:
        cpu.m_am_result = cpu.m_program->read8(ea);
        break;
      case 1:
        cpu.m_am_result = cpu.m_program->read16(ea);
        break;
      case 2:
        cpu.m_am_result = cpu.m_program->read32(ea);
        break;
      default:
        break;
    }
  } else if constexpr (Family == am2) {
    // No memory is touched: the instruction reads or writes the address itself later, for example
    // through read_operand.
    cpu.m_am_result = ea;
  } else if constexpr (Family == am3) {
    // The store happens during decoding, so the value must already be in the m_write member that
    // matches the size code.
    switch (cpu.m_op_size) {
      case 0:
        cpu.m_program->write8(ea, cpu.m_write_byte);
        break;
      case 1:
        cpu.m_program->write16(ea, cpu.m_write_half);
        break;
      case 2:
        cpu.m_program->write32(ea, cpu.m_write_word);
        break;
      default:
        break;
    }
  } else if constexpr (Family == bam1) {
    cpu.m_am_result = cpu.m_program->read32(ea);
    cpu.m_am_bit_offset = 0;
  } else {
    cpu.m_am_result = ea;
    cpu.m_am_bit_offset = 0;
  }
}

// base + displacement: bytes for the general families; bits for the bit
// families (signed for BAM2, unsigned for BAM1).
template <int Family, typename D>
void at_displaced(v60_cpu& cpu, uint32_t base, uint32_t raw) {
  // BAM2 keeps the base and hands the whole signed displacement on as a bit offset, so the offset
  // can be negative or larger than 7.
  if constexpr (Family == bam2) {
    cpu.m_am_result = base;
    cpu.m_am_bit_offset = sign_extend<D>(raw);
  } else if constexpr (Family == bam1) {
    // The bit displacement is split into bytes and a rest: raw 13 hex (19 bits) reads the word at
    // base + 2 with bit offset 3.
    cpu.m_am_result = cpu.m_program->read32(base + (raw >> 3));
    cpu.m_am_bit_offset = raw & 7;
  } else {
    at_address<Family>(cpu, base + sign_extend<D>(raw));
  }
}

// base + index: scaled for the general families, a bit offset for the bit families.
template <int Family>
void at_indexed(v60_cpu& cpu, uint32_t base, uint32_t index) {
  // BAM2 passes the index register on unscaled and unreduced, as a count of bits from the base.
  if constexpr (Family == bam2) {
    cpu.m_am_result = base;
    cpu.m_am_bit_offset = index;
  } else if constexpr (Family == bam1) {
    // Index 37 reads the word at base + 4 with bit offset 5. The shift is unsigned, so a register
    // with its top bit set counts as a large positive offset.
    cpu.m_am_result = cpu.m_program->read32(base + (index >> 3));
    cpu.m_am_bit_offset = index & 7;
  } else {
    uint32_t scale = size_step<Family>(cpu.m_op_size);
    // With size code 2, index 5 adds 20 to the base. A size code without a scale skips the access,
    // while the caller still returns the specifier's length.
    if (scale) at_address<Family>(cpu, base + index * scale);
  }
}

template <typename D>
constexpr uint32_t width_of() {
  return sizeof(D);
}

}  // namespace

// One instantiation per family and mode: the constexpr chain keeps a single branch of the code.
// The returned length includes the mode bytes and lets the formats find the next specifier and the
// end of the instruction.
template <int Family, int Mode>
uint32_t v60_cpu::decode_mode() {
  v60_cpu& cpu = *this;
  const uint32_t pc = pc_of(cpu);
  // Only AM2 and BAM2 maintain m_amflag, which tells a register number from an address. AM2's
  // reg_direct sets it to 1 below, and AM2's error1 leaves it alone.
  if constexpr (Family == bam2 || (Family == am2 && Mode != reg_direct && Mode != error1)) {
    m_amflag = 0;
  }
  using d8 = int8_t;
  using d16 = int16_t;
  using d32 = int32_t;

  // Group dispatch.
  if constexpr (Mode == group7) {
    return (this->*decoder_tables<Family>::group7[m_spec_byte & 0x1f])();
  } else if constexpr (Mode == group6) {
    // The second mode byte is kept in its own member because the indexed modes need both: the
    // first byte for the index register, the second for the base register.
    m_spec_byte2 = static_cast<uint8_t>(fetch8(m_spec_addr + 1));
    return (this->*decoder_tables<Family>::group6[m_spec_byte2 >> 5])();
  } else if constexpr (Mode == group7a) {
    // Bit 4 of the second byte must be set: e3 faults here, while f3 goes on to entry 3.
    if (!(m_spec_byte2 & 0x10)) {
      guest_fault("CPU - %s - 4 (PC=%06x)\n", family_name[Family], pc);
    }
    return (this->*decoder_tables<Family>::group7a[m_spec_byte2 & 0x0f])();
  }
  // Errors.
  else if constexpr (Mode == error1) {
    // AM2 logs this mode and returns length 0 with m_am_result untouched; the other families raise
    // a guest fault.
    if constexpr (Family == am2) {
      log_unhandled("CPU - AM2 - 1 (PC=%06x)", pc);
      return 0;
    } else {
      guest_fault("CPU - %s - 1 (PC=%06x)\n", family_name[Family], pc);
    }
  } else if constexpr (Mode == error2) {
    guest_fault("CPU - %s - 2 (PC=%06x)\n", family_name[Family], pc);
  } else if constexpr (Mode == error5) {
    guest_fault("CPU - %s - 5 (PC=%06x)\n", family_name[Family], pc);
  }
  // Register-relative modes.
  else if constexpr (Mode == disp8 || Mode == disp16 || Mode == disp32) {
    using D = std::conditional_t<Mode == disp8, d8, std::conditional_t<Mode == disp16, d16, d32>>;
    uint32_t raw;
    // BAM1 takes its byte displacement through the data read, while the other widths and families
    // use the fetch calls.
    if constexpr (Family == bam1 && Mode == disp8) {
      raw = m_program->read8(m_spec_addr + 1);
    } else {
      raw = raw_displacement<D>(cpu, 1);
    }
    // The raw value is passed on because at_displaced decides by family whether it is signed and
    // whether it counts bytes or bits.
    at_displaced<Family, D>(cpu, rn(cpu), raw);
    return 1 + width_of<D>();
  } else if constexpr (Mode == reg_indirect) {
    at_address<Family>(cpu, rn(cpu));
    return 1;
  } else if constexpr (Mode == disp_indirect8 || Mode == disp_indirect16 ||
                       Mode == disp_indirect32) {
    using D = std::conditional_t<Mode == disp_indirect8, d8,
                                 std::conditional_t<Mode == disp_indirect16, d16, d32>>;
    // The displacement locates a pointer, and the operand lies at the address read from there.
    // This displacement is in signed bytes even for the bit families, which then start at bit 0.
    at_address<Family>(cpu, pointer_at(cpu, rn(cpu) + sign_extend<D>(raw_displacement<D>(cpu, 1))));
    return 1 + width_of<D>();
  } else if constexpr (Mode == double_disp8 || Mode == double_disp16 || Mode == double_disp32) {
    using D = std::conditional_t<Mode == double_disp8, d8,
                                 std::conditional_t<Mode == double_disp16, d16, d32>>;
    uint32_t pointer = pointer_at(cpu, rn(cpu) + sign_extend<D>(raw_displacement<D>(cpu, 1)));
    // The second displacement follows the first, at offset 3 for the 16-bit form, whose length is
    // 1 + 2 x 2 = 5. It applies after the pointer read, in bits for the bit families.
    at_displaced<Family, D>(cpu, pointer, raw_displacement<D>(cpu, 1 + width_of<D>()));
    return 1 + 2 * width_of<D>();
  } else if constexpr (Mode == reg_direct) {
    uint32_t& reg = rn(cpu);
    if constexpr (Family == am1) {
      // The upper bits are cleared, so a byte or halfword operand arrives zero-extended, as the
      // instruction handlers receive it in m_op1 or m_op2.
      switch (m_op_size) {
        case 0:
          m_am_result = reg & 0xff;
          break;
        case 1:
          m_am_result = reg & 0xffff;
          break;
        case 2:
          m_am_result = reg;
          break;
        default:
          break;
      }
    } else if constexpr (Family == am2) {
      // The result is the register's number, not its content; the flag makes read_operand and
      // write_operand use it as such.
      m_am_result = m_spec_byte & 0x1f;
      m_amflag = 1;
    } else if constexpr (Family == am3) {
      switch (m_op_size) {
        case 0:
          // Bits above the operand size survive: storing byte ab into 12345678 leaves 123456ab.
          reg = (reg & 0xffffff00) | m_write_byte;
          break;
        case 1:
          reg = (reg & 0xffff0000) | m_write_half;
          break;
        case 2:
          reg = m_write_word;
          break;
        default:
          break;
      }
    } else {
      // The bit families accept no register as an operand in this mode.
      guest_fault("CPU - %s - 6 (PC=%06x)\n", family_name[Family], pc);
    }
    return 1;
  } else if constexpr (Mode == autoincrement) {
    uint32_t& reg = rn(cpu);
    uint32_t step = size_step<Family>(m_op_size);
    if constexpr (Family == bam1) {
      // The operand is taken at the old register value and the step added afterwards. BAM1 reads
      // before it checks the size code; BAM2 below checks first.
      at_address<Family>(cpu, reg);
      if (!step) guest_fault("CPU - BAM1 - 7\n");
      reg += step;
    } else if constexpr (Family == bam2) {
      if (!step) guest_fault("CPU - AM2 - 7 (t0 PC=%x)\n", pc);
      at_address<Family>(cpu, reg);
      reg += step;
    } else if constexpr (Family == am2) {
      // The step is applied now, although the instruction uses the address later. A size code
      // without a step still yields the address and leaves the register unchanged.
      m_am_result = reg;
      reg += step;
    } else if (step) {
      // For AM1 and AM3 a size code without a step skips both the access and the register update.
      at_address<Family>(cpu, reg);
      reg += step;
    }
    return 1;
  } else if constexpr (Mode == autodecrement) {
    uint32_t& reg = rn(cpu);
    uint32_t step = size_step<Family>(m_op_size);
    if constexpr (Family == bam1) {
      if (!step) guest_fault("CPU - BAM1 - 7\n");
    } else if constexpr (Family == bam2) {
      if (!step) guest_fault("CPU - BAM2 - 7 (PC=%06x)\n", pc);
    }
    if constexpr (Family == am2) {
      // The register moves first and its new value is the address: 1004 with size code 2 gives
      // 1000 for both.
      reg -= step;
      m_am_result = reg;
    } else if (step) {
      reg -= step;
      at_address<Family>(cpu, reg);
    }
    return 1;
  }
  // Group 7: immediates, PC-relative and direct modes.
  else if constexpr (Mode == quick_immediate || Mode == immediate) {
    // An immediate cannot be a destination, so AM3 faults on both forms.
    if constexpr (Family == am3) {
      guest_fault(
          Mode == immediate ? "CPU - AM3 - IMM (PC=%06x)\n" : "CPU - AM3 - IMMQ (PC=%06x)\n", pc);
    } else if constexpr (Family == bam1 || Family == bam2) {
      guest_fault("CPU - %s - 6 (PC=%06x)\n", family_name[Family], pc);
    } else if constexpr (Mode == quick_immediate) {
      // The value sits in the mode byte itself, 0 to 15 whatever the operand size: e9 gives 9,
      // with nothing after the mode byte.
      m_am_result = m_spec_byte & 0x0f;
      return 1;
    } else {
      // The size code sets how many bytes follow the mode byte, hence the lengths 2, 3 and 5. For
      // another code the length is unknown, so decoding cannot go on and faults.
      switch (m_op_size) {
        case 0:
          m_am_result = fetch8(m_spec_addr + 1);
          return 2;
        case 1:
          m_am_result = fetch16(m_spec_addr + 1);
          return 3;
        case 2:
          m_am_result = fetch32(m_spec_addr + 1);
          return 5;
        default:
          guest_fault("CPU - %s - immediate operand of size code %u (PC=%06x)", family_name[Family],
                      m_op_size, pc);
      }
    }
  } else if constexpr (Mode == pc_disp8 || Mode == pc_disp16 || Mode == pc_disp32) {
    using D =
        std::conditional_t<Mode == pc_disp8, d8, std::conditional_t<Mode == pc_disp16, d16, d32>>;
    at_displaced<Family, D>(cpu, pc, raw_displacement<D>(cpu, 1));
    return 1 + width_of<D>();
  } else if constexpr (Mode == direct) {
    // The 32-bit address follows the mode byte, 1 + 4 = 5 bytes in all.
    at_address<Family>(cpu, fetch32(m_spec_addr + 1));
    return 5;
  } else if constexpr (Mode == pc_disp_indirect8 || Mode == pc_disp_indirect16 ||
                       Mode == pc_disp_indirect32) {
    using D = std::conditional_t<Mode == pc_disp_indirect8, d8,
                                 std::conditional_t<Mode == pc_disp_indirect16, d16, d32>>;
    at_address<Family>(cpu, pointer_at(cpu, pc + sign_extend<D>(raw_displacement<D>(cpu, 1))));
    return 1 + width_of<D>();
  } else if constexpr (Mode == direct_deferred) {
    // The address in the instruction is that of a pointer, and the operand is where the pointer
    // leads.
    at_address<Family>(cpu, pointer_at(cpu, fetch32(m_spec_addr + 1)));
    return 5;
  } else if constexpr (Mode == pc_double_disp8 || Mode == pc_double_disp16 ||
                       Mode == pc_double_disp32) {
    using D = std::conditional_t<Mode == pc_double_disp8, d8,
                                 std::conditional_t<Mode == pc_double_disp16, d16, d32>>;
    uint32_t pointer = pointer_at(cpu, pc + sign_extend<D>(raw_displacement<D>(cpu, 1)));
    at_displaced<Family, D>(cpu, pointer, raw_displacement<D>(cpu, 1 + width_of<D>()));
    return 1 + 2 * width_of<D>();
  }
  // Group 6: indexed by the first byte's register, based on the second byte's.
  else if constexpr (Mode == index_disp8 || Mode == index_disp16 || Mode == index_disp32) {
    using D = std::conditional_t<Mode == index_disp8, d8,
                                 std::conditional_t<Mode == index_disp16, d16, d32>>;
    // Mode bytes c3 05 with displacement 10 hex use register 5 as base and register 3 as index.
    // With 2000 hex and 4 in them and size code 2, the address is 2000 + 10 + 10 = 2020 hex, and
    // the length is 3.
    uint32_t base = m_reg[m_spec_byte2 & 0x1f] + sign_extend<D>(raw_displacement<D>(cpu, 2));
    at_indexed<Family>(cpu, base, rn(cpu));
    return 2 + width_of<D>();
  } else if constexpr (Mode == index_reg_indirect) {
    at_indexed<Family>(cpu, m_reg[m_spec_byte2 & 0x1f], rn(cpu));
    return 2;
  } else if constexpr (Mode == index_disp_indirect8 || Mode == index_disp_indirect16 ||
                       Mode == index_disp_indirect32) {
    using D = std::conditional_t<Mode == index_disp_indirect8, d8,
                                 std::conditional_t<Mode == index_disp_indirect16, d16, d32>>;
    uint32_t base =
        pointer_at(cpu, m_reg[m_spec_byte2 & 0x1f] + sign_extend<D>(raw_displacement<D>(cpu, 2)));
    // The index is added after the pointer read, so it steps through what the pointer refers to,
    // not through a table of pointers.
    at_indexed<Family>(cpu, base, rn(cpu));
    return 2 + width_of<D>();
  }
  // Group 7a: PC-relative and direct, indexed.
  else if constexpr (Mode == pc_index_disp8 || Mode == pc_index_disp16 || Mode == pc_index_disp32) {
    using D = std::conditional_t<Mode == pc_index_disp8, d8,
                                 std::conditional_t<Mode == pc_index_disp16, d16, d32>>;
    at_indexed<Family>(cpu, pc + sign_extend<D>(raw_displacement<D>(cpu, 2)), rn(cpu));
    return 2 + width_of<D>();
  } else if constexpr (Mode == direct_index) {
    // The address starts after two mode bytes, so the length is 2 + 4 = 6.
    at_indexed<Family>(cpu, fetch32(m_spec_addr + 2), rn(cpu));
    return 6;
  } else if constexpr (Mode == pc_index_disp_indirect8 || Mode == pc_index_disp_indirect16 ||
                       Mode == pc_index_disp_indirect32) {
    using D = std::conditional_t<Mode == pc_index_disp_indirect8, d8,
                                 std::conditional_t<Mode == pc_index_disp_indirect16, d16, d32>>;
    uint32_t base = pointer_at(cpu, pc + sign_extend<D>(raw_displacement<D>(cpu, 2)));
    at_indexed<Family>(cpu, base, rn(cpu));
    return 2 + width_of<D>();
  } else if constexpr (Mode == direct_deferred_index) {
    at_indexed<Family>(cpu, pointer_at(cpu, fetch32(m_spec_addr + 2)), rn(cpu));
    return 6;
  } else {
    // The condition depends on Mode and is false whenever this branch is reached, so the build
    // stops only if a table names a mode that has no branch above.
    static_assert(Mode == direct_deferred_index, "every mode has a handler");
  }
}

namespace {

template <int Family>
uint32_t decode_entry(v60_cpu& cpu) {
  // enter_decoder reduces m_spec_m to 0 or 1 for the table index and fills m_spec_byte, on which
  // the handlers rely.
  return v60_detail::enter_decoder(cpu, decoder_tables<Family>::entry);
}

}  // namespace

// constinit demands a compile-time value, so the inline formats in other files can use the table
// at any point of start-up.
constinit const std::array<v60_cpu::decoder, 512> v60_detail::read_entry_table =
    decoder_tables<am1>::entry;
constinit const std::array<v60_cpu::decoder, 512> v60_detail::write_entry_table =
    decoder_tables<am3>::entry;

uint32_t v60_cpu::decode_read() {
  return decode_entry<am1>(*this);
}
// Leaves an address with m_amflag 0, or a register number with m_amflag 1; callers copy both,
// since either alone is ambiguous.
uint32_t v60_cpu::decode_address() {
  return decode_entry<am2>(*this);
}
uint32_t v60_cpu::decode_write() {
  return decode_entry<am3>(*this);
}
// Leaves the 32-bit word in m_am_result and a bit offset of 0 to 7 in m_am_bit_offset.
uint32_t v60_cpu::decode_bit_read() {
  return decode_entry<bam1>(*this);
}
// Unlike decode_bit_read, the bit offset is not reduced to 0 to 7, so the caller must fold it into
// the address.
uint32_t v60_cpu::decode_bit_address() {
  return decode_entry<bam2>(*this);
}
