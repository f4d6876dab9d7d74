// The worked cases of the software floating point: one row per case with the
// rounding mode, the rounding precision, the expected bits and flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chips/m68k/softfloat/softfloat.h"

namespace {

constexpr uint8_t rn = sf_round_nearest_even, rz = sf_round_to_zero, rm = sf_round_down,
                  rp = sf_round_up;

// A result as two words: extended (sign_exponent, significand), quad (upper,
// lower), or (0, value) for single, double, integers and booleans.
struct words {
  uint64_t high, low;
  // Both words take part in the comparison, so a wrong sign or exponent fails even when the
  // significand is right.
  bool operator==(const words&) const = default;
};
// The 16 bits of sign and exponent are widened into high, so expected values are written like
// {0x3FFF, 0x8000000000000000} for 1.
words of(sf_extended x) {
  return {x.sign_exponent, x.significand};
}
words of(sf_quad x) {
  return {x.upper, x.lower};
}
// A signed 32-bit result must be cast to uint32_t before it gets here if it can be negative.
// Widened directly, INT32_MIN would become 0xFFFFFFFF80000000 and miss the expected 0x80000000.
words of(uint64_t x) {
  return {0, x};
}

// One row of a table. run gets a state already set to mode and precision, and returns its result
// as words. A precision of 80 rounds extended arithmetic to 64 significant bits, 64 to 53 bits and
// 32 to 24 bits; an unknown value such as 0 acts as 80.
struct example {
  const char* what;
  uint8_t mode;
  uint8_t precision;
  std::function<words(sf_state&)> run;
  words expected;
  // The whole flag byte is compared, so a row also proves that no other flag was raised. The bits
  // are 0x01 invalid, 0x04 divide by zero, 0x08 overflow, 0x10 underflow and 0x20 inexact; 0x28 is
  // therefore an overflow that was also inexact.
  uint8_t flags;
};

constexpr sf_extended one = {0x3FFF, 0x8000000000000000};
constexpr sf_extended two = {0x4000, 0x8000000000000000};
// Doubling this value overflows. Rounding to nearest then gives infinity, while rounding toward
// zero stops at this value again; both raise 0x28.
constexpr sf_extended max_ext = {0x7FFE, 0xFFFFFFFFFFFFFFFF};
// Infinity has the integer bit set and the rest of the significand clear. Any further bit would
// make it a NaN.
constexpr sf_extended inf_ext = {0x7FFF, 0x8000000000000000};
constexpr sf_extended zero_ext = {0, 0};
// The sign of a zero is part of the expected bits. x - x gives +0 except when rounding down, where
// it gives this value; -0 + -0 keeps its sign even when rounding up; and an exact remainder takes
// the dividend's sign, as in -4 rem 2.
constexpr sf_extended minus_zero_ext = {0x8000, 0};
// This is what invalid operations such as 0 / 0 return when no operand is a NaN: every bit set,
// the sign included.
constexpr sf_extended default_nan_ext = {0xFFFF, 0xFFFFFFFFFFFFFFFF};
// Bit 62 of the significand marks a NaN as quiet. When a quiet and a signalling NaN meet, this one
// comes back unchanged whichever side it stands on, and the signalling one still raises invalid.
constexpr sf_extended quiet_nan_ext = {0x7FFF, 0xC000000000001234};
// Bit 62 is clear, so using this value raises invalid. The payload must not be zero, or the
// encoding would be infinity. When it is the only NaN it comes back quieted with its payload kept:
// 0x8000000000005678 becomes 0xC000000000005678.
constexpr sf_extended signalling_nan_ext = {0x7FFF, 0x8000000000005678};
// The exponent 0x4000 stands for 2^1 and the significand 0xA000000000000000 for 1.25, giving 2.5.
// It is a tie between 2 and 3: nearest picks the even 2, and only rounding up gives 3.
constexpr sf_extended two_and_half = {0x4000, 0xA000000000000000};
constexpr sf_quad one_quad = {0x3FFF000000000000, 0};
constexpr sf_quad two_quad = {0x4000000000000000, 0};
// Quad has no explicit integer bit: after the 16 bits of sign and exponent come only fraction
// bits. Here 2^2 times 1.75 is 7. Divided by 2 that is 3.5, a tie that goes to the even quotient
// 4, so the remainder is 7 - 8 = -1.
constexpr sf_quad seven_quad = {0x4001C00000000000, 0};
constexpr sf_quad inf_quad = {0x7FFF000000000000, 0};
constexpr sf_quad max_quad = {0x7FFEFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
constexpr sf_quad default_nan_quad = {~uint64_t{0}, ~uint64_t{0}};
constexpr sf_quad two_and_half_quad = {0x4000400000000000, 0};

// The conversion uses a state of its own, so it cannot add flags to the row under test. It is also
// exact in any rounding mode, because the 64-bit significand holds every int64_t magnitude.
sf_extended ext_int(int64_t v) {
  sf_state s;
  return sf_int64_to_extended(s, v);
}

// Rows using the local tiny_64 capture it by copy, since their lambdas run after this function has
// returned and a reference would dangle. The other rows name only constants at namespace scope and
// need no capture.
std::vector<example> extended_examples() {
  // The exponent is 0x3FFF - 64. Next to 1 the 64-bit significand steps by 2^-63, so adding this
  // is an exact tie: nearest keeps the even 1 and up adds one step. At 53 bits the step is 2^-52,
  // which is 0x800 in the significand, and at 24 bits it is 2^-23, which is 0x10000000000.
  const sf_extended tiny_64 = {0x3FBF, 0x8000000000000000};  // 2^-64
  return {
      {"1 + 2^-64, nearest", rn, 80,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); }, of(one), 0x20},
      {"1 + 2^-64, up",
       rp,
       80,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); },
       {0x3FFF, 0x8000000000000001},
       0x20},
      {"1 + 2^-64 at 53 bits, nearest", rn, 64,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); }, of(one), 0x20},
      {"1 + 2^-64 at 53 bits, up",
       rp,
       64,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); },
       {0x3FFF, 0x8000000000000800},
       0x20},
      {"1 + 2^-64 at an unknown precision (as 80), up",
       rp,
       0,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); },
       {0x3FFF, 0x8000000000000001},
       0x20},
      {"remainder at 24 bits keeps all 64",
       rn,
       32,
       [](sf_state& s) {
         // The dividend is just below 2 and the divisor is 8, so the nearest quotient is 0 and the
         // dividend itself is the remainder. All 64 bits must survive without an inexact flag,
         // which shows that the 24-bit precision does not apply to remainders.
         return of(sf_extended_rem(s, {0x3FFF, 0xFFFFFFFFFFFFFFFF}, {0x4002, 0x8000000000000000}));
       },
       {0x3FFF, 0xFFFFFFFFFFFFFFFF},
       0},
      {"1 + 2^-64 at 24 bits, up",
       rp,
       32,
       [=](sf_state& s) { return of(sf_extended_add(s, one, tiny_64)); },
       {0x3FFF, 0x8000010000000000},
       0x20},
      {"largest + largest, nearest", rn, 80,
       [](sf_state& s) { return of(sf_extended_add(s, max_ext, max_ext)); }, of(inf_ext), 0x28},
      {"largest + largest, toward zero", rz, 80,
       [](sf_state& s) { return of(sf_extended_add(s, max_ext, max_ext)); }, of(max_ext), 0x28},
      {"x - x, nearest", rn, 80,
       [](sf_state& s) { return of(sf_extended_sub(s, two_and_half, two_and_half)); }, of(zero_ext),
       0},
      {"x - x, toward zero", rz, 80,
       [](sf_state& s) { return of(sf_extended_sub(s, two_and_half, two_and_half)); }, of(zero_ext),
       0},
      {"x - x, up", rp, 80,
       [](sf_state& s) { return of(sf_extended_sub(s, two_and_half, two_and_half)); }, of(zero_ext),
       0},
      {"x - x, down", rm, 80,
       [](sf_state& s) { return of(sf_extended_sub(s, two_and_half, two_and_half)); },
       of(minus_zero_ext), 0},
      {"-0 + -0, nearest", rn, 80,
       [](sf_state& s) { return of(sf_extended_add(s, minus_zero_ext, minus_zero_ext)); },
       of(minus_zero_ext), 0},
      {"-0 + -0, up", rp, 80,
       [](sf_state& s) { return of(sf_extended_add(s, minus_zero_ext, minus_zero_ext)); },
       of(minus_zero_ext), 0},
      {"product rounding up to the smallest normal",
       rn,
       80,
       [](sf_state& s) {
         // The factors are 1 - 2^-33 and the smallest normal times 1 + 2^-33, so the exact product
         // is the smallest normal times 1 - 2^-66. That rounds up to the smallest normal. With the
         // tininess mode left at its default, the result counts as inexact but not as an
         // underflow.
         return of(sf_extended_mul(s, {0x3FFE, 0xFFFFFFFF80000000}, {0x0001, 0x8000000040000000}));
       },
       {0x0001, 0x8000000000000000},
       0x20},
      {"exact denormal product",
       rn,
       80,
       [](sf_state& s) {
         // Half the smallest normal fits exactly as a denormal: the exponent field becomes 0 and
         // the significand moves down one bit. Though the result is tiny, nothing is lost, so no
         // underflow is flagged.
         return of(sf_extended_mul(s, {0x3FFE, 0x8000000000000000}, {0x0001, 0x8000000000000000}));
       },
       {0x0000, 0x4000000000000000},
       0},
      // Encodings whose integer bit disagrees with the exponent are taken at
      // their value and come back canonical.
      {"an unnormal operand", rn, 80,
       [](sf_state& s) {
         // The exponent says 2^1 but the significand is only 0.5, so the value is 1. Adding zero
         // must return it in the usual form, with exponent 0x3FFF and the integer bit set.
         return of(sf_extended_add(s, {0x4000, 0x4000000000000000}, zero_ext));
       },
       of(one), 0},
      {"a pseudo-denormal operand",
       rn,
       80,
       [](sf_state& s) {
         // Exponent field 0 has the same scale as field 1, so with the integer bit set this
         // operand equals the smallest normal. Multiplying by one moves it to field 1 without
         // changing its value.
         return of(sf_extended_mul(s, {0x0000, 0x8000000000000000}, one));
       },
       {0x0001, 0x8000000000000000},
       0},
      {"inf - inf", rn, 80, [](sf_state& s) { return of(sf_extended_sub(s, inf_ext, inf_ext)); },
       of(default_nan_ext), 0x01},
      {"0 * inf", rn, 80, [](sf_state& s) { return of(sf_extended_mul(s, zero_ext, inf_ext)); },
       of(default_nan_ext), 0x01},
      {"0 / 0", rn, 80, [](sf_state& s) { return of(sf_extended_div(s, zero_ext, zero_ext)); },
       of(default_nan_ext), 0x01},
      {"inf / inf", rn, 80, [](sf_state& s) { return of(sf_extended_div(s, inf_ext, inf_ext)); },
       of(default_nan_ext), 0x01},
      {"1 / -0",
       rn,
       80,
       [](sf_state& s) { return of(sf_extended_div(s, one, minus_zero_ext)); },
       {0xFFFF, 0x8000000000000000},
       0x04},
      {"quiet NaN and signalling NaN", rn, 80,
       [](sf_state& s) { return of(sf_extended_add(s, quiet_nan_ext, signalling_nan_ext)); },
       of(quiet_nan_ext), 0x01},
      {"signalling NaN and quiet NaN", rn, 80,
       [](sf_state& s) { return of(sf_extended_mul(s, signalling_nan_ext, quiet_nan_ext)); },
       of(quiet_nan_ext), 0x01},
      {"signalling NaN and a number",
       rn,
       80,
       [](sf_state& s) { return of(sf_extended_div(s, signalling_nan_ext, two)); },
       {0x7FFF, 0xC000000000005678},
       0x01},
      {"5 rem 2", rn, 80, [](sf_state& s) { return of(sf_extended_rem(s, ext_int(5), two)); },
       of(one), 0},
      {"7 rem 2 (tie to even quotient)", rn, 80,
       [](sf_state& s) { return of(sf_extended_rem(s, ext_int(7), two)); }, of(ext_int(-1)), 0},
      {"-4 rem 2", rn, 80, [](sf_state& s) { return of(sf_extended_rem(s, ext_int(-4), two)); },
       of(minus_zero_ext), 0},
      {"3 rem inf", rn, 80, [](sf_state& s) { return of(sf_extended_rem(s, ext_int(3), inf_ext)); },
       of(ext_int(3)), 0},
      {"inf rem 2", rn, 80, [](sf_state& s) { return of(sf_extended_rem(s, inf_ext, two)); },
       of(default_nan_ext), 0x01},
      {"3 rem 0", rn, 80, [](sf_state& s) { return of(sf_extended_rem(s, ext_int(3), zero_ext)); },
       of(default_nan_ext), 0x01},
      {"int32 of 2.5, nearest",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_to_int32(s, two_and_half))); },
       {0, 2},
       0x20},
      {"int32 of 2.5, toward zero",
       rz,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_to_int32(s, two_and_half))); },
       {0, 2},
       0x20},
      {"int32 of 2.5, down",
       rm,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_to_int32(s, two_and_half))); },
       {0, 2},
       0x20},
      {"int32 of 2.5, up",
       rp,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_to_int32(s, two_and_half))); },
       {0, 3},
       0x20},
      {"int32 of 2147483647.5",
       rn,
       80,
       [](sf_state& s) {
         // Rounding comes before the range check: the tie goes to the even 2147483648, which no
         // longer fits. The result saturates, and invalid is raised alone, without inexact.
         return of(uint64_t(uint32_t(sf_extended_to_int32(s, {0x401D, 0xFFFFFFFF00000000}))));
       },
       {0, 0x7FFFFFFF},
       0x01},
      {"int32 of a NaN",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(uint32_t(sf_extended_to_int32(s, default_nan_ext)))); },
       {0, 0x7FFFFFFF},
       0x01},
      {"int32 of -inf",
       rn,
       80,
       [](sf_state& s) {
         // Negative infinity saturates to the most negative integer, whereas the NaN in the row
         // above gives the largest positive one.
         return of(uint64_t(uint32_t(sf_extended_to_int32(s, {0xFFFF, 0x8000000000000000}))));
       },
       {0, 0x80000000},
       0x01},
      {"int32 toward zero of -2147483648.5",
       rn,
       80,
       [](sf_state& s) {
         // Truncation drops the half and leaves -2147483648, which still fits, so this is only
         // inexact. The conversion ignores the mode of the row, which is round to nearest.
         return of(uint64_t(uint32_t(sf_extended_to_int32_trunc(s, {0xC01E, 0x8000000080000000}))));
       },
       {0, 0x80000000},
       0x20},
      {"int32 toward zero of -2147483649",
       rn,
       80,
       [](sf_state& s) {
         // One whole unit lower, the value is out of range. Saturation gives the same bits as the
         // row above, so only the flag, invalid instead of inexact, tells the two cases apart.
         return of(uint64_t(uint32_t(sf_extended_to_int32_trunc(s, {0xC01E, 0x8000000100000000}))));
       },
       {0, 0x80000000},
       0x01},
      {"extended of int32 0x80000000",
       rn,
       80,
       [](sf_state& s) { return of(sf_int32_to_extended(s, INT32_MIN)); },
       {0xC01E, 0x8000000000000000},
       0},
      {"extended of int32 0",
       rn,
       80,
       [](sf_state& s) { return of(sf_int32_to_extended(s, 0)); },
       {0, 0},
       0},
      {"extended of the most negative int64",
       rn,
       80,
       [](sf_state& s) { return of(sf_int64_to_extended(s, INT64_MIN)); },
       {0xC03E, 0x8000000000000000},
       0},
      {"extended of a signalling single NaN",
       rn,
       80,
       [](sf_state& s) { return of(sf_single_to_extended(s, 0x7F800001)); },
       {0x7FFF, 0xC000010000000000},
       0x01},
      {"extended of the smallest single subnormal",
       rn,
       80,
       [](sf_state& s) { return of(sf_single_to_extended(s, 0x00000001)); },
       {0x3F6A, 0x8000000000000000},
       0},
      {"single of a NaN with a payload below its fraction",
       rn,
       80,
       [](sf_state& s) {
         // A single keeps only the top 23 fraction bits, so the payload bit at the bottom is
         // dropped. The quiet bit survives and keeps the result a NaN; losing payload does not
         // count as inexact.
         return of(uint64_t(sf_extended_to_single(s, {0x7FFF, 0xC000000000000001})));
       },
       {0, 0x7FC00000},
       0},
      {"integral of -0.3, down",
       rm,
       80,
       [](sf_state& s) {
         // The operand is -1.2 times 2^-2. Rounding down means toward minus infinity, so the
         // result is -1 and not -0.
         return of(sf_extended_round_integral(s, {0xBFFD, 0x999999999999999A}));
       },
       {0xBFFF, 0x8000000000000000},
       0x20},
      {"integral of 0.5, nearest",
       rn,
       80,
       [](sf_state& s) {
         // A tie between 0 and 1 goes to the even 0. With the next row, where 1.5 goes up to 2,
         // this tells ties-to-even from both truncation and rounding halves up.
         return of(sf_extended_round_integral(s, {0x3FFE, 0x8000000000000000}));
       },
       {0, 0},
       0x20},
      {"integral of 1.5, nearest", rn, 80,
       [](sf_state& s) {
         return of(sf_extended_round_integral(s, {0x3FFF, 0xC000000000000000}));
       },
       of(two), 0x20},
      // Regression: the root's first estimate reached 2^64 and wrapped.
      {"square root of a radicand just below 2^50",
       rn,
       80,
       [](sf_state& s) {
         // The radicand is 2^50 times 1 - 2^-64. Its root lies a little below 2^25 times 1 -
         // 2^-65, the midpoint between 2^25 and the next lower extended value, so it must round
         // down to a significand of all ones and not up to 2^25.
         return of(sf_extended_sqrt(s, {0x4030, 0xFFFFFFFFFFFFFFFF}));
       },
       {0x4017, 0xFFFFFFFFFFFFFFFF},
       0x20},
      {"quiet equal with a quiet NaN",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_equal(s, quiet_nan_ext, one))); },
       {0, 0},
       0},
      {"quiet less with a quiet NaN",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_less_quiet(s, one, quiet_nan_ext))); },
       {0, 0},
       0},
      {"signalling less-equal with a quiet NaN",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_less_equal(s, quiet_nan_ext, one))); },
       {0, 0},
       0x01},
      {"signalling equal with a quiet NaN",
       rn,
       80,
       [](sf_state& s) {
         // This comparison raises invalid even for a quiet NaN, unlike sf_extended_equal above,
         // which stays silent. Both answer false.
         return of(uint64_t(sf_extended_equal_signalling(s, one, quiet_nan_ext)));
       },
       {0, 0},
       0x01},
      {"+0 equals -0",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_extended_equal(s, zero_ext, minus_zero_ext))); },
       {0, 1},
       0},
  };
}

