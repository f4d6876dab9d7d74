// The arithmetic shared by all formats, written once over the format records
// of formats.h. A shape argument carries the precision to round to, which is
// the format's own except for extended at a reduced rounding precision.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "chips/m68k/softfloat/formats.h"

namespace sf_internal {

template <typename F>
inline typename F::bits pack_rounded(bool sign, rounded r, shape s) {
  if constexpr (std::is_same_v<F, extended_format>) {
    return F::pack(sign, r, s.precision);
  } else {
    (void)s;
    return F::pack(sign, r);
  }
}

// Rounds and packs a finite unpacked value.
template <typename F>
inline typename F::bits round_pack(sf_state& state, const unpacked& u, shape s) {
  return pack_rounded<F>(u.sign, round_to_shape(state, u.sign, u.exponent, u.sig, s), s);
}

// A non-NaN operand given back as the result, encoded as every computed result
// is: an extended unnormal or pseudo-denormal comes back normalised, a
// pseudo-infinity as the infinity, any zero as the plain zero. Exact.
template <typename F>
inline typename F::bits operand_result(sf_state& state, const unpacked& u) {
  switch (u.type) {
    case kind::zero:
      return F::zero(u.sign);
    case kind::infinity:
      return F::infinity(u.sign);
    default:
      return round_pack<F>(state, u, F::full);
  }
}

// The NaN result of a two-operand operation with at least one NaN operand: a
// signalling operand raises invalid; a signalling a gives way to a NaN b.
template <typename F>
inline typename F::bits propagate_nan(sf_state& state, const typename F::bits& a,
                                      const typename F::bits& b) {
  bool a_signalling = F::is_signalling_nan(a);
  if (a_signalling || F::is_signalling_nan(b)) state.sf_exception_flags |= sf_flag_invalid;
  if (F::is_nan(a)) {
    if (a_signalling && F::is_nan(b)) return F::quiet(b);
    return F::quiet(a);
  }
  return F::quiet(b);
}

template <typename F>
inline typename F::bits invalid_result(sf_state& state) {
  state.sf_exception_flags |= sf_flag_invalid;
  return F::default_nan;
}

// The quietened NaN of a one-operand operation.
template <typename F>
inline typename F::bits quiet_nan_operand(sf_state& state, const typename F::bits& a) {
  if (F::is_signalling_nan(a)) state.sf_exception_flags |= sf_flag_invalid;
  return F::quiet(a);
}

// a + b of two finite values of the same sign.
template <typename F>
inline typename F::bits add_magnitudes(sf_state& state, unpacked a, unpacked b, shape s) {
  if (a.exponent < b.exponent) std::swap(a, b);
  u128 sum = (a.sig >> 1) + shift_right_jam(b.sig >> 1, a.exponent - b.exponent);
  int32_t exponent = a.exponent;
  if ((sum >> 127) != 0) {
    ++exponent;
  } else {
    sum <<= 1;
  }
  return pack_rounded<F>(a.sign, round_to_shape(state, a.sign, exponent, sum, s), s);
}

// a - b of the magnitudes of two finite values, with a's sign flipped when the
// difference is negative. An exact zero is +0, or -0 when rounding down.
template <typename F>
inline typename F::bits sub_magnitudes(sf_state& state, unpacked a, unpacked b, shape s) {
  bool sign = a.sign;
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.sig < b.sig)) {
    std::swap(a, b);
    sign = !sign;
  }
  if (a.exponent == b.exponent && a.sig == b.sig) {
    return F::zero((state.sf_rounding_mode & 3) == sf_round_down);
  }
  u128 difference = a.sig - shift_right_jam(b.sig, a.exponent - b.exponent);
  int lz = leading_zeros(difference);
  return pack_rounded<F>(sign, round_to_shape(state, sign, a.exponent - lz, difference << lz, s),
                         s);
}

