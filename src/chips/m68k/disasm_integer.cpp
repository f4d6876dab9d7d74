// Form writers of the integer instructions and their rows: data movement,
// arithmetic, logic and compare, multiply, divide and decimal arithmetic,
// shifts and rotates, single bits and bit fields, branches, traps and returns.
#include "chips/m68k/disasm_forms.h"

namespace {

using enum m68k_dasm_validity;

// Prints the integer instructions and supplies the rows that tie opcode words to their writers. A
// writer takes no arguments: it finds registers and conditions in m68k_dasm.opcode, pulls
// extension words in the order they follow the opcode, and prints one line. C++ leaves the order
// of argument evaluation open, so a writer that needs two stream reads makes the earlier one in
// its own statement. Writers for later CPUs call m68k_dasm_gate() before any read. The row
// functions add mask, match and operand classes, and m68k_dasm_add_integer_rows() gathers them for
// the table builder.
uint32_t opcode() {
  return m68k_dasm.opcode;
}
// Bits 11-9 hold the destination register in many forms, but a source register or a count in
// others, so the meaning of the number is up to the writer.
uint32_t high_register() {
  return (m68k_dasm.opcode >> 9) & 7;
}
// The lower half of the operand field. Where the row also fixes the mode bits above it, this
// number is all that is left to decode of the operand.
uint32_t low_register() {
  return m68k_dasm.opcode & 7;
}
// Describes the operand in the opcode's low six bits. Modes with a displacement, index or
// immediate take their extension words from the stream here, so a writer must already have read
// whatever stands before them.
const char* ea(uint32_t size) {
  return m68k_dasm_ea_text(m68k_dasm.opcode, size);
}
// Bits 11-8 pick one of sixteen conditions; 0x6600 gives index 6.
const char* condition() {
  return m68k_dasm_cc_names[(m68k_dasm.opcode >> 8) & 15];
}

// Counts from pos, which is still just past the opcode because the byte forms read no extension
// word. 0x60FE at 0x1000 gives 0x1002 - 2 = 0x1000, a branch to itself.
uint32_t byte_target() {
  return m68k_dasm.pos + static_cast<uint32_t>(static_cast<int8_t>(m68k_dasm.opcode & 0xFF));
}

// ---- data movement

// move.s <ea>, <ea>
template <uint32_t Size>
void move() {
  // The source's extension words stand before the destination's, so the source text is made first,
  // in a statement of its own. Both texts are still in use at the print, so m68k_dasm_ea_text has
  // to keep two results apart.
  const char* source = ea(Size);
  // The destination field has the register above the mode and is turned into the usual order:
  // 0x2280 gives mode bits 0x10 and register 1, together 0x11, which is (A1).
  const char* destination =
      m68k_dasm_ea_text(((opcode() >> 9) & 7) | ((opcode() >> 3) & 0x38), Size);
  m68k_dasm_print("%s%s, %s", m68k_dasm_sized("move", Size), source, destination);
}

// moveq #<data>, Dn
void moveq() {
  // The data is the opcode's low byte taken as signed, and no extension word follows: 0x72FF loads
  // -1 into D1.
  m68k_dasm_print("moveq   #%s, D%u", m68k_dasm_hex_s8(opcode()), high_register());
}

// movep.s (d16,Ay), Dx and movep.s Dx, (d16,Ay)
template <uint32_t Size, bool ToMemory>
void movep() {
  // Bits 11-9 name the data register and bits 2-0 the address register in both directions, so only
  // the print order depends on ToMemory.
  const uint32_t displacement = m68k_dasm_read16();
  if (ToMemory) {
    m68k_dasm_print("%sD%u, ($%x,A%u)", m68k_dasm_sized("movep", Size), high_register(),
                    displacement, low_register());
  } else {
    m68k_dasm_print("%s($%x,A%u), D%u", m68k_dasm_sized("movep", Size), displacement,
                    low_register(), high_register());
  }
}

// movem.s <list>, <ea> and movem.s <ea>, <list>
template <uint32_t Size, bool ToMemory, bool Predecrement>
void movem() {
  char list[64];
  // The register mask stands right after the opcode, ahead of the operand's own extension words,
  // so it is read before ea(). For -(An) the processor numbers the mask the other way round, with
  // bit 0 for A7 instead of D0, which is what Predecrement passes on.
  m68k_dasm_register_list(list, m68k_dasm_read16(), Predecrement);
  const char* operand = ea(Size);
  if (ToMemory) {
    m68k_dasm_print("%s%s, %s", m68k_dasm_sized("movem", Size), list, operand);
  } else {
    m68k_dasm_print("%s%s, %s", m68k_dasm_sized("movem", Size), operand, list);
  }
}

void lea() {
  m68k_dasm_print("lea     %s, A%u", ea(2), high_register());
}
void pea() {
  m68k_dasm_print("pea     %s", ea(2));
}

// exg Rx, Ry
template <char First, char Second>
void exg() {
  // In a mixed pair the data register sits in bits 11-9 and the address register in bits 2-0, so
  // one print order serves the three rows.
  m68k_dasm_print("exg     %c%u, %c%u", First, high_register(), Second, low_register());
}

void swap() {
  m68k_dasm_print("swap    D%u", low_register());
}

void link_w() {
  m68k_dasm_print("link    A%u, %s", low_register(), m68k_dasm_imm_signed(1));
}
void link_l() {
  // The gate stands before the 32-bit displacement is read: on an older CPU the line is a dc.w of
  // one word, and the length must be 2, not 6.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("link    A%u, %s; (2+)", low_register(), m68k_dasm_imm_signed(2));
}
void unlk() {
  m68k_dasm_print("unlk    A%u", low_register());
}

// ---- arithmetic, logic and compare

// op.s <ea>, Dn
template <m68k_dasm_name Name, uint32_t Size>
void ea_to_data_register() {
  // Also serves the word-sized multiply and divide, which have the same layout. 0xD041 is add.w
  // with D1 as the source, from the low bits, and D0 as the destination, from bits 11-9.
  m68k_dasm_print("%s%s, D%u", m68k_dasm_sized(Name.text, Size), ea(Size), high_register());
}

// op.s Dn, <ea>
template <m68k_dasm_name Name, uint32_t Size>
void data_register_to_ea() {
  m68k_dasm_print("%sD%u, %s", m68k_dasm_sized(Name.text, Size), high_register(), ea(Size));
}

// op.s <ea>, An
template <m68k_dasm_name Name, uint32_t Size>
void ea_to_address_register() {
  // Bits 11-9 name an address register here. The rows that use this writer have word and long
  // sizes only, as address registers take no byte operations.
  m68k_dasm_print("%s%s, A%u", m68k_dasm_sized(Name.text, Size), ea(Size), high_register());
}

// addq.s and subq.s #<1-8>, <ea>
template <m68k_dasm_name Name, uint32_t Size>
void quick() {
  // Three bits cannot hold an 8, so a field of 0 stands for it: 0x5048 is addq.w #8, A0 and 0x5248
  // is addq.w #1, A0.
  m68k_dasm_print("%s#%u, %s", m68k_dasm_sized(Name.text, Size),
                  m68k_dasm_quick_counts[high_register()], ea(Size));
}

// addx.s, subx.s Dy, Dx and -(Ay), -(Ax)
template <m68k_dasm_name Name, uint32_t Size, bool Memory>
void extended() {
  // The source is in the low bits and the destination in bits 11-9. Bit 3 of the opcode tells the
  // two forms apart; the rows have tested it already, so it arrives here as Memory.
  if (Memory) {
    m68k_dasm_print("%s-(A%u), -(A%u)", m68k_dasm_sized(Name.text, Size), low_register(),
                    high_register());
  } else {
    m68k_dasm_print("%sD%u, D%u", m68k_dasm_sized(Name.text, Size), low_register(),
                    high_register());
  }
}

// op.s #<data>, <ea> with a signed or an unsigned immediate
template <m68k_dasm_name Name, uint32_t Size, bool Signed>
void immediate() {
  // The immediate stands before the operand's extension words. In 0x0668, addi.w to (d16,A0), the
  // first word after the opcode is the data and the second the displacement, 6 bytes in all;
  // calling ea() first would swap the two. The rows choose signed data for arithmetic and
  // compares, unsigned for logic.
  const char* data = Signed ? m68k_dasm_imm_signed(Size) : m68k_dasm_imm_unsigned(Size);
  m68k_dasm_print("%s%s, %s", m68k_dasm_sized(Name.text, Size), data, ea(Size));
}

// cmpi.s #<data>, (d16,PC) and (d8,PC,Xn)
template <uint32_t Size>
void cmpi_pc() {
  // PC-relative operands are not alterable, so the general cmpi rows refuse them. They have
  // full-word rows of their own that lead here, where the gate turns them down for CPUs before the
  // 68020.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  const char* data = m68k_dasm_imm_signed(Size);
  m68k_dasm_print("%s%s, %s; (2+)", m68k_dasm_sized("cmpi", Size), data, ea(Size));
}

// cmpm.s (Ay)+, (Ax)+
template <uint32_t Size>
void cmpm() {
  // Both operands have a fixed mode, so two register numbers are enough and nothing is read from
  // the stream.
  m68k_dasm_print("%s(A%u)+, (A%u)+", m68k_dasm_sized("cmpm", Size), low_register(),
                  high_register());
}

// op.s <ea>
template <m68k_dasm_name Name, uint32_t Size>
void unary() {
  m68k_dasm_print("%s%s", m68k_dasm_sized(Name.text, Size), ea(Size));
}

// tst.s of the operands the 68020 added
template <uint32_t Size>
void tst_68020() {
  // Address registers, PC-relative operands and immediates come here through rows of their own;
  // the operands that every CPU type takes go to unary instead and need no gate.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("%s%s; (2+)", m68k_dasm_sized("tst", Size), ea(Size));
}

// Size names the result: 1 extends a byte to a word, 2 a word to a long. extb goes from byte to
// long in one step, which is why it is a separate, gated writer.
template <uint32_t Size>
void ext() {
  m68k_dasm_print("%sD%u", m68k_dasm_sized("ext", Size), low_register());
}
void extb() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("extb.l  D%u; (2+)", low_register());
}

