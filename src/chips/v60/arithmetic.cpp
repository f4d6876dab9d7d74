// Add, subtract, compare, multiply, divide and remainder; the extended
// multiply and divide; negate, increment and decrement.
#include <limits>

#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// Doubleword operand of the extended forms: registers n, n+1 or two memory words.
struct doubleword {
  // low is register n or the word at the lower address; high is register n + 1 or the word four
  // bytes on.
  uint32_t low, high;
};

// m_op2 is a register number when m_op2_is_reg is set and an address otherwise, so dst must
// already be decoded by address.
doubleword read_doubleword(const v60_cpu& cpu) {
  if (cpu.m_op2_is_reg) {
    uint32_t n = cpu.m_op2 & 0x1f;
    return {cpu.m_reg[n], cpu.m_reg[n + 1]};
  }
  // Braced initialisers run left to right, so the bus sees the low word read before the high one.
  return {cpu.m_program->read32(cpu.m_op2), cpu.m_program->read32(cpu.m_op2 + 4)};
}

void write_doubleword(v60_cpu& cpu, doubleword value) {
  if (cpu.m_op2_is_reg) {
    uint32_t n = cpu.m_op2 & 0x1f;
    cpu.m_reg[n] = value.low;
    cpu.m_reg[n + 1] = value.high;
  } else {
    cpu.m_program->write32(cpu.m_op2, value.low);
    cpu.m_program->write32(cpu.m_op2 + 4, value.high);
  }
}

}  // namespace

// ADD.x src, dst
template <typename T>
uint32_t v60_cpu::op_add() {
  // dst is decoded as an address because it is both read and written back; src is needed only as a
  // value.
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  write_second<T>(*this, add_with_flags<T>(*this, read_second<T>(*this), T(m_op1)));
  return two_operand_length(*this);
}

// ADDC.x src, dst
template <typename T>
uint32_t v60_cpu::op_addc() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  // The old carry becomes exactly 1 or 0 here, since write_psw assigns m_cy from new_psw & 8 and
  // any nonzero value means set. As an argument it is read before add_with_flags can change the
  // flags.
  write_second<T>(*this, add_with_flags<T>(*this, read_second<T>(*this), T(m_op1), m_cy ? 1 : 0));
  return two_operand_length(*this);
}

// SUB.x src, dst
template <typename T>
uint32_t v60_cpu::op_sub() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  write_second<T>(*this, subtract_with_flags<T>(*this, read_second<T>(*this), T(m_op1)));
  return two_operand_length(*this);
}

// SUBC.x src, dst
template <typename T>
uint32_t v60_cpu::op_subc() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  T result = subtract_with_flags<T>(*this, read_second<T>(*this), T(m_op1), m_cy ? 1 : 0);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// CMP.x src, dst: the flags of dst - src
template <typename T>
uint32_t v60_cpu::op_cmp() {
  decode_two_operands<by_value, by_value>(size_code<T>, size_code<T>);
  // The difference is dropped; the call is made for the flags it sets.
  subtract_with_flags<T>(*this, T(m_op2), T(m_op1));
  return two_operand_length(*this);
}

