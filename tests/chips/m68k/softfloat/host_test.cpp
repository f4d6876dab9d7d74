// The software floating point against the host's own arithmetic: SSE for
// single and double, the x87 (whose long double is the same 80-bit extended
// format) at each of its precision controls, and __float128 for quad. Values
// and flags must agree; NaN results are held to the library's NaN rule, since
// the hosts choose their NaNs differently. Also: the library's results do not
// move with the host's rounding mode, x87 precision or MXCSR settings.
#include <gtest/gtest.h>
#include <immintrin.h>
#include <quadmath.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "oracle.h"

namespace {

using sf_oracle::format;
using sf_oracle::operation;
using sf_oracle::value;

const int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};

uint8_t host_flags() {
  int e = std::fetestexcept(FE_ALL_EXCEPT);
  uint8_t flags = 0;
  if (e & FE_INVALID) flags |= sf_flag_invalid;
  if (e & FE_DIVBYZERO) flags |= sf_flag_divide_by_zero;
  if (e & FE_OVERFLOW) flags |= sf_flag_overflow;
  if (e & FE_UNDERFLOW) flags |= sf_flag_underflow;
  if (e & FE_INEXACT) flags |= sf_flag_inexact;
  return flags;
}

uint16_t x87_control() {
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}
void set_x87_control(uint16_t control) {
  asm volatile("fldcw %0" : : "m"(control));
}
// x87 precision control bits 9-8: 00 24 bits, 10 53 bits, 11 64 bits.
uint16_t precision_control(uint8_t precision) {
  return precision == 32 ? 0x0000 : precision == 64 ? 0x0200 : 0x0300;
}

float as_float(uint64_t bits) {
  uint32_t b = static_cast<uint32_t>(bits);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
double as_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
long double as_long_double(const value& v) {
  long double x = 0;
  uint16_t se = static_cast<uint16_t>(v.high);
  std::memcpy(&x, &v.low, 8);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
  return x;
}
__float128 as_float128(const value& v) {
  __float128 q;
  uint64_t words[2] = {v.low, v.high};
  std::memcpy(&q, words, 16);
  return q;
}
value of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return {0, b};
}
value of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return {0, b};
}
value of(long double x) {
  value v;
  uint16_t se;
  std::memcpy(&v.low, &x, 8);
  std::memcpy(&se, reinterpret_cast<const char*>(&x) + 8, 2);
  v.high = se;
  return v;
}
value of(__float128 q) {
  uint64_t words[2];
  std::memcpy(words, &q, 16);
  return {words[1], words[0]};
}
value of_integer(int64_t v) {
  return {0, static_cast<uint64_t>(v)};
}

// What a host computed: the value (in the result's format, or an integer or
// boolean in low) and its flags. invalid_value_differs marks conversions to
// integer whose out-of-range result the host encodes its own way.
struct host_result {
  value v;
  uint8_t flags;
};

// Runs one host operation under the mode with the flags cleared first. The
// operands pass through volatile storage so that nothing is folded at compile
// time or moved across the mode change.
template <typename T>
T launder(T x) {
  volatile T v = x;
  return v;
}

// The operations every host type has in the language itself: arithmetic,
// conversions from integers and to single and double, comparisons (== and
// the quiet isless forms do not signal on quiet NaNs, < and <= do). Returns
// false for an operation the caller must do itself.
template <typename T>
bool language_operation(operation op, T x, T y, const value& a, value& r) {
  switch (op) {
    case operation::add:
      r = of(launder(x + y));
      return true;
    case operation::sub:
      r = of(launder(x - y));
      return true;
    case operation::mul:
      r = of(launder(x * y));
      return true;
    case operation::div:
      r = of(launder(x / y));
      return true;
    case operation::from_int32:
      r = of(launder(static_cast<T>(launder(static_cast<int32_t>(a.low)))));
      return true;
    case operation::from_int64:
      r = of(launder(static_cast<T>(launder(static_cast<int64_t>(a.low)))));
      return true;
    case operation::to_single:
      r = of(launder(static_cast<float>(x)));
      return true;
    case operation::to_double:
      r = of(launder(static_cast<double>(x)));
      return true;
    case operation::equal:
      r = {0, x == y};
      return true;
    case operation::less_equal:
      r = {0, x <= y};
      return true;
    case operation::less:
      r = {0, x < y};
      return true;
    case operation::less_equal_quiet:
      r = {0, __builtin_islessequal(x, y) != 0};
      return true;
    case operation::less_quiet:
      r = {0, __builtin_isless(x, y) != 0};
      return true;
    default:
      return false;
  }
}

