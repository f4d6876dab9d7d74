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
          sf_oracle::make_operands(generator, op, f, i, a, b);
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

// Extended encodings whose integer bit disagrees with the exponent, on the
// paths where an operation decides its result without computing it (an
// operand given back, an infinity, a zero, the invalid NaN), beside computed
// neighbours: MPFR gives the value and flags, and the result must be the one
// canonical encoding of that value.
TEST(SoftfloatOracle, ExtendedNonCanonicalOperandsGiveCanonicalResults) {
  using sf_oracle::value;
  const value one = {0x3FFF, 0x8000000000000000}, four = {0x4001, 0x8000000000000000};
  const value infinity = {0x7FFF, 0x8000000000000000};
  const value unnormal_half = {0x3FFF, 0x4000000000000000};
  const value unnormal_one = {0x4000, 0x4000000000000000};
  const value unnormal_three = {0x4001, 0x6000000000000000};
  const value unnormal_two = {0x4001, 0x4000000000000000};
  const value unnormal_huge = {0x4040, 0x4000000000000001};  // an integer above 2^64
  const value unnormal_tiny = {0x0001, 0x0000000000000001};  // the smallest denormal
  const value pseudo_denormal = {0x0000, 0x8000000000000001};
  const value pseudo_infinity = {0x7FFF, 0x0000000000000000};
  const value minus_pseudo_infinity = {0xFFFF, 0x0000000000000000};
  const value pseudo_zero = {0x1234, 0x0000000000000000};
  const value minus_pseudo_zero = {0x9234, 0x0000000000000000};
  struct row {
    operation op;
    value a, b;
  };
  const row rows[] = {
      // The remainder is a itself when |a| <= |b| / 2 or b is infinite.
      {operation::rem, unnormal_half, one},
      {operation::rem, pseudo_denormal, one},
      {operation::rem, unnormal_one, four},
      {operation::rem, unnormal_tiny, one},
      {operation::rem, unnormal_one, pseudo_infinity},
      {operation::rem, pseudo_denormal, infinity},
      {operation::rem, pseudo_zero, one},
      {operation::rem, minus_pseudo_zero, pseudo_infinity},
      {operation::rem, pseudo_infinity, one},
      {operation::rem, one, pseudo_zero},
      {operation::rem, unnormal_three, unnormal_two},
      {operation::rem, four, unnormal_three},
      // Round to integral gives back zeros, infinities and values too large
      // to have a fraction.
      {operation::round_integral, pseudo_infinity, {}},
      {operation::round_integral, minus_pseudo_infinity, {}},
      {operation::round_integral, pseudo_zero, {}},
      {operation::round_integral, minus_pseudo_zero, {}},
      {operation::round_integral, unnormal_huge, {}},
      {operation::round_integral, unnormal_three, {}},
      {operation::round_integral, pseudo_denormal, {}},
      // The other operations' infinities, zeros and invalid results.
      {operation::sqrt, pseudo_infinity, {}},
      {operation::sqrt, minus_pseudo_infinity, {}},
      {operation::sqrt, minus_pseudo_zero, {}},
      {operation::sqrt, unnormal_half, {}},
      {operation::add, pseudo_zero, unnormal_half},
      {operation::add, unnormal_one, pseudo_infinity},
      {operation::add, pseudo_infinity, minus_pseudo_infinity},
      {operation::sub, minus_pseudo_zero, pseudo_zero},
      {operation::mul, pseudo_infinity, unnormal_half},
      {operation::mul, pseudo_zero, pseudo_infinity},
      {operation::mul, minus_pseudo_zero, unnormal_one},
      {operation::div, unnormal_one, pseudo_infinity},
      {operation::div, pseudo_infinity, pseudo_denormal},
      {operation::div, unnormal_one, minus_pseudo_zero},
      {operation::to_quad, pseudo_infinity, {}},
      {operation::to_quad, pseudo_denormal, {}},
      {operation::to_double, unnormal_tiny, {}},
      {operation::to_int32, minus_pseudo_infinity, {}},
      {operation::to_int64_trunc, unnormal_three, {}},
      {operation::equal, pseudo_zero, minus_pseudo_zero},
      {operation::less, pseudo_infinity, infinity},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> precisions = {80};
    if (uses_precision(r.op)) precisions = {80, 64, 32};
    for (uint8_t precision : precisions) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        const sf_oracle::verdict v =
            sf_oracle::check_against_mpfr(r.op, format::extended, mode, precision, r.a, r.b);
        EXPECT_TRUE(v.match) << v.detail;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sf_oracle::parse_count_option(argc, argv);
  return RUN_ALL_TESTS();
}