// MUL.x src, dst. OV is set when the signed product, read as an unsigned
// number, exceeds the operand width, so every negative product sets it.
template <typename T>
uint32_t v60_cpu::op_mul() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  using S = signed_of<T>;
  int64_t product = int64_t{S(read_second<T>(*this))} * S(T(m_op1));
  // Byte and halfword products are viewed as 32-bit numbers, word products as 64-bit ones. For
  // bytes, 100 * 2 = 200 stays within 255 and leaves OV clear, 16 * 16 = 256 sets it, and -1 * 2
  // becomes 0xfffffffe and sets it.
  uint64_t as_unsigned = sizeof(T) == 4 ? static_cast<uint64_t>(product)
                                        : static_cast<uint32_t>(static_cast<int32_t>(product));
  T result = static_cast<T>(product);
  m_ov = as_unsigned > std::numeric_limits<T>::max();
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// MULU.x src, dst
template <typename T>
uint32_t v60_cpu::op_mulu() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  // Widening one factor makes the multiplication 64-bit. For halfwords 0x100 * 0x100 = 0x10000
  // exceeds 0xffff, so OV is set and the stored result is 0.
  uint64_t product = uint64_t{read_second<T>(*this)} * T(m_op1);
  T result = static_cast<T>(product);
  m_ov = product > std::numeric_limits<T>::max();
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// DIV.x src, dst. A zero divisor or the one overflowing quotient (most
// negative / -1) leaves dst as it was.
template <typename T>
uint32_t v60_cpu::op_div() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  using S = signed_of<T>;
  T dst = read_second<T>(*this);
  S divisor = S(T(m_op1));
  // Starting from dst lets both skipped cases reach the common ending, which sets the flags from
  // the old value and stores it again.
  T result = dst;
  m_ov = 0;
  if (divisor != 0) {
    // This case is split off for OV: the 64-bit division below would not overflow. For bytes -128
    // / -1 is 128, which as a byte is 0x80, the value dst already has.
    if (dst == sign_bit<T> && divisor == -1) {
      m_ov = 1;
    } else {
      result = static_cast<T>(int64_t{S(dst)} / divisor);
    }
  }
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// DIVU.x src, dst
template <typename T>
uint32_t v60_cpu::op_divu() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  T dst = read_second<T>(*this);
  T divisor = T(m_op1);
  // An unsigned quotient is at most dst, so it fits and OV is simply cleared; a zero divisor keeps
  // dst and clears OV too.
  T result = divisor ? static_cast<T>(dst / divisor) : dst;
  m_ov = 0;
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// REM.x src, dst: the remainder takes the dividend's sign; most negative
// rem -1 is 0.
template <typename T>
uint32_t v60_cpu::op_rem() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  using S = signed_of<T>;
  T dst = read_second<T>(*this);
  S divisor = S(T(m_op1));
  // Taken in 64 bits so that the word case -2^31 % -1 is defined in C++ and gives 0. -7 rem 2 is
  // -1; a zero divisor keeps dst.
  T result = divisor ? static_cast<T>(int64_t{S(dst)} % divisor) : dst;
  m_ov = 0;
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

// REMU.x src, dst
template <typename T>
uint32_t v60_cpu::op_remu() {
  decode_two_operands<by_value, by_address>(size_code<T>, size_code<T>);
  T dst = read_second<T>(*this);
  T divisor = T(m_op1);
  T result = divisor ? static_cast<T>(dst % divisor) : dst;
  m_ov = 0;
  set_sign_zero(*this, result);
  write_second<T>(*this, result);
  return two_operand_length(*this);
}

namespace {

// S is bit 63 and Z looks at all 64 bits. The extended multiplies use this, while the extended
// divides set flags from the low word alone.
void set_sign_zero_64(v60_cpu& cpu, uint64_t value) {
  cpu.m_s = value >> 63;
  cpu.m_z = value == 0;
}

}  // namespace

