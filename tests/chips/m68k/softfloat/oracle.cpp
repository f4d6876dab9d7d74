/*
 * Generates operands, runs one sf_ soft-float operation on them and checks the result and
 * exception flags against MPFR. make_operands draws a and b from operand_generator;
 * check_against_mpfr runs them through run_library on a fresh sf_state, asks expect for the MPFR
 * answer and compares the two. All four formats travel in the same two-word value, which decode
 * splits into sign, integer, exponent and NaN payload. MPFR rounds once to the destination's
 * precision with an unbounded exponent, and fit_range then applies the format's limits. NaN
 * results follow the propagation rule in expected_nan instead, because an MPFR NaN carries no
 * payload to compare.
 */
#include "oracle.h"

#include <mpfr.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sf_oracle {

// Stays at 600 unless parse_count_option finds its option on the command line.
int oracle_count = 600;

// Arguments that don't match are skipped, so other options can share the command line. If the
// option is repeated the last one wins, and a value that isn't a number becomes 0 through atoi.
void parse_count_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // 15 is the length of the option text including its equals sign, so argv[i] + 15 is the first
    // character of the number. Changing the option's name means changing both uses of 15.
    if (std::strncmp(argv[i], "--oracle-count=", 15) == 0) oracle_count = std::atoi(argv[i] + 15);
  }
}

