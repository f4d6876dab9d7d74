// Encoding and decoding of the four formats. Each format record gives its
// bit type, its shape, and how to unpack, pack, classify and quieten.
#pragma once

#include <cstdint>

#include "chips/m68k/softfloat/unpacked.h"

namespace sf_internal {

// Builds the unpacked form of an IEEE interchange encoding from its fields:
// the biased exponent field, the fraction (fraction_bits wide) and the sign.
template <int fraction_bits, int32_t bias, int32_t max_field>
inline unpacked unpack_interchange(bool sign, int32_t field, u128 fraction) {
  // The top exponent field holds infinity and the NaNs. A NaN's fraction is moved to the top of
  // the 128 bits, so that a payload keeps its leading bits when it is packed into another format.
  if (field == max_field) {
    if (fraction == 0) return {kind::infinity, sign, 0, 0};
    return {kind::nan, sign, 0, fraction << (128 - fraction_bits)};
  }
  // A subnormal has no integer bit and the exponent of field 1. The scale passed is the weight of
  // the lowest fraction bit: for single 1 - 127 - 23 = -149.
  if (field == 0) {
    if (fraction == 0) return {kind::zero, sign, 0, 0};
    return from_scaled(sign, fraction, 1 - bias - fraction_bits);
  }
  // The implicit integer bit is restored and lands on bit 127, the exponent being its weight.
  // Single 1.0 has field 127 and fraction 0, giving exponent 0 and significand 2^127.
  u128 integer_bit = static_cast<u128>(1) << fraction_bits;
  return {kind::finite, sign, field - bias, (fraction | integer_bit) << (127 - fraction_bits)};
}

// Single (binary32) and double (binary64) bit patterns.
template <typename word, int exponent_bits, int fraction_bits>
struct interchange_format {
  using bits = word;
  static constexpr int32_t bias = (1 << (exponent_bits - 1)) - 1;
  static constexpr int32_t max_field = (1 << exponent_bits) - 1;
  // The precision counts the implicit integer bit: 24 for single, 53 for double.
  static constexpr shape full = {fraction_bits + 1, bias};
  static constexpr int sign_shift = exponent_bits + fraction_bits;
  static constexpr word fraction_mask = (word{1} << fraction_bits) - 1;
  static constexpr word quiet_bit = word{1} << (fraction_bits - 1);
  // Also the bit pattern of positive infinity, on which infinity() and is_nan() rely.
  static constexpr word exponent_mask = static_cast<word>(max_field) << fraction_bits;
  static constexpr word default_nan = ~word{0};

  static unpacked unpack(bits a) {
    bool sign = (a >> sign_shift) != 0;
    int32_t field = static_cast<int32_t>((a >> fraction_bits) & max_field);
    return unpack_interchange<fraction_bits, bias, max_field>(sign, field, a & fraction_mask);
  }
  // Expects the significand right-aligned with its integer bit at position fraction_bits; the mask
  // drops that bit. The biased exponent is not masked, so a value above max_field would spill into
  // the sign.
  static bits pack(bool sign, rounded r) {
    return (static_cast<word>(sign) << sign_shift) |
           (static_cast<word>(r.biased) << fraction_bits) |
           (static_cast<word>(r.sig) & fraction_mask);
  }
  static bits zero(bool sign) { return static_cast<word>(sign) << sign_shift; }
  static bits infinity(bool sign) { return zero(sign) | exponent_mask; }
  // A NaN of this format carrying a left-aligned fraction, quietened.
  static bits pack_nan(bool sign, u128 payload) {
    // The quiet bit also keeps the fraction nonzero: a double payload with just its low bits set
    // shifts out to 0 in a single, which would otherwise read as infinity.
    return infinity(sign) | quiet_bit | static_cast<word>(payload >> (128 - fraction_bits));
  }
  // With the sign cleared, infinity equals exponent_mask and a NaN lies above it: 0x7F800001 is a
  // NaN, 0x7F800000 is not.
  static bool is_nan(bits a) { return (a & ~(word{1} << sign_shift)) > exponent_mask; }
  static bool is_signalling_nan(bits a) { return is_nan(a) && (a & quiet_bit) == 0; }
  static bits quiet(bits a) { return a | quiet_bit; }
};

using single_format = interchange_format<uint32_t, 8, 23>;
using double_format = interchange_format<uint64_t, 11, 52>;

// Unlike the interchange formats, this one stores its integer bit, as bit 63 of the significand,
// so unpacking cannot infer it from the exponent field.
struct extended_format {
  using bits = sf_extended;
  static constexpr int32_t bias = 16383;
  static constexpr shape full = {64, bias};
  static constexpr sf_extended default_nan = {0xFFFF, ~uint64_t{0}};