// a + b, or a - b when subtract is set.
template <typename F>
inline typename F::bits add(sf_state& state, const typename F::bits& a, const typename F::bits& b,
                            bool subtract, shape s) {
  unpacked ua = F::unpack(a), ub = F::unpack(b);
  if (ua.type == kind::nan || ub.type == kind::nan) return propagate_nan<F>(state, a, b);
  ub.sign ^= subtract;
  if (ua.type == kind::infinity) {
    if (ub.type == kind::infinity && ub.sign != ua.sign) return invalid_result<F>(state);
    return F::infinity(ua.sign);
  }
  if (ub.type == kind::infinity) return F::infinity(ub.sign);
  if (ua.type == kind::zero) {
    if (ub.type == kind::zero) {
      if (ua.sign == ub.sign) return F::zero(ua.sign);
      return F::zero((state.sf_rounding_mode & 3) == sf_round_down);
    }
    return round_pack<F>(state, ub, s);
  }
  if (ub.type == kind::zero) return round_pack<F>(state, ua, s);
  if (ua.sign == ub.sign) return add_magnitudes<F>(state, ua, ub, s);
  return sub_magnitudes<F>(state, ua, ub, s);
}

template <typename F>
inline typename F::bits mul(sf_state& state, const typename F::bits& a, const typename F::bits& b,
                            shape s) {
  unpacked ua = F::unpack(a), ub = F::unpack(b);
  if (ua.type == kind::nan || ub.type == kind::nan) return propagate_nan<F>(state, a, b);
  bool sign = ua.sign != ub.sign;
  if (ua.type == kind::infinity || ub.type == kind::infinity) {
    if (ua.type == kind::zero || ub.type == kind::zero) return invalid_result<F>(state);
    return F::infinity(sign);
  }
  if (ua.type == kind::zero || ub.type == kind::zero) return F::zero(sign);
  bool carried;
  u128 product = multiply_high_jam(ua.sig, ub.sig, carried);
  int32_t exponent = ua.exponent + ub.exponent + (carried ? 1 : 0);
  return pack_rounded<F>(sign, round_to_shape(state, sign, exponent, product, s), s);
}

// The quotient of two significands (bit 127 set in both) as a significand
// with bit 127 set and the remainder jammed into bit 0; exponent is lowered
// by one when a's significand is the smaller.
inline u128 divide_significands(u128 a, u128 b, int32_t& exponent, int32_t precision) {
  if (static_cast<uint64_t>(a) == 0 && static_cast<uint64_t>(b) == 0) {
    // Divisors of up to 64 bits: two 64-bit quotient digits.
    uint64_t x = static_cast<uint64_t>(a >> 64), y = static_cast<uint64_t>(b >> 64);
    u128 numerator;
    if (x < y) {
      --exponent;
      numerator = static_cast<u128>(x) << 64;
    } else {
      numerator = static_cast<u128>(x) << 63;
    }
    uint64_t q1 = static_cast<uint64_t>(numerator / y);
    uint64_t r = static_cast<uint64_t>(numerator % y);
    u128 second = static_cast<u128>(r) << 64;
    uint64_t q0 = static_cast<uint64_t>(second / y);
    bool sticky = static_cast<uint64_t>(second % y) != 0;
    return ((static_cast<u128>(q1) << 64) | q0) | sticky;
  }
  // Wider divisors: one quotient bit per step. The operands have at most 113
  // significant bits, so the shifts below lose nothing.
  u128 remainder = a >> 2, divisor = b >> 2;
  if (remainder < divisor) {
    remainder <<= 1;
    --exponent;
  }
  const int32_t steps = precision + 2;
  u128 quotient = 0;
  for (int32_t i = 0; i < steps; ++i) {
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    remainder <<= 1;
  }
  return (quotient << (128 - steps)) | (remainder != 0);
}

