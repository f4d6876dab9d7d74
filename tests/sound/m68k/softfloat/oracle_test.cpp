// Every operation, rounding mode and format against MPFR, on fixed-seed
// operands from the generator. --oracle-count=N sets the cases per operation
// and mode (and precision); the default keeps the run to seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "oracle.h"

namespace {

using sf_oracle::format;
using sf_oracle::operation;

std::vector<operation> operations_of(format f) {
  std::vector<operation> ops = {operation::add,
                                operation::sub,
                                operation::mul,
                                operation::div,
                                operation::rem,
                                operation::sqrt,
                                operation::round_integral,
                                operation::to_int32,
                                operation::to_int32_trunc,
                                operation::to_int64,
                                operation::to_int64_trunc,
                                operation::from_int32,
                                operation::from_int64,
                                operation::equal,
                                operation::less_equal,
                                operation::less,
                                operation::equal_signalling,
                                operation::less_equal_quiet,
                                operation::less_quiet};
  for (operation op :
       {operation::to_single, operation::to_double, operation::to_extended, operation::to_quad}) {
    if (sf_oracle::result_format(op, f) != f) ops.push_back(op);
  }
  return ops;
}

bool uses_precision(operation op) {
  return op == operation::add || op == operation::sub || op == operation::mul ||
         op == operation::div || op == operation::sqrt;
}

// Operands whose quotient lies halfway between two integers: a = c * (2n + 1)
// and b = 2c, so that the remainder's quotient must go to the even side.
void tie_for_remainder(format f, sf_oracle::operand_generator& generator, sf_oracle::value& a,
                       sf_oracle::value& b) {
  sf_state state;
  sf_oracle::value c = generator.next();
  uint64_t n = generator.next_integer() % 2000;
  sf_oracle::value odd, two;
  odd.low = 2 * n + 1;
  two.low = 2;
  odd = sf_oracle::run_library(state, operation::from_int64, f, odd, odd);
  two = sf_oracle::run_library(state, operation::from_int64, f, two, two);
  a = sf_oracle::run_library(state, operation::mul, f, c, odd);
  b = sf_oracle::run_library(state, operation::mul, f, c, two);
}

// Runs every operation of f under every mode (and, for extended arithmetic,
// every rounding precision); returns the number of operations compared.
long run_format(format f, uint64_t seed) {
  sf_oracle::operand_generator generator(f, seed);
  long compared = 0;
  int failures = 0;
  for (operation op : operations_of(f)) {
    std::vector<uint8_t> precisions = {80};
    if (f == format::extended && uses_precision(op)) precisions = {80, 64, 32};
    for (uint8_t precision : precisions) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        for (int i = 0; i < sf_oracle::oracle_count; ++i) {
          sf_oracle::value a, b;
          if (op == operation::from_int32 || op == operation::from_int64) {
            a.low = generator.next_integer();
          } else {
            a = generator.next();
            if (op == operation::sqrt && i % 5 != 0) {
              // Mostly positive radicands, so that roots are computed.
              if (f == format::extended) {
                a.high &= 0x7FFF;
              } else if (f == format::quad) {
                a.high &= 0x7FFFFFFFFFFFFFFF;
              } else {
                a.low &= f == format::single ? 0x7FFFFFFF : 0x7FFFFFFFFFFFFFFF;
              }
            }
            b = generator.partner(a, op);
            if (op == operation::rem && i % 4 == 0) tie_for_remainder(f, generator, a, b);
          }
          sf_oracle::verdict v = sf_oracle::check_against_mpfr(op, f, mode, precision, a, b);
          ++compared;
          if (!v.match && ++failures <= 20) ADD_FAILURE() << v.detail;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  std::printf("softfloat: %ld %s operations compared with MPFR\n", compared, sf_oracle::name(f));
  return compared;
}

TEST(SoftfloatOracle, ExtendedAgainstMpfr) {
  run_format(format::extended, 0x5EED0001);
}

TEST(SoftfloatOracle, SingleAgainstMpfr) {
  run_format(format::single, 0x5EED0002);
}

TEST(SoftfloatOracle, DoubleAgainstMpfr) {
  run_format(format::double_, 0x5EED0003);
}

TEST(SoftfloatOracle, QuadAgainstMpfr) {
  run_format(format::quad, 0x5EED0004);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sf_oracle::parse_count_option(argc, argv);
  return RUN_ALL_TESTS();
}