  // The value is significand * 2^(field - 16446), an exponent field of 0
  // counting as 1. Encodings whose integer bit disagrees with the exponent
  // are taken at that value (normalised on entry).
  static unpacked unpack(bits a) {
    bool sign = (a.sign_exponent >> 15) != 0;
    int32_t field = a.sign_exponent & 0x7FFF;
    uint64_t s = a.significand;
    if (field == 0x7FFF) {
      // The shift discards the integer bit, so infinity is recognised whether that bit is set or
      // clear, and left-aligns the fraction as in the other formats.
      uint64_t fraction = s << 1;
      if (fraction == 0) return {kind::infinity, sign, 0, 0};
      return {kind::nan, sign, 0, static_cast<u128>(fraction) << 64};
    }
    if (s == 0) return {kind::zero, sign, 0, 0};
    // The zero test above keeps lz below 64. For field 16383 and significand 0x4000000000000000,
    // lz is 1 and the exponent -1, which is 0.5.
    int lz = std::countl_zero(s);
    return {kind::finite, sign, (field == 0 ? 1 : field) - bias - lz,
            static_cast<u128>(s << lz) << 64};
  }
  // Packs a significand of any precision up to 64 bits.
  static bits pack(bool sign, rounded r, int32_t precision) {
    // A shorter significand arrives right-aligned and moves up until its integer bit is bit 63: 24
    // bits shift by 40. The precision must be at least 1, as a shift by 64 is undefined.
    return {static_cast<uint16_t>((sign ? 0x8000 : 0) | r.biased), static_cast<uint64_t>(r.sig)
                                                                       << (64 - precision)};
  }
  static bits pack(bool sign, rounded r) { return pack(sign, r, 64); }
  static bits zero(bool sign) { return {static_cast<uint16_t>(sign ? 0x8000 : 0), 0}; }
  static bits infinity(bool sign) {
    return {static_cast<uint16_t>(sign ? 0xFFFF : 0x7FFF), uint64_t{1} << 63};
  }
  static bits pack_nan(bool sign, u128 payload) {
    // Shifting by 65 rather than 64 leaves bit 63 for the integer bit and puts the payload's top
    // bit on the quiet bit, bit 62. The constant sets both.
    return {static_cast<uint16_t>(sign ? 0xFFFF : 0x7FFF),
            0xC000000000000000 | static_cast<uint64_t>(payload >> 65)};
  }
  static bool is_nan(bits a) {
    return (a.sign_exponent & 0x7FFF) == 0x7FFF && (a.significand << 1) != 0;
  }
  static bool is_signalling_nan(bits a) {
    return is_nan(a) && (a.significand & 0x4000000000000000) == 0;
  }
  static bits quiet(bits a) { return {a.sign_exponent, a.significand | 0xC000000000000000}; }
};

// The upper word holds the sign, 15 exponent bits and the top 48 fraction bits; the lower word
// holds the other 64.
struct quad_format {
  using bits = sf_quad;
  static constexpr int32_t bias = 16383;
  static constexpr shape full = {113, bias};
  static constexpr uint64_t high_fraction_mask = 0x0000FFFFFFFFFFFF;
  static constexpr uint64_t quiet_bit = 0x0000800000000000;
  static constexpr sf_quad default_nan = {~uint64_t{0}, ~uint64_t{0}};

  static unpacked unpack(const bits& a) {
    bool sign = (a.upper >> 63) != 0;
    int32_t field = static_cast<int32_t>((a.upper >> 48) & 0x7FFF);
    u128 fraction = (static_cast<u128>(a.upper & high_fraction_mask) << 64) | a.lower;
    return unpack_interchange<112, bias, 0x7FFF>(sign, field, fraction);
  }
  static bits pack(bool sign, rounded r) {
    // The integer bit, bit 112, falls on bit 48 here. Left unmasked it would be ORed into the
    // lowest exponent bit.
    uint64_t high = static_cast<uint64_t>(r.sig >> 64) & high_fraction_mask;
    return {(static_cast<uint64_t>(sign) << 63) | (static_cast<uint64_t>(r.biased) << 48) | high,
            static_cast<uint64_t>(r.sig)};
  }
  static bits zero(bool sign) { return {static_cast<uint64_t>(sign) << 63, 0}; }
  static bits infinity(bool sign) { return {zero(sign).upper | 0x7FFF000000000000, 0}; }
  static bits pack_nan(bool sign, u128 payload) {
    u128 fraction = payload >> 16;
    return {infinity(sign).upper | quiet_bit |
                (static_cast<uint64_t>(fraction >> 64) & high_fraction_mask),
            static_cast<uint64_t>(fraction)};
  }
  static bool is_nan(const bits& a) {
    uint64_t high = a.upper & 0x7FFFFFFFFFFFFFFF;
    // When the upper word equals that of infinity, the lower word decides: any bit set there makes
    // a NaN.
    return high > 0x7FFF000000000000 || (high == 0x7FFF000000000000 && a.lower != 0);
  }
  static bool is_signalling_nan(const bits& a) { return is_nan(a) && (a.upper & quiet_bit) == 0; }
  // Meant for NaNs: sign and payload survive, but a number would change its value.
  static bits quiet(const bits& a) { return {a.upper | quiet_bit, a.lower}; }
};

}  // namespace sf_internal