template <typename F>
inline typename F::bits div(sf_state& state, const typename F::bits& a, const typename F::bits& b,
                            shape s) {
  unpacked ua = F::unpack(a), ub = F::unpack(b);
  if (ua.type == kind::nan || ub.type == kind::nan) return propagate_nan<F>(state, a, b);
  bool sign = ua.sign != ub.sign;
  if (ua.type == kind::infinity) {
    if (ub.type == kind::infinity) return invalid_result<F>(state);
    return F::infinity(sign);
  }
  if (ub.type == kind::infinity) return F::zero(sign);
  if (ub.type == kind::zero) {
    if (ua.type == kind::zero) return invalid_result<F>(state);
    state.sf_exception_flags |= sf_flag_divide_by_zero;
    return F::infinity(sign);
  }
  if (ua.type == kind::zero) return F::zero(sign);
  int32_t exponent = ua.exponent - ub.exponent;
  u128 quotient = divide_significands(ua.sig, ub.sig, exponent, s.precision);
  return pack_rounded<F>(sign, round_to_shape(state, sign, exponent, quotient, s), s);
}

// Estimates of the square root of the top byte of a 64-bit radicand (64 to
// 255), scaled to 32 bits and rounded up so that Newton's method falls onto
// the root from above.
constexpr uint64_t exact_root(uint64_t x) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}
constexpr auto make_root_estimates() {
  std::array<uint32_t, 192> table{};
  for (uint64_t i = 0; i < 192; ++i) {
    uint64_t top = ((i + 65) << 56) - 1;  // the largest radicand with this top byte
    table[i] =
        static_cast<uint32_t>(exact_root(top) + 1 > 0xFFFFFFFF ? 0xFFFFFFFF : exact_root(top) + 1);
  }
  return table;
}
inline constexpr std::array<uint32_t, 192> root_estimates = make_root_estimates();

// Square roots of a radicand x with 2^126 <= x < 2^128, as significands
// with bit 127 set and anything below the root's last bit jammed into bit 0.

// Whole-number square root of a 64-bit value of at least 2^62, by Newton's
// method from a table estimate that is never below the root.
inline uint64_t root_of_high_word(uint64_t x) {
  uint64_t y = root_estimates[(x >> 56) - 64];
  for (;;) {
    uint64_t next = (y + x / y) >> 1;
    if (next >= y) return y;
    y = next;
  }
}

// For results of up to 64 bits: the 64-bit root q = floor(sqrt(x)), then the
// next bit and the sticky bit from the remainder x - q^2 (the root is never
// exactly halfway between two such values).
inline u128 root_64(u128 x) {
  uint64_t y = root_of_high_word(static_cast<uint64_t>(x >> 64)) << 32;  // at most the root
  u128 q = static_cast<u128>(y) + ((x - static_cast<u128>(y) * y) >> 1) / y;
  const u128 max = ~uint64_t{0};
  if (q > max) q = max;
  while (q * q > x) --q;
  while (q < max && (q + 1) * (q + 1) <= x) ++q;
  u128 remainder = x - q * q;
  return (q << 64) | (static_cast<u128>(remainder > q) << 63) | (remainder != 0);
}

// For wider results: one root bit per step, steps bits in all.
inline u128 root_bits(u128 x, int32_t steps) {
  u128 root = 0, remainder = 0;
  for (int32_t i = 0; i < steps; ++i) {
    remainder = (remainder << 2) | (x >> 126);
    x <<= 2;
    u128 trial = (root << 2) | 1;
    root <<= 1;
    if (remainder >= trial) {
      remainder -= trial;
      root |= 1;
    }
  }
  return (root << (128 - steps)) | (remainder != 0 || x != 0);
}

template <typename F>
inline typename F::bits sqrt(sf_state& state, const typename F::bits& a, shape s) {
  unpacked ua = F::unpack(a);
  if (ua.type == kind::nan) return quiet_nan_operand<F>(state, a);
  if (ua.type == kind::zero) return F::zero(ua.sign);
  if (ua.sign) return invalid_result<F>(state);
  if (ua.type == kind::infinity) return F::infinity(false);
  // The significand taken as a number with two integer bits, so that the
  // exponent left over is even.
  u128 radicand = (ua.exponent & 1) != 0 ? ua.sig : ua.sig >> 1;
  u128 sig = s.precision <= 64 ? root_64(radicand) : root_bits(radicand, s.precision + 2);
  return pack_rounded<F>(false, round_to_shape(state, false, ua.exponent >> 1, sig, s), s);
}