// The operation works on bytes only, so size code 0 is fixed and no size letter is shown.
void tas() {
  m68k_dasm_print("tas     %s", ea(0));
}

void chk_w() {
  m68k_dasm_print("chk.w   %s, D%u", ea(1), high_register());
}
void chk_l() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("chk.l   %s, D%u; (2+)", ea(2), high_register());
}

// chk2.s and cmp2.s <ea>, Rn
template <uint32_t Size>
void chk2_cmp2() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // This word decides even the mnemonic and stands before the operand's own words, so it is read
  // first. 0x9800 has bit 11 set for chk2, bit 15 set for an address register and 1 in bits 14-12,
  // which gives chk2 with A1.
  const uint32_t ext = m68k_dasm_read16();
  m68k_dasm_print("%s.%c  %s, %c%u; (2+)", (ext & 0x0800) ? "chk2" : "cmp2",
                  m68k_dasm_size_letters[Size], ea(Size), m68k_dasm_kind(ext, 15),
                  m68k_dasm_bits(ext, 14, 12));
}

// cas.s Dc, Du, <ea>
template <uint32_t Size>
void cas() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Bits 2-0 are the compare register and bits 8-6 the update register: 0x0042 prints D2, D1.
  // Extension words of the operand follow this one, so ea() may only run afterwards.
  const uint32_t ext = m68k_dasm_read16();
  m68k_dasm_print("%sD%u, D%u, %s; (2+)", m68k_dasm_sized("cas", Size), ext & 7,
                  m68k_dasm_bits(ext, 8, 6), ea(Size));
}

