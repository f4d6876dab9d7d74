// Quad operations and the conversions between quad and single, double and
// the integers.
#include "chips/m68k/softfloat/operations.h"

namespace sfi = sf_internal;

// Offers quad arithmetic, comparison and conversion as plain functions by binding the shared
// templates to quad_format. Operands are unpacked, special values are settled first, and finite
// results are rounded to the destination's full shape. The caller's sf_state supplies the rounding
// mode and gathers exception flags, which are ORed in beside those already set.
sf_quad sf_quad_add(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::add<sfi::quad_format>(state, a, b, false, sfi::quad_format::full);
}
// The subtract flag flips b's sign only after the NaN check, so a NaN b keeps its own sign. Equal
// finite operands give +0, or -0 when rounding down.
sf_quad sf_quad_sub(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::add<sfi::quad_format>(state, a, b, true, sfi::quad_format::full);
}
sf_quad sf_quad_mul(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::mul<sfi::quad_format>(state, a, b, sfi::quad_format::full);
}
sf_quad sf_quad_div(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::div<sfi::quad_format>(state, a, b, sfi::quad_format::full);
}
// No shape is passed because the result is exact. 5 rem 3 is -1, since 5/3 is nearest to 2. The
// reduction loop handles a few exponent bits per pass, so widely separated exponents take longer.
sf_quad sf_quad_rem(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::rem<sfi::quad_format>(state, a, b);
}
// Quad precision exceeds 64 bits, so the root is built one bit per step. -0 comes back as -0,
// while other negative numbers raise invalid.
sf_quad sf_quad_sqrt(sf_state& state, const sf_quad& a) {
  return sfi::sqrt<sfi::quad_format>(state, a, sfi::quad_format::full);
}
sf_quad sf_quad_round_integral(sf_state& state, const sf_quad& a) {
  return sfi::round_integral<sfi::quad_format>(state, a);
}
bool sf_quad_equal(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::equal, false);
}
bool sf_quad_less_equal(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::less_equal, true);
}
bool sf_quad_less(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::less, true);
}
bool sf_quad_equal_signalling(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::equal, true);
}
bool sf_quad_less_equal_quiet(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::less_equal, false);
}
bool sf_quad_less_quiet(sf_state& state, const sf_quad& a, const sf_quad& b) {
  return sfi::compare<sfi::quad_format>(state, a, b, sfi::relation::less, false);
}
bool sf_quad_is_nan(const sf_quad& a) {
  return sfi::quad_format::is_nan(a);
}
bool sf_quad_is_signalling_nan(const sf_quad& a) {
  return sfi::quad_format::is_signalling_nan(a);
}
// The cast loses nothing because the helper has already saturated to 32 bits. A NaN raises invalid
// and gives 2^31 - 1, whatever its sign.
int32_t sf_quad_to_int32(sf_state& state, const sf_quad& a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::quad_format, 32>(state, a, false));
}
int32_t sf_quad_to_int32_trunc(sf_state& state, const sf_quad& a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::quad_format, 32>(state, a, true));
}
// -2^63 converts exactly, but +2^63 saturates to 2^63 - 1 with invalid.
int64_t sf_quad_to_int64(sf_state& state, const sf_quad& a) {
  return sfi::to_integer<sfi::quad_format, 64>(state, a, false);
}
int64_t sf_quad_to_int64_trunc(sf_state& state, const sf_quad& a) {
  return sfi::to_integer<sfi::quad_format, 64>(state, a, true);
}
uint32_t sf_quad_to_single(sf_state& state, const sf_quad& a) {
  return sfi::convert<sfi::quad_format, sfi::single_format>(state, a);
}
uint64_t sf_quad_to_double(sf_state& state, const sf_quad& a) {
  return sfi::convert<sfi::quad_format, sfi::double_format>(state, a);
}
// Exact, since a quad significand has room for any 64-bit integer.
sf_quad sf_int32_to_quad(sf_state& state, int32_t a) {
  return sfi::from_int64<sfi::quad_format>(state, a);
}
sf_quad sf_int64_to_quad(sf_state& state, int64_t a) {
  return sfi::from_int64<sfi::quad_format>(state, a);
}
// Numbers widen exactly, but a signalling NaN still raises invalid and comes back quiet.
sf_quad sf_single_to_quad(sf_state& state, uint32_t a) {
  return sfi::convert<sfi::single_format, sfi::quad_format>(state, a);
}
sf_quad sf_double_to_quad(sf_state& state, uint64_t a) {
  return sfi::convert<sfi::double_format, sfi::quad_format>(state, a);
}
