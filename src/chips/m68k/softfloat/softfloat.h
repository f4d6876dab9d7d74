// Software IEEE 754 binary floating point on integer arithmetic only, for the
// 680x0 floating-point unit: single, double, the 80-bit extended format of the
// MC68881 and quad. No result depends on the host's floating-point unit.
//
// Every operation takes the caller's sf_state: the processor owns one and
// passes it in, so processors on different threads (or boards sharing a
// thread by context switches) never see each other's rounding mode or flags.
// Exceptional conditions never trap: each gives a defined result and ORs
// sticky bits into sf_exception_flags.
//
// Map of the folder:
//   softfloat.h        this interface: formats, state, every operation
//   unpacked.h         internal: 128-bit helpers, the unpacked form, rounding
//   formats.h          internal: encoding and decoding of the four formats
//   operations.h       internal: the arithmetic shared by all formats
//   extended.cpp       extended operations and conversions to and from extended
//   single_double.cpp  single and double operations and their conversions
//   quad.cpp           quad operations and their conversions
#pragma once

#include <cstdint>

// An 80-bit extended value: 16-bit sign and exponent (bias 16383), 64-bit
// significand with an explicit integer bit. FP0-FP7 are held in this form.
// Operands whose integer bit disagrees with the exponent (unnormals,
// pseudo-denormals, pseudo-infinities) are read at their value; every
// extended result, an operand given back included, is canonical.
struct sf_extended {
  uint16_t sign_exponent;  // bit 15 sign, bits 14-0 biased exponent
  uint64_t significand;    // bit 63 integer bit
};

// A binary128 value: sign bit 63 and biased exponent bits 62-48 of upper,
// then the 112-bit fraction (upper bits 47-0, lower bits 63-0).
struct sf_quad {
  uint64_t upper;
  uint64_t lower;
};

// Rounding modes, in the encoding of the FPCR rounding field.
inline constexpr uint8_t sf_round_nearest_even = 0;  // RN
inline constexpr uint8_t sf_round_to_zero = 1;       // RZ
inline constexpr uint8_t sf_round_down = 2;          // RM, toward minus infinity
inline constexpr uint8_t sf_round_up = 3;            // RP, toward plus infinity

// Exception flag bits of sf_exception_flags. Bit 0x02 is never set.
inline constexpr uint8_t sf_flag_invalid = 0x01;
inline constexpr uint8_t sf_flag_divide_by_zero = 0x04;
inline constexpr uint8_t sf_flag_overflow = 0x08;  // always with inexact
inline constexpr uint8_t sf_flag_underflow = 0x10;
inline constexpr uint8_t sf_flag_inexact = 0x20;

// The state every operation reads and whose flags it accumulates. A zeroed
// record is the start state (precision 0 acts as 80).
struct sf_state {
  uint8_t sf_rounding_mode = sf_round_nearest_even;  // 0 RN, 1 RZ, 2 RM, 3 RP
  uint8_t sf_exception_flags = 0;                    // sticky; operations only OR bits in
  uint8_t sf_tininess_mode = 0;                      // 0 after rounding, 1 before rounding
  uint8_t sf_extended_precision = 80;  // extended add/sub/mul/div/sqrt: 80, 64 (53 bits) or 32 (24)
};

// ORs flag bits into the state.
inline void sf_raise_flags(sf_state& state, uint8_t flags) {
  state.sf_exception_flags |= flags;
}