// cas2.s Dc1:Dc2, Du1:Du2, (Rn1):(Rn2)
template <uint32_t Size>
void cas2() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Both extension words are read as one long, so a field of the first word lies 16 bits above its
  // twin in the second. 0x9042A083 prints D2:D3, D1:D2, (A1):(A2).
  const uint32_t x = m68k_dasm_read32();
  m68k_dasm_print("%sD%u:D%u, D%u:D%u, (%c%u):(%c%u); (2+)", m68k_dasm_sized("cas2", Size),
                  m68k_dasm_bits(x, 18, 16), m68k_dasm_bits(x, 2, 0), m68k_dasm_bits(x, 24, 22),
                  m68k_dasm_bits(x, 8, 6), m68k_dasm_kind(x, 31), m68k_dasm_bits(x, 30, 28),
                  m68k_dasm_kind(x, 15), m68k_dasm_bits(x, 14, 12));
}

// ---- multiply, divide, decimal

void mul_l() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Bit 11 chooses the signed form and bit 10 a 64-bit product in two registers, high half first.
  // 0x2C01 has both bits set and prints muls.l with D1:D2.
  const uint32_t ext = m68k_dasm_read16();
  const char sign = (ext & 0x0800) ? 's' : 'u';
  const char* operand = ea(2);
  if (ext & 0x0400) {
    m68k_dasm_print("mul%c.l %s, D%u:D%u; (2+)", sign, operand, ext & 7,
                    m68k_dasm_bits(ext, 14, 12));
  } else {
    m68k_dasm_print("mul%c.l  %s, D%u; (2+)", sign, operand, m68k_dasm_bits(ext, 14, 12));
  }
}

void div_l() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  const uint32_t ext = m68k_dasm_read16();
  const char sign = (ext & 0x0800) ? 's' : 'u';
  const char* operand = ea(2);
  const uint32_t remainder = ext & 7;
  const uint32_t quotient = m68k_dasm_bits(ext, 14, 12);
  // Bit 10 means a 64-bit dividend held in the register pair. Without it the dividend is 32 bits,
  // and the remainder is kept only when it has a register of its own, which the longer mnemonic
  // shows: 0x1000 prints divul.l with D0:D1, while 0x1001 prints divu.l with D1 alone.
  if (ext & 0x0400) {
    m68k_dasm_print("div%c.l  %s, D%u:D%u; (2+)", sign, operand, remainder, quotient);
  } else if (remainder != quotient) {
    m68k_dasm_print("div%cl.l %s, D%u:D%u; (2+)", sign, operand, remainder, quotient);
  } else {
    m68k_dasm_print("div%c.l  %s, D%u; (2+)", sign, operand, quotient);
  }
}

// abcd and sbcd Dy, Dx and -(Ay), -(Ax)
template <m68k_dasm_name Name, bool Memory>
void decimal() {
  // Decimal operations work on bytes only, so the name carries no size suffix and the format
  // itself pads it to the eight-column field.
  if (Memory) {
    m68k_dasm_print("%-8s-(A%u), -(A%u)", Name.text, low_register(), high_register());
  } else {
    m68k_dasm_print("%-8sD%u, D%u", Name.text, low_register(), high_register());
  }
}

void nbcd() {
  m68k_dasm_print("nbcd    %s", ea(0));
}

// pack and unpk with their adjustment word
template <m68k_dasm_name Name, bool Memory>
void pack_unpack() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // The adjustment word is the only stream read, as both operands are registers or -(An). It has
  // to follow the gate, so that a refused instruction stays two bytes long.
  const char* adjustment = m68k_dasm_imm_unsigned(1);
  if (Memory) {
    m68k_dasm_print("%-8s-(A%u), -(A%u), %s; (2+)", Name.text, low_register(), high_register(),
                    adjustment);
  } else {
    m68k_dasm_print("%-8sD%u, D%u, %s; (2+)", Name.text, low_register(), high_register(),
                    adjustment);
  }
}

// ---- shifts and rotates

constexpr const char* shift_names[4][2] = {
    {"asr", "asl"}, {"lsr", "lsl"}, {"roxr", "roxl"}, {"ror", "rol"}};

// Register forms: Dx or #<1-8> as the count, Dy shifted.
template <uint32_t Kind, uint32_t Left, uint32_t Size, bool RegisterCount>
void shift_register() {
  // Bits 11-9 give the count, either as a data register number or as 1-8 with 0 standing for 8;
  // the register being shifted is in the low bits. 0xE24A prints lsr.w #1, D2.
  const char* name = m68k_dasm_sized(shift_names[Kind][Left], Size);
  if (RegisterCount) {
    m68k_dasm_print("%sD%u, D%u", name, high_register(), low_register());
  } else {
    m68k_dasm_print("%s#%u, D%u", name, m68k_dasm_quick_counts[high_register()], low_register());
  }
}

// Memory forms: a word shifted by one.
template <uint32_t Kind, uint32_t Left>
void shift_memory() {
  m68k_dasm_print("%s%s", m68k_dasm_sized(shift_names[Kind][Left], 1), ea(1));
}

// ---- single bits and bit fields

template <m68k_dasm_name Name>
void bit_register() {
  // No size letter is printed, because the size follows from the operand: a long in a data
  // register, a byte elsewhere. Code 0 therefore fits btst of an immediate, which takes one
  // extension word.
  m68k_dasm_print("%-8sD%u, %s", Name.text, high_register(), ea(0));
}

template <m68k_dasm_name Name>
void bit_immediate() {
  // The bit number has an extension word of its own ahead of the operand's, so it is read before
  // ea() runs.
  const char* number = m68k_dasm_imm_unsigned(0);
  m68k_dasm_print("%-8s%s, %s", Name.text, number, ea(0));
}

// Says where a bit field instruction shows its data register: nowhere, after the field as the
// destination, or before the operand as the source that bfins inserts. Bits 14-12 of the extension
// word are printed only in the last two cases.
enum class bitfield_form { plain, to_register, insert };

