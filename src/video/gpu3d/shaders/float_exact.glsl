// Single-precision steps that must match the host's IEEE arithmetic bit for
// bit on any device: a division correctly rounded to nearest even, done in
// integer arithmetic (some devices' native division is not correctly
// rounded), and the ceiling to int with its 2^31 rule.
//
// NaN results follow the host's SSE rules: a NaN dividend comes back
// quietened, else a NaN divisor; an invalid division (0/0, inf/inf) gives
// the default NaN 0xffc00000.

// A finite non-zero operand's 24-bit significand with its leading one and
// its biased exponent, a denormal normalised (its exponent then below 1).
void normalise(uint exponent, inout uint mantissa, out int biased) {
  if (exponent == 0u) {
    int shift = 23 - findMSB(mantissa);
    mantissa <<= uint(shift);
    biased = 1 - shift;
  } else {
    mantissa |= 0x800000u;
    biased = int(exponent);
  }
}

uint divide_bits(uint a, uint b) {
  uint sign = (a ^ b) & 0x80000000u;
  uint exp_a = (a >> 23) & 0xffu;
  uint exp_b = (b >> 23) & 0xffu;
  uint man_a = a & 0x7fffffu;
  uint man_b = b & 0x7fffffu;
  if (exp_a == 0xffu && man_a != 0u) return a | 0x400000u;
  if (exp_b == 0xffu && man_b != 0u) return b | 0x400000u;
  bool zero_a = (a & 0x7fffffffu) == 0u;
  bool zero_b = (b & 0x7fffffffu) == 0u;
  if (exp_a == 0xffu) return exp_b == 0xffu ? 0xffc00000u : (sign | 0x7f800000u);
  if (exp_b == 0xffu) return sign;
  if (zero_b) return zero_a ? 0xffc00000u : (sign | 0x7f800000u);
  if (zero_a) return sign;

  // Both finite and non-zero.
  int e_a;
  int e_b;
  normalise(exp_a, man_a, e_a);
  normalise(exp_b, man_b, e_b);
  int e = e_a - e_b + 127;  // biased exponent of the quotient in [1, 2)
  if (man_a < man_b) {
    man_a <<= 1u;
    e -= 1;
  }
  // 27 quotient bits (the leading one at bit 26), the rest as a sticky bit.
  uint q = 0u;
  uint r = man_a;
  for (int i = 0; i < 27; ++i) {
    q <<= 1u;
    if (r >= man_b) {
      r -= man_b;
      q |= 1u;
    }
    r <<= 1u;
  }
  bool sticky = r != 0u;
  if (e >= 255) return sign | 0x7f800000u;
  if (e <= 0) {
    // A denormal result: shift into the denormal scale, keeping what falls
    // out as sticky.
    int shift = 1 - e;
    if (shift >= 27) {
      sticky = sticky || q != 0u;
      q = 0u;
    } else {
      sticky = sticky || (q & ((1u << uint(shift)) - 1u)) != 0u;
      q >>= uint(shift);
    }
    e = 0;
  }
  uint mantissa = q >> 3u;
  uint rest = q & 7u;
  if (rest > 4u || (rest == 4u && (sticky || (mantissa & 1u) != 0u))) mantissa += 1u;
  // A carry out of the significand moves into the exponent (up to infinity,
  // or from the largest denormal to the smallest normal) by itself.
  uint bits = e == 0 ? mantissa : (uint(e) << 23) + mantissa - 0x800000u;
  return sign | bits;
}

float divide_exact(float a, float b) {
  return uintBitsToFloat(divide_bits(floatBitsToUint(a), floatBitsToUint(b)));
}

// ceil(v) as an int, tested on the float before anything is converted: a
// ceiling of 2^31 or more gives 2^31 - 1, one of -2^31 or less and NaN give
// -2^31, so that a run's ends beyond int's range clip as the CPU's fill
// clips them.
int ceil_to_int(float v) {
  precise float c = ceil(v);
  if (c >= 2147483648.0) return 2147483647;
  if (!(c > -2147483648.0)) return -2147483647 - 1;
  return int(c);
}
