// Form writers of the status and control-register instructions, the general
// coprocessor interface, the floating-point general instruction, the PMMU
// instructions, the 68040's MOVE16, CINV, CPUSH and PFLUSH, and the A-line
// and F-line words; and their rows.
#include <cstdio>
#include <cstring>

#include "chips/m68k/disasm_forms.h"

namespace {
namespace system_rows {

using enum m68k_dasm_validity;

uint32_t opcode() {
  return m68k_dasm.opcode;
}
uint32_t low_register() {
  return m68k_dasm.opcode & 7;
}
// Writes the operand named by the opcode's low six bits. Sizes are codes, not byte counts: 0 is
// byte, 1 word and 2 long. Extension words are taken from the instruction stream as the text is
// built, so a writer whose form has a command or condition word must read that word before it
// calls this.
const char* ea(uint32_t size) {
  return m68k_dasm_ea_text(m68k_dasm.opcode, size);
}

// ---- status and control registers

void move_from_sr() {
  m68k_dasm_print("move    SR, %s", ea(1));
}
void move_to_sr() {
  m68k_dasm_print("move    %s, SR", ea(1));
}
void move_to_ccr() {
  m68k_dasm_print("move    %s, CCR", ea(0));
}
void move_from_ccr() {
  // A refused family ends the writer here, before it reads an extension word or prints its own
  // text. The other gated writers follow the same pattern.
  if (!m68k_dasm_gate(m68k_dasm_from_68010)) return;
  m68k_dasm_print("move    CCR, %s; (1+)", ea(0));
}
void move_to_usp() {
  m68k_dasm_print("move    A%u, USP", low_register());
}
void move_from_usp() {
  m68k_dasm_print("move    USP, A%u", low_register());
}

// ori, andi and eori to CCR (byte) and SR (word)
template <m68k_dasm_name Name, uint32_t Size>
void immediate_to_status() {
  m68k_dasm_print("%-8s%s, %s", Name.text, m68k_dasm_imm_unsigned(Size), Size == 0 ? "CCR" : "SR");
}

// moves.s Rn, <ea> and moves.s <ea>, Rn
template <uint32_t Size>
void moves() {
  if (!m68k_dasm_gate(m68k_dasm_from_68010)) return;
  // The extension word stands directly after the opcode, ahead of the operand's own words, so it
  // has to be read before ea() runs.
  const uint32_t ext = m68k_dasm_read16();
  const char* operand = ea(Size);
  const char kind = m68k_dasm_kind(ext, 15);
  const uint32_t reg = m68k_dasm_bits(ext, 14, 12);
  // Bit 11 gives the direction: set means register to memory. For example, 0x9800 has bits 14-12
  // equal to 1 and bit 11 set, so register 1 of the kind chosen by bit 15 is printed first and the
  // memory operand second.
  if (ext & 0x0800) {
    m68k_dasm_print("%s%c%u, %s; (1+)", m68k_dasm_sized("moves", Size), kind, reg, operand);
  } else {
    m68k_dasm_print("%s%s, %c%u; (1+)", m68k_dasm_sized("moves", Size), operand, kind, reg);
  }
}

// One control register as movec selects it: the 12-bit code from the extension word, the name to
// print, and the processor note that goes in parentheses after the operands.
struct control_register {
  uint32_t code;
  const char* name;
  const char* note;
};

constexpr control_register movec_registers[] = {
    {0x000, "SFC", "1+"},  {0x001, "DFC", "1+"},   {0x002, "CACR", "2+"},  {0x003, "TC", "4+"},
    {0x004, "ITT0", "4+"}, {0x005, "ITT1", "4+"},  {0x006, "DTT0", "4+"},  {0x007, "DTT1", "4+"},
    {0x800, "USP", "1+"},  {0x801, "VBR", "1+"},   {0x802, "CAAR", "2,3"}, {0x803, "MSP", "2+"},
    {0x804, "ISP", "2+"},  {0x805, "MMUSR", "4+"}, {0x806, "URP", "4+"},   {0x807, "SRP", "4+"},
};

// movec Rc, Rn and movec Rn, Rc
void movec() {
  if (!m68k_dasm_gate(m68k_dasm_from_68010)) return;
  const uint32_t ext = m68k_dasm_read16();
  const uint32_t code = ext & 0xFFF;
  // Holds either a listed name, of which MMUSR is the longest at five characters, or a dollar sign
  // with up to three hex digits. A longer name in the table would be cut off by snprintf at seven
  // characters.
  char name[8];
  // The numeric name and this question mark are defaults that a table match overwrites. Code 0x801
  // prints VBR with 1+, while the unlisted 0x808 prints $808 with a question mark.
  const char* note = "?";
  snprintf(name, sizeof name, "$%x", code);
  for (const control_register& r : movec_registers) {
    if (r.code == code) {
      snprintf(name, sizeof name, "%s", r.name);
      note = r.note;
    }
  }
  const char kind = m68k_dasm_kind(ext, 15);
  const uint32_t reg = m68k_dasm_bits(ext, 14, 12);
  // The row's mask leaves bit 0 free, so one writer serves both directions: 0x4E7B writes the
  // control register from Rn and 0x4E7A reads it into Rn.
  if (opcode() & 1) {
    m68k_dasm_print("movec %c%u, %s; (%s)", kind, reg, name, note);
  } else {
    m68k_dasm_print("movec %s, %c%u; (%s)", name, kind, reg, note);
  }
}

// ---- 68040

void move16_postincrement() {
  if (!m68k_dasm_gate(m68k_dasm_only_68040)) return;
  // The opcode has room for just one register, the source. The destination register is in bits
  // 14-12 of this second word.
  const uint32_t ext = m68k_dasm_read16();
  m68k_dasm_print("move16  (A%u)+, (A%u)+; (4)", low_register(), m68k_dasm_bits(ext, 14, 12));
}

// move16 between (Ay) or (Ay)+ and an absolute address
template <bool ToAbsolute, bool Postincrement>
void move16_absolute() {
  if (!m68k_dasm_gate(m68k_dasm_only_68040)) return;
  const char* address = m68k_dasm_imm_unsigned(2);
  const char* reg_format = Postincrement ? "(A%u)+" : "(A%u)";
  // The longer form, such as (A7)+, takes five characters and the terminator, so it fits.
  char reg[8];
  snprintf(reg, sizeof reg, reg_format, low_register());
  if (ToAbsolute) {
    m68k_dasm_print("move16  %s, %s; (4)", reg, address);
  } else {
    m68k_dasm_print("move16  %s, %s; (4)", address, reg);
  }
}

// cinv and cpush by line, page or all
template <m68k_dasm_name Name>
void cache_operation() {
  if (!m68k_dasm_gate(m68k_dasm_only_68040)) return;
  // The cache field is printed as a plain number. On the 68040, 1 is the data cache, 2 the
  // instruction cache and 3 both.
  const uint32_t cache = m68k_dasm_bits(opcode(), 7, 6);
  const uint32_t scope = m68k_dasm_bits(opcode(), 4, 3);
  // Scope 0 has no operation behind it and leaves early, so the question mark that fills index 0
  // of the letter string below is not reached.
  if (scope == 0) {
    m68k_dasm_print("%s (illegal scope); (4)", Name.text);
    return;
  }
  char mnemonic[8];
  // The scope picks the suffix: 1 gives l for line, 2 gives p for page, 3 gives a for all. Opcode
  // 0xF4F8 has cache 3 and scope 3, so it prints as cpusha with operand 3 and no address register,
  // because an operation on the whole cache needs no address.
  snprintf(mnemonic, sizeof mnemonic, "%s%c", Name.text, "?lpa"[scope]);
  if (scope == 3) {
    m68k_dasm_print("%-8s%u; (4)", mnemonic, cache);
  } else {
    m68k_dasm_print("%-8s%u, (A%u); (4)", mnemonic, cache, low_register());
  }
}

// Two opcode bits make four forms. Bit 4 chooses all entries over the page at (An), and a clear
// bit 3 adds the n that spares global entries: 0xF510 prints pflushan and 0xF518 prints pflusha.
void pflush_68040() {
  if (!m68k_dasm_gate(m68k_dasm_only_68040)) return;
  const char* non_global = (opcode() & 0x08) ? "" : "n";
  if (opcode() & 0x10) {
    m68k_dasm_print("pflusha%s", non_global);
  } else {
    m68k_dasm_print("pflush%s(A%u)", non_global, low_register());
  }
}

// ---- general coprocessor interface

uint32_t coprocessor() {
  // Bits 11-9 hold the coprocessor number. The masks of the cp rows leave these bits free, so one
  // row covers all eight numbers and the writers print the number as a prefix.
  return (m68k_dasm.opcode >> 9) & 7;
}

void cp_general() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("%ugen    #$%x; (2-3)", coprocessor(), m68k_dasm_read32());
}

// cpScc <ea>: the condition word, then the operand's words.
void cp_set() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Kept as a statement of its own because C++ leaves the evaluation order of function arguments
  // open. With this read inside the print call, ea(0) could take the condition word as part of its
  // operand.
  const uint32_t condition = m68k_dasm_read16();
  m68k_dasm_print("%us%-4s  %s; (2-3)", coprocessor(), m68k_dasm_fpcc_names[condition & 0x3F],
                  ea(0));
}