// SSE's square root and conversions to integer, by the current mode or
// toward zero.
value sse_operation(operation op, float x) {
  __m128 v = _mm_set_ss(x);
  switch (op) {
    case operation::sqrt:
      return of(launder(_mm_cvtss_f32(_mm_sqrt_ss(v))));
    case operation::to_int32:
      return of_integer(_mm_cvtss_si32(v));
    case operation::to_int32_trunc:
      return of_integer(_mm_cvttss_si32(v));
    case operation::to_int64:
      return of_integer(_mm_cvtss_si64(v));
    default:
      return of_integer(_mm_cvttss_si64(v));
  }
}
value sse_operation(operation op, double x) {
  __m128d v = _mm_set_sd(x);
  switch (op) {
    case operation::sqrt:
      return of(launder(_mm_cvtsd_f64(_mm_sqrt_sd(v, v))));
    case operation::to_int32:
      return of_integer(_mm_cvtsd_si32(v));
    case operation::to_int32_trunc:
      return of_integer(_mm_cvttsd_si32(v));
    case operation::to_int64:
      return of_integer(_mm_cvtsd_si64(v));
    default:
      return of_integer(_mm_cvttsd_si64(v));
  }
}

template <typename T>
host_result run_sse(operation op, const value& a, const value& b) {
  std::feclearexcept(FE_ALL_EXCEPT);
  T x, y;
  if constexpr (sizeof(T) == 4) {
    x = launder(as_float(a.low));
    y = launder(as_float(b.low));
  } else {
    x = launder(as_double(a.low));
    y = launder(as_double(b.low));
  }
  value r;
  if (!language_operation(op, x, y, a, r)) r = sse_operation(op, x);
  return {r, host_flags()};
}