template <m68k_dasm_name Name, bitfield_form Form>
void bitfield() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  // Holds the offset, the width and the data register, and stands before the operand's extension
  // words; ea() has to come second.
  const uint32_t ext = m68k_dasm_read16();
  const char* operand = ea(0);
  char offset[8];
  char width[8];
  // Offset and width may be a number or a data register, so they are turned into text before the
  // print. The texts must fit eight characters with their terminators.
  m68k_dasm_bitfield_offset(offset, ext);
  m68k_dasm_bitfield_width(width, ext);
  const uint32_t reg = m68k_dasm_bits(ext, 14, 12);
  if (Form == bitfield_form::plain) {
    m68k_dasm_print("%-8s%s {%s:%s}; (2+)", Name.text, operand, offset, width);
  } else if (Form == bitfield_form::to_register) {
    m68k_dasm_print("%-8s%s {%s:%s}, D%u; (2+)", Name.text, operand, offset, width, reg);
  } else {
    m68k_dasm_print("%-8sD%u, %s {%s:%s}; (2+)", Name.text, reg, operand, offset, width);
  }
}

// ---- branches, traps and returns

void bcc_8() {
  // The condition is padded to two letters and followed by five spaces, so that the target starts
  // in the same column as after the %-8s names.
  m68k_dasm_print("b%-2s     $%x", condition(), byte_target());
}
void bcc_16() {
  // The target counts from the displacement word itself, two bytes past the opcode: at 0x1000 a
  // displacement of 0x0010 gives 0x1002 + 0x10 = 0x1012.
  m68k_dasm_print("b%-2s     $%x", condition(), m68k_dasm_target(false));
}
void bcc_32() {
  // A low byte of 0xFF announces a 32-bit displacement only from the 68020 on, so the gate must
  // run before four bytes are taken from the stream.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("b%-2s     $%x; (2+)", condition(), m68k_dasm_target(true));
}

// bra and bsr
template <m68k_dasm_name Name>
void branch_8() {
  // bra and bsr sit where conditions 0 and 1 would be among the conditional branches, so they
  // bring a fixed name instead of calling condition().
  m68k_dasm_print("%-8s$%x", Name.text, byte_target());
}
template <m68k_dasm_name Name>
void branch_16() {
  m68k_dasm_print("%-8s$%x", Name.text, m68k_dasm_target(false));
}
template <m68k_dasm_name Name>
void branch_32() {
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("%-8s$%x; (2+)", Name.text, m68k_dasm_target(true));
}

void dbcc() {
  // The displacement counts from its own address, as in the 16-bit branches: 0xFFFA read at 0x1002
  // leads back to 0x0FFC.
  const uint32_t reg = low_register();
  m68k_dasm_print("db%-2s    D%u, $%x", condition(), reg, m68k_dasm_target(false));
}
// Condition 1 is false, so this loop ends on the counter alone. Its row fixes the condition bits
// and so goes ahead of the dbcc row, which would print the condition's name.
void dbra() {
  const uint32_t reg = low_register();
  m68k_dasm_print("dbra    D%u, $%x", reg, m68k_dasm_target(false));
}
void scc() {
  m68k_dasm_print("s%-2s     %s", condition(), ea(0));
}

void trapcc() {
  // The opcode's low three bits tell the three trapcc forms apart, and the value 4 that leads here
  // means that no operand follows.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("trap%-2s; (2+)", condition());
}
template <uint32_t Size>
void trapcc_operand() {
  // The operand is data for the trap handler and has no effect on the test. It is still read, so
  // that it is shown and counted: the instruction is 4 bytes long with Size 1 and 6 with Size 2.
  if (!m68k_dasm_gate(m68k_dasm_from_68020)) return;
  m68k_dasm_print("trap%-2s  %s; (2+)", condition(), m68k_dasm_imm_unsigned(Size));
}

template <m68k_dasm_name Name>
void control_ea() {
  m68k_dasm_print("%-8s%s", Name.text, ea(2));
}

// For instructions whose row fixes the whole word; with no operand to follow, the name is not
// padded.
template <m68k_dasm_name Name>
void fixed_text() {
  m68k_dasm_print("%s", Name.text);
}

void rtd() {
  if (!m68k_dasm_gate(m68k_dasm_from_68010)) return;
  m68k_dasm_print("rtd     %s; (1+)", m68k_dasm_imm_signed(1));
}
void trap() {
  // The low four bits are the trap number, 0-15; 0x4E43 prints trap #$3.
  m68k_dasm_print("trap    #$%x", opcode() & 15);
}
void stop() {
  m68k_dasm_print("stop    %s", m68k_dasm_imm_signed(1));
}
void bkpt() {
  if (!m68k_dasm_gate(m68k_dasm_from_68010)) return;
  m68k_dasm_print("bkpt #%u; (1+)", low_register());
}
void callm() {
  if (!m68k_dasm_gate(m68k_dasm_only_68020)) return;
  // The argument count is a byte in an extension word of its own and stands before the operand's
  // words, so it is read first.
  const char* arguments = m68k_dasm_imm_unsigned(0);
  m68k_dasm_print("callm   %s, %s; (2)", arguments, ea(0));
}
void rtm() {
  if (!m68k_dasm_gate(m68k_dasm_only_68020)) return;
  // Bits 3-0 name one of sixteen registers, with bit 3 telling address from data registers: 0x06C9
  // is A1.
  m68k_dasm_print("rtm     %c%u; (2+)", m68k_dasm_kind(opcode(), 3), low_register());
}