// cpDBcc Dn, <label>: the condition word, then the displacement.
void cp_decrement_branch() {
  // The 68040 has no coprocessor interface, and these words of coprocessor 2
  // are its CINVL.
  if (m68k_dasm.family == m68k_dasm_family_68040 && coprocessor() == 2) {
    // Opcodes 0xF448 to 0xF44F meet this row's mask too. Read as a cache operation, they have
    // cache 1 and scope 1, so they print as cinvl 1 with (A0) to (A7). cache_operation applies its
    // own gate, which is why this branch comes before the gate below.
    cache_operation<"cinv">();
    return;
  }
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  const uint32_t condition = m68k_dasm_read16();
  // Both reads are made before the print call so that the condition word is consumed first,
  // whatever order the compiler evaluates arguments in.
  const uint32_t target = m68k_dasm_target(false);
  m68k_dasm_print("%udb%-4s D%u, $%x; (2-3)", coprocessor(), m68k_dasm_fpcc_names[condition & 0x3F],
                  low_register(), target);
}

// cpTRAPcc with no operand, a word or a long: the condition word first.
template <uint32_t OperandSize>
void cp_trap() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  const char* condition = m68k_dasm_fpcc_names[m68k_dasm_read16() & 0x3F];
  // Here size 0 means that no operand follows, unlike the other templates in which 0 is a byte.
  // Sizes 1 and 2 read a word or a long after the condition word, which has already been taken
  // above.
  if (OperandSize == 0) {
    m68k_dasm_print("%utrap%-4s; (2-3)", coprocessor(), condition);
  } else {
    m68k_dasm_print("%utrap%-4s %s; (2-3)", coprocessor(), condition,
                    m68k_dasm_imm_unsigned(OperandSize));
  }
}