long double x87_sqrt(long double x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
long double x87_round_integral(long double x) {
  asm("frndint" : "+t"(x));
  return x;
}
int64_t x87_to_int64(long double x) {
  int64_t r;
  asm("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return r;
}

host_result run_x87(operation op, const value& a, const value& b, uint8_t precision) {
  uint16_t saved = x87_control();
  set_x87_control(static_cast<uint16_t>((saved & ~0x0300) | precision_control(precision)));
  std::feclearexcept(FE_ALL_EXCEPT);
  long double x = launder(as_long_double(a)), y = launder(as_long_double(b));
  value r;
  if (!language_operation(op, x, y, a, r)) {
    if (op == operation::sqrt) r = of(launder(x87_sqrt(x)));
    if (op == operation::round_integral) r = of(launder(x87_round_integral(x)));
    if (op == operation::to_int64) r = of_integer(x87_to_int64(x));
  }
  uint8_t flags = host_flags();
  set_x87_control(saved);
  return {r, flags};
}

// The truncating conversion as the compiler makes it (libgcc's), called
// directly: the cases include values outside int64_t's range, for which a
// cast would be undefined and the library's result and flags are the point.
extern "C" long long __fixtfdi(__float128);
int64_t float128_to_int64_trunc(__float128 x) {
  return __fixtfdi(x);
}

host_result run_float128(operation op, const value& a, const value& b) {
  std::feclearexcept(FE_ALL_EXCEPT);
  __float128 x = launder(as_float128(a)), y = launder(as_float128(b));
  value r;
  if (!language_operation(op, x, y, a, r)) {
    if (op == operation::to_int64_trunc) r = of_integer(float128_to_int64_trunc(x));
    if (op == operation::round_integral) r = of(launder(rintq(x)));
    if (op == operation::to_int64) r = of_integer(llrintq(x));
  }
  return {r, host_flags()};
}

// Compares the library with a host on one operation; counts and reports.
struct tally {
  long compared = 0;
  int failures = 0;
};

void compare_one(tally& t, operation op, format f, uint8_t mode, uint8_t precision, const value& a,
                 const value& b, const host_result& host) {
  sf_state state;
  state.sf_rounding_mode = mode;
  state.sf_extended_precision = precision;
  value mine = sf_oracle::run_library(state, op, f, a, b);
  format rf = sf_oracle::result_format(op, f);
  bool integer = sf_oracle::returns_integer(op);
  bool match = state.sf_exception_flags == host.flags;
  if (integer && (host.flags & sf_flag_invalid)) {
    // The host's own out-of-range encoding; the flags still must agree.
  } else if (!integer && !sf_oracle::returns_bool(op) && sf_oracle::is_nan(rf, host.v)) {
    match = match && mine == sf_oracle::expected_nan(op, f, a, b);
  } else if (integer) {
    match = match && mine.low == host.v.low;
  } else {
    match = match && mine == host.v;
  }
  ++t.compared;
  if (!match && ++t.failures <= 20) {
    ADD_FAILURE() << sf_oracle::name(f) << " " << sf_oracle::name(op) << " mode " << int(mode)
                  << " precision " << int(precision) << ": a " << sf_oracle::describe(f, a) << " b "
                  << sf_oracle::describe(f, b) << " -> " << sf_oracle::describe(rf, mine)
                  << " flags " << std::hex << int(state.sf_exception_flags) << ", host "
                  << sf_oracle::describe(rf, host.v) << " flags " << int(host.flags);
  }
}

void run_host(
    format f, const std::vector<operation>& ops, const std::vector<uint8_t>& precisions,
    uint64_t seed, const char* host_name,
    const std::function<host_result(operation, const value&, const value&, uint8_t)>& host) {
  sf_oracle::operand_generator g(f, seed);
  tally t;
  for (operation op : ops) {
    for (uint8_t precision : precisions) {
      for (int m = 0; m < 4; ++m) {
        std::fesetround(host_modes[m]);
        for (int i = 0; i < sf_oracle::oracle_count; ++i) {
          value a, b;
          sf_oracle::make_operands(g, op, f, i, a, b);
          host_result h = host(op, a, b, precision);
          compare_one(t, op, f, static_cast<uint8_t>(m), precision, a, b, h);
        }
        std::fesetround(FE_TONEAREST);
      }
    }
  }
  EXPECT_EQ(t.failures, 0);
  std::printf("softfloat: %ld %s operations compared with %s\n", t.compared, sf_oracle::name(f),
              host_name);
}

const std::vector<operation> sse_operations = {operation::add,
                                               operation::sub,
                                               operation::mul,
                                               operation::div,
                                               operation::sqrt,
                                               operation::to_int32,
                                               operation::to_int32_trunc,
                                               operation::to_int64,
                                               operation::to_int64_trunc,
                                               operation::from_int32,
                                               operation::from_int64,
                                               operation::equal,
                                               operation::less_equal,
                                               operation::less,
                                               operation::less_equal_quiet,
                                               operation::less_quiet};

TEST(SoftfloatHost, SingleAgainstSse) {
  std::vector<operation> ops = sse_operations;
  ops.push_back(operation::to_double);
  run_host(format::single, ops, {80}, 0x55E0001, "SSE",
           [](operation op, const value& a, const value& b, uint8_t) {
             return run_sse<float>(op, a, b);
           });
}

TEST(SoftfloatHost, DoubleAgainstSse) {
  std::vector<operation> ops = sse_operations;
  ops.push_back(operation::to_single);
  run_host(format::double_, ops, {80}, 0x55E0002, "SSE",
           [](operation op, const value& a, const value& b, uint8_t) {
             return run_sse<double>(op, a, b);
           });
}

TEST(SoftfloatHost, ExtendedAgainstX87) {
  run_host(format::extended,
           {operation::add, operation::sub, operation::mul, operation::div, operation::sqrt},
           {80, 64, 32}, 0x87000001, "the x87", run_x87);
  run_host(format::extended,
           {operation::round_integral, operation::to_int64, operation::from_int64,
            operation::to_single, operation::to_double},
           {80}, 0x87000002, "the x87", run_x87);
}

// libquadmath's sqrtq is left out: it is not correctly rounded (it misses by
// one unit in the last place on about one root in ten, sqrt(2) among them);
// remainderq is left out too: under rounding toward minus infinity its zero
// results are -0 whatever the dividend's sign, where IEEE 754 (and MPFR)
// give the dividend's sign. MPFR checks both operations.
TEST(SoftfloatHost, QuadAgainstFloat128) {
  run_host(
      format::quad,
      {operation::add, operation::sub, operation::mul, operation::div, operation::to_single,
       operation::to_double, operation::from_int32, operation::from_int64,
       operation::to_int64_trunc, operation::round_integral, operation::to_int64},
      {80}, 0x12800001, "__float128",
      [](operation op, const value& a, const value& b, uint8_t) { return run_float128(op, a, b); });
}

// A digest of a fixed run of every format's operations, computed by the
// library alone.
uint64_t library_digest() {
  uint64_t hash = 0xcbf29ce484222325;
  auto mix = [&](uint64_t v) {
    hash ^= v;
    hash *= 0x100000001b3;
  };
  const std::vector<operation> ops = {operation::add,
                                      operation::sub,
                                      operation::mul,
                                      operation::div,
                                      operation::rem,
                                      operation::sqrt,
                                      operation::round_integral,
                                      operation::to_int32,
                                      operation::from_int64,
                                      operation::less};
  for (format f : {format::single, format::double_, format::extended, format::quad}) {
    sf_oracle::operand_generator g(f, 0xD16E57);
    for (operation op : ops) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        for (int i = 0; i < 100; ++i) {
          value a, b;
          sf_oracle::make_operands(g, op, f, i, a, b);
          sf_state state;
          state.sf_rounding_mode = mode;
          state.sf_extended_precision = static_cast<uint8_t>(i % 3 == 0   ? 32
                                                             : i % 3 == 1 ? 64
                                                                          : 80);
          value r = sf_oracle::run_library(state, op, f, a, b);
          mix(r.high);
          mix(r.low);
          mix(state.sf_exception_flags);
        }
      }
    }
  }
  return hash;
}