// A row gives writer, mask, match and allowed operand classes (0 for no test), then its validity
// where one is named. Mask 0xF1C0 leaves free the register in bits 11-9 and the operand in bits
// 5-0. addx, subx and cmpm fix three bits more and so go ahead of the add, sub and eor rows whose
// opcodes they share. A gated writer needs a validity to match, or m68k_dasm_valid() and the
// printed text would disagree.
void add_arithmetic_rows(std::vector<m68k_dasm_row>& rows) {
  rows.insert(rows.end(),
              {
                  {ea_to_data_register<"add", 0>, 0xF1C0, 0xD000, m68k_dasm_data},
                  {ea_to_data_register<"add", 1>, 0xF1C0, 0xD040, m68k_dasm_all},
                  {ea_to_data_register<"add", 2>, 0xF1C0, 0xD080, m68k_dasm_all},
                  {data_register_to_ea<"add", 0>, 0xF1C0, 0xD100, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"add", 1>, 0xF1C0, 0xD140, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"add", 2>, 0xF1C0, 0xD180, m68k_dasm_memory_alterable},
                  {ea_to_data_register<"sub", 0>, 0xF1C0, 0x9000, m68k_dasm_data},
                  {ea_to_data_register<"sub", 1>, 0xF1C0, 0x9040, m68k_dasm_all},
                  {ea_to_data_register<"sub", 2>, 0xF1C0, 0x9080, m68k_dasm_all},
                  {data_register_to_ea<"sub", 0>, 0xF1C0, 0x9100, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"sub", 1>, 0xF1C0, 0x9140, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"sub", 2>, 0xF1C0, 0x9180, m68k_dasm_memory_alterable},
                  {ea_to_data_register<"and", 0>, 0xF1C0, 0xC000, m68k_dasm_data},
                  {ea_to_data_register<"and", 1>, 0xF1C0, 0xC040, m68k_dasm_data},
                  {ea_to_data_register<"and", 2>, 0xF1C0, 0xC080, m68k_dasm_data},
                  {data_register_to_ea<"and", 0>, 0xF1C0, 0xC100, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"and", 1>, 0xF1C0, 0xC140, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"and", 2>, 0xF1C0, 0xC180, m68k_dasm_memory_alterable},
                  {ea_to_data_register<"or", 0>, 0xF1C0, 0x8000, m68k_dasm_data},
                  {ea_to_data_register<"or", 1>, 0xF1C0, 0x8040, m68k_dasm_data},
                  {ea_to_data_register<"or", 2>, 0xF1C0, 0x8080, m68k_dasm_data},
                  {data_register_to_ea<"or", 0>, 0xF1C0, 0x8100, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"or", 1>, 0xF1C0, 0x8140, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"or", 2>, 0xF1C0, 0x8180, m68k_dasm_memory_alterable},
                  {data_register_to_ea<"eor", 0>, 0xF1C0, 0xB100, m68k_dasm_data_alterable},
                  {data_register_to_ea<"eor", 1>, 0xF1C0, 0xB140, m68k_dasm_data_alterable},
                  {data_register_to_ea<"eor", 2>, 0xF1C0, 0xB180, m68k_dasm_data_alterable},
                  {ea_to_address_register<"adda", 1>, 0xF1C0, 0xD0C0, m68k_dasm_all},
                  {ea_to_address_register<"adda", 2>, 0xF1C0, 0xD1C0, m68k_dasm_all},
                  {ea_to_address_register<"suba", 1>, 0xF1C0, 0x90C0, m68k_dasm_all},
                  {ea_to_address_register<"suba", 2>, 0xF1C0, 0x91C0, m68k_dasm_all},
                  {quick<"addq", 0>, 0xF1C0, 0x5000, m68k_dasm_data_alterable},
                  {quick<"addq", 1>, 0xF1C0, 0x5040, m68k_dasm_alterable},
                  {quick<"addq", 2>, 0xF1C0, 0x5080, m68k_dasm_alterable},
                  {quick<"subq", 0>, 0xF1C0, 0x5100, m68k_dasm_data_alterable},
                  {quick<"subq", 1>, 0xF1C0, 0x5140, m68k_dasm_alterable},
                  {quick<"subq", 2>, 0xF1C0, 0x5180, m68k_dasm_alterable},
                  {extended<"addx", 0, false>, 0xF1F8, 0xD100, 0},
                  {extended<"addx", 1, false>, 0xF1F8, 0xD140, 0},
                  {extended<"addx", 2, false>, 0xF1F8, 0xD180, 0},
                  {extended<"addx", 0, true>, 0xF1F8, 0xD108, 0},
                  {extended<"addx", 1, true>, 0xF1F8, 0xD148, 0},
                  {extended<"addx", 2, true>, 0xF1F8, 0xD188, 0},
                  {extended<"subx", 0, false>, 0xF1F8, 0x9100, 0},
                  {extended<"subx", 1, false>, 0xF1F8, 0x9140, 0},
                  {extended<"subx", 2, false>, 0xF1F8, 0x9180, 0},
                  {extended<"subx", 0, true>, 0xF1F8, 0x9108, 0},
                  {extended<"subx", 1, true>, 0xF1F8, 0x9148, 0},
                  {extended<"subx", 2, true>, 0xF1F8, 0x9188, 0},
                  {immediate<"addi", 0, true>, 0xFFC0, 0x0600, m68k_dasm_data_alterable},
                  {immediate<"addi", 1, true>, 0xFFC0, 0x0640, m68k_dasm_data_alterable},
                  {immediate<"addi", 2, true>, 0xFFC0, 0x0680, m68k_dasm_data_alterable},
                  {immediate<"subi", 0, true>, 0xFFC0, 0x0400, m68k_dasm_data_alterable},
                  {immediate<"subi", 1, true>, 0xFFC0, 0x0440, m68k_dasm_data_alterable},
                  {immediate<"subi", 2, true>, 0xFFC0, 0x0480, m68k_dasm_data_alterable},
                  {immediate<"cmpi", 0, true>, 0xFFC0, 0x0C00, m68k_dasm_data_alterable},
                  {immediate<"cmpi", 1, true>, 0xFFC0, 0x0C40, m68k_dasm_data_alterable},
                  {immediate<"cmpi", 2, true>, 0xFFC0, 0x0C80, m68k_dasm_data_alterable},
                  {cmpi_pc<0>, 0xFFFF, 0x0C3A, 0, from_68020},
                  {cmpi_pc<0>, 0xFFFF, 0x0C3B, 0, from_68020},
                  {cmpi_pc<1>, 0xFFFF, 0x0C7A, 0, from_68020},
                  {cmpi_pc<1>, 0xFFFF, 0x0C7B, 0, from_68020},
                  {cmpi_pc<2>, 0xFFFF, 0x0CBA, 0, from_68020},
                  {cmpi_pc<2>, 0xFFFF, 0x0CBB, 0, from_68020},
                  {immediate<"ori", 0, false>, 0xFFC0, 0x0000, m68k_dasm_data_alterable},
                  {immediate<"ori", 1, false>, 0xFFC0, 0x0040, m68k_dasm_data_alterable},
                  {immediate<"ori", 2, false>, 0xFFC0, 0x0080, m68k_dasm_data_alterable},
                  {immediate<"andi", 0, false>, 0xFFC0, 0x0200, m68k_dasm_data_alterable},
                  {immediate<"andi", 1, false>, 0xFFC0, 0x0240, m68k_dasm_data_alterable},
                  {immediate<"andi", 2, false>, 0xFFC0, 0x0280, m68k_dasm_data_alterable},
                  {immediate<"eori", 0, false>, 0xFFC0, 0x0A00, m68k_dasm_data_alterable},
                  {immediate<"eori", 1, false>, 0xFFC0, 0x0A40, m68k_dasm_data_alterable},
                  {immediate<"eori", 2, false>, 0xFFC0, 0x0A80, m68k_dasm_data_alterable},
                  {ea_to_data_register<"cmp", 0>, 0xF1C0, 0xB000, m68k_dasm_data},
                  {ea_to_data_register<"cmp", 1>, 0xF1C0, 0xB040, m68k_dasm_all},
                  {ea_to_data_register<"cmp", 2>, 0xF1C0, 0xB080, m68k_dasm_all},
                  {ea_to_address_register<"cmpa", 1>, 0xF1C0, 0xB0C0, m68k_dasm_all},
                  {ea_to_address_register<"cmpa", 2>, 0xF1C0, 0xB1C0, m68k_dasm_all},
                  {cmpm<0>, 0xF1F8, 0xB108, 0},
                  {cmpm<1>, 0xF1F8, 0xB148, 0},
                  {cmpm<2>, 0xF1F8, 0xB188, 0},
                  {unary<"neg", 0>, 0xFFC0, 0x4400, m68k_dasm_data_alterable},
                  {unary<"neg", 1>, 0xFFC0, 0x4440, m68k_dasm_data_alterable},
                  {unary<"neg", 2>, 0xFFC0, 0x4480, m68k_dasm_data_alterable},
                  {unary<"negx", 0>, 0xFFC0, 0x4000, m68k_dasm_data_alterable},
                  {unary<"negx", 1>, 0xFFC0, 0x4040, m68k_dasm_data_alterable},
                  {unary<"negx", 2>, 0xFFC0, 0x4080, m68k_dasm_data_alterable},
                  {unary<"not", 0>, 0xFFC0, 0x4600, m68k_dasm_data_alterable},
                  {unary<"not", 1>, 0xFFC0, 0x4640, m68k_dasm_data_alterable},
                  {unary<"not", 2>, 0xFFC0, 0x4680, m68k_dasm_data_alterable},
                  {ext<1>, 0xFFF8, 0x4880, 0},
                  {ext<2>, 0xFFF8, 0x48C0, 0},
                  {extb, 0xFFF8, 0x49C0, 0, from_68020},
                  {unary<"tst", 0>, 0xFFC0, 0x4A00, m68k_dasm_data_alterable},
                  {unary<"tst", 1>, 0xFFC0, 0x4A40, m68k_dasm_data_alterable},
                  {unary<"tst", 2>, 0xFFC0, 0x4A80, m68k_dasm_data_alterable},
                  {tst_68020<1>, 0xFFF8, 0x4A48, 0, from_68020},
                  {tst_68020<2>, 0xFFF8, 0x4A88, 0, from_68020},
                  {tas, 0xFFC0, 0x4AC0, m68k_dasm_data_alterable},
                  {chk_w, 0xF1C0, 0x4180, m68k_dasm_data},
                  {chk_l, 0xF1C0, 0x4100, m68k_dasm_data, from_68020},
                  {chk2_cmp2<0>, 0xFFC0, 0x00C0, m68k_dasm_control, from_68020},
                  {chk2_cmp2<1>, 0xFFC0, 0x02C0, m68k_dasm_control, from_68020},
                  {chk2_cmp2<2>, 0xFFC0, 0x04C0, m68k_dasm_control, from_68020},
                  {cas<0>, 0xFFC0, 0x0AC0, m68k_dasm_memory_alterable, from_68020},
                  {cas<1>, 0xFFC0, 0x0CC0, m68k_dasm_memory_alterable, from_68020},
                  {cas<2>, 0xFFC0, 0x0EC0, m68k_dasm_memory_alterable, from_68020},
                  {cas2<1>, 0xFFFF, 0x0CFC, 0, from_68020},
                  {cas2<2>, 0xFFFF, 0x0EFC, 0, from_68020},
              });
  // tst of PC-relative and immediate operands, 68020 and up
  constexpr uint32_t tst_bases[3] = {0x4A00, 0x4A40, 0x4A80};
  // Size is a template argument of the writers, so a loop over sizes has to pick ready instances
  // from an array.
  constexpr m68k_dasm_writer tst_writers[3] = {tst_68020<0>, tst_68020<1>, tst_68020<2>};
  for (int size = 0; size < 3; ++size) {
    // Operand fields 58 to 60 are (d16,PC), (d8,PC,Xn) and an immediate. They become full-word
    // matches, nine rows in all: size 1 with field 60 gives 0x4A40 | 0x3C = 0x4A7C.
    for (uint32_t field = 58; field <= 60; ++field) {
      rows.push_back({tst_writers[size], 0xFFFF, tst_bases[size] | field, 0, from_68020});
    }
  }
}