// Single and double values are passed as raw bit patterns, and their results go into the low word.
// The precision column is 80 throughout.
std::vector<example> single_double_examples() {
  // Singles next to 1 step by 2^-23, so this is an exact tie: nearest gives the even 0x3F800000
  // and up gives 0x3F800001.
  const uint64_t one_plus_2_24 = 0x3FF0000010000000;  // 1 + 2^-24 as a double
  // This is half the smallest single subnormal, 2^-149. Nearest takes the tie to 0 and up gives
  // the pattern 1. Either way the result is both tiny and inexact, so the flags are 0x30.
  const uint64_t two_150 = 0x3690000000000000;        // 2^-150 as a double
  return {
      {"single 0 / 0",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_div(s, 0, 0))); },
       {0, 0xFFFFFFFF},
       0x01},
      {"double inf - inf",
       rn,
       80,
       [](sf_state& s) { return of(sf_double_sub(s, 0x7FF0000000000000, 0x7FF0000000000000)); },
       {0, 0xFFFFFFFFFFFFFFFF},
       0x01},
      {"single 7 rem 2",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_rem(s, 0x40E00000, 0x40000000))); },
       {0, 0xBF800000},
       0},
      {"single of int32 0x7FFFFFFF",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_int32_to_single(s, INT32_MAX))); },
       {0, 0x4F000000},
       0x20},
      {"single of int32 0x80000000",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_int32_to_single(s, INT32_MIN))); },
       {0, 0xCF000000},
       0},
      {"int32 toward zero of single -2^31",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(uint32_t(sf_single_to_int32_trunc(s, 0xCF000000)))); },
       {0, 0x80000000},
       0},
      {"int32 toward zero of single below -2^31",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(uint32_t(sf_single_to_int32_trunc(s, 0xCF000001)))); },
       {0, 0x80000000},
       0x01},
      {"int32 toward zero of double -2147483648.9",
       rn,
       80,
       [](sf_state& s) {
         // The exponent is 2^31 and the fraction adds about 0.9. Truncation brings the value back
         // into range, so inexact is expected and invalid is not.
         return of(uint64_t(uint32_t(sf_double_to_int32_trunc(s, 0xC1E00000001CCCCD))));
       },
       {0, 0x80000000},
       0x20},
      {"int32 of a double NaN",
       rn,
       80,
       [](sf_state& s) {
         return of(uint64_t(uint32_t(sf_double_to_int32(s, 0x7FF8000000000000))));
       },
       {0, 0x7FFFFFFF},
       0x01},
      {"int32 of double -inf",
       rn,
       80,
       [](sf_state& s) {
         // The sign of the infinity selects the limit, here the most negative integer; the NaN
         // above goes to the positive limit.
         return of(uint64_t(uint32_t(sf_double_to_int32(s, 0xFFF0000000000000))));
       },
       {0, 0x80000000},
       0x01},
      {"int64 of single 1e19",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_to_int64(s, 0x5F0AC723))); },
       {0, 0x7FFFFFFFFFFFFFFF},
       0x01},
      {"single of a signalling double NaN",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_double_to_single(s, 0x7FF0000000000001))); },
       {0, 0x7FC00000},
       0x01},
      {"single of double 0xFFF8000000000000",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_double_to_single(s, 0xFFF8000000000000))); },
       {0, 0xFFC00000},
       0},
      {"single of 1 + 2^-24, nearest",
       rn,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_double_to_single(s, one_plus_2_24))); },
       {0, 0x3F800000},
       0x20},
      {"single of 1 + 2^-24, up",
       rp,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_double_to_single(s, one_plus_2_24))); },
       {0, 0x3F800001},
       0x20},
      {"single of 2^-150, nearest",
       rn,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_double_to_single(s, two_150))); },
       {0, 0},
       0x30},
      {"single of 2^-150, up",
       rp,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_double_to_single(s, two_150))); },
       {0, 1},
       0x30},
      {"double of the smallest single subnormal",
       rn,
       80,
       [](sf_state& s) { return of(sf_single_to_double(s, 1)); },
       {0, 0x36A0000000000000},
       0},
      {"single integral of 2.5, nearest",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_round_integral(s, 0x40200000))); },
       {0, 0x40000000},
       0x20},
      {"single integral of 2.5, up",
       rp,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_round_integral(s, 0x40200000))); },
       {0, 0x40400000},
       0x20},
      {"single -0 < +0",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_less(s, 0x80000000, 0))); },
       {0, 0},
       0},
      {"single -0 <= +0",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_single_less_equal(s, 0x80000000, 0))); },
       {0, 1},
       0},
      {"double of the most negative int32",
       rn,
       80,
       [](sf_state& s) { return of(sf_int32_to_double(s, INT32_MIN)); },
       {0, 0xC1E0000000000000},
       0},
      {"single of the most negative int64",
       rn,
       80,
       [](sf_state& s) { return of(uint64_t(sf_int64_to_single(s, INT64_MIN))); },
       {0, 0xDF000000},
       0},
      {"double of the most negative int64",
       rn,
       80,
       [](sf_state& s) { return of(sf_int64_to_double(s, INT64_MIN)); },
       {0, 0xC3E0000000000000},
       0},
  };
}

