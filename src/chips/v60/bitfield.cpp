// Bit-field extract and insert (group 5D). A field is addressed by a byte and a
// bit offset; the word read at the byte holding the field's first bit is all
// that is fetched, so bits of a field beyond that word read as zero and are not
// stored. Widths of 32 and more are a whole-word field.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

enum extract_kind { extract_signed, extract_zero, extract_left };

uint32_t field_width(uint32_t length) {
  return length > 32 ? 32 : length;
}

uint32_t field_mask(uint32_t width) {
  return width >= 32 ? 0xffffffffu : (1u << width) - 1;
}

}  // namespace

// EXTBFS field, width, dst (and EXTBFZ, EXTBFL)
template <int Kind>
uint32_t v60_cpu::op_extbf() {
  decode_counted_operand(&v60_cpu::decode_bit_read, 11);
  uint32_t width = field_width(m_op1_len);
  uint32_t r = (m_op1 >> (m_op1_bit_offset & 7)) & field_mask(width);
  if constexpr (Kind == extract_signed) {
    if (width > 0 && width < 32 && (r >> (width - 1)) & 1) r |= ~field_mask(width);
  }
  if constexpr (Kind == extract_left) r = width == 0 ? 0 : r << (32 - width);
  m_write_word = r;
  write_counted_result(2);
  return counted_length();
}

// INSBFR src, field, width (and INSBFL, which takes the field from the top bits)
template <bool Left>
uint32_t v60_cpu::op_insbf() {
  decode_decimal_operands(by_value, 2, &v60_cpu::decode_bit_address, 11);
  uint32_t width = field_width(m_op1_len);
  uint32_t mask = field_mask(width);
  uint32_t source = m_op1;
  if constexpr (Left) source = width == 0 ? 0 : source >> (32 - width);
  uint32_t address = m_op2 + (m_op2_bit_offset >> 3);
  uint32_t bit = m_op2_bit_offset & 7;
  uint32_t word = m_program->read32(address);
  m_program->write32(address, ((source & mask) << bit) | (word & ~(mask << bit)));
  return counted_length();
}

v60_rows v60_bitfield_rows() {
  using c = v60_cpu;
  static constexpr v60_group_row group_rows[] = {
      {0x5d, 0x08, &c::op_extbf<extract_signed>, "extbfs"},
      {0x5d, 0x09, &c::op_extbf<extract_zero>, "extbfz"},
      {0x5d, 0x0a, &c::op_extbf<extract_left>, "extbfl"},
      {0x5d, 0x18, &c::op_insbf<false>, "insbfr"},
      {0x5d, 0x19, &c::op_insbf<true>, "insbfl"},
  };
  return {{}, group_rows, {}};
}
