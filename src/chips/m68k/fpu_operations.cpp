// The FPU's general operations (register and memory sources), FMOVECR and
// FMOVE FPn,<ea>, all on the software floating point. Sine and cosine come
// from the C library at double precision, carried as bit patterns.
#include <bit>
#include <cmath>
#include <cstring>

#include "chips/m68k/alu.h"
#include "chips/m68k/exceptions.h"
#include "chips/m68k/fpu.h"
#include "chips/m68k/memory.h"

namespace {
namespace fpu_general_forms {

enum class operation : uint8_t {
  unimplemented,
  move,
  integral,
  integral_to_zero,
  sqrt,
  sin,
  abs,
  neg,
  cos,
  get_exponent,
  div,
  mod,
  add,
  mul,
  single_div,
  rem,
  single_mul,
  sub,
  sin_cos,
  compare,
  test,
};

// Rounding precision of an operation's result, in sf_extended_precision's
// terms: 80 keeps the extended result.
struct opmode_row {
  operation op;
  uint8_t precision;
  uint16_t cycles;
};

constexpr opmode_row opmode_table_row(uint32_t opmode) {
  // The single- and double-rounded forms of the 68040: opmode, base operation.
  constexpr uint8_t rounded_ops[][2] = {{0x40, 0x00}, {0x41, 0x04}, {0x44, 0x00}, {0x45, 0x04},
                                        {0x58, 0x18}, {0x5A, 0x1A}, {0x5C, 0x18}, {0x5E, 0x1A},
                                        {0x60, 0x20}, {0x62, 0x22}, {0x63, 0x23}, {0x64, 0x20},
                                        {0x66, 0x22}, {0x67, 0x23}, {0x68, 0x28}, {0x6C, 0x28}};
  if (opmode >= 0x40) {
    for (const auto& r : rounded_ops) {
      if (r[0] == opmode) {
        opmode_row row = opmode_table_row(r[1]);
        row.precision = (opmode & 0x04) ? 64 : 32;
        return row;
      }
    }
    return {operation::unimplemented, 80, 0};
  }
  if (opmode >= 0x30 && opmode <= 0x37) return {operation::sin_cos, 80, 400};
  switch (opmode) {
    case 0x00:
      return {operation::move, 80, 4};
    case 0x01:
      return {operation::integral, 80, 0};
    case 0x03:
      return {operation::integral_to_zero, 80, 0};
    case 0x04:
      return {operation::sqrt, 80, 109};
    case 0x0E:
      return {operation::sin, 80, 400};
    case 0x18:
      return {operation::abs, 80, 3};
    case 0x1A:
      return {operation::neg, 80, 3};
    case 0x1D:
      return {operation::cos, 80, 400};
    case 0x1E:
      return {operation::get_exponent, 80, 6};
    case 0x20:
      return {operation::div, 80, 43};
    case 0x21:
      return {operation::mod, 80, 43};
    case 0x22:
      return {operation::add, 80, 9};
    case 0x23:
      return {operation::mul, 80, 11};
    case 0x24:
      return {operation::single_div, 32, 43};
    case 0x25:
      return {operation::rem, 80, 43};
    case 0x27:
      return {operation::single_mul, 32, 11};
    case 0x28:
      return {operation::sub, 80, 9};
    case 0x38:
      return {operation::compare, 80, 7};
    case 0x3A:
      return {operation::test, 80, 7};
    default:
      return {operation::unimplemented, 80, 0};
  }
}

constexpr sf_extended extended_one = {0x3FFF, uint64_t{1} << 63};
constexpr sf_extended default_nan = {0x7FFF, ~uint64_t{0}};

bool is_signalling(sf_extended a) {
  return sf_extended_is_signalling_nan(a);
}

sf_extended quieted(sf_extended a) {
  if (is_signalling(a)) {
    sf_raise_flags(m68k_softfloat(), sf_flag_invalid);
    a.significand |= uint64_t{1} << 62;
  }
  return a;
}

// A value rounded once to the current precision and mode; multiplying by one
// is exact before the rounding and keeps the sign of zeros.
sf_extended rounded(sf_extended a) {
  return sf_extended_mul(m68k_softfloat(), a, extended_one);
}

sf_extended through_double(sf_extended a, double (*f)(double)) {
  const uint64_t bits = sf_extended_to_double(m68k_softfloat(), a);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  const double y = f(x);
  uint64_t out;
  std::memcpy(&out, &y, sizeof out);
  return sf_double_to_extended(m68k_softfloat(), out);
}

// A finite nonzero value as a normalised significand and exponent: value =
// significand x 2^(exponent - 16383 - 63).
struct normalised {
  bool negative;
  int32_t exponent;
  uint64_t significand;
};

normalised normalise(sf_extended a) {
  int32_t e = a.sign_exponent & 0x7FFF;
  if (e == 0) e = 1;
  const int shift = std::countl_zero(a.significand);
  return {(a.sign_exponent & 0x8000) != 0, e - shift, a.significand << shift};
}

bool is_zero(sf_extended a) {
  return (a.sign_exponent & 0x7FFF) != 0x7FFF && a.significand == 0;
}
bool is_infinite_or_nan(sf_extended a) {
  return (a.sign_exponent & 0x7FFF) == 0x7FFF;
}

sf_extended encode(bool negative, int32_t exponent, uint64_t significand) {
  const uint16_t sign = negative ? 0x8000 : 0;
  if (significand == 0) return {sign, 0};
  const int shift = std::countl_zero(significand);
  significand <<= shift;
  exponent -= shift;
  if (exponent < 1) {
    // Exact: the operands' own quantum divides the result.
    significand = 1 - exponent >= 64 ? 0 : significand >> (1 - exponent);
    exponent = 0;
  }
  return {static_cast<uint16_t>(sign | exponent), significand};
}

// FMOD (quotient truncated) and FREM (quotient to nearest, even on a tie):
// the exact remainder and the low seven bits of the quotient with its sign,
// as the FPSR quotient byte.
sf_extended remainder_of(sf_extended x, sf_extended y, bool nearest, uint32_t& quotient_byte) {
  const uint32_t quotient_sign = ((x.sign_exponent ^ y.sign_exponent) & 0x8000) ? 0x80 : 0;
  quotient_byte = quotient_sign;
  if (is_infinite_or_nan(x) || is_infinite_or_nan(y) || is_zero(x) || is_zero(y)) {
    // NaNs, the invalid cases and the cases where x is the result.
    return sf_extended_rem(m68k_softfloat(), x, y);
  }
  const normalised a = normalise(x);
  const normalised b = normalise(y);
  const int32_t d = a.exponent - b.exponent;
  uint32_t q = 0;
  bool flip = false;
  int32_t exponent = b.exponent;
  unsigned __int128 r = a.significand;
  if (d < -1) return encode(a.negative, a.exponent, a.significand);
  if (d == -1) {
    // |x| < |y|: the truncated quotient is 0; y is twice x's scale.
    exponent = a.exponent;
    const unsigned __int128 twice = static_cast<unsigned __int128>(b.significand) << 1;
    if (nearest && r > b.significand) {
      r = twice - r;
      q = 1;
      flip = true;
    }
  } else {
    const unsigned __int128 divisor = b.significand;
    for (int32_t i = 0; i <= d; ++i) {
      q = (q << 1) & 0xFF;
      if (r >= divisor) {
        r -= divisor;
        q |= 1;
      }
      if (i < d) r <<= 1;
    }
    if (nearest && (2 * r > divisor || (2 * r == divisor && (q & 1)))) {
      r = divisor - r;
      q = (q + 1) & 0xFF;
      flip = true;
    }
  }
  quotient_byte = quotient_sign | (q & 0x7F);
  return encode(a.negative != flip, exponent, static_cast<uint64_t>(r));
}

// FGETEXP: the unbiased exponent of the normalised value as an integral
// value; zeros give the zero of their sign (an exponent field beside a zero
// significand is dropped), infinities an operand error, NaNs themselves.
sf_extended get_exponent(sf_extended s) {
  if (sf_extended_is_nan(s)) return quieted(s);
  if (is_infinite_or_nan(s)) {
    sf_raise_flags(m68k_softfloat(), sf_flag_invalid);
    return default_nan;
  }
  if (is_zero(s)) return {static_cast<uint16_t>(s.sign_exponent & 0x8000), 0};
  return sf_int32_to_extended(m68k_softfloat(), normalise(s).exponent - 16383);
}

// FCMP's codes: NAN alone for an unordered pair, else Z for equal, N for
// FPn below the source, and N with Z for two minus infinities.
void compare_codes(sf_extended destination, sf_extended source) {
  sf_state& s = m68k_softfloat();
  uint32_t codes = 0;
  if (sf_extended_is_nan(destination) || sf_extended_is_nan(source)) {
    codes = fpsr_nan;
    if (is_signalling(destination) || is_signalling(source)) sf_raise_flags(s, sf_flag_invalid);
  } else if (sf_extended_equal(s, destination, source)) {
    codes = fpsr_z;
    if (is_infinite_or_nan(destination) && (destination.sign_exponent & 0x8000)) codes |= fpsr_n;
  } else if (sf_extended_less(s, destination, source)) {
    codes = fpsr_n;
  }
  m68k_cpu.fpsr = (m68k_cpu.fpsr & ~fpsr_condition_mask) | codes;
}

// FMOVECR: the constant ROM.
sf_extended constant_rom(uint32_t offset) {
  sf_state& s = m68k_softfloat();
  constexpr uint64_t powers_of_ten[] = {0x4197D78400000000, 0x4341C37937E08000, 0x4693B8B5B5056E17,
                                        0x4D384F03E93FF9F5, 0x5A827748F9301D32, 0x75154FDD7F73BF3C};
  switch (offset) {
    case 0x00:
      return {0x4000, 0xC90FDAA22168C235};
    case 0x0B:
      return {0x3FFD, 0x9A209A84FBCFF798};
    case 0x0C:
      return {0x4000, 0xADF85458A2BB4A9B};
    case 0x0D:
      return {0x3FFF, 0xB8AA3B295C17F0BC};
    case 0x0E:
      return {0x3FFD, 0xDE5BD8A937287195};
    case 0x30:
      return {0x3FFE, 0xB17217F7D1CF79AC};
    case 0x31:
      return {0x4000, 0x935D8DDDAAA8AC17};
    case 0x32:
      return sf_int32_to_extended(s, 1);
    case 0x33:
      return sf_int32_to_extended(s, 10);
    case 0x34:
      return sf_int32_to_extended(s, 100);
    case 0x35:
      return sf_int32_to_extended(s, 10000);
    default:
      break;
  }
  if (offset >= 0x36 && offset <= 0x3B)
    return sf_double_to_extended(s, powers_of_ten[offset - 0x36]);
  if (offset >= 0x3C && offset <= 0x3F) {
    sf_extended v = sf_double_to_extended(s, powers_of_ten[5]);
    for (uint32_t i = 0x3B; i < offset; ++i) v = sf_extended_mul(s, v, v);
    return v;
  }
  return {0, 0};
}

// Results as the processor formats them: an infinity has a zero significand,
// and an invalid operation on non-NaN operands gives the positive all-ones
// NaN.
sf_extended canonical(sf_extended r, bool operand_nan) {
  if ((r.sign_exponent & 0x7FFF) == 0x7FFF && (r.significand << 1) == 0) r.significand = 0;
  if (!operand_nan && sf_extended_is_nan(r)) r = default_nan;
  return r;
}

void move_constant(uint32_t ext) {
  sf_state& s = m68k_softfloat();
  fpu_begin_exceptions();
  const uint8_t saved = s.sf_extended_precision;
  s.sf_extended_precision = 80;
  const sf_extended value = constant_rom(ext & 0x7F);
  s.sf_extended_precision = saved;
  s.sf_exception_flags = 0;
  m68k_cpu.fp[(ext >> 7) & 7] = value;
  fpu_set_condition_codes(value);
  fpu_end_exceptions(false);
  m68k_charge(4);
}

// FMOVE FPn,<ea>.
void move_out(uint32_t ext) {
  const uint32_t format = (ext >> 10) & 7;
  const uint32_t ea = m68k_cpu.ir & 0x3F;
  if (!fpu_ea_accepts(ea, fpu_format_bytes[format],
                      fpu_memory_alterable | fpu_class_bit(m68k_ea::dn))) {
    m68k_raise_line_f();
    return;
  }
  const sf_extended value = m68k_cpu.fp[(ext >> 7) & 7];
  int32_t k = 0;
  if (format == fpu_packed) k = static_cast<int32_t>((ext & 0x7F) ^ 0x40) - 0x40;
  if (format == fpu_packed_dynamic) k = static_cast<int32_t>(m68k_cpu.regs[(ext >> 4) & 7]);
  const fpu_location at = fpu_locate(ea, fpu_format_bytes[format]);
  fpu_begin_exceptions();
  fpu_write_operand(at, format, value, k);
  fpu_end_exceptions(is_signalling(value));
  m68k_charge(12);
}

void general_operation(uint32_t ext) {
  m68k_cpu_state& c = m68k_cpu;
  sf_state& s = m68k_softfloat();
  const bool from_ea = (ext & 0x4000) != 0;
  const uint32_t source_field = (ext >> 10) & 7;
  if (from_ea && source_field == 7) {
    move_constant(ext);
    return;
  }
  const opmode_row row = opmode_table_row(ext & 0x7F);
  const uint32_t ea = c.ir & 0x3F;
  // Everything that raises an exception is decided before the operand's
  // address changes any register, so the handler sees the instruction whole.
  if (row.op == operation::unimplemented ||
      (from_ea && !fpu_ea_accepts(ea, fpu_format_bytes[source_field],
                                  fpu_memory_source | fpu_class_bit(m68k_ea::dn)))) {
    m68k_raise_line_f();
    return;
  }
  fpu_begin_exceptions();
  sf_extended source;
  if (from_ea) {
    const fpu_location at = fpu_locate(ea, fpu_format_bytes[source_field]);
    source = fpu_read_operand(at, source_field);
  } else {
    source = c.fp[source_field];
  }
  const bool loaded_signalling = (s.sf_exception_flags & sf_flag_invalid) != 0;
  const uint32_t n = (ext >> 7) & 7;
  sf_extended& destination = c.fp[n];
  const bool signalling = loaded_signalling || is_signalling(source) ||
                          (row.op >= operation::div && row.op != operation::sin_cos &&
                           row.op != operation::test && is_signalling(destination));

  const uint8_t saved_precision = s.sf_extended_precision;
  s.sf_extended_precision = row.precision;
  const bool reround = row.precision != 80;
  sf_extended result{};
  bool stores = true;
  switch (row.op) {
    case operation::move:
      result = reround ? rounded(source) : quieted(source);
      break;
    case operation::integral:
      result = sf_extended_round_integral(s, source);
      break;
    case operation::integral_to_zero: {
      const uint8_t mode = s.sf_rounding_mode;
      s.sf_rounding_mode = sf_round_to_zero;
      result = sf_extended_round_integral(s, source);
      s.sf_rounding_mode = mode;
      break;
    }
    case operation::sqrt:
      result = sf_extended_sqrt(s, source);
      break;
    case operation::sin:
      result = through_double(source, std::sin);
      break;
    case operation::cos:
      result = through_double(source, std::cos);
      break;
    case operation::abs:
      result = quieted(source);
      result.sign_exponent &= 0x7FFF;
      if (reround) result = rounded(result);
      break;
    case operation::neg:
      result = quieted(source);
      result.sign_exponent ^= 0x8000;
      if (reround) result = rounded(result);
      break;
    case operation::get_exponent:
      result = get_exponent(source);
      break;
    case operation::div:
    case operation::single_div:
      result = sf_extended_div(s, destination, source);
      break;
    case operation::mod:
    case operation::rem: {
      uint32_t quotient = 0;
      result = remainder_of(destination, source, row.op == operation::rem, quotient);
      // By name: GCC's null check takes the thread-local record's offset for
      // its address through the reference, and FPSR can lie at offset 0.
      m68k_cpu.fpsr = (m68k_cpu.fpsr & ~fpsr_quotient_mask) | (quotient << 16);
      break;
    }
    case operation::add:
      result = sf_extended_add(s, destination, source);
      break;
    case operation::mul:
    case operation::single_mul:
      result = sf_extended_mul(s, destination, source);
      break;
    case operation::sub:
      result = sf_extended_sub(s, destination, source);
      break;
    case operation::sin_cos: {
      const bool nan = sf_extended_is_nan(source);
      const sf_extended sine = canonical(through_double(source, std::sin), nan);
      const sf_extended cosine = canonical(through_double(source, std::cos), nan);
      destination = sine;
      c.fp[ext & 7] = cosine;
      result = c.fp[n];
      stores = false;
      fpu_set_condition_codes(result);
      break;
    }
    case operation::compare:
      compare_codes(destination, source);
      stores = false;
      break;
    case operation::test:
      quieted(source);
      fpu_set_condition_codes(source);
      stores = false;
      break;
    case operation::unimplemented:
      break;
  }
  s.sf_extended_precision = saved_precision;
  // A plain FMOVE of an extended value keeps its bits; converted formats come
  // in as the processor formats them.
  const bool converted = from_ea && source_field != fpu_extended;
  if (stores && (row.op != operation::move || reround || converted)) {
    const bool dyadic = row.op >= operation::div && row.op <= operation::sub;
    result = canonical(result,
                       sf_extended_is_nan(source) || (dyadic && sf_extended_is_nan(destination)));
  }
  if (stores) {
    destination = result;
    fpu_set_condition_codes(result);
  }
  fpu_end_exceptions(signalling);
  m68k_charge(row.cycles);
}

}  // namespace fpu_general_forms
}  // namespace

void fpu_general_op() {
  using namespace fpu_general_forms;
  m68k_cpu_state& c = m68k_cpu;
  if (!fpu_present()) {
    m68k_raise_line_f();
    return;
  }
  c.fpu_null_state = 0;
  if ((c.ir & 0xC0) != 0) {
    fpu_conditional_op();
    return;
  }
  const uint32_t ext = m68k_fetch16();
  switch (ext >> 13) {
    case 0:
    case 2:
      general_operation(ext);
      return;
    case 3:
      move_out(ext);
      return;
    case 1:
      m68k_raise_line_f();
      return;
    default:
      fpu_register_moves(ext);
      return;
  }
}
