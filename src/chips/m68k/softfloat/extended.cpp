// Extended operations and the conversions to and from extended.
#include "chips/m68k/softfloat/operations.h"

namespace sfi = sf_internal;
using sfi::extended_format;

namespace {

// The shape of extended arithmetic at the state's rounding precision: the
// whole extended exponent range with 64, 53 or 24 significant bits.
sfi::shape arithmetic_shape(const sf_state& state) {
  // The setting is a storage width, not a count of significant bits: 64 selects the 53 bits of a
  // double and 32 the 24 bits of a single. Any other value, 0 included, gives the full 64 bits.
  // The bias stays at 16383 in all three cases, so 2^2000 remains finite even at 24 bits.
  switch (state.sf_extended_precision) {
    case 64:
      return {53, extended_format::bias};
    case 32:
      return {24, extended_format::bias};
    default:
      return extended_format::full;
  }
}

}  // namespace

sf_extended sf_extended_add(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::add<extended_format>(state, a, b, false, arithmetic_shape(state));
}
// Shares the add routine; the true flag turns the sum into a difference.
sf_extended sf_extended_sub(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::add<extended_format>(state, a, b, true, arithmetic_shape(state));
}
sf_extended sf_extended_mul(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::mul<extended_format>(state, a, b, arithmetic_shape(state));
}
sf_extended sf_extended_div(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::div<extended_format>(state, a, b, arithmetic_shape(state));
}
// Takes no arithmetic shape: a remainder is exact in the format of its operands, so there is
// nothing to round to a shorter significand.
sf_extended sf_extended_rem(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::rem<extended_format>(state, a, b);
}
sf_extended sf_extended_sqrt(sf_state& state, sf_extended a) {
  return sfi::sqrt<extended_format>(state, a, arithmetic_shape(state));
}
sf_extended sf_extended_round_integral(sf_state& state, sf_extended a) {
  return sfi::round_integral<extended_format>(state, a);
}

// The cast merely narrows, so the width of 32 given to to_integer is what has to bound the value.
// The last argument selects truncation.
int32_t sf_extended_to_int32(sf_state& state, sf_extended a) {
  return static_cast<int32_t>(sfi::to_integer<extended_format, 32>(state, a, false));
}
int32_t sf_extended_to_int32_trunc(sf_state& state, sf_extended a) {
  return static_cast<int32_t>(sfi::to_integer<extended_format, 32>(state, a, true));
}
int64_t sf_extended_to_int64(sf_state& state, sf_extended a) {
  return sfi::to_integer<extended_format, 64>(state, a, false);
}
int64_t sf_extended_to_int64_trunc(sf_state& state, sf_extended a) {
  return sfi::to_integer<extended_format, 64>(state, a, true);
}

// Narrowing is governed by the destination format; the shape from arithmetic_shape plays no part
// in the conversions.
uint32_t sf_extended_to_single(sf_state& state, sf_extended a) {
  return sfi::convert<extended_format, sfi::single_format>(state, a);
}
uint64_t sf_extended_to_double(sf_state& state, sf_extended a) {
  return sfi::convert<extended_format, sfi::double_format>(state, a);
}
sf_quad sf_extended_to_quad(sf_state& state, sf_extended a) {
  return sfi::convert<extended_format, sfi::quad_format>(state, a);
}
// The magnitude of an int32_t or int64_t is at most 2^63 and fits the 64-bit significand, so
// neither integer conversion has to round.
sf_extended sf_int32_to_extended(sf_state& state, int32_t a) {
  return sfi::from_int64<extended_format>(state, a);
}
sf_extended sf_int64_to_extended(sf_state& state, int64_t a) {
  return sfi::from_int64<extended_format>(state, a);
}
sf_extended sf_single_to_extended(sf_state& state, uint32_t a) {
  return sfi::convert<sfi::single_format, extended_format>(state, a);
}
sf_extended sf_double_to_extended(sf_state& state, uint64_t a) {
  return sfi::convert<sfi::double_format, extended_format>(state, a);
}
// Unlike the widening from single and double, this can round: 113 significant bits have to fit
// into 64.
sf_extended sf_quad_to_extended(sf_state& state, const sf_quad& a) {
  return sfi::convert<sfi::quad_format, extended_format>(state, a);
}

// The last argument separates signalling from quiet comparison. By IEEE 754 convention equality is
// quiet while the ordered relations signal on a NaN.
bool sf_extended_equal(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::equal, false);
}
bool sf_extended_less_equal(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::less_equal, true);
}
// For "greater", swap a and b; negating less_equal would give true for a NaN operand.
bool sf_extended_less(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::less, true);
}
bool sf_extended_equal_signalling(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::equal, true);
}
bool sf_extended_less_equal_quiet(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::less_equal, false);
}
bool sf_extended_less_quiet(sf_state& state, sf_extended a, sf_extended b) {
  return sfi::compare<extended_format>(state, a, b, sfi::relation::less, false);
}
// Without a state parameter, the two classifiers cannot raise exception flags.
bool sf_extended_is_nan(sf_extended a) {
  return extended_format::is_nan(a);
}
bool sf_extended_is_signalling_nan(sf_extended a) {
  return extended_format::is_signalling_nan(a);
}