// IEEE remainder: a - n * b with n the integer nearest a / b, ties to even.
// The result is exact and raises nothing.
template <typename F>
inline typename F::bits rem(sf_state& state, const typename F::bits& a, const typename F::bits& b) {
  unpacked ua = F::unpack(a), ub = F::unpack(b);
  if (ua.type == kind::nan || ub.type == kind::nan) return propagate_nan<F>(state, a, b);
  if (ua.type == kind::infinity || ub.type == kind::zero) return invalid_result<F>(state);
  if (ub.type == kind::infinity || ua.type == kind::zero) return operand_result<F>(state, ua);
  const int32_t p = F::full.precision;
  const int32_t d = ua.exponent - ub.exponent;
  if (d < -1) return operand_result<F>(state, ua);
  // The significands as p-bit integers; b's unit is 2^(b exponent - p + 1).
  u128 x = ua.sig >> (128 - p), y = ub.sig >> (128 - p);
  int32_t unit = ub.exponent - p + 1;
  bool flip = false;
  u128 magnitude;
  if (d == -1) {
    // a = x * 2^(unit - 1): n is 1 only when |a| is above |b| / 2.
    if (x <= y) return operand_result<F>(state, ua);
    magnitude = 2 * y - x;
    --unit;
    flip = true;
  } else {
    u128 r = x % y;
    bool odd = (x / y) & 1;
    const int32_t chunk = 127 - p;
    for (int32_t left = d; left > 0;) {
      int32_t k = left < chunk ? left : chunk;
      u128 n = r << k;
      odd = static_cast<bool>((n / y) & 1);
      r = n % y;
      left -= k;
    }
    if (2 * r > y || (2 * r == y && odd)) {
      magnitude = y - r;
      flip = true;
    } else {
      magnitude = r;
    }
  }
  if (magnitude == 0) return F::zero(ua.sign);
  unpacked result = from_scaled(ua.sign != flip, magnitude, unit);
  return round_pack<F>(state, result, F::full);
}

// Rounds a finite value to an integer: the integer part as a 128-bit number
// (below 2^(exponent + 1) + 1) and whether anything was discarded.
inline u128 integer_part(const unpacked& u, uint8_t mode, bool& inexact) {
  u128 integer;
  bool round_bit, sticky;
  if (u.exponent < 0) {
    integer = 0;
    round_bit = u.exponent == -1;
    sticky = u.exponent < -1 || (u.sig << 1) != 0;
  } else {
    integer = u.sig >> (127 - u.exponent);
    u128 rest = u.exponent == 127 ? 0 : u.sig << (u.exponent + 1);
    round_bit = (rest >> 127) != 0;
    sticky = (rest << 1) != 0;
  }
  inexact = round_bit || sticky;
  return integer + rounds_up(mode, u.sign, round_bit, sticky, (integer & 1) != 0);
}

template <typename F>
inline typename F::bits round_integral(sf_state& state, const typename F::bits& a) {
  unpacked ua = F::unpack(a);
  if (ua.type == kind::nan) return quiet_nan_operand<F>(state, a);
  if (ua.type != kind::finite || ua.exponent >= F::full.precision - 1) {
    return operand_result<F>(state, ua);
  }
  bool inexact;
  u128 integer = integer_part(ua, state.sf_rounding_mode, inexact);
  if (inexact) state.sf_exception_flags |= sf_flag_inexact;
  if (integer == 0) return F::zero(ua.sign);
  return round_pack<F>(state, from_scaled(ua.sign, integer, 0), F::full);
}

