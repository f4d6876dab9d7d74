// The form every operation computes in: a sign, the exponent of the leading
// bit and a 128-bit significand with that bit at the top, and the one rounding
// routine that all formats and precisions share.
#pragma once

#include <bit>
#include <cstdint>

#include "chips/m68k/softfloat/softfloat.h"

namespace sf_internal {

using u128 = unsigned __int128;

enum class kind : uint8_t { zero, finite, infinity, nan };

// A decoded operand. For a finite value, value = sig / 2^127 * 2^exponent with
// bit 127 of sig set. For a NaN, sig holds the fraction left-aligned (the quiet
// bit at bit 127) and exponent is unused.
struct unpacked {
  kind type;
  bool sign;
  int32_t exponent;
  u128 sig;
};

// The shape of a destination: precision p in significant bits and the
// exponent bias (normal exponents run from 1 - bias to bias).
struct shape {
  int32_t precision;
  int32_t bias;
};

// A rounded magnitude ready to pack: the biased exponent field (0 for zero
// and subnormal values, 2 * bias + 1 for infinity) and the p-bit significand
// as an integer whose bit p - 1 is the integer bit (set for normal values and
// for infinity).
struct rounded {
  int32_t biased;
  u128 sig;
};

inline int leading_zeros(u128 x) {
  uint64_t high = static_cast<uint64_t>(x >> 64);
  if (high != 0) return std::countl_zero(high);
  return 64 + std::countl_zero(static_cast<uint64_t>(x));
}

// x >> count with every bit shifted out ORed into bit 0.
inline u128 shift_right_jam(u128 x, int32_t count) {
  if (count <= 0) return x;
  if (count >= 128) return x != 0;
  return (x >> count) | ((x << (128 - count)) != 0);
}

// 128 x 128 -> upper 128 bits of the product, with every lower bit ORed into
// bit 0. The operands' low words are zero for all formats but quad.
inline u128 multiply_high_jam(u128 a, u128 b, bool& top_bit_set) {
  const u128 mask = ~uint64_t{0};
  uint64_t a1 = static_cast<uint64_t>(a >> 64), a0 = static_cast<uint64_t>(a);
  uint64_t b1 = static_cast<uint64_t>(b >> 64), b0 = static_cast<uint64_t>(b);
  u128 high = static_cast<u128>(a1) * b1;
  u128 low = 0;
  if ((a0 | b0) != 0) {
    u128 p10 = static_cast<u128>(a1) * b0;
    u128 p01 = static_cast<u128>(a0) * b1;
    u128 p00 = static_cast<u128>(a0) * b0;
    u128 middle = (p10 & mask) + (p01 & mask) + (p00 >> 64);
    low = (p00 & mask) | (middle << 64);
    high += (p10 >> 64) + (p01 >> 64) + (middle >> 64);
  }
  top_bit_set = (high >> 127) != 0;
  if (!top_bit_set) {
    high = (high << 1) | (low >> 127);
    low <<= 1;
  }
  return high | (low != 0);
}

// Whether a magnitude whose discarded part is (round_bit, sticky) goes up one
// unit under the state's mode.
inline bool rounds_up(uint8_t mode, bool sign, bool round_bit, bool sticky, bool odd) {
  switch (mode & 3) {
    case sf_round_nearest_even:
      return round_bit && (sticky || odd);
    case sf_round_to_zero:
      return false;
    case sf_round_down:
      return sign && (round_bit || sticky);
    default:
      return !sign && (round_bit || sticky);
  }
}

// Rounds sign * sig / 2^127 * 2^exponent (bit 127 of sig set; anything below
// the value's representable part ORed into bit 0) to the shape, setting
// inexact, underflow (tininess as the state says) and overflow.
inline rounded round_to_shape(sf_state& state, bool sign, int32_t exponent, u128 sig, shape s) {
  const int32_t p = s.precision;
  const int32_t min_exponent = 1 - s.bias;
  const uint8_t mode = state.sf_rounding_mode;
  int32_t drop = 128 - p;
  const int32_t below_normal = min_exponent - exponent;
  if (below_normal > 0) drop += below_normal;

  u128 kept;
  bool round_bit, sticky;
  if (drop >= 129) {
    kept = 0;
    round_bit = false;
    sticky = true;
  } else if (drop == 128) {
    kept = 0;
    round_bit = (sig >> 127) != 0;
    sticky = (sig << 1) != 0;
  } else {
    kept = sig >> drop;
    u128 rest = sig << (128 - drop);
    round_bit = (rest >> 127) != 0;
    sticky = (rest << 1) != 0;
  }
  const bool inexact = round_bit || sticky;
  kept += rounds_up(mode, sign, round_bit, sticky, (kept & 1) != 0);

  rounded out;
  const u128 integer_bit = static_cast<u128>(1) << (p - 1);
  if (below_normal > 0) {
    // Spacing of the smallest normal binade; a carry into the integer bit
    // lands on the smallest normal value.
    out.biased = (kept & integer_bit) != 0 ? 1 : 0;
    out.sig = kept;
  } else {
    if ((kept >> p) != 0) {
      kept >>= 1;
      ++exponent;
    }
    out.biased = exponent + s.bias;
    out.sig = kept;
    if (out.biased > 2 * s.bias) {
      state.sf_exception_flags |= sf_flag_overflow | sf_flag_inexact;
      bool to_infinity = (mode & 3) == sf_round_nearest_even ||
                         ((mode & 3) == sf_round_up && !sign) ||
                         ((mode & 3) == sf_round_down && sign);
      if (to_infinity) return {2 * s.bias + 1, integer_bit};
      return {2 * s.bias, (static_cast<u128>(1) << p) - 1};
    }
  }
  if (inexact) {
    state.sf_exception_flags |= sf_flag_inexact;
    if (exponent < min_exponent) {
      bool tiny = true;
      if (state.sf_tininess_mode == 0 && exponent == min_exponent - 1) {
        // Tiny after rounding: with no lower exponent bound the value would
        // round to p bits; it is not tiny when that reaches 2^min_exponent.
        u128 top = sig >> (128 - p);
        u128 rest = sig << p;
        bool r = (rest >> 127) != 0, st = (rest << 1) != 0;
        bool carry = top == (static_cast<u128>(1) << p) - 1 && rounds_up(mode, sign, r, st, true);
        tiny = !carry;
      }
      if (tiny) state.sf_exception_flags |= sf_flag_underflow;
    }
  }
  return out;
}

// The unpacked form of a non-zero integer magnitude with sign.
inline unpacked from_integer(bool sign, uint64_t magnitude) {
  int lz = std::countl_zero(magnitude);
  return {kind::finite, sign, 63 - lz, static_cast<u128>(magnitude << lz) << 64};
}

// The unpacked form of magnitude * 2^unit_exponent, magnitude non-zero.
inline unpacked from_scaled(bool sign, u128 magnitude, int32_t unit_exponent) {
  int lz = leading_zeros(magnitude);
  return {kind::finite, sign, unit_exponent + 127 - lz, magnitude << lz};
}

}  // namespace sf_internal
