// Single and double operations and the conversions between them and the
// integers.
#include "chips/m68k/softfloat/operations.h"

namespace sfi = sf_internal;

// Binds the shared templates to single_format and double_format, with values passed as raw bit
// patterns in uint32_t and uint64_t. Each arithmetic call unpacks its operands, deals with NaNs,
// infinities and zeros, and rounds what remains to the format's full shape. The rounding mode is
// read from sf_state and exceptions are ORed into its flags, so both formats share one record of
// what went wrong.
uint32_t sf_single_add(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::add<sfi::single_format>(state, a, b, false, sfi::single_format::full);
}
uint32_t sf_single_sub(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::add<sfi::single_format>(state, a, b, true, sfi::single_format::full);
}
uint32_t sf_single_mul(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::mul<sfi::single_format>(state, a, b, sfi::single_format::full);
}
uint32_t sf_single_div(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::div<sfi::single_format>(state, a, b, sfi::single_format::full);
}
// The result can have the opposite sign to a: 3 rem 4 is -1, because 3/4 is nearest to 1. 2 rem 4
// stays 2, as the tie goes to the even quotient 0.
uint32_t sf_single_rem(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::rem<sfi::single_format>(state, a, b);
}
// An even exponent halves the significand before the root is taken. For 4 the exponent is 2, the
// radicand 2^126 and its root 2^63, which is 1.0 with exponent 1, so 2.
uint32_t sf_single_sqrt(sf_state& state, uint32_t a) {
  return sfi::sqrt<sfi::single_format>(state, a, sfi::single_format::full);
}
uint32_t sf_single_round_integral(sf_state& state, uint32_t a) {
  return sfi::round_integral<sfi::single_format>(state, a);
}
// Quiet: only a signalling NaN raises invalid. +0 and -0 compare equal although their bits differ,
// so comparing the raw integers would not do.
bool sf_single_equal(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::equal, false);
}
bool sf_single_less_equal(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::less_equal, true);
}
// False for a NaN on either side, so a false result does not mean b <= a. Any NaN here also raises
// invalid, unlike in the quiet form.
bool sf_single_less(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::less, true);
}
bool sf_single_equal_signalling(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::equal, true);
}
bool sf_single_less_equal_quiet(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::less_equal, false);
}
bool sf_single_less_quiet(sf_state& state, uint32_t a, uint32_t b) {
  return sfi::compare<sfi::single_format>(state, a, b, sfi::relation::less, false);
}
// Takes no state, so even a signalling NaN can be tested without raising a flag.
bool sf_single_is_nan(uint32_t a) {
  return sfi::single_format::is_nan(a);
}
bool sf_single_is_signalling_nan(uint32_t a) {
  return sfi::single_format::is_signalling_nan(a);
}
int32_t sf_single_to_int32(sf_state& state, uint32_t a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::single_format, 32>(state, a, false));
}
// Ignores the rounding mode in state and drops the fraction: -1.75 gives -1 with inexact.
// Out-of-range input raises invalid without inexact.
int32_t sf_single_to_int32_trunc(sf_state& state, uint32_t a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::single_format, 32>(state, a, true));
}
int64_t sf_single_to_int64(sf_state& state, uint32_t a) {
  return sfi::to_integer<sfi::single_format, 64>(state, a, false);
}
int64_t sf_single_to_int64_trunc(sf_state& state, uint32_t a) {
  return sfi::to_integer<sfi::single_format, 64>(state, a, true);
}
// May round, as a single holds 24 significant bits: 2^24 + 1 has no exact form.
uint32_t sf_int32_to_single(sf_state& state, int32_t a) {
  return sfi::from_int64<sfi::single_format>(state, a);
}
// Rounds straight from 64 bits to single; going through double could round twice and give a
// different result.
uint32_t sf_int64_to_single(sf_state& state, int64_t a) {
  return sfi::from_int64<sfi::single_format>(state, a);
}
uint64_t sf_single_to_double(sf_state& state, uint32_t a) {
  return sfi::convert<sfi::single_format, sfi::double_format>(state, a);
}

uint64_t sf_double_add(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::add<sfi::double_format>(state, a, b, false, sfi::double_format::full);
}
uint64_t sf_double_sub(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::add<sfi::double_format>(state, a, b, true, sfi::double_format::full);
}
uint64_t sf_double_mul(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::mul<sfi::double_format>(state, a, b, sfi::double_format::full);
}
uint64_t sf_double_div(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::div<sfi::double_format>(state, a, b, sfi::double_format::full);
}
uint64_t sf_double_rem(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::rem<sfi::double_format>(state, a, b);
}
// Double precision is still within 64 bits, so this takes the same whole-word root path as single,
// with the remainder deciding the sticky bit.
uint64_t sf_double_sqrt(sf_state& state, uint64_t a) {
  return sfi::sqrt<sfi::double_format>(state, a, sfi::double_format::full);
}
uint64_t sf_double_round_integral(sf_state& state, uint64_t a) {
  return sfi::round_integral<sfi::double_format>(state, a);
}
bool sf_double_equal(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::equal, false);
}
bool sf_double_less_equal(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::less_equal, true);
}
bool sf_double_less(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::less, true);
}
bool sf_double_equal_signalling(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::equal, true);
}
bool sf_double_less_equal_quiet(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::less_equal, false);
}
bool sf_double_less_quiet(sf_state& state, uint64_t a, uint64_t b) {
  return sfi::compare<sfi::double_format>(state, a, b, sfi::relation::less, false);
}
bool sf_double_is_nan(uint64_t a) {
  return sfi::double_format::is_nan(a);
}
bool sf_double_is_signalling_nan(uint64_t a) {
  return sfi::double_format::is_signalling_nan(a);
}
int32_t sf_double_to_int32(sf_state& state, uint64_t a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::double_format, 32>(state, a, false));
}
int32_t sf_double_to_int32_trunc(sf_state& state, uint64_t a) {
  return static_cast<int32_t>(sfi::to_integer<sfi::double_format, 32>(state, a, true));
}
int64_t sf_double_to_int64(sf_state& state, uint64_t a) {
  return sfi::to_integer<sfi::double_format, 64>(state, a, false);
}
int64_t sf_double_to_int64_trunc(sf_state& state, uint64_t a) {
  return sfi::to_integer<sfi::double_format, 64>(state, a, true);
}
// Exact, as 53 significant bits hold any 32-bit integer.
uint64_t sf_int32_to_double(sf_state& state, int32_t a) {
  return sfi::from_int64<sfi::double_format>(state, a);
}
// Magnitudes above 2^53 may round. The lowest int64_t works because its magnitude is formed in
// unsigned arithmetic.
uint64_t sf_int64_to_double(sf_state& state, int64_t a) {
  return sfi::from_int64<sfi::double_format>(state, a);
}
// Rounds by the mode in state. A NaN keeps its sign and the top of its fraction, and a signalling
// one raises invalid.
uint32_t sf_double_to_single(sf_state& state, uint64_t a) {
  return sfi::convert<sfi::double_format, sfi::single_format>(state, a);
}