// cpBcc <label>: the condition is in the opcode, the displacement follows it.
template <bool Long>
void cp_branch() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // The opcode's low six bits carry the condition, so the displacement is the one thing read from
  // the stream and argument order does not matter.
  m68k_dasm_print("%ub%-4s  $%x; (2-3)", coprocessor(), m68k_dasm_fpcc_names[opcode() & 0x3F],
                  m68k_dasm_target(Long));
}

void cp_save() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Coprocessor 1 is the floating-point unit, so it gets its usual mnemonic without the number
  // prefix and processor note. cp_restore makes the same distinction.
  if (coprocessor() == 1) {
    m68k_dasm_print("fsave   %s", ea(0));
  } else {
    m68k_dasm_print("%usave   %s; (2-3)", coprocessor(), ea(0));
  }
}

void cp_restore() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  if (coprocessor() == 1) {
    m68k_dasm_print("frestore %s", ea(0));
  } else {
    m68k_dasm_print("%urestore %s; (2-3)", coprocessor(), ea(0));
  }
}

// ---- floating point

const char* fp_mnemonic(uint32_t opmode) {
  struct entry {
    uint8_t opmode;
    const char* name;
  };
  static constexpr entry names[] = {
      {0x00, "fmove"},   {0x01, "fint"},    {0x02, "fsinh"},  {0x03, "fintrz"},  {0x04, "fsqrt"},
      {0x06, "flognp1"}, {0x08, "fetoxm1"}, {0x09, "ftanh"},  {0x0A, "fatan"},   {0x0C, "fasin"},
      {0x0D, "fatanh"},  {0x0E, "fsin"},    {0x0F, "ftan"},   {0x10, "fetox"},   {0x11, "ftwotox"},
      {0x12, "ftentox"}, {0x14, "flogn"},   {0x15, "flog10"}, {0x16, "flog2"},   {0x18, "fabs"},
      {0x19, "fcosh"},   {0x1A, "fneg"},    {0x1C, "facos"},  {0x1D, "fcos"},    {0x1E, "fgetexp"},
      {0x1F, "fgetman"}, {0x20, "fdiv"},    {0x21, "fmod"},   {0x22, "fadd"},    {0x23, "fmul"},
      {0x24, "fsgldiv"}, {0x25, "frem"},    {0x26, "fscale"}, {0x27, "fsglmul"}, {0x28, "fsub"},
      {0x38, "fcmp"},    {0x3A, "ftst"},    {0x41, "fssqrt"}, {0x44, "fdmove"},  {0x45, "fdsqrt"},
      {0x58, "fsabs"},   {0x5A, "fsneg"},   {0x5C, "fdabs"},  {0x5E, "fdneg"},   {0x60, "fsdiv"},
      {0x62, "fsadd"},   {0x63, "fsmul"},   {0x64, "fddiv"},  {0x66, "fdadd"},   {0x67, "fdmul"},
      {0x68, "fssub"},   {0x6C, "fdsub"},
  };
  // fsincos takes up eight opmodes because its low three bits name the register that receives the
  // cosine: 0x32 puts it in FP2. The range is tested here instead of being listed eight times.
  if (opmode >= 0x30 && opmode <= 0x37) return "fsincos";
  for (const entry& e : names) {
    if (e.opmode == opmode) return e.name;
  }
  return "FPU (?)";
}