// Conversion to a signed integer of the given width, saturating with invalid.
template <typename F, int width>
inline int64_t to_integer(sf_state& state, const typename F::bits& a, bool truncate) {
  const uint64_t positive_limit = (uint64_t{1} << (width - 1)) - 1;
  const uint64_t negative_limit = uint64_t{1} << (width - 1);
  unpacked ua = F::unpack(a);
  if (ua.type == kind::zero) return 0;
  bool out_of_range = ua.type != kind::finite || ua.exponent >= 64;
  bool negative = ua.sign && ua.type != kind::nan;
  u128 integer = 0;
  bool inexact = false;
  if (!out_of_range) {
    integer = integer_part(ua, truncate ? sf_round_to_zero : state.sf_rounding_mode, inexact);
    out_of_range = integer > (negative ? negative_limit : positive_limit);
  }
  if (out_of_range) {
    state.sf_exception_flags |= sf_flag_invalid;
    return negative ? -static_cast<int64_t>(negative_limit - 1) - 1
                    : static_cast<int64_t>(positive_limit);
  }
  if (inexact) state.sf_exception_flags |= sf_flag_inexact;
  uint64_t magnitude = static_cast<uint64_t>(integer);
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

template <typename F>
inline typename F::bits from_int64(sf_state& state, int64_t a) {
  if (a == 0) return F::zero(false);
  uint64_t magnitude = static_cast<uint64_t>(a);
  if (a < 0) magnitude = 0 - magnitude;
  return round_pack<F>(state, from_integer(a < 0, magnitude), F::full);
}

// Conversion between formats: numbers rounded to the destination's shape,
// NaNs carried with their sign and left-aligned fraction, then quietened.
template <typename From, typename To>
inline typename To::bits convert(sf_state& state, const typename From::bits& a,
                                 shape s = To::full) {
  unpacked ua = From::unpack(a);
  switch (ua.type) {
    case kind::nan:
      if (From::is_signalling_nan(a)) state.sf_exception_flags |= sf_flag_invalid;
      return To::pack_nan(ua.sign, ua.sig);
    case kind::infinity:
      return To::infinity(ua.sign);
    case kind::zero:
      return To::zero(ua.sign);
    default:
      return round_pack<To>(state, ua, s);
  }
}

// Order of two non-NaN values: -1, 0 or 1.
inline int compare_values(const unpacked& a, const unpacked& b) {
  bool a_negative = a.sign && a.type != kind::zero;
  bool b_negative = b.sign && b.type != kind::zero;
  if (a.type == kind::zero && b.type == kind::zero) return 0;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  int magnitude;
  if (a.type != b.type) {
    magnitude = static_cast<int>(a.type) < static_cast<int>(b.type) ? -1 : 1;
  } else if (a.type != kind::finite || (a.exponent == b.exponent && a.sig == b.sig)) {
    magnitude = 0;
  } else if (a.exponent != b.exponent) {
    magnitude = a.exponent < b.exponent ? -1 : 1;
  } else {
    magnitude = a.sig < b.sig ? -1 : 1;
  }
  return a_negative ? -magnitude : magnitude;
}

enum class relation : uint8_t { equal, less_equal, less };

// A comparison: false for any NaN operand; signalling comparisons raise
// invalid for any NaN, quiet ones only for a signalling NaN.
template <typename F>
inline bool compare(sf_state& state, const typename F::bits& a, const typename F::bits& b,
                    relation r, bool signalling) {
  if (F::is_nan(a) || F::is_nan(b)) {
    if (signalling || F::is_signalling_nan(a) || F::is_signalling_nan(b)) {
      state.sf_exception_flags |= sf_flag_invalid;
    }
    return false;
  }
  int order = compare_values(F::unpack(a), F::unpack(b));
  switch (r) {
    case relation::equal:
      return order == 0;
    case relation::less_equal:
      return order <= 0;
    default:
      return order < 0;
  }
}

}  // namespace sf_internal