// The move rows fix just four bits, and their final true makes row_takes() test the destination as
// well. Where rows overlap, the one with more fixed bits is tried first. This matters for movem to
// -(An): its row fixes three bits more than the general one, whose writer would read the register
// mask in the wrong order.
void add_data_movement_rows(std::vector<m68k_dasm_row>& rows) {
  rows.insert(rows.end(),
              {
                  {move<0>, 0xF000, 0x1000, m68k_dasm_data, all, true},
                  {move<1>, 0xF000, 0x3000, m68k_dasm_all, all, true},
                  {move<2>, 0xF000, 0x2000, m68k_dasm_all, all, true},
                  {ea_to_address_register<"movea", 1>, 0xF1C0, 0x3040, m68k_dasm_all},
                  {ea_to_address_register<"movea", 2>, 0xF1C0, 0x2040, m68k_dasm_all},
                  {moveq, 0xF100, 0x7000, 0},
                  {movep<1, false>, 0xF1F8, 0x0108, 0},
                  {movep<2, false>, 0xF1F8, 0x0148, 0},
                  {movep<1, true>, 0xF1F8, 0x0188, 0},
                  {movep<2, true>, 0xF1F8, 0x01C8, 0},
                  {movem<1, true, false>, 0xFFC0, 0x4880, m68k_dasm_control_alterable_predec},
                  {movem<2, true, false>, 0xFFC0, 0x48C0, m68k_dasm_control_alterable_predec},
                  {movem<1, true, true>, 0xFFF8, 0x48A0, 0},
                  {movem<2, true, true>, 0xFFF8, 0x48E0, 0},
                  {movem<1, false, false>, 0xFFC0, 0x4C80, m68k_dasm_control_postinc},
                  {movem<2, false, false>, 0xFFC0, 0x4CC0, m68k_dasm_control_postinc},
                  {lea, 0xF1C0, 0x41C0, m68k_dasm_control},
                  {pea, 0xFFC0, 0x4840, m68k_dasm_control},
                  {exg<'D', 'D'>, 0xF1F8, 0xC140, 0},
                  {exg<'A', 'A'>, 0xF1F8, 0xC148, 0},
                  {exg<'D', 'A'>, 0xF1F8, 0xC188, 0},
                  {swap, 0xFFF8, 0x4840, 0},
                  {unary<"clr", 0>, 0xFFC0, 0x4200, m68k_dasm_data_alterable},
                  {unary<"clr", 1>, 0xFFC0, 0x4240, m68k_dasm_data_alterable},
                  {unary<"clr", 2>, 0xFFC0, 0x4280, m68k_dasm_data_alterable},
                  {link_w, 0xFFF8, 0x4E50, 0},
                  {link_l, 0xFFF8, 0x4808, 0, from_68020},
                  {unlk, 0xFFF8, 0x4E58, 0},
              });
}