// The source of a memory-to-register operation. An immediate source is as
// long as its format: a word for .b and .w, a long for .l and .s, two for .d
// and three for .x and .p.
const char* fp_source(uint32_t format) {
  // Mode 7 with register 4, which is 60 as a six-bit field, is the immediate form. Every other
  // operand is written by ea() alone.
  if (m68k_dasm_bits(opcode(), 5, 0) != 60) return ea(2);
  // Indexed by the format field: .l, .s, .x, .p, .w, .d, .b. The zeros mark .w and .b, whose data
  // fits one word and is left to ea() with the matching size code. fp_general treats format 7 as
  // fmovecr before it would get here.
  static constexpr uint32_t longs_of_format[8] = {1, 1, 3, 3, 0, 2, 0, 3};
  const uint32_t longs = longs_of_format[format & 7];
  if (longs == 0) return ea(format == 6 ? 0 : 1);
  // Switches to the other of the two operand buffers, so the text written last stays intact while
  // this one is built.
  m68k_dasm.operand_index ^= 1;
  char* out = m68k_dasm.operand[m68k_dasm.operand_index];
  size_t length = static_cast<size_t>(snprintf(out, sizeof m68k_dasm.operand[0], "#$"));
  bool leading = true;
  for (uint32_t i = 0; i < longs; ++i) {
    const uint32_t value = m68k_dasm_read32();
    // Drops leading zero longs but still reads them, which keeps the stream position right. The
    // last long is printed even when it is zero. For .d, the longs 0 and 5 give #$5, two zeros
    // give #$0, and 1 followed by 2 gives #$100000002, because later longs are padded to eight
    // digits.
    if (leading && value == 0 && i + 1 < longs) continue;
    length += static_cast<size_t>(snprintf(out + length, sizeof m68k_dasm.operand[0] - length,
                                           leading ? "%x" : "%08x", value));
    leading = false;
  }
  return out;
}