namespace {

using u128 = unsigned __int128;

// precision counts the leading one as well as the fraction, so it is fraction_bits + 1 in each
// format. Extended stores that leading bit explicitly, which is why its total is 1 + 15 + 1 + 63 =
// 80, while single, which implies it, has 1 + 8 + 23 = 32.
struct format_info {
  int precision;
  int bias;
  int exponent_bits;
  int fraction_bits;  // stored fraction bits (extended: bits 62-0)
  int total_bits;
};

// The default branch stands for quad, so a new format needs its own case here or it silently gets
// quad's layout.
format_info info(format f) {
  switch (f) {
    case format::single:
      return {24, 127, 8, 23, 32};
    case format::double_:
      return {53, 1023, 11, 52, 64};
    case format::extended:
      return {64, 16383, 15, 63, 80};
    default:
      return {113, 16383, 15, 112, 128};
  }
}

// The test's own decoding, kept apart from the library's.
struct decoded {
  // payload and quiet have meaning only for NaNs, integer and exponent only for finite values.
  // canonical can become false only for extended, where the explicit integer bit can disagree with
  // the exponent field.
  enum kind { zero, finite, infinity, nan } type;
  bool sign;
  u128 integer;  // finite: value = integer * 2^exponent
  int exponent;
  bool canonical;
  bool quiet;    // NaN: quiet bit set
  u128 payload;  // NaN: fraction left-aligned, quiet bit at bit 127
};

// Gives the pattern as one integer for shifting and masking. For extended it returns the
// significand word alone, so sign and exponent must be taken from v.high.
u128 raw_bits(format f, const value& v) {
  if (f == format::quad) return (static_cast<u128>(v.high) << 64) | v.low;
  if (f == format::single) return v.low & 0xFFFFFFFF;
  return v.low;
}

// Extended is handled first and returns early because of its explicit integer bit; the other three
// formats share the code after it, driven by info. Subnormals are reported as finite, with an
// integer that lacks the leading one.
decoded decode(format f, const value& v) {
  format_info fi = info(f);
  decoded d{};
  d.canonical = true;
  if (f == format::extended) {
    int field = v.high & 0x7FFF;
    d.sign = (v.high >> 15) & 1;
    uint64_t s = v.low;
    bool integer_bit = (s >> 63) != 0;
    if (field == 0x7FFF) {
      d.canonical = integer_bit;
      // Shifting left by one drops the integer bit, so an infinity is recognised whether or not
      // that bit is set; canonical records the difference.
      if ((s << 1) == 0) {
        d.type = decoded::infinity;
      } else {
        d.type = decoded::nan;
        d.quiet = (s >> 62) & 1;
        // The shift by one moves the quiet bit from bit 62 to bit 63, and the shift by 64 takes it
        // to bit 127. Payloads are aligned at the top so that a conversion between formats keeps
        // the leading bits.
        d.payload = static_cast<u128>(s << 1) << 64;
      }
      return d;
    }
    // Canonical means that the integer bit is clear for field 0 and set for any other field. A
    // zero significand with a non-zero field still decodes as zero, but as a non-canonical one.
    d.canonical = (field == 0) != integer_bit;
    if (s == 0) {
      d.type = decoded::zero;
      d.canonical = field == 0;
      return d;
    }
    d.type = decoded::finite;
    d.integer = s;
    // 16446 is the bias 16383 plus the 63 bits below the integer bit. For 1.0 the field is 16383
    // and s is 2^63, so the exponent is -63 and the value 2^63 * 2^-63. Field 0 uses the scale of
    // field 1, as subnormals require.
    d.exponent = (field == 0 ? 1 : field) - 16446;
    return d;
  }
  u128 raw = raw_bits(f, v);
  d.sign = static_cast<bool>((raw >> (fi.total_bits - 1)) & 1);
  int max_field = (1 << fi.exponent_bits) - 1;
  int field = static_cast<int>((raw >> fi.fraction_bits) & static_cast<u128>(max_field));
  u128 fraction = raw & ((static_cast<u128>(1) << fi.fraction_bits) - 1);
  if (field == max_field) {
    if (fraction == 0) {
      d.type = decoded::infinity;
    } else {
      d.type = decoded::nan;
      d.quiet = static_cast<bool>((fraction >> (fi.fraction_bits - 1)) & 1);
      // Puts the top fraction bit at bit 127, as for extended: for single the shift is 105, which
      // takes quiet bit 22 to 127.
      d.payload = fraction << (128 - fi.fraction_bits);
    }
  } else if (field == 0) {
    d.type = fraction == 0 ? decoded::zero : decoded::finite;
    d.integer = fraction;
    // Field 0 shares the scale of field 1 but has no implied leading one. For single the exponent
    // is 1 - 127 - 23 = -149, so a fraction of 1 is 2^-149, the smallest subnormal.
    d.exponent = 1 - fi.bias - fi.fraction_bits;
  } else {
    d.type = decoded::finite;
    // Restores the implied leading one. Single 1.0 has field 127 and fraction 0, giving integer
    // 2^23 and exponent 127 - 127 - 23 = -23.
    d.integer = fraction | (static_cast<u128>(1) << fi.fraction_bits);
    d.exponent = field - fi.bias - fi.fraction_bits;
  }
  return d;
}

// An MPFR number with enough precision for any operand exactly.
struct number {
  // Owned by this object and released in the destructor. Copying is deleted because two objects
  // would then clear the same MPFR storage. The default of 128 bits exceeds the 113 of quad, the
  // widest significand here.
  mpfr_t x;
  explicit number(mpfr_prec_t precision = 128) { mpfr_init2(x, precision); }
  ~number() { mpfr_clear(x); }
  number(const number&) = delete;
  number& operator=(const number&) = delete;
};

// Sets x (precision 128) to a decoded non-NaN value.
void set_exact(mpfr_t x, const decoded& d) {
  switch (d.type) {
    case decoded::zero:
      mpfr_set_zero(x, d.sign ? -1 : 1);
      return;
    case decoded::infinity:
      mpfr_set_inf(x, d.sign ? -1 : 1);
      return;
    default: {
      // The integer is loaded as two 64-bit halves and added. Both halves are exact and their sum
      // has at most 113 significant bits, so with x at 128 bits no rounding takes place and the
      // rounding mode has no effect.
      mpfr_set_ui_2exp(x, static_cast<unsigned long>(d.integer >> 64), d.exponent + 64, MPFR_RNDN);
      number low(64);
      mpfr_set_ui_2exp(low.x, static_cast<unsigned long>(d.integer), d.exponent, MPFR_RNDN);
      mpfr_add(x, x, low.x, MPFR_RNDN);
      if (d.sign) mpfr_neg(x, x, MPFR_RNDN);
    }
  }
}

// Only the low two bits of mode select the rounding. This mapping must agree with the library's
// constants, since the same mode value is written to the sf_state under test.
mpfr_rnd_t mpfr_mode(uint8_t mode) {
  switch (mode & 3) {
    case sf_round_nearest_even:
      return MPFR_RNDN;
    case sf_round_to_zero:
      return MPFR_RNDZ;
    case sf_round_down:
      return MPFR_RNDD;
    default:
      return MPFR_RNDU;
  }
}

// Takes r, rounded to the destination's precision in MPFR's unbounded
// exponent range with ternary value t, into the destination's range with
// subnormals, and adds the IEEE flags of that rounding (tininess after
// rounding) to flags.
void fit_range(mpfr_t r, int t, int precision, int bias, mpfr_rnd_t rnd, uint8_t& flags) {
  // Zero, infinity and NaN have no exponent to adjust, so only the inexact flag can come from
  // them.
  if (!mpfr_regular_p(r)) {
    if (t != 0) flags |= sf_flag_inexact;
    return;
  }
  const int min_exponent = 1 - bias;
  mpfr_exp_t e = mpfr_get_exp(r);  // r = m * 2^e with 1/2 <= m < 1
  // MPFR's significand lies in [1/2, 1), so its exponents are one higher than IEEE ones. For
  // single, the smallest normal 2^-126 has e = -125, and e <= -126 is below it. r has already been
  // rounded, so a value that rounds up to 2^-126 is not tiny.
  bool tiny = e <= min_exponent;
  // Must be read before mpfr_check_range, which may replace r with infinity or the largest finite
  // value. For single the largest finite value has e = 128 = bias + 1.
  bool over = e > bias + 1;
  mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
  // Narrows MPFR's global exponent range to the destination's. For single the minimum is -126 - 24
  // + 2 = -148, the MPFR exponent of the smallest subnormal 2^-149. The old limits are put back
  // below, since they affect later MPFR calls as well.
  mpfr_set_emin(min_exponent - precision + 2);
  mpfr_set_emax(bias + 1);
  t = mpfr_check_range(r, t, rnd);
  // mpfr_subnormalize works from the current minimum exponent, so it has to run while the narrowed
  // range is set and after mpfr_check_range. The ternary value tells it which way r was already
  // rounded, which prevents a double rounding error.
  t = mpfr_subnormalize(r, t, rnd);
  mpfr_set_emin(old_min);
  mpfr_set_emax(old_max);
  if (t != 0) flags |= sf_flag_inexact;
  if (over) flags |= sf_flag_overflow | sf_flag_inexact;
  // Underflow needs both a tiny result and a loss of accuracy; an exact subnormal raises nothing.
  if (tiny && t != 0) flags |= sf_flag_underflow;
}

// Expects a NaN and changes only what makes it quiet, so sign and the rest of the payload survive.
// For extended it sets the integer bit too, which makes the result canonical.
value quiet(format f, value v) {
  switch (f) {
    case format::single:
      v.low |= 0x00400000;
      break;
    case format::double_:
      v.low |= 0x0008000000000000;
      break;
    case format::extended:
      v.low |= 0xC000000000000000;
      break;
    default:
      v.high |= 0x0000800000000000;
  }
  return v;
}

// The result for an invalid operation without a NaN operand: sign, exponent and fraction are all
// ones. Single and double leave the high word zero, because the comparison in check_against_mpfr
// covers both words.
value default_nan(format f) {
  switch (f) {
    case format::single:
      return {0, 0xFFFFFFFF};
    case format::extended:
      return {0xFFFF, ~uint64_t{0}};
    case format::quad:
      return {~uint64_t{0}, ~uint64_t{0}};
    default:
      return {0, ~uint64_t{0}};
  }
}

// A quiet NaN of format f with the given sign and left-aligned payload.
value nan_with_payload(format f, bool sign, u128 payload) {
  format_info fi = info(f);
  if (f == format::extended) {
    // The quiet bit moves from bit 127 to bit 62, hence the shift by 65. The constant sets the
    // integer bit and the quiet bit.
    return {static_cast<uint64_t>(sign ? 0xFFFF : 0x7FFF),
            0xC000000000000000 | static_cast<uint64_t>(payload >> 65)};
  }
  // Payload bits that don't fit are cut off at the low end, and a wider format gets zeros there.
  // From single to double the fraction is shifted left by 105 and then right by 76, a net move of
  // 29 bits up.
  u128 raw = (static_cast<u128>(sign) << (fi.total_bits - 1)) |
             (static_cast<u128>((1 << fi.exponent_bits) - 1) << fi.fraction_bits) |
             (payload >> (128 - fi.fraction_bits));
  value v{static_cast<uint64_t>(raw >> 64), static_cast<uint64_t>(raw)};
  if (f != format::quad) v.high = 0;
  return quiet(f, v);
}

// type selects which member counts: nan_bits for bits, whole for integer, truth for boolean. A
// numeric result is kept in the caller's mpfr_t instead. flags applies to each type and must match
// exactly.
struct expectation {
  enum kind { bits, numeric, integer, boolean } type;
  value nan_bits;
  int64_t whole = 0;
  bool truth = false;
  uint8_t flags = 0;
};

int64_t saturated(int width, bool negative) {
  if (width == 32) return negative ? INT32_MIN : INT32_MAX;
  return negative ? INT64_MIN : INT64_MAX;
}

int conversion_width(operation op) {
  return op == operation::to_int32 || op == operation::to_int32_trunc ? 32 : 64;
}

bool is_trunc(operation op) {
  return op == operation::to_int32_trunc || op == operation::to_int64_trunc;
}

// Reduced precision affects extended add, sub, mul, div and sqrt only; rem, conversions and the
// other formats keep the full width of the result format. The exponent range stays that of
// extended, because expect takes the bias from the format and not from this precision.
int arithmetic_precision(operation op, format f, uint8_t precision) {
  bool reduced = f == format::extended &&
                 (op == operation::add || op == operation::sub || op == operation::mul ||
                  op == operation::div || op == operation::sqrt);
  if (reduced && precision == 64) return 53;
  if (reduced && precision == 32) return 24;
  return info(result_format(op, f)).precision;
}

// The expected result; for numeric results the value is left in result.
expectation expect(operation op, format f, uint8_t mode, uint8_t precision, const value& a,
                   const value& b, mpfr_t result) {
  expectation e{};
  const mpfr_rnd_t rnd = mpfr_mode(mode);
  const format rf = result_format(op, f);
  const int p = arithmetic_precision(op, f, precision);
  const int bias = info(rf).bias;
  if (op == operation::from_int32 || op == operation::from_int64) {
    int64_t v =
        op == operation::from_int32 ? static_cast<int32_t>(a.low) : static_cast<int64_t>(a.low);
    // 64 bits hold any int64_t exactly, so the only rounding is the mpfr_set into result, and its
    // ternary value describes the whole conversion. Setting the precision of result discards its
    // old value, so it comes before the assignment.
    number x(64);
    mpfr_set_si(x.x, v, MPFR_RNDN);
    mpfr_set_prec(result, p);
    int t = mpfr_set(result, x.x, rnd);
    e.type = expectation::numeric;
    fit_range(result, t, p, bias, rnd, e.flags);
    return e;
  }
  // b is decoded even for one-operand operations; the two flag keeps its contents from influencing
  // the NaN tests.
  decoded da = decode(f, a), db = decode(f, b);
  bool two = has_two_operands(op);
  bool any_nan = da.type == decoded::nan || (two && db.type == decoded::nan);
  bool any_signalling =
      (da.type == decoded::nan && !da.quiet) || (two && db.type == decoded::nan && !db.quiet);
  if (returns_bool(op)) {
    e.type = expectation::boolean;
    bool signalling =
        op == operation::less_equal || op == operation::less || op == operation::equal_signalling;
    // A comparison with a NaN is false, which truth already is. The signalling comparisons raise
    // invalid for any NaN, the quiet ones only for a signalling NaN.
    if (any_nan) {
      if (signalling || any_signalling) e.flags = sf_flag_invalid;
      return e;
    }
    number x, y;
    set_exact(x.x, da);
    set_exact(y.x, db);
    if (op == operation::equal || op == operation::equal_signalling)
      e.truth = mpfr_equal_p(x.x, y.x);
    if (op == operation::less_equal || op == operation::less_equal_quiet) {
      e.truth = mpfr_lessequal_p(x.x, y.x);
    }
    if (op == operation::less || op == operation::less_quiet) e.truth = mpfr_less_p(x.x, y.x);
    return e;
  }
  if (returns_integer(op)) {
    e.type = expectation::integer;
    int width = conversion_width(op);
    // A NaN converts to the largest positive integer whatever its sign, while infinities saturate
    // towards their own sign.
    if (da.type == decoded::nan) {
      e.whole = saturated(width, false);
      e.flags = sf_flag_invalid;
      return e;
    }
    if (da.type == decoded::infinity) {
      e.whole = saturated(width, da.sign);
      e.flags = sf_flag_invalid;
      return e;
    }
    // Rounding to an integer never needs more than one extra bit beyond the 128 of x, so 130 bits
    // keep r exact.
    number x, r(130);
    set_exact(x.x, da);
    mpfr_rint(r.x, x.x, is_trunc(op) ? MPFR_RNDZ : rnd);
    number low(64), high(64);
    mpfr_set_si(low.x, saturated(width, true), MPFR_RNDN);
    mpfr_set_si(high.x, saturated(width, false), MPFR_RNDN);
    // The range is tested after rounding. For int32, 2147483647.4 rounded to nearest is 2147483647
    // and only inexact, but 2147483647.5 becomes 2147483648 and is invalid. An invalid conversion
    // reports no inexact flag.
    if (mpfr_less_p(r.x, low.x) || mpfr_greater_p(r.x, high.x)) {
      e.whole = saturated(width, da.sign);
      e.flags = sf_flag_invalid;
      return e;
    }
    e.whole = mpfr_get_si(r.x, MPFR_RNDN);
    if (!mpfr_equal_p(r.x, x.x)) e.flags = sf_flag_inexact;
    return e;
  }
  if (any_nan) {
    e.type = expectation::bits;
    if (any_signalling) e.flags = sf_flag_invalid;
    e.nan_bits = expected_nan(op, f, a, b);
    return e;
  }
  number x, y;
  set_exact(x.x, da);
  if (two) set_exact(y.x, db);
  // round_integral keeps 128 bits so that the result is an exact integer that can be compared with
  // x; the other operations round straight to the destination's precision.
  mpfr_set_prec(result, op == operation::round_integral ? 128 : p);
  // MPFR's flags are global and sticky. Without this, a division by zero in an earlier check would
  // still show up in mpfr_divby0_p below.
  mpfr_clear_flags();
  int t = 0;
  switch (op) {
    case operation::add:
      t = mpfr_add(result, x.x, y.x, rnd);
      break;
    case operation::sub:
      t = mpfr_sub(result, x.x, y.x, rnd);
      break;
    case operation::mul:
      t = mpfr_mul(result, x.x, y.x, rnd);
      break;
    case operation::div:
      t = mpfr_div(result, x.x, y.x, rnd);
      break;
    case operation::rem:
      // The IEEE remainder is exactly representable, so the caller's rounding mode is irrelevant.
      // mpfr_remainder rounds the quotient to nearest, ties to even.
      t = mpfr_remainder(result, x.x, y.x, MPFR_RNDN);
      break;
    case operation::sqrt:
      t = mpfr_sqrt(result, x.x, rnd);
      break;
    case operation::round_integral:
      mpfr_rint(result, x.x, rnd);
      // The return value of mpfr_rint isn't used; inexactness is found by comparing with x. An
      // infinite operand counts as exact.
      t = mpfr_number_p(x.x) && !mpfr_equal_p(result, x.x) ? 1 : 0;
      break;
    default:
      t = mpfr_set(result, x.x, rnd);
      break;
  }
  // No operand is a NaN at this point, so a NaN here means an invalid operation, such as 0/0,
  // infinity minus infinity or the square root of a negative number.
  if (mpfr_nan_p(result)) {
    e.type = expectation::bits;
    e.nan_bits = default_nan(rf);
    e.flags = sf_flag_invalid;
    return e;
  }
  e.type = expectation::numeric;
  if (mpfr_divby0_p()) e.flags |= sf_flag_divide_by_zero;
  // An integral result is already in the format's range, so fit_range is skipped and only the
  // inexact flag remains to be set.
  if (op == operation::round_integral) {
    if (t != 0) e.flags |= sf_flag_inexact;
    return e;
  }
  // Range handling comes last because it needs the ternary value of the operation. Its flags are
  // added to any divide-by-zero flag set above.
  fit_range(result, t, p, bias, rnd, e.flags);
  return e;
}

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

const char* name(format f) {
  switch (f) {
    case format::single:
      return "single";
    case format::double_:
      return "double";
    case format::extended:
      return "extended";
    default:
      return "quad";
  }
}

// The table is indexed by the enum's value, so its entries must stay in the order of the operation
// enumerators.
const char* name(operation op) {
  static const char* const names[] = {"add",
                                      "sub",
                                      "mul",
                                      "div",
                                      "rem",
                                      "sqrt",
                                      "round_integral",
                                      "to_int32",
                                      "to_int32_trunc",
                                      "to_int64",
                                      "to_int64_trunc",
                                      "from_int32",
                                      "from_int64",
                                      "to_single",
                                      "to_double",
                                      "to_extended",
                                      "to_quad",
                                      "equal",
                                      "less_equal",
                                      "less",
                                      "equal_signalling",
                                      "less_equal_quiet",
                                      "less_quiet"};
  return names[static_cast<int>(op)];
}

// Comparisons count as two-operand operations too, through returns_bool. expect, expected_nan and
// the failure text rely on this to decide whether b matters.
bool has_two_operands(operation op) {
  switch (op) {
    case operation::add:
    case operation::sub:
    case operation::mul:
    case operation::div:
    case operation::rem:
      return true;
    default:
      return returns_bool(op);
  }
}

// Relies on the four integer conversions being consecutive in the enum; an enumerator inserted
// between them would be treated as one.
bool returns_integer(operation op) {
  return op >= operation::to_int32 && op <= operation::to_int64_trunc;
}

// Relies on equal being the first comparison and on nothing but comparisons following it.
bool returns_bool(operation op) {
  return op >= operation::equal;
}

// Only the format conversions change the format. For integer conversions and comparisons the
// returned f is not the type of the result.
format result_format(operation op, format f) {
  switch (op) {
    case operation::to_single:
      return format::single;
    case operation::to_double:
      return format::double_;
    case operation::to_extended:
      return format::extended;
    case operation::to_quad:
      return format::quad;
    default:
      return f;
  }
}

bool is_nan(format f, const value& v) {
  return decode(f, v).type == decoded::nan;
}

// A conversion keeps the sign and leading payload bits of a, which must already be a NaN since
// that isn't tested here. With two operands a's NaN is taken, except that a signalling a gives way
// when b is also a NaN. So a signalling with b quiet returns b, and a signalling with b a number
// returns a quieted.
value expected_nan(operation op, format f, const value& a, const value& b) {
  decoded da = decode(f, a), db = decode(f, b);
  if (op == operation::to_single || op == operation::to_double || op == operation::to_extended ||
      op == operation::to_quad) {
    return nan_with_payload(result_format(op, f), da.sign, da.payload);
  }
  if (!has_two_operands(op)) return da.type == decoded::nan ? quiet(f, a) : default_nan(f);
  if (da.type == decoded::nan) {
    return (!da.quiet && db.type == decoded::nan) ? quiet(f, b) : quiet(f, a);
  }
  if (db.type == decoded::nan) return quiet(f, b);
  return default_nan(f);
}

// hex gives 16 digits, so substr(8) leaves the 8 digits of a single and substr(12) the 4 digits of
// the extended sign and exponent.
std::string describe(format f, const value& v) {
  if (f == format::single) return hex(v.low).substr(8);
  if (f == format::double_) return hex(v.low);
  if (f == format::extended) return hex(v.high).substr(12) + ":" + hex(v.low);
  return hex(v.high) + ":" + hex(v.low);
}

// 64 or more is handled separately because shifting a 64-bit value by 64 is undefined. A count of
// zero or less returns 0 without drawing a random number.
uint64_t operand_generator::bits(int count) {
  if (count <= 0) return 0;
  uint64_t v = random_();
  return count >= 64 ? v : v & ((uint64_t{1} << count) - 1);
}

// Mixes small values from -16 to 16, neighbours of powers of two, random widths, runs of ones and
// plain random words. Negative values are in two's complement, and from_int32 uses only the low 32
// bits.
uint64_t operand_generator::next_integer() {
  switch (random_() % 6) {
    case 0:
      return static_cast<uint64_t>(static_cast<int64_t>(random_() % 33) - 16);
    case 1: {  // near a power of two, either sign
      int shift = static_cast<int>(random_() % 64);
      // Reaches from two below to two above the power. With shift 31 that covers both sides of the
      // int32 limit.
      uint64_t v = (uint64_t{1} << shift) + (random_() % 5) - 2;
      return (random_() & 1) ? 0 - v : v;
    }
    case 2:
      return random_() >> (random_() % 64);
    case 3: {  // a run of ones, then an odd tail: rounding ties
      int length = static_cast<int>(random_() % 64) + 1;
      // A run longer than the destination's precision forces rounding. With length 25 and no shift
      // the value is 2^25 - 1; single keeps 24 bits, and the dropped bit is a one, exactly half a
      // unit. Length 64 is separate to avoid a shift by 64.
      uint64_t v = ((length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1)) << (random_() % 8);
      return (random_() & 1) ? 0 - v : v;
    }
    default:
      return random_();
  }
}

// field must lie between 0 and the largest field, as it isn't masked and would run into the sign.
// Fraction bits beyond the format's width are dropped, so callers may pass full random words.
// Extended ignores fraction_high and gets its integer bit from field, which keeps the operands
// canonical.
value operand_generator::encode(bool sign, int32_t field, uint64_t fraction_high,
                                uint64_t fraction_low) {
  format_info fi = info(format_);
  if (format_ == format::extended) {
    uint64_t fraction = fraction_low & 0x7FFFFFFFFFFFFFFF;
    uint64_t integer_bit = field != 0 ? uint64_t{1} << 63 : 0;
    return {static_cast<uint64_t>((sign ? 0x8000 : 0) | field), integer_bit | fraction};
  }
  u128 fraction = (static_cast<u128>(fraction_high) << 64) | fraction_low;
  fraction &= (static_cast<u128>(1) << fi.fraction_bits) - 1;
  u128 raw = (static_cast<u128>(sign) << (fi.total_bits - 1)) |
             (static_cast<u128>(field) << fi.fraction_bits) | fraction;
  value v{static_cast<uint64_t>(raw >> 64), static_cast<uint64_t>(raw)};
  return v;
}

// Keeps the given exponent but picks the fraction from patterns that stress carries, ties and
// normalisation. Three of the eight choices leave it fully random.
value operand_generator::with_field(int32_t field) {
  format_info fi = info(format_);
  bool sign = random_() & 1;
  uint64_t high = random_(), low = random_();
  switch (random_() % 8) {
    case 0:  // all ones
      high = low = ~uint64_t{0};
      break;
    case 1:  // zero fraction
      high = low = 0;
      break;
    case 2: {  // a short significand ending in a one: products land on ties
      // length runs from 1 to fraction_bits, and the pattern is moved up so its last one sits at
      // bit shift. For single with length 3, shift is 20 and only fraction bits 22 to 20 can be
      // set.
      int length = static_cast<int>(random_() % fi.fraction_bits) + 1;
      int shift = fi.fraction_bits - length;
      u128 f = ((static_cast<u128>(high) << 64 | low) | 1) & ((static_cast<u128>(1) << length) - 1);
      f <<= shift;
      f |= static_cast<u128>(1) << shift;
      high = static_cast<uint64_t>(f >> 64);
      low = static_cast<uint64_t>(f);
      break;
    }
    case 3: {  // one set bit
      int bit = static_cast<int>(random_() % fi.fraction_bits);
      u128 f = static_cast<u128>(1) << bit;
      high = static_cast<uint64_t>(f >> 64);
      low = static_cast<uint64_t>(f);
      break;
    }
    case 4: {  // ones from the top, then zeros
      // keep is the number of low bits cleared. For single, 3 gives the fraction 0x7FFFF8 and 0
      // gives all ones.
      int keep = static_cast<int>(random_() % fi.fraction_bits);
      u128 all = (static_cast<u128>(1) << fi.fraction_bits) - 1;
      u128 f = all & ~((static_cast<u128>(1) << keep) - 1);
      high = static_cast<uint64_t>(f >> 64);
      low = static_cast<uint64_t>(f);
      break;
    }
    default:
      break;
  }
  return encode(sign, field, high, low);
}

// About 10% of the values are fixed special cases, 25% have exponents at the edges of the range or
// near integer limits, and the rest are spread more widely. Infinities and NaNs come only from the
// first group, since the fields chosen later stay below max_field.
value operand_generator::next() {
  format_info fi = info(format_);
  const int32_t max_field = (1 << fi.exponent_bits) - 1;
  const int32_t bias = fi.bias;
  bool sign = random_() & 1;
  int choice = static_cast<int>(random_() % 100);
  if (choice < 10) {
    switch (random_() % 10) {
      case 0:
        return encode(sign, 0, 0, 0);
      case 1:
        return encode(sign, max_field, 0, 0);
      case 2: {  // quiet NaN with a random payload
        value v = encode(sign, max_field, random_(), random_());
        return quiet(format_, v);
      }
      case 3: {  // signalling NaN: quiet bit clear, payload non-zero
        // The mask leaves out the quiet bit. A zero fraction would encode infinity, so it is
        // replaced by 1.
        u128 fraction = (static_cast<u128>(random_()) << 64 | random_()) &
                        ((static_cast<u128>(1) << (fi.fraction_bits - 1)) - 1);
        if (fraction == 0) fraction = 1;
        return encode(sign, max_field, static_cast<uint64_t>(fraction >> 64),
                      static_cast<uint64_t>(fraction));
      }
      case 4:
        // These four cases are the smallest and largest subnormal, the smallest normal and the
        // largest finite value, in that order. The default case below is 1.0 with either sign.
        return encode(sign, 0, 0, 1);
      case 5:
        return encode(sign, 0, ~uint64_t{0}, ~uint64_t{0});
      case 6:
        return encode(sign, 1, 0, 0);
      case 7:
        return encode(sign, max_field - 1, ~uint64_t{0}, ~uint64_t{0});
      default:
        return encode(sign, bias, 0, 0);
    }
  }
  if (choice < 35) {
    // Unbiased exponents around 1.0 and around the int32 and int64 limits: offset 31 gives
    // magnitudes from 2^31 up to but not including 2^32.
    static const int32_t offsets[] = {-2, -1, 0, 1, 2, 3, 29, 30, 31, 32, 61, 62, 63, 64};
    int32_t field;
    switch (random_() % 4) {
      case 0:
        field = static_cast<int32_t>(random_() % 3);
        break;
      case 1:
        field = max_field - 1 - static_cast<int32_t>(random_() % 3);
        break;
      default:
        field = bias + offsets[random_() % (sizeof offsets / sizeof offsets[0])];
        break;
    }
    return with_field(field);
  }
  int32_t field;
  if (random_() & 1) {
    // Unbiased exponents from -70 to 70, so that operands are often close enough to interact. The
    // other half of the draws covers all finite fields evenly.
    field = bias - 70 + static_cast<int32_t>(random_() % 141);
  } else {
    field = static_cast<int32_t>(random_() % static_cast<uint64_t>(max_field));
  }
  return with_field(field);
}

// Picks b relative to a, since two independent operands would seldom cancel, tie or reach the ends
// of the range. Zeros, infinities and NaNs have no useful exponent to aim from and get an
// independent b, as do about 30% of the finite values.
value operand_generator::partner(const value& a, operation op) {
  format_info fi = info(format_);
  const int32_t max_field = (1 << fi.exponent_bits) - 1;
  const int32_t p = fi.precision;
  decoded da = decode(format_, a);
  if (da.type != decoded::finite || random_() % 10 < 3) return next();
  int32_t field_a = format_ == format::extended
                        ? static_cast<int32_t>(a.high & 0x7FFF)
                        : static_cast<int32_t>((raw_bits(format_, a) >> fi.fraction_bits) &
                                               static_cast<u128>(max_field));
  // Keeps the field finite: negative fields become 0, and anything from max_field up becomes the
  // largest finite field.
  auto clamp = [&](int32_t field) {
    return field < 0 ? 0 : field >= max_field ? max_field - 1 : field;
  };
  int32_t field_b;
  switch (op) {
    case operation::add:
    case operation::sub: {
      int choice = static_cast<int>(random_() % 10);
      if (choice < 2) {  // exact cancellation or doubling
        value b = a;
        if (random_() & 1) {
          if (format_ == format::extended) {
            b.high ^= 0x8000;
          } else {
            u128 raw = raw_bits(format_, a) ^ (static_cast<u128>(1) << (fi.total_bits - 1));
            b = {format_ == format::quad ? static_cast<uint64_t>(raw >> 64) : 0,
                 static_cast<uint64_t>(raw)};
          }
        }
        return b;
      }
      if (choice < 4) {  // half a unit of a's last place, or just beside it
        // A unit in a's last place is 2^(ea - p + 1), so half of it is field_a - p; the random
        // term moves one exponent either way. A fraction of 1, used a third of the time, puts b
        // just above the power of two and so breaks the tie.
        field_b = clamp(field_a - p + static_cast<int32_t>(random_() % 3) - 1);
        return encode(random_() & 1, field_b, 0, random_() % 3 == 0 ? 1 : 0);
      }
      // Exponent differences from -(p + 3) to p + 3, for single -27 to 27, cover full overlap as
      // well as an operand that only affects rounding.
      field_b = clamp(field_a + static_cast<int32_t>(random_() % (2 * p + 7)) - (p + 3));
      return with_field(field_b);
    }
    case operation::mul:
    case operation::div: {
      // Aim the result at the bottom of the normal range, the subnormal
      // range or the top of the range.
      const int32_t bias = fi.bias;
      int32_t target;
      switch (random_() % 3) {
        case 0:
          // For single, targets run from -126 down to -153, past the smallest subnormal 2^-149, so
          // results also round to zero or to that subnormal.
          target = 1 - bias - static_cast<int32_t>(random_() % (p + 4));
          break;
        case 1:
          target = bias - static_cast<int32_t>(random_() % 3);
          break;
        default:
          target = static_cast<int32_t>(random_() % 7) - 3;
          break;
      }
      int32_t ea = field_a - bias;
      // Multiplying adds exponents and dividing subtracts them, solved here for b. In single with
      // ea = 10 and target 127, mul needs exponent 117, field 244, and div needs -117, field 10.
      // Significands can shift the result's exponent by one, which lets the top targets overflow.
      field_b = op == operation::mul ? target - ea + bias : ea - target + bias;
      return with_field(clamp(field_b));
    }
    case operation::rem: {
      // delta is roughly the quotient's size in bits. Most draws lie between -2 and 127, where the
      // negative ones make b larger than a; a quarter go up to the whole exponent range to
      // exercise long reductions.
      int32_t delta = random_() % 4 == 0 ? static_cast<int32_t>(random_() % max_field)
                                         : static_cast<int32_t>(random_() % 130) - 2;
      return with_field(clamp(field_a - delta));
    }
    default: {
      // Comparisons get an equal b, one that differs in the lowest significand bit, or one with
      // the same exponent and an independent sign. One-operand operations don't use b, so any
      // value will do.
      if (!returns_bool(op)) return next();
      value b = a;
      switch (random_() % 3) {
        case 0:
          return b;
        case 1:
          b.low ^= 1;
          return b;
        default:
          return with_field(field_a);
      }
    }
  }
}

namespace {

sf_extended ext(const value& v) {
  return {static_cast<uint16_t>(v.high), v.low};
}
sf_quad quad(const value& v) {
  return {v.high, v.low};
}
value of(sf_extended x) {
  return {x.sign_exponent, x.significand};
}
value of(sf_quad x) {
  return {x.upper, x.lower};
}
// Sign-extends to 64 bits, so an int32 result can be compared as int64_t in check_against_mpfr.
value of_integer(int64_t v) {
  return {0, static_cast<uint64_t>(v)};
}
value of_bits(uint64_t v) {
  return {0, v};
}

// Pairs without a case, such as to_single from single, fall to the default and return an all-zero
// value without calling the library. from_int64 is dispatched in run_library, because a has only
// 32 bits here.
value run_single(sf_state& s, operation op, uint32_t a, uint32_t b) {
  switch (op) {
    case operation::add:
      return of_bits(sf_single_add(s, a, b));
    case operation::sub:
      return of_bits(sf_single_sub(s, a, b));
    case operation::mul:
      return of_bits(sf_single_mul(s, a, b));
    case operation::div:
      return of_bits(sf_single_div(s, a, b));
    case operation::rem:
      return of_bits(sf_single_rem(s, a, b));
    case operation::sqrt:
      return of_bits(sf_single_sqrt(s, a));
    case operation::round_integral:
      return of_bits(sf_single_round_integral(s, a));
    case operation::to_int32:
      return of_integer(sf_single_to_int32(s, a));
    case operation::to_int32_trunc:
      return of_integer(sf_single_to_int32_trunc(s, a));
    case operation::to_int64:
      return of_integer(sf_single_to_int64(s, a));
    case operation::to_int64_trunc:
      return of_integer(sf_single_to_int64_trunc(s, a));
    case operation::from_int32:
      return of_bits(sf_int32_to_single(s, static_cast<int32_t>(a)));
    case operation::to_double:
      return of_bits(sf_single_to_double(s, a));
    case operation::to_extended:
      return of(sf_single_to_extended(s, a));
    case operation::to_quad:
      return of(sf_single_to_quad(s, a));
    case operation::equal:
      return of_bits(sf_single_equal(s, a, b));
    case operation::less_equal:
      return of_bits(sf_single_less_equal(s, a, b));
    case operation::less:
      return of_bits(sf_single_less(s, a, b));
    case operation::equal_signalling:
      return of_bits(sf_single_equal_signalling(s, a, b));
    case operation::less_equal_quiet:
      return of_bits(sf_single_less_equal_quiet(s, a, b));
    case operation::less_quiet:
      return of_bits(sf_single_less_quiet(s, a, b));
    default:
      return {};
  }
}

// For from_int32 the operand is an integer in the low 32 bits, not a double pattern. The 64-bit
// source is again left to run_library.
value run_double(sf_state& s, operation op, uint64_t a, uint64_t b) {
  switch (op) {
    case operation::add:
      return of_bits(sf_double_add(s, a, b));
    case operation::sub:
      return of_bits(sf_double_sub(s, a, b));
    case operation::mul:
      return of_bits(sf_double_mul(s, a, b));
    case operation::div:
      return of_bits(sf_double_div(s, a, b));
    case operation::rem:
      return of_bits(sf_double_rem(s, a, b));
    case operation::sqrt:
      return of_bits(sf_double_sqrt(s, a));
    case operation::round_integral:
      return of_bits(sf_double_round_integral(s, a));
    case operation::to_int32:
      return of_integer(sf_double_to_int32(s, a));
    case operation::to_int32_trunc:
      return of_integer(sf_double_to_int32_trunc(s, a));
    case operation::to_int64:
      return of_integer(sf_double_to_int64(s, a));
    case operation::to_int64_trunc:
      return of_integer(sf_double_to_int64_trunc(s, a));
    case operation::from_int32:
      return of_bits(sf_int32_to_double(s, static_cast<int32_t>(a)));
    case operation::to_single:
      return of_bits(sf_double_to_single(s, a));
    case operation::to_extended:
      return of(sf_double_to_extended(s, a));
    case operation::to_quad:
      return of(sf_double_to_quad(s, a));
    case operation::equal:
      return of_bits(sf_double_equal(s, a, b));
    case operation::less_equal:
      return of_bits(sf_double_less_equal(s, a, b));
    case operation::less:
      return of_bits(sf_double_less(s, a, b));
    case operation::equal_signalling:
      return of_bits(sf_double_equal_signalling(s, a, b));
    case operation::less_equal_quiet:
      return of_bits(sf_double_less_equal_quiet(s, a, b));
    case operation::less_quiet:
      return of_bits(sf_double_less_quiet(s, a, b));
    default:
      return {};
  }
}

// Has no integer-to-extended cases: a is already a floating-point pattern here, so run_library
// converts integers before calling it.
value run_extended(sf_state& s, operation op, sf_extended a, sf_extended b) {
  switch (op) {
    case operation::add:
      return of(sf_extended_add(s, a, b));
    case operation::sub:
      return of(sf_extended_sub(s, a, b));
    case operation::mul:
      return of(sf_extended_mul(s, a, b));
    case operation::div:
      return of(sf_extended_div(s, a, b));
    case operation::rem:
      return of(sf_extended_rem(s, a, b));
    case operation::sqrt:
      return of(sf_extended_sqrt(s, a));
    case operation::round_integral:
      return of(sf_extended_round_integral(s, a));
    case operation::to_int32:
      return of_integer(sf_extended_to_int32(s, a));
    case operation::to_int32_trunc:
      return of_integer(sf_extended_to_int32_trunc(s, a));
    case operation::to_int64:
      return of_integer(sf_extended_to_int64(s, a));
    case operation::to_int64_trunc:
      return of_integer(sf_extended_to_int64_trunc(s, a));
    case operation::to_single:
      return of_bits(sf_extended_to_single(s, a));
    case operation::to_double:
      return of_bits(sf_extended_to_double(s, a));
    case operation::to_quad:
      return of(sf_extended_to_quad(s, a));
    case operation::equal:
      return of_bits(sf_extended_equal(s, a, b));
    case operation::less_equal:
      return of_bits(sf_extended_less_equal(s, a, b));
    case operation::less:
      return of_bits(sf_extended_less(s, a, b));
    case operation::equal_signalling:
      return of_bits(sf_extended_equal_signalling(s, a, b));
    case operation::less_equal_quiet:
      return of_bits(sf_extended_less_equal_quiet(s, a, b));
    case operation::less_quiet:
      return of_bits(sf_extended_less_quiet(s, a, b));
    default:
      return {};
  }
}

// As for extended, conversions from integers never reach this switch.
value run_quad(sf_state& s, operation op, const sf_quad& a, const sf_quad& b) {
  switch (op) {
    case operation::add:
      return of(sf_quad_add(s, a, b));
    case operation::sub:
      return of(sf_quad_sub(s, a, b));
    case operation::mul:
      return of(sf_quad_mul(s, a, b));
    case operation::div:
      return of(sf_quad_div(s, a, b));
    case operation::rem:
      return of(sf_quad_rem(s, a, b));
    case operation::sqrt:
      return of(sf_quad_sqrt(s, a));
    case operation::round_integral:
      return of(sf_quad_round_integral(s, a));
    case operation::to_int32:
      return of_integer(sf_quad_to_int32(s, a));
    case operation::to_int32_trunc:
      return of_integer(sf_quad_to_int32_trunc(s, a));
    case operation::to_int64:
      return of_integer(sf_quad_to_int64(s, a));
    case operation::to_int64_trunc:
      return of_integer(sf_quad_to_int64_trunc(s, a));
    case operation::to_single:
      return of_bits(sf_quad_to_single(s, a));
    case operation::to_double:
      return of_bits(sf_quad_to_double(s, a));
    case operation::to_extended:
      return of(sf_quad_to_extended(s, a));
    case operation::equal:
      return of_bits(sf_quad_equal(s, a, b));
    case operation::less_equal:
      return of_bits(sf_quad_less_equal(s, a, b));
    case operation::less:
      return of_bits(sf_quad_less(s, a, b));
    case operation::equal_signalling:
      return of_bits(sf_quad_equal_signalling(s, a, b));
    case operation::less_equal_quiet:
      return of_bits(sf_quad_less_equal_quiet(s, a, b));
    case operation::less_quiet:
      return of_bits(sf_quad_less_quiet(s, a, b));
    default:
      return {};
  }
}

}  // namespace

// Integer sources are taken out first because their a.low is a plain integer. from_int64 must not
// reach run_single, which would cut it to 32 bits; from_int32 may, for single and double, since
// the low 32 bits are all it needs.
value run_library(sf_state& state, operation op, format f, const value& a, const value& b) {
  if (op == operation::from_int64) {
    int64_t v = static_cast<int64_t>(a.low);
    switch (f) {
      case format::single:
        return of_bits(sf_int64_to_single(state, v));
      case format::double_:
        return of_bits(sf_int64_to_double(state, v));
      case format::extended:
        return of(sf_int64_to_extended(state, v));
      default:
        return of(sf_int64_to_quad(state, v));
    }
  }
  if (op == operation::from_int32 && f == format::extended) {
    return of(sf_int32_to_extended(state, static_cast<int32_t>(a.low)));
  }
  if (op == operation::from_int32 && f == format::quad) {
    return of(sf_int32_to_quad(state, static_cast<int32_t>(a.low)));
  }
  switch (f) {
    case format::single:
      return run_single(state, op, static_cast<uint32_t>(a.low), static_cast<uint32_t>(b.low));
    case format::double_:
      return run_double(state, op, a.low, b.low);
    case format::extended:
      return run_extended(state, op, ext(a), ext(b));
    default:
      return run_quad(state, op, quad(a), quad(b));
  }
}

void make_operands(operand_generator& generator, operation op, format f, int i, value& a,
                   value& b) {
  if (op == operation::from_int32 || op == operation::from_int64) {
    a.low = generator.next_integer();
    b = a;
    return;
  }
  a = generator.next();
  // Clears the sign in four of five cases. Otherwise about half the square roots would be of
  // negative numbers and end as invalid operations without testing the algorithm.
  if (op == operation::sqrt && i % 5 != 0) {
    if (f == format::extended) a.high &= 0x7FFF;
    if (f == format::quad) a.high &= 0x7FFFFFFFFFFFFFFF;
    if (f == format::single) a.low &= 0x7FFFFFFF;
    if (f == format::double_) a.low &= 0x7FFFFFFFFFFFFFFF;
  }
  b = generator.partner(a, op);
  if (op == operation::rem && i % 4 == 0) {
    // a = c * (2n + 1) and b = 2c: the quotient must go to the even side.
    sf_state state;
    // The quotient is n + 1/2 when the product is exact. With n = 1, 3c / 2c = 1.5 goes to 2 and
    // leaves -c; with n = 2, 5c / 2c = 2.5 also goes to 2 and leaves c. The odd factor runs from 1
    // to 3999, so a c with a full significand may round and miss the tie.
    value c = generator.next();
    value odd{0, 2 * (generator.next_integer() % 2000) + 1}, two{0, 2};
    odd = run_library(state, operation::from_int64, f, odd, odd);
    two = run_library(state, operation::from_int64, f, two, two);
    // The library builds these operands itself. An error in its mul would only change which
    // operands are tested, because the expected result is computed later from the final a and b.
    // The local state keeps the flags raised here apart from the checked operation.
    a = run_library(state, operation::mul, f, c, odd);
    b = run_library(state, operation::mul, f, c, two);
  }
}

verdict check_against_mpfr(operation op, format f, uint8_t mode, uint8_t precision, const value& a,
                           const value& b) {
  sf_state state;
  state.sf_rounding_mode = mode;
  state.sf_extended_precision = precision;
  value got = run_library(state, op, f, a, b);
  number result;
  expectation e = expect(op, f, mode, precision, a, b, result.x);
  const format rf = result_format(op, f);
  // Flags must be equal, so an extra flag fails just as a missing one does, even when the value is
  // right.
  bool match = state.sf_exception_flags == e.flags;
  std::string expected_text;
  switch (e.type) {
    case expectation::bits:
      // NaNs are compared bit by bit, sign and payload included.
      match = match && got == e.nan_bits;
      expected_text = describe(rf, e.nan_bits);
      break;
    case expectation::integer:
      match = match && static_cast<int64_t>(got.low) == e.whole;
      expected_text = std::to_string(e.whole);
      break;
    case expectation::boolean:
      match = match && (got.low != 0) == e.truth;
      expected_text = e.truth ? "true" : "false";
      break;
    default: {
      // Numeric results are compared by value, which would hide a badly formed extended encoding;
      // the canonical test catches that first.
      decoded d = decode(rf, got);
      if (d.type == decoded::nan || !d.canonical) {
        match = false;
      } else {
        number mine;
        set_exact(mine.x, d);
        match = match && mpfr_equal_p(mine.x, result.x) &&
                (!mpfr_zero_p(result.x) || mpfr_signbit(mine.x) == mpfr_signbit(result.x)) &&
                (!mpfr_inf_p(result.x) || mpfr_signbit(mine.x) == mpfr_signbit(result.x));
      }
      char text[200];
      // Prints the MPFR value in hexadecimal, which shows the binary significand without decimal
      // rounding.
      mpfr_snprintf(text, sizeof text, "%Ra", result.x);
      expected_text = text;
    }
  }
  if (match) return {true, {}};
  char flags[64];
  std::snprintf(flags, sizeof flags, " flags %02x (MPFR %02x)", state.sf_exception_flags, e.flags);
  std::string detail = std::string(name(f)) + " " + name(op) + " mode " + std::to_string(mode) +
                       " precision " + std::to_string(precision) + ": a " + describe(f, a);
  if (has_two_operands(op)) detail += " b " + describe(f, b);
  // The result is printed in the result format rf, which for a conversion differs from the
  // operands' f. For integer and boolean results this shows the raw word in the layout of f, next
  // to the expected value as a number or word.
  detail += " -> " + describe(rf, got) + " expected " + expected_text + flags;
  return {false, detail};
}

}  // namespace sf_oracle
