// Packed-decimal add and subtract and the packed/zoned conversions (group 59).
// Digits are taken as nibble values without a check that they are below 10;
// invalid operands only produce diagnostics on the V60 log.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

enum decimal_operation { add_decimal, subtract_decimal, subtract_reverse_decimal };

// A packed byte as a number: tens in the high nibble, ones in the low.
int packed_value(uint32_t byte) {
  return static_cast<int>(((byte >> 4) & 0x0f) * 10 + (byte & 0x0f));
}

uint8_t packed_byte(uint8_t value) {
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

}  // namespace

// ADDDC src, dst, pattern (and SUBDC, SUBRDC). Z is only ever cleared, so a
// string of bytes processed from its low end leaves Z set only when all were 0.
template <int Operation>
uint32_t v60_cpu::op_decimal_arith() {
  decode_decimal_operands(by_value, 0, by_address, 0);
  if (m_op1_len != 0) {
    constexpr const char* texts[] = {"ADDDC %x (pat: %x)\n", "SUBDC %x (pat: %x)\n",
                                     "SUBRDC %x (pat: %x)\n"};
    log_unhandled(texts[Operation], m_op1, m_op1_len);
  }
  int src = packed_value(m_op1 & 0xff);
  int dst = packed_value(read_second<uint8_t>(*this));
  int carry = m_cy ? 1 : 0;
  int x;
  uint8_t result;
  if constexpr (Operation == add_decimal) {
    x = (src + dst + carry) & 0xff;
    if (x > 99) {
      m_cy = 1;
      m_z = 0;
      x -= 100;
    } else {
      m_cy = 0;
      if (x != 0) m_z = 0;
    }
  } else {
    x = Operation == subtract_decimal ? dst - (src + carry) : (src - carry) - dst;
    if (x < 0) {
      m_cy = 1;
      m_z = 0;
      x += 100;
    } else {
      m_cy = 0;
      if (x != 0) m_z = 0;
    }
  }
  // Out of invalid digits x + 100 can stay negative; it is kept as a byte.
  result = packed_byte(static_cast<uint8_t>(x));
  write_second<uint8_t>(*this, result);
  return counted_length();
}

// CVTD.PZ packed, zoned, pattern: the tens digit to the low byte, the ones
// digit to the high byte, each ORed with the pattern
uint32_t v60_cpu::op_cvtd_pz() {
  decode_decimal_operands(by_value, 0, by_address, 1);
  uint32_t p = m_op1 & 0xff;
  uint32_t pattern = m_op1_len;
  uint16_t result = static_cast<uint16_t>(pattern | (pattern << 8) | (p >> 4) | ((p & 0x0f) << 8));
  write_second<uint16_t>(*this, result);
  if (p != 0) m_z = 0;
  return counted_length();
}

// CVTD.ZP zoned, packed, pattern
uint32_t v60_cpu::op_cvtd_zp() {
  decode_decimal_operands(by_value, 1, by_address, 0);
  uint32_t low = m_op1 & 0xff, high = (m_op1 >> 8) & 0xff;
  uint32_t zone = (m_op1_len >> 4) & 0x0f;
  if ((low >> 4) != zone || (high >> 4) != zone) log_unhandled("CVTD.ZP Decimal exception #1!\n");
  if ((low & 0x0f) > 9 || (high & 0x0f) > 9) log_unhandled("CVTD.ZP Decimal exception #2!\n");
  uint8_t result = static_cast<uint8_t>(((low & 0x0f) << 4) | (high & 0x0f));
  write_second<uint8_t>(*this, result);
  if (result != 0) m_z = 0;
  return counted_length();
}

v60_rows v60_decimal_rows() {
  using c = v60_cpu;
  static constexpr v60_group_row group_rows[] = {
      {0x59, 0x00, &c::op_decimal_arith<add_decimal>, "adddc"},
      {0x59, 0x01, &c::op_decimal_arith<subtract_decimal>, "subdc"},
      {0x59, 0x02, &c::op_decimal_arith<subtract_reverse_decimal>, "subrdc"},
      {0x59, 0x10, &c::op_cvtd_pz, "cvtd.pz"},
      {0x59, 0x18, &c::op_cvtd_zp, "cvtd.zp"},
  };
  return {{}, group_rows, {}};
}