void fp_control_list(char* out, size_t size, uint32_t w) {
  snprintf(out, size, "%s%s%s", (w & 0x1000) ? "fpcr" : "", (w & 0x0800) ? "/fpsr" : "",
           (w & 0x0400) ? "/fpiar" : "");
}

// Turns the low eight bits of the command word into register names. Bit 12 sets the numbering:
// when set, bit 0 stands for FP7, and when clear, bit 0 stands for FP0, as the predecrement form
// has it. All eight names need 32 characters and a terminator, which the caller's 48-byte buffer
// holds.
void fp_register_list(char* out, size_t size, uint32_t w) {
  size_t length = 0;
  // With an empty mask the loop writes nothing, so the string must be terminated here.
  out[0] = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if ((w & (1u << i)) == 0) continue;
    length += static_cast<size_t>(
        snprintf(out + length, size - length, "FP%u ", (w & 0x1000) ? 7 - i : i));
  }
}

// Decodes the command word, which has to be read before any operand text. Its top three bits
// choose the operation, and the meaning of rx depends on them: a source register in case 0, a data
// format in cases 2 and 3. ry is the destination in cases 0 and 2 but the source in case 3.
void fp_general() {
  if (!m68k_dasm_gate(m68k_dasm_fpu_families)) return;
  const uint32_t w = m68k_dasm_read16();
  const uint32_t rx = m68k_dasm_bits(w, 12, 10);
  const uint32_t ry = m68k_dasm_bits(w, 9, 7);
  const uint32_t opmode = w & 0x7F;
  char list[48];
  switch (w >> 13) {
    case 0:
      m68k_dasm_print("%s.x   FP%u, FP%u", fp_mnemonic(opmode), rx, ry);
      break;
    case 1:
      m68k_dasm_print("FPU (?) ");
      break;
    case 2:
      // In this group format 7 is no memory format. It loads a constant from the FPU's ROM, with
      // the opmode field as the offset, so no operand is decoded.
      if (rx == 7) {
        m68k_dasm_print("fmovecr   #$%0x, fp%u", opmode, ry);
      } else {
        const char* source = fp_source(rx);
        m68k_dasm_print("%s%s   %s, FP%u", fp_mnemonic(opmode), m68k_dasm_fp_sizes[rx], source, ry);
      }
      break;
    case 3:
      if (rx == 3) {
        // Sign-extends the seven-bit k-factor: 0x05 becomes 0x45 - 0x40 = 5, and 0x7F becomes 0x3F
        // - 0x40 = -1. The range is -64 to 63.
        const int k_factor = static_cast<int>((w & 0x7F) ^ 0x40) - 0x40;
        m68k_dasm_print("fmove%s   FP%u, %s {#%d}", ".p", ry, ea(2), k_factor);
      } else if (rx == 7) {
        m68k_dasm_print("fmove%s   FP%u, %s {D%u}", ".p", ry, ea(2), m68k_dasm_bits(w, 6, 4));
      } else {
        m68k_dasm_print("fmove%s   FP%u, %s", m68k_dasm_fp_sizes[rx], ry, ea(2));
      }
      break;
    case 4:
      fp_control_list(list, sizeof list, w);
      m68k_dasm_print("fmovem.l   %s, %s", ea(2), list);
      break;
    case 5:
      fp_control_list(list, sizeof list, w);
      m68k_dasm_print("fmovem.l   %s, %s", list, ea(2));
      break;
    case 6:
      // Bit 11 set means that the register list is held in a data register at run time, so just
      // that register can be shown. Otherwise the list is in the word.
      if (w & 0x0800) {
        m68k_dasm_print("fmovem.x   %s, D%u", ea(2), m68k_dasm_bits(w, 6, 4));
      } else {
        fp_register_list(list, sizeof list, w);
        m68k_dasm_print("fmovem.x   %s, %s", ea(2), list);
      }
      break;
    default:
      if (w & 0x0800) {
        m68k_dasm_print("fmovem.x   D%u, %s", m68k_dasm_bits(w, 6, 4), ea(2));
      } else {
        fp_register_list(list, sizeof list, w);
        m68k_dasm_print("fmovem.x   %s, %s", list, ea(2));
      }
      break;
  }
}

