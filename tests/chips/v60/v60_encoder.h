// A small table-driven V60 assembler for test programs. It lays instructions
// out at an origin and keeps, for each, the text the disassembler writes for
// it, so that a program can be compared with its disassembly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace v60_test {

// One general operand. Build it with the functions below; a displacement takes
// the narrowest width that holds it unless `width` (8, 16 or 32) is set.
struct operand {
  enum class mode : uint8_t {
    reg,
    quick,
    imm,
    reg_indirect,
    disp,
    disp_indirect,
    double_disp,
    autoinc,
    autodec,
    direct,
    direct_deferred,
    pc_disp,
    pc_disp_indirect,
    pc_double_disp,
    index_disp,
    index_reg_indirect,
    index_disp_indirect,
    pc_index_disp,
    direct_index,
    pc_index_disp_indirect,
    direct_deferred_index,
  };
  mode kind;
  int reg = 0;         // Rn, or the base register Rb of the indexed modes
  int index = 0;       // index register Rx
  int32_t disp = 0;    // displacement (the inner one of double displacements)
  int32_t disp2 = 0;   // outer displacement of double displacements
  uint32_t value = 0;  // immediate, direct address, or PC-relative target
  int width = 0;       // forced displacement width in bits, 0 = narrowest
  operand with_width(int bits) const {
    operand o = *this;
    o.width = bits;
    return o;
  }
};

operand reg(int n);                                        // Rn
operand quick(uint32_t value);                             // #v, 0 to 15
operand imm(uint32_t value);                               // #v
operand ind(int n);                                        // [Rn]
operand disp(int32_t d, int n);                            // d[Rn]
operand disp_ind(int32_t d, int n);                        // [d[Rn]]
operand double_disp(int32_t outer, int32_t inner, int n);  // outer[inner[Rn]]
operand autoinc(int n);                                    // [Rn+]
operand autodec(int n);                                    // [-Rn]
operand direct(uint32_t address);                          // address
operand direct_deferred(uint32_t address);                 // [address]
operand pc_rel(uint32_t target);                           // target[PC]
operand pc_rel_ind(uint32_t target);                       // [target[PC]]
operand pc_double(int32_t outer, uint32_t target);         // outer[target[PC]]
operand indexed(int32_t d, int base, int x);               // d[Rb](Rx)
operand indexed_ind(int base, int x);                      // [Rb](Rx)
operand indexed_disp_ind(int32_t d, int base, int x);      // [d[Rb]](Rx)
operand pc_indexed(uint32_t target, int x);                // target[PC](Rx)
operand direct_indexed(uint32_t address, int x);           // address(Rx)
operand pc_indexed_ind(uint32_t target, int x);            // [target[PC]](Rx)
operand direct_deferred_indexed(uint32_t address, int x);  // [address](Rx)

// The assembler text of one operand as the disassembler writes it; `size` is
// the operand size code (bit 7: a bit operand).
std::string operand_text(const operand& op, uint8_t size);

class assembler {
 public:
  struct line {
    uint32_t address;
    uint32_t length;
    std::string text;
  };
  struct label {
    int id;
  };

  explicit assembler(uint32_t origin) : m_origin(origin) {}

  // An instruction with general operands (or none), looked up by mnemonic. The
  // length bytes of the string, search, bit-string, bit-field and decimal forms
  // are operands in their text places, given as imm(count below 0x80) or reg(n).
  assembler& op(std::string_view mnemonic, std::initializer_list<operand> operands = {}) {
    return op(mnemonic, std::vector<operand>(operands));
  }
  assembler& op(std::string_view mnemonic, const std::vector<operand>& operands);
  // A short or long branch, bsr, or a counted branch, to an address or a label.
  assembler& branch(std::string_view mnemonic, uint32_t target);
  assembler& branch(std::string_view mnemonic, label target);
  assembler& loop(std::string_view mnemonic, int reg, uint32_t target);
  assembler& loop(std::string_view mnemonic, int reg, label target);
  // Bytes laid down as they are (no text line).
  assembler& raw(std::initializer_list<uint8_t> bytes);
  assembler& word(uint32_t value);

  label new_label();
  void bind(label l);  // at the current address; fixes the branches that name it

  // Two-operand instructions take their compact register form when an operand
  // is a register; with this off they always take the general form.
  bool compact_register_form = true;

  uint32_t origin() const { return m_origin; }
  uint32_t here() const { return m_origin + static_cast<uint32_t>(m_bytes.size()); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  const std::vector<line>& lines() const { return m_lines; }
  std::string listing() const;  // one line per instruction

 private:
  struct fixup {
    int label;
    size_t line;
    size_t offset;  // of the displacement within the program
    int bytes;      // displacement width
  };
  void emit_branch(std::string_view mnemonic, uint32_t target, int label);
  void emit_loop(std::string_view mnemonic, int reg, uint32_t target, int label);
  void patch(const fixup& f, uint32_t target);

  uint32_t m_origin;
  std::vector<uint8_t> m_bytes;
  std::vector<line> m_lines;
  std::vector<fixup> m_fixups;
  std::vector<int64_t> m_labels;  // address, or -1 while unbound
};

}  // namespace v60_test