TEST(SoftfloatHost, ResultsIgnoreHostRoundingAndPrecision) {
  const uint64_t reference = library_digest();
  const uint16_t saved_control = x87_control();
  const unsigned saved_mxcsr = _mm_getcsr();
  for (int mode : host_modes) {
    for (uint8_t precision : {32, 64, 80}) {
      std::fesetround(mode);
      set_x87_control(
          static_cast<uint16_t>((x87_control() & ~0x0300) | precision_control(precision)));
      _mm_setcsr(saved_mxcsr | 0x8040);  // flush to zero and denormals are zero
      EXPECT_EQ(library_digest(), reference)
          << "host mode " << mode << ", x87 precision " << int(precision);
      _mm_setcsr(saved_mxcsr);
      set_x87_control(saved_control);
      std::fesetround(FE_TONEAREST);
    }
  }
}

// Two processors' states on two threads at once: each sees only its own
// rounding mode and flags.
TEST(SoftfloatHost, StatesOnTwoThreadsStayApart) {
  const sf_extended one = {0x3FFF, 0x8000000000000000};
  const sf_extended third = {0x3FFD, 0xAAAAAAAAAAAAAAAB};  // just above 1/3
  auto work = [&](uint8_t mode, sf_extended& last, uint8_t& flags) {
    sf_state state;
    state.sf_rounding_mode = mode;
    for (int i = 0; i < 20000; ++i) last = sf_extended_div(state, one, third);
    flags = state.sf_exception_flags;
  };
  sf_extended down{}, up{};
  uint8_t down_flags = 0, up_flags = 0;
  std::thread a(work, sf_round_down, std::ref(down), std::ref(down_flags));
  std::thread b(work, sf_round_up, std::ref(up), std::ref(up_flags));
  a.join();
  b.join();
  EXPECT_EQ(down.significand + 1, up.significand);
  EXPECT_EQ(down_flags, sf_flag_inexact);
  EXPECT_EQ(up_flags, sf_flag_inexact);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sf_oracle::parse_count_option(argc, argv);
  return RUN_ALL_TESTS();
}