// ---- PMMU

void pmmu_condition_group() {
  m68k_dasm_print("MMU 001 group");
}

template <bool Long>
void pmmu_branch() {
  m68k_dasm_print("pb%s %x", m68k_dasm_pmmu_cc_names[opcode() & 15], m68k_dasm_target(Long));
}

void pmmu_decrement_branch() {
  const uint32_t base = m68k_dasm.pos;
  const uint32_t condition = m68k_dasm_read16();
  // The cast through int16_t extends the sign, so 0xFFFE becomes -2 and the unsigned sum below
  // wraps round to a lower address.
  const uint32_t displacement = static_cast<uint32_t>(static_cast<int16_t>(m68k_dasm_read16()));
  m68k_dasm_print("pb%s %x", m68k_dasm_pmmu_cc_names[condition & 15], base + displacement);
}

// Tells the forms apart by their second word. The order of the tests matters: 0x2000, 0x2800 and
// 0x2C00 would also pass the broader pflushr test with mask 0xE200, so pload and both pvalid forms
// have to be tested before it.
void pmmu_general() {
  const uint32_t w = m68k_dasm_read16();
  const char* operand = ea(2);
  if ((w & 0xFDE0) == 0x2000) {
    if (w & 0x0200) {
      m68k_dasm_print("pload  #%d, %s", 0, operand);
    } else {
      m68k_dasm_print("pload  %s, #%d", operand, 0);
    }
  } else if (w == 0xA000) {
    m68k_dasm_print("pflushr %s", operand);
  } else if (w == 0x2800) {
    m68k_dasm_print("pvalid VAL, %s", operand);
  } else if ((w & 0xFFF8) == 0x2C00) {
    m68k_dasm_print("pvalid A%u, %s", w & 7, operand);
  } else if ((w & 0xE200) == 0x2000) {
    m68k_dasm_print("pflushr %x, %x, %s", w & 0x1F, m68k_dasm_bits(w, 8, 5), operand);
  } else if ((w & 0xE000) == 0x8000) {
    m68k_dasm_print("ptest #%u, %s", w & 0x1F, operand);
  } else if ((w >> 13) == 3) {
    if (w & 0x0200) {
      m68k_dasm_print("pmove  mmusr, %s", operand);
    } else {
      m68k_dasm_print("pmove  %s, mmusr", operand);
    }
  } else if ((w >> 13) == 0 || (w >> 13) == 2) {
    const char* reg = m68k_dasm_pmmu_reg_names[m68k_dasm_bits(w, 12, 10)];
    // Bit 8 selects the pmovefd name. Both formats take two strings, so the direction in bit 9 is
    // handled by swapping the arguments.
    const char* format = (w & 0x0100) ? "pmovefd  %s, %s" : "pmove  %s, %s";
    if (w & 0x0200) {
      m68k_dasm_print(format, reg, operand);
    } else {
      m68k_dasm_print(format, operand, reg);
    }
  } else {
    // Left for words whose top three bits are 6 or 7, or 5 with anything but 0xA000, and for those
    // with top bits 1 and bit 9 set that no test above accepts.
    m68k_dasm_print("pmove [unknown form] %s", operand);
  }
}

// ---- unassigned A-line and F-line words

void line_1010() {
  m68k_dasm_print("dc.w    $%04x; opcode 1010", opcode());
}
void line_1111() {
  m68k_dasm_print("dc.w    $%04x; opcode 1111", opcode());
}

}  // namespace system_rows
}  // namespace