// --- extended.cpp: extended operations ---------------------------------------
// Arithmetic rounds by sf_rounding_mode at sf_extended_precision; the
// remainder is exact.
sf_extended sf_extended_add(sf_state& state, sf_extended a, sf_extended b);
sf_extended sf_extended_sub(sf_state& state, sf_extended a, sf_extended b);
sf_extended sf_extended_mul(sf_state& state, sf_extended a, sf_extended b);
sf_extended sf_extended_div(sf_state& state, sf_extended a, sf_extended b);
sf_extended sf_extended_rem(sf_state& state, sf_extended a, sf_extended b);  // IEEE remainder
sf_extended sf_extended_sqrt(sf_state& state, sf_extended a);
sf_extended sf_extended_round_integral(sf_state& state, sf_extended a);  // by mode, 64 bits
// Conversions to integer saturate: a NaN gives the largest positive integer,
// an out-of-range value the limit on its side, both with invalid.
int32_t sf_extended_to_int32(sf_state& state, sf_extended a);
int32_t sf_extended_to_int32_trunc(sf_state& state, sf_extended a);  // toward zero
int64_t sf_extended_to_int64(sf_state& state, sf_extended a);
int64_t sf_extended_to_int64_trunc(sf_state& state, sf_extended a);  // toward zero
uint32_t sf_extended_to_single(sf_state& state, sf_extended a);
uint64_t sf_extended_to_double(sf_state& state, sf_extended a);
sf_quad sf_extended_to_quad(sf_state& state, sf_extended a);         // exact
sf_extended sf_int32_to_extended(sf_state& state, int32_t a);        // exact
sf_extended sf_int64_to_extended(sf_state& state, int64_t a);        // exact
sf_extended sf_single_to_extended(sf_state& state, uint32_t a);      // exact
sf_extended sf_double_to_extended(sf_state& state, uint64_t a);      // exact
sf_extended sf_quad_to_extended(sf_state& state, const sf_quad& a);  // by mode, always 64 bits
// Comparisons: +0 equals -0; any NaN operand gives false. The quiet ones
// raise invalid only for a signalling NaN, the signalling ones for any NaN.
bool sf_extended_equal(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_less_equal(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_less(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_equal_signalling(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_less_equal_quiet(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_less_quiet(sf_state& state, sf_extended a, sf_extended b);
bool sf_extended_is_nan(sf_extended a);
bool sf_extended_is_signalling_nan(sf_extended a);

// --- single_double.cpp: single operations (bit patterns in uint32_t) ----------
uint32_t sf_single_add(sf_state& state, uint32_t a, uint32_t b);
uint32_t sf_single_sub(sf_state& state, uint32_t a, uint32_t b);
uint32_t sf_single_mul(sf_state& state, uint32_t a, uint32_t b);
uint32_t sf_single_div(sf_state& state, uint32_t a, uint32_t b);
uint32_t sf_single_rem(sf_state& state, uint32_t a, uint32_t b);
uint32_t sf_single_sqrt(sf_state& state, uint32_t a);
uint32_t sf_single_round_integral(sf_state& state, uint32_t a);
bool sf_single_equal(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_less_equal(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_less(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_equal_signalling(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_less_equal_quiet(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_less_quiet(sf_state& state, uint32_t a, uint32_t b);
bool sf_single_is_nan(uint32_t a);
bool sf_single_is_signalling_nan(uint32_t a);
int32_t sf_single_to_int32(sf_state& state, uint32_t a);
int32_t sf_single_to_int32_trunc(sf_state& state, uint32_t a);
int64_t sf_single_to_int64(sf_state& state, uint32_t a);
int64_t sf_single_to_int64_trunc(sf_state& state, uint32_t a);
uint32_t sf_int32_to_single(sf_state& state, int32_t a);
uint32_t sf_int64_to_single(sf_state& state, int64_t a);
uint64_t sf_single_to_double(sf_state& state, uint32_t a);  // exact

// --- single_double.cpp: double operations (bit patterns in uint64_t) ----------
uint64_t sf_double_add(sf_state& state, uint64_t a, uint64_t b);
uint64_t sf_double_sub(sf_state& state, uint64_t a, uint64_t b);
uint64_t sf_double_mul(sf_state& state, uint64_t a, uint64_t b);
uint64_t sf_double_div(sf_state& state, uint64_t a, uint64_t b);
uint64_t sf_double_rem(sf_state& state, uint64_t a, uint64_t b);
uint64_t sf_double_sqrt(sf_state& state, uint64_t a);
uint64_t sf_double_round_integral(sf_state& state, uint64_t a);
bool sf_double_equal(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_less_equal(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_less(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_equal_signalling(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_less_equal_quiet(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_less_quiet(sf_state& state, uint64_t a, uint64_t b);
bool sf_double_is_nan(uint64_t a);
bool sf_double_is_signalling_nan(uint64_t a);
int32_t sf_double_to_int32(sf_state& state, uint64_t a);
int32_t sf_double_to_int32_trunc(sf_state& state, uint64_t a);
int64_t sf_double_to_int64(sf_state& state, uint64_t a);
int64_t sf_double_to_int64_trunc(sf_state& state, uint64_t a);
uint64_t sf_int32_to_double(sf_state& state, int32_t a);  // exact
uint64_t sf_int64_to_double(sf_state& state, int64_t a);
uint32_t sf_double_to_single(sf_state& state, uint64_t a);

// --- quad.cpp: quad operations -------------------------------------------------
sf_quad sf_quad_add(sf_state& state, const sf_quad& a, const sf_quad& b);
sf_quad sf_quad_sub(sf_state& state, const sf_quad& a, const sf_quad& b);
sf_quad sf_quad_mul(sf_state& state, const sf_quad& a, const sf_quad& b);
sf_quad sf_quad_div(sf_state& state, const sf_quad& a, const sf_quad& b);
sf_quad sf_quad_rem(sf_state& state, const sf_quad& a, const sf_quad& b);
sf_quad sf_quad_sqrt(sf_state& state, const sf_quad& a);
sf_quad sf_quad_round_integral(sf_state& state, const sf_quad& a);
bool sf_quad_equal(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_less_equal(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_less(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_equal_signalling(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_less_equal_quiet(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_less_quiet(sf_state& state, const sf_quad& a, const sf_quad& b);
bool sf_quad_is_nan(const sf_quad& a);
bool sf_quad_is_signalling_nan(const sf_quad& a);
int32_t sf_quad_to_int32(sf_state& state, const sf_quad& a);
int32_t sf_quad_to_int32_trunc(sf_state& state, const sf_quad& a);
int64_t sf_quad_to_int64(sf_state& state, const sf_quad& a);
int64_t sf_quad_to_int64_trunc(sf_state& state, const sf_quad& a);
uint32_t sf_quad_to_single(sf_state& state, const sf_quad& a);
uint64_t sf_quad_to_double(sf_state& state, const sf_quad& a);
sf_quad sf_int32_to_quad(sf_state& state, int32_t a);    // exact
sf_quad sf_int64_to_quad(sf_state& state, int64_t a);    // exact
sf_quad sf_single_to_quad(sf_state& state, uint32_t a);  // exact
sf_quad sf_double_to_quad(sf_state& state, uint64_t a);  // exact