std::vector<example> quad_examples() {
  // The fraction has 112 bits, so bit 48 of the lower word weighs 2^-64, and times 2^63 that is
  // 0.5. Truncation gives -2^63, which fits an int64_t, so only inexact is raised.
  const sf_quad minus_2_63_half = {0xC03E000000000000, 0x0001000000000000};  // -2^63 - 0.5
  // One bit higher than the half above, this adds a whole unit and leaves the int64_t range. The
  // saturated bits are the same as for the half, but the flag becomes invalid.
  const sf_quad minus_2_63_one = {0xC03E000000000000, 0x0002000000000000};   // -2^63 - 1
  // Bit 16 of the upper word weighs 2^-32, and times 2^31 that is 0.5.
  const sf_quad minus_2_31_half = {0xC01E000000010000, 0};                   // -2^31 - 0.5
  // 2^-70 is far less than half a step of the extended format, so nearest drops it and up adds one
  // step of 2^-63. Those rows ask for precision 32 yet expect all 64 bits, so the conversion must
  // not obey the extended precision setting.
  const sf_quad one_plus_2_70 = {0x3FFF000000000000, 0x0000040000000000};    // 1 + 2^-70
  return {
      {"quad inf - inf", rn, 80, [](sf_state& s) { return of(sf_quad_sub(s, inf_quad, inf_quad)); },
       of(default_nan_quad), 0x01},
      {"quad 0 * inf", rn, 80,
       [](sf_state& s) {
         return of(sf_quad_mul(s, sf_quad{0, 0}, inf_quad));
       },
       of(default_nan_quad), 0x01},
      {"quad 1 / +0", rn, 80,
       [](sf_state& s) {
         // Infinity is the exact answer here, so divide by zero is raised alone, without overflow
         // or inexact.
         return of(sf_quad_div(s, one_quad, sf_quad{0, 0}));
       },
       of(inf_quad), 0x04},
      {"quad largest + largest, nearest", rn, 80,
       [](sf_state& s) { return of(sf_quad_add(s, max_quad, max_quad)); }, of(inf_quad), 0x28},
      {"quad largest + largest, toward zero", rz, 80,
       [](sf_state& s) { return of(sf_quad_add(s, max_quad, max_quad)); }, of(max_quad), 0x28},
      {"quad 7 rem 2",
       rn,
       80,
       [](sf_state& s) { return of(sf_quad_rem(s, seven_quad, two_quad)); },
       {0xBFFF000000000000, 0},
       0},
      {"quad sqrt 2",
       rn,
       80,
       [](sf_state& s) { return of(sf_quad_sqrt(s, two_quad)); },
       {0x3FFF6A09E667F3BC, 0xC908B2FB1366EA95},
       0x20},
      {"quad integral of 2.5, nearest", rn, 80,
       [](sf_state& s) { return of(sf_quad_round_integral(s, two_and_half_quad)); }, of(two_quad),
       0x20},
      {"quad integral of 2.5, up",
       rp,
       80,
       [](sf_state& s) { return of(sf_quad_round_integral(s, two_and_half_quad)); },
       {0x4000800000000000, 0},
       0x20},
      {"int64 toward zero of -2^63 - 0.5",
       rn,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_quad_to_int64_trunc(s, minus_2_63_half))); },
       {0, 0x8000000000000000},
       0x20},
      {"int64 toward zero of -2^63 - 1",
       rn,
       80,
       [=](sf_state& s) { return of(uint64_t(sf_quad_to_int64_trunc(s, minus_2_63_one))); },
       {0, 0x8000000000000000},
       0x01},
      {"int32 toward zero of -2^31 - 0.5",
       rn,
       80,
       [=](sf_state& s) {
         return of(uint64_t(uint32_t(sf_quad_to_int32_trunc(s, minus_2_31_half))));
       },
       {0, 0x80000000},
       0x20},
      {"quad of int32 0x7FFFFFFF",
       rn,
       80,
       [](sf_state& s) { return of(sf_int32_to_quad(s, INT32_MAX)); },
       {0x401DFFFFFFFC0000, 0},
       0},
      {"quad of the most negative int32",
       rn,
       80,
       [](sf_state& s) { return of(sf_int32_to_quad(s, INT32_MIN)); },
       {0xC01E000000000000, 0},
       0},
      {"quad of the most negative int64",
       rn,
       80,
       [](sf_state& s) { return of(sf_int64_to_quad(s, INT64_MIN)); },
       {0xC03E000000000000, 0},
       0},
      {"quad of a signalling single NaN",
       rn,
       80,
       [](sf_state& s) { return of(sf_single_to_quad(s, 0x7F800001)); },
       {0x7FFF800002000000, 0},
       0x01},
      {"double of a signalling quad NaN",
       rn,
       80,
       [](sf_state& s) {
         // The 1 in the lower word makes this a NaN and not infinity. It lies below the 52
         // fraction bits a double keeps, so only the newly set quiet bit remains, and quieting
         // raises invalid.
         return of(sf_quad_to_double(s, sf_quad{0x7FFF000000000000, 1}));
       },
       {0, 0x7FF8000000000000},
       0x01},
      {"extended of 1 + 2^-70, nearest", rn, 32,
       [=](sf_state& s) { return of(sf_quad_to_extended(s, one_plus_2_70)); }, of(one), 0x20},
      {"extended of 1 + 2^-70, up",
       rp,
       32,
       [=](sf_state& s) { return of(sf_quad_to_extended(s, one_plus_2_70)); },
       {0x3FFF, 0x8000000000000001},
       0x20},
  };
}