// Appends a row per form: writer, mask, value, allowed operand classes and, for some, a processor
// field. Each writer whose row has that fifth field also calls m68k_dasm_gate. Rows overlap:
// 0xF200 fits the masks of cp_general, fp_general and line_1111, so before changing a mask check
// which other rows accept the same words.
void m68k_dasm_add_system_rows(std::vector<m68k_dasm_row>& rows) {
  using namespace system_rows;
  rows.insert(rows.end(), {
                              {move_from_sr, 0xFFC0, 0x40C0, m68k_dasm_data_alterable},
                              {move_to_sr, 0xFFC0, 0x46C0, m68k_dasm_data},
                              {move_to_ccr, 0xFFC0, 0x44C0, m68k_dasm_data},
                              {move_from_ccr, 0xFFC0, 0x42C0, m68k_dasm_data_alterable, from_68010},
                              {move_to_usp, 0xFFF8, 0x4E60, 0},
                              {move_from_usp, 0xFFF8, 0x4E68, 0},
                              {immediate_to_status<"ori", 0>, 0xFFFF, 0x003C, 0},
                              {immediate_to_status<"andi", 0>, 0xFFFF, 0x023C, 0},
                              {immediate_to_status<"eori", 0>, 0xFFFF, 0x0A3C, 0},
                              {immediate_to_status<"ori", 1>, 0xFFFF, 0x007C, 0},
                              {immediate_to_status<"andi", 1>, 0xFFFF, 0x027C, 0},
                              {immediate_to_status<"eori", 1>, 0xFFFF, 0x0A7C, 0},
                              {moves<0>, 0xFFC0, 0x0E00, m68k_dasm_memory_alterable, from_68010},
                              {moves<1>, 0xFFC0, 0x0E40, m68k_dasm_memory_alterable, from_68010},
                              {moves<2>, 0xFFC0, 0x0E80, m68k_dasm_memory_alterable, from_68010},
                              {movec, 0xFFFE, 0x4E7A, 0, from_68010},
                              {move16_postincrement, 0xFFF8, 0xF620, 0, only_68040},
                              {move16_absolute<true, true>, 0xFFF8, 0xF600, 0, only_68040},
                              {move16_absolute<false, true>, 0xFFF8, 0xF608, 0, only_68040},
                              {move16_absolute<true, false>, 0xFFF8, 0xF610, 0, only_68040},
                              {move16_absolute<false, false>, 0xFFF8, 0xF618, 0, only_68040},
                              {cache_operation<"cinv">, 0xFF20, 0xF400, 0, only_68040},
                              {cache_operation<"cpush">, 0xFF20, 0xF420, 0, only_68040},
                              {pflush_68040, 0xFFE0, 0xF500, 0, none},
                              {cp_general, 0xF1C0, 0xF000, 0, none},
                              {cp_set, 0xF1C0, 0xF040, m68k_dasm_data_alterable, none},
                              {cp_decrement_branch, 0xF1F8, 0xF048, 0, none},
                              {cp_trap<0>, 0xF1FF, 0xF07C, 0, none},
                              {cp_trap<1>, 0xF1FF, 0xF07A, 0, none},
                              {cp_trap<2>, 0xF1FF, 0xF07B, 0, none},
                              {cp_branch<false>, 0xF1C0, 0xF080, 0, none},
                              {cp_branch<true>, 0xF1C0, 0xF0C0, 0, none},
                              {cp_save, 0xF1C0, 0xF100, m68k_dasm_control_alterable_predec, none},
                              {cp_restore, 0xF1C0, 0xF140, m68k_dasm_control_postinc_imm, none},
                              {fp_general, 0xFFC0, 0xF200, 0},
                              {pmmu_condition_group, 0xFFC0, 0xF040, 0},
                              {pmmu_branch<false>, 0xFFC0, 0xF080, 0},
                              {pmmu_branch<true>, 0xFFC0, 0xF0C0, 0},
                              {pmmu_decrement_branch, 0xFFF8, 0xF048, 0},
                              {pmmu_general, 0xFFC0, 0xF000, 0},
                              {line_1010, 0xF000, 0xA000, 0},
                              {line_1111, 0xF000, 0xF000, 0},
                          });
}
