// Differential testing of the software floating point: an operand generator
// per format, the library's operations behind one dispatch, and the expected
// result of every operation from MPFR, decoded and compared independently of
// the library's own decoding.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "chips/m68k/softfloat/softfloat.h"

namespace sf_oracle {

enum class format : uint8_t { single, double_, extended, quad };

// A value of any format as two words: single and double in low; extended as
// (sign_exponent, significand); quad as (upper, lower).
struct value {
  uint64_t high = 0, low = 0;
  bool operator==(const value&) const = default;
};

enum class operation : uint8_t {
  add,
  sub,
  mul,
  div,
  rem,
  sqrt,
  round_integral,
  to_int32,
  to_int32_trunc,
  to_int64,
  to_int64_trunc,
  from_int32,  // operand a.low holds the integer
  from_int64,
  to_single,
  to_double,
  to_extended,
  to_quad,
  equal,
  less_equal,
  less,
  equal_signalling,
  less_equal_quiet,
  less_quiet,
};

const char* name(format f);
const char* name(operation op);
bool has_two_operands(operation op);
bool returns_integer(operation op);
bool returns_bool(operation op);
// The format of the result of op applied to operands of format f.
format result_format(operation op, format f);

// Operands that reach the interesting cases: special values, the ends of the
// exponent range, random significands and significand patterns, and pairs
// whose exact result lies on or next to a rounding boundary.
class operand_generator {
 public:
  operand_generator(format f, uint64_t seed) : format_(f), random_(seed) {}
  value next();
  // a second operand chosen for the first and the operation.
  value partner(const value& a, operation op);
  uint64_t next_integer();

 private:
  value encode(bool sign, int32_t field, uint64_t fraction_high, uint64_t fraction_low);
  value with_field(int32_t field);
  uint64_t bits(int count);
  format format_;
  std::mt19937_64 random_;
};

// The i-th operands of a run of op: integers for the conversions from
// integers, mostly positive radicands for square roots, and for one remainder
// in four a pair whose quotient lies halfway between two integers.
void make_operands(operand_generator& generator, operation op, format f, int i, value& a, value& b);

// The library's result as a value (integers and booleans in low, sign-extended).
value run_library(sf_state& state, operation op, format f, const value& a, const value& b);

// What MPFR says op must give, with the flags, and whether the library's
// result and flags match it. precision is sf_extended_precision.
struct verdict {
  bool match;
  std::string detail;  // the operands, both results and both flag sets when they differ
};
verdict check_against_mpfr(operation op, format f, uint8_t mode, uint8_t precision, const value& a,
                           const value& b);

// The library's NaN rules, written out again for the comparisons with the host.
bool is_nan(format f, const value& v);
value expected_nan(operation op, format f, const value& a, const value& b);
std::string describe(format f, const value& v);

// Number of random cases per (operation, mode) in the oracle runs, from the
// test program's command line (--oracle-count=N); a fixed default keeps ctest
// quick.
extern int oracle_count;
void parse_count_option(int argc, char** argv);

}  // namespace sf_oracle
