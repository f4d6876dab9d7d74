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
  // Conversions depend on the format: one whose result would be f itself is left out, so a quad
  // run skips to_quad.
  for (operation op :
       {operation::to_single, operation::to_double, operation::to_extended, operation::to_quad}) {
    if (sf_oracle::result_format(op, f) != f) ops.push_back(op);
  }
  return ops;
}

// Tells run_format which operations to repeat at each rounding precision; the others run once per
// mode, at 80.
bool uses_precision(operation op) {
  return op == operation::add || op == operation::sub || op == operation::mul ||
         op == operation::div || op == operation::sqrt;
}

// Runs every operation of f under every mode (and, for extended arithmetic,
// every rounding precision); returns the number of operations compared.
long run_format(format f, uint64_t seed) {
  // One generator serves all the loops, so the operands of a case can depend on the cases before
  // it. Reordering operations or changing the count may therefore change what later cases test,
  // even with the same seed.
  sf_oracle::operand_generator generator(f, seed);
  long compared = 0;
  int failures = 0;
  for (operation op : operations_of(f)) {
    std::vector<uint8_t> precisions = {80};
    // An extended add costs 3 x 4 x oracle_count cases, against 4 x oracle_count for an extended
    // rem or a single add.
    if (f == format::extended && uses_precision(op)) precisions = {80, 64, 32};
    for (uint8_t precision : precisions) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        for (int i = 0; i < sf_oracle::oracle_count; ++i) {
          sf_oracle::value a, b;
          sf_oracle::make_operands(generator, op, f, i, a, b);
          sf_oracle::verdict v = sf_oracle::check_against_mpfr(op, f, mode, precision, a, b);
          ++compared;
          // The counter moves only on a mismatch, because && stops at a match. The first 20
          // mismatches print their details; later ones are just counted, which keeps a broad
          // failure readable.
          if (!v.match && ++failures <= 20) ADD_FAILURE() << v.detail;
        }
      }
    }
  }
  // Reports the full number of mismatches, including those past the 20 printed.
  EXPECT_EQ(failures, 0);
  std::printf("softfloat: %ld %s operations compared with MPFR\n", compared, sf_oracle::name(f));
  return compared;
}

// The returned count is not needed here, since the expectations inside run_format fail the test
// themselves.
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
  // Comes after InitGoogleTest, which takes its own flags out of argv, and before the tests run,
  // since run_format reads the count as its loop limit.
  sf_oracle::parse_count_option(argc, argv);
  return RUN_ALL_TESTS();
}