// abcd and sbcd share opcodes with the byte forms of and and or to memory, pack and unpk with the
// word and long forms of or. They use operand modes 0 and 1, which are registers and so are
// refused by those rows.
void add_multiply_divide_rows(std::vector<m68k_dasm_row>& rows) {
  rows.insert(rows.end(), {
                              {ea_to_data_register<"mulu", 1>, 0xF1C0, 0xC0C0, m68k_dasm_data},
                              {ea_to_data_register<"muls", 1>, 0xF1C0, 0xC1C0, m68k_dasm_data},
                              {ea_to_data_register<"divu", 1>, 0xF1C0, 0x80C0, m68k_dasm_data},
                              {ea_to_data_register<"divs", 1>, 0xF1C0, 0x81C0, m68k_dasm_data},
                              {mul_l, 0xFFC0, 0x4C00, m68k_dasm_data, from_68020},
                              {div_l, 0xFFC0, 0x4C40, m68k_dasm_data, from_68020},
                              {decimal<"abcd", false>, 0xF1F8, 0xC100, 0},
                              {decimal<"abcd", true>, 0xF1F8, 0xC108, 0},
                              {decimal<"sbcd", false>, 0xF1F8, 0x8100, 0},
                              {decimal<"sbcd", true>, 0xF1F8, 0x8108, 0},
                              {nbcd, 0xFFC0, 0x4800, m68k_dasm_data_alterable},
                              {pack_unpack<"pack", false>, 0xF1F8, 0x8140, 0, from_68020},
                              {pack_unpack<"pack", true>, 0xF1F8, 0x8148, 0, from_68020},
                              {pack_unpack<"unpk", false>, 0xF1F8, 0x8180, 0, from_68020},
                              {pack_unpack<"unpk", true>, 0xF1F8, 0x8188, 0, from_68020},
                          });
}

template <uint32_t Kind, uint32_t Left>
void add_shift_kind(std::vector<m68k_dasm_row>& rows) {
  // Register forms hold the direction in bit 8, the size in bits 7-6, the count's source in bit 5
  // and the kind in bits 4-3. For lsl the base is 0xE000 | 0x100 | 0x08 = 0xE108, so lsl.w with an
  // immediate count is 0xE148. Memory forms carry the kind in bits 10-9 instead, which gives
  // 0xE3C0 for lsl. Kind and Left also index shift_names, so its order must follow the opcode's.
  const uint32_t base = 0xE000 | (Left << 8) | (Kind << 3);
  rows.insert(rows.end(), {
                              {shift_register<Kind, Left, 0, false>, 0xF1F8, base | 0x00, 0},
                              {shift_register<Kind, Left, 1, false>, 0xF1F8, base | 0x40, 0},
                              {shift_register<Kind, Left, 2, false>, 0xF1F8, base | 0x80, 0},
                              {shift_register<Kind, Left, 0, true>, 0xF1F8, base | 0x20, 0},
                              {shift_register<Kind, Left, 1, true>, 0xF1F8, base | 0x60, 0},
                              {shift_register<Kind, Left, 2, true>, 0xF1F8, base | 0xA0, 0},
                              {shift_memory<Kind, Left>, 0xFFC0, 0xE0C0 | (Kind << 9) | (Left << 8),
                               m68k_dasm_memory_alterable},
                          });
}

// Kind and Left are template arguments, so the eight combinations are written out instead of
// looped over.
void add_shift_rows(std::vector<m68k_dasm_row>& rows) {
  add_shift_kind<0, 0>(rows);
  add_shift_kind<0, 1>(rows);
  add_shift_kind<1, 0>(rows);
  add_shift_kind<1, 1>(rows);
  add_shift_kind<2, 0>(rows);
  add_shift_kind<2, 1>(rows);
  add_shift_kind<3, 0>(rows);
  add_shift_kind<3, 1>(rows);
}