// MULX src, dst: 64-bit signed product of dst's low word and src
uint32_t v60_cpu::op_mulx() {
  decode_two_operands<by_value, by_address>(2, 3);
  doubleword dst = read_doubleword(*this);
  // Only dst.low is a factor; dst.high is overwritten by the product's top half. -2 * 3 stores low
  // 0xfffffffa and high 0xffffffff, with S set.
  int64_t product = int64_t{static_cast<int32_t>(dst.low)} * static_cast<int32_t>(m_op1);
  uint64_t bits = static_cast<uint64_t>(product);
  write_doubleword(*this, {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
  set_sign_zero_64(*this, bits);
  return two_operand_length(*this);
}

// MULUX src, dst
uint32_t v60_cpu::op_mulux() {
  decode_two_operands<by_value, by_address>(2, 3);
  doubleword dst = read_doubleword(*this);
  uint64_t product = uint64_t{dst.low} * m_op1;
  write_doubleword(*this, {static_cast<uint32_t>(product), static_cast<uint32_t>(product >> 32)});
  set_sign_zero_64(*this, product);
  return two_operand_length(*this);
}

// DIVX src, dst: dst (high:low) / src; quotient to the low word, remainder to
// the high word. A zero divisor leaves dst as it was; the quotient that does
// not fit 64 bits (2^63 / -1) wraps, with remainder 0.
uint32_t v60_cpu::op_divx() {
  decode_two_operands<by_value, by_address>(2, 3);
  doubleword dst = read_doubleword(*this);
  // Sign-extended to 64 bits to match the dividend; without the inner cast, -1 would become
  // 4294967295.
  int64_t divisor = static_cast<int32_t>(m_op1);
  if (divisor != 0) {
    uint64_t bits = (uint64_t{dst.high} << 32) | dst.low;
    int64_t dividend = static_cast<int64_t>(bits);
    uint64_t quotient, remainder;
    // Dividing these in C++ is undefined and can trap on the host, so the result is written out.
    // The quotient wraps to 2^63, whose low word is 0, and dst ends with 0 in both words.
    if (dividend == std::numeric_limits<int64_t>::min() && divisor == -1) {
      quotient = bits;
      remainder = 0;
    } else {
      quotient = static_cast<uint64_t>(dividend / divisor);
      remainder = static_cast<uint64_t>(dividend % divisor);
    }
    // The quotient is cut to 32 bits without touching OV. 0x100000000 / 3 stores 0x55555555 in the
    // low word and 1 in the high word.
    dst = {static_cast<uint32_t>(quotient), static_cast<uint32_t>(remainder)};
    write_doubleword(*this, dst);
  } else {
    write_doubleword(*this, dst);
  }
  set_sign_zero<uint32_t>(*this, dst.low);
  return two_operand_length(*this);
}

// DIVUX src, dst
uint32_t v60_cpu::op_divux() {
  decode_two_operands<by_value, by_address>(2, 3);
  doubleword dst = read_doubleword(*this);
  if (m_op1 != 0) {
    uint64_t dividend = (uint64_t{dst.high} << 32) | dst.low;
    // Both parts come from the saved dividend, not from dst. With high 1, low 0 and src 1, the
    // quotient 2^32 is cut to 0.
    dst = {static_cast<uint32_t>(dividend / m_op1), static_cast<uint32_t>(dividend % m_op1)};
  }
  write_doubleword(*this, dst);
  set_sign_zero<uint32_t>(*this, dst.low);
  return two_operand_length(*this);
}

// NEG.x src, dst: dst = 0 - src
template <typename T>
uint32_t v60_cpu::op_neg() {
  // Only src is decoded here. dst is never read; write_second_operand deals with it once
  // set_write_value has put the result in place.
  decode_first_operand<by_value>(size_code<T>);
  T value = T(m_op1);
  T result = static_cast<T>(0 - value);
  // CY is the borrow of 0 - src, absent only when src is 0. OV marks the most negative value,
  // whose negation does not fit: for bytes 0x80 gives 0x80 with OV set, while 1 gives 0xff with OV
  // clear.
  m_cy = value != 0;
  m_ov = value == sign_bit<T>;
  set_sign_zero(*this, result);
  set_write_value<T>(*this, result);
  write_second_operand(size_code<T>);
  return two_operand_length(*this);
}

// INC.x dst
template <typename T>
uint32_t v60_cpu::op_inc() {
  uint32_t length = 1 + decode_single_operand(by_address, size_code<T>);
  increment_first<T>(*this);
  return length;
}

// DEC.x dst
template <typename T>
uint32_t v60_cpu::op_dec() {
  uint32_t length = 1 + decode_single_operand(by_address, size_code<T>);
  decrement_first<T>(*this);
  return length;
}

// A mask of 0xff matches one opcode. INC and DEC use 0xfe, which ignores bit 0, so inc.b answers
// to 0xd8 and 0xd9 alike.
v60_rows v60_arithmetic_rows() {
  using c = v60_cpu;
  static constexpr v60_opcode_row rows[] = {
      {0x80, 0xff, &c::op_add<uint8_t>, "add.b"},    {0x82, 0xff, &c::op_add<uint16_t>, "add.h"},
      {0x84, 0xff, &c::op_add<uint32_t>, "add.w"},   {0x90, 0xff, &c::op_addc<uint8_t>, "addc.b"},
      {0x92, 0xff, &c::op_addc<uint16_t>, "addc.h"}, {0x94, 0xff, &c::op_addc<uint32_t>, "addc.w"},
      {0xa8, 0xff, &c::op_sub<uint8_t>, "sub.b"},    {0xaa, 0xff, &c::op_sub<uint16_t>, "sub.h"},
      {0xac, 0xff, &c::op_sub<uint32_t>, "sub.w"},   {0x98, 0xff, &c::op_subc<uint8_t>, "subc.b"},
      {0x9a, 0xff, &c::op_subc<uint16_t>, "subc.h"}, {0x9c, 0xff, &c::op_subc<uint32_t>, "subc.w"},
      {0xb8, 0xff, &c::op_cmp<uint8_t>, "cmp.b"},    {0xba, 0xff, &c::op_cmp<uint16_t>, "cmp.h"},
      {0xbc, 0xff, &c::op_cmp<uint32_t>, "cmp.w"},   {0x81, 0xff, &c::op_mul<uint8_t>, "mul.b"},
      {0x83, 0xff, &c::op_mul<uint16_t>, "mul.h"},   {0x85, 0xff, &c::op_mul<uint32_t>, "mul.w"},
      {0x91, 0xff, &c::op_mulu<uint8_t>, "mulu.b"},  {0x93, 0xff, &c::op_mulu<uint16_t>, "mulu.h"},
      {0x95, 0xff, &c::op_mulu<uint32_t>, "mulu.w"}, {0xa1, 0xff, &c::op_div<uint8_t>, "div.b"},
      {0xa3, 0xff, &c::op_div<uint16_t>, "div.h"},   {0xa5, 0xff, &c::op_div<uint32_t>, "div.w"},
      {0xb1, 0xff, &c::op_divu<uint8_t>, "divu.b"},  {0xb3, 0xff, &c::op_divu<uint16_t>, "divu.h"},
      {0xb5, 0xff, &c::op_divu<uint32_t>, "divu.w"}, {0x50, 0xff, &c::op_rem<uint8_t>, "rem.b"},
      {0x52, 0xff, &c::op_rem<uint16_t>, "rem.h"},   {0x54, 0xff, &c::op_rem<uint32_t>, "rem.w"},
      {0x51, 0xff, &c::op_remu<uint8_t>, "remu.b"},  {0x53, 0xff, &c::op_remu<uint16_t>, "remu.h"},
      {0x55, 0xff, &c::op_remu<uint32_t>, "remu.w"}, {0x86, 0xff, &c::op_mulx, "mulx"},
      {0x96, 0xff, &c::op_mulux, "mulux"},           {0xa6, 0xff, &c::op_divx, "divx"},
      {0xb6, 0xff, &c::op_divux, "divux"},           {0x39, 0xff, &c::op_neg<uint8_t>, "neg.b"},
      {0x3b, 0xff, &c::op_neg<uint16_t>, "neg.h"},   {0x3d, 0xff, &c::op_neg<uint32_t>, "neg.w"},
      {0xd8, 0xfe, &c::op_inc<uint8_t>, "inc.b"},    {0xda, 0xfe, &c::op_inc<uint16_t>, "inc.h"},
      {0xdc, 0xfe, &c::op_inc<uint32_t>, "inc.w"},   {0xd0, 0xfe, &c::op_dec<uint8_t>, "dec.b"},
      {0xd2, 0xfe, &c::op_dec<uint16_t>, "dec.h"},   {0xd4, 0xfe, &c::op_dec<uint32_t>, "dec.w"},
  };
  return {rows, {}, {}};
}