// Runs a table row by row. The checks are EXPECT and not ASSERT, so a failing row is reported by
// its what text and the remaining rows still run.
void run_examples(const std::vector<example>& examples) {
  for (const example& e : examples) {
    // A new state for each row is essential: flags accumulate, and a shared state would carry
    // those of earlier rows into the comparison.
    sf_state state;
    // Operations read their settings from the state, so both fields must be set before run is
    // called.
    state.sf_rounding_mode = e.mode;
    state.sf_extended_precision = e.precision;
    words got = e.run(state);
    EXPECT_EQ(got.high, e.expected.high) << e.what;
    EXPECT_EQ(got.low, e.expected.low) << e.what;
    EXPECT_EQ(state.sf_exception_flags, e.flags) << e.what;
  }
}

TEST(SoftfloatExamples, Extended) {
  run_examples(extended_examples());
}

TEST(SoftfloatExamples, SingleAndDouble) {
  run_examples(single_double_examples());
}

TEST(SoftfloatExamples, Quad) {
  run_examples(quad_examples());
}

// With tininess detected before rounding, a result that rounds up to the
// smallest normal still underflows; an exact tiny result never does.
TEST(SoftfloatExamples, TininessBeforeRounding) {
  sf_state state;
  // This selects detection before rounding. The product that follows also appears in the extended
  // table, where the default mode expects 0x20 alone.
  state.sf_tininess_mode = 1;
  sf_extended r =
      sf_extended_mul(state, {0x3FFE, 0xFFFFFFFF80000000}, {0x0001, 0x8000000040000000});
  EXPECT_EQ(of(r), (words{0x0001, 0x8000000000000000}));
  // The unrounded product, the smallest normal times 1 - 2^-66, is already below the normal range,
  // so underflow joins inexact although the delivered result is normal.
  EXPECT_EQ(state.sf_exception_flags, sf_flag_underflow | sf_flag_inexact);
  // Without this reset the flags of the first product would remain and the check for zero below
  // would fail.
  state.sf_exception_flags = 0;
  r = sf_extended_mul(state, {0x3FFE, 0x8000000000000000}, {0x0001, 0x8000000000000000});
  EXPECT_EQ(of(r), (words{0x0000, 0x4000000000000000}));
  EXPECT_EQ(state.sf_exception_flags, 0);
  state.sf_exception_flags = 0;
  // The same case in double: 1 - 2^-27 times the smallest normal times 1 + 2^-27 is the smallest
  // normal times 1 - 2^-54, which rounds up to the smallest normal.
  EXPECT_EQ(sf_double_mul(state, 0x3FEFFFFFFC000000, 0x0010000002000000), 0x0010000000000000u);
  EXPECT_EQ(state.sf_exception_flags, sf_flag_underflow | sf_flag_inexact);
}

// Flags accumulate: an operation never clears what an earlier one set.
TEST(SoftfloatExamples, FlagsAreSticky) {
  sf_state state;
  sf_extended_div(state, one, zero_ext);
  sf_extended_add(state, one, {0x3FBF, 0x8000000000000000});
  sf_extended_add(state, one, one);
  // The division by zero leaves 0x04 and the rounded sum adds 0x20. The last sum, 1 + 1, is exact
  // and raises nothing, so it would expose an operation that resets the flags.
  EXPECT_EQ(state.sf_exception_flags, 0x24);
}

}  // namespace