// btst only reads its operand and so accepts more classes than bchg, bclr and bset, which write it
// back. The bit field rows are split the same way: the four that change the field ask for an
// alterable operand. Bit field opcodes have bit 11 set, which keeps them apart from the memory
// shifts at 0xE0C0 to 0xE7C0.
void add_bit_rows(std::vector<m68k_dasm_row>& rows) {
  using enum bitfield_form;
  rows.insert(
      rows.end(),
      {
          {bit_register<"btst">, 0xF1C0, 0x0100, m68k_dasm_data},
          {bit_register<"bchg">, 0xF1C0, 0x0140, m68k_dasm_data_alterable},
          {bit_register<"bclr">, 0xF1C0, 0x0180, m68k_dasm_data_alterable},
          {bit_register<"bset">, 0xF1C0, 0x01C0, m68k_dasm_data_alterable},
          {bit_immediate<"btst">, 0xFFC0, 0x0800, m68k_dasm_data_no_imm},
          {bit_immediate<"bchg">, 0xFFC0, 0x0840, m68k_dasm_data_alterable},
          {bit_immediate<"bclr">, 0xFFC0, 0x0880, m68k_dasm_data_alterable},
          {bit_immediate<"bset">, 0xFFC0, 0x08C0, m68k_dasm_data_alterable},
          {bitfield<"bftst", plain>, 0xFFC0, 0xE8C0, m68k_dasm_dn_control, from_68020},
          {bitfield<"bfchg", plain>, 0xFFC0, 0xEAC0, m68k_dasm_dn_control_alterable, from_68020},
          {bitfield<"bfclr", plain>, 0xFFC0, 0xECC0, m68k_dasm_dn_control_alterable, from_68020},
          {bitfield<"bfset", plain>, 0xFFC0, 0xEEC0, m68k_dasm_dn_control_alterable, from_68020},
          {bitfield<"bfextu", to_register>, 0xFFC0, 0xE9C0, m68k_dasm_dn_control, from_68020},
          {bitfield<"bfexts", to_register>, 0xFFC0, 0xEBC0, m68k_dasm_dn_control, from_68020},
          {bitfield<"bfffo", to_register>, 0xFFC0, 0xEDC0, m68k_dasm_dn_control, from_68020},
          {bitfield<"bfins", insert>, 0xFFC0, 0xEFC0, m68k_dasm_dn_control_alterable, from_68020},
      });
}

// The branch rows overlap and rely on the builder's sort by fixed bits. 0x6000 fits four of them,
// bra word (16 bits), bcc word (12), bra byte (8) and bcc byte (4), and the first one wins. 0x6600
// goes to bcc word and 0x6602 to bcc byte. rtm goes before callm in the same way, with 12 fixed
// bits against 10. A new row with a looser mask cannot take words from a tighter one that already
// fits them.
void add_program_flow_rows(std::vector<m68k_dasm_row>& rows) {
  rows.insert(rows.end(), {
                              {bcc_8, 0xF000, 0x6000, 0},
                              {bcc_16, 0xF0FF, 0x6000, 0},
                              {bcc_32, 0xF0FF, 0x60FF, 0, from_68020},
                              {branch_8<"bra">, 0xFF00, 0x6000, 0},
                              {branch_16<"bra">, 0xFFFF, 0x6000, 0},
                              {branch_32<"bra">, 0xFFFF, 0x60FF, 0, from_68020},
                              {branch_8<"bsr">, 0xFF00, 0x6100, 0},
                              {branch_16<"bsr">, 0xFFFF, 0x6100, 0},
                              {branch_32<"bsr">, 0xFFFF, 0x61FF, 0, from_68020},
                              {dbcc, 0xF0F8, 0x50C8, 0},
                              {dbra, 0xFFF8, 0x51C8, 0},
                              {scc, 0xF0C0, 0x50C0, m68k_dasm_data_alterable},
                              {trapcc, 0xF0FF, 0x50FC, 0, from_68020},
                              {trapcc_operand<1>, 0xF0FF, 0x50FA, 0, from_68020},
                              {trapcc_operand<2>, 0xF0FF, 0x50FB, 0, from_68020},
                              {control_ea<"jmp">, 0xFFC0, 0x4EC0, m68k_dasm_control},
                              {control_ea<"jsr">, 0xFFC0, 0x4E80, m68k_dasm_control},
                              {fixed_text<"rts">, 0xFFFF, 0x4E75, 0},
                              {fixed_text<"rtr">, 0xFFFF, 0x4E77, 0},
                              {fixed_text<"rte">, 0xFFFF, 0x4E73, 0},
                              {rtd, 0xFFFF, 0x4E74, 0, from_68010},
                              {trap, 0xFFF0, 0x4E40, 0},
                              {fixed_text<"trapv">, 0xFFFF, 0x4E76, 0},
                              {fixed_text<"nop">, 0xFFFF, 0x4E71, 0},
                              {fixed_text<"reset">, 0xFFFF, 0x4E70, 0},
                              {stop, 0xFFFF, 0x4E72, 0},
                              {bkpt, 0xFFF8, 0x4848, 0, from_68010},
                              {callm, 0xFFC0, 0x06C0, m68k_dasm_control, callm_rtm},
                              {rtm, 0xFFF0, 0x06C0, 0, callm_rtm},
                              {m68k_dasm_illegal, 0xFFFF, 0x4AFC, 0},
                          });
}

}  // namespace

// Only appends to rows. The builder sorts them afterwards, so the order of the groups matters just
// between rows that fit the same word with equally many fixed bits.
void m68k_dasm_add_integer_rows(std::vector<m68k_dasm_row>& rows) {
  add_data_movement_rows(rows);
  add_arithmetic_rows(rows);
  add_multiply_divide_rows(rows);
  add_shift_rows(rows);
  add_bit_rows(rows);
  add_program_flow_rows(rows);
}
