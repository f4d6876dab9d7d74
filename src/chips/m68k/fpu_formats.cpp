// The floating-point unit's operands: addressing in every mode, the memory
// formats and their conversions to and from extended, packed decimal, and
// the FPSR's condition and exception bytes.
#include <charconv>
#include <cstring>

#include "chips/m68k/fpu.h"
#include "chips/m68k/memory.h"

// Modes 0 to 6 are their own class number, and mode 7 counts on from abs_w by its register field,
// so the order of m68k_ea must match the encoding. Field 0x39 (mode 7, register 1) gives abs_w +
// 1, while 0x3D (register 5) gives -1.
int fpu_ea_class(uint32_t ea) {
  const uint32_t mode = (ea >> 3) & 7;
  if (mode < 7) return static_cast<int>(mode);
  const uint32_t reg = ea & 7;
  return reg <= 4 ? static_cast<int>(m68k_ea::abs_w) + static_cast<int>(reg) : -1;
}

bool fpu_ea_accepts(uint32_t ea, int bytes, uint32_t allowed) {
  const int c = fpu_ea_class(ea);
  // The -1 test has to come first, because a shift by a negative count is undefined.
  if (c < 0 || (allowed & (1u << c)) == 0) return false;
  if (c == static_cast<int>(m68k_ea::dn)) return bytes <= 4;
  if (c == static_cast<int>(m68k_ea::an)) return bytes == 4;
  return true;
}

// Call this once per operand, after fpu_ea_accepts has passed the field: it fetches extension
// words and steps An, so a second call would locate a different operand. The default case would
// also take a reserved field as immediate.
fpu_location fpu_locate(uint32_t ea, int bytes) {
  const uint32_t reg = ea & 7;
  uint32_t* const a = &m68k_cpu.regs[8];
  // The step covers the whole transfer, so a list of three extended registers moves An once by 36
  // and the caller advances the address inside the block.
  const uint32_t step = (bytes == 1 && reg == 7) ? 2 : static_cast<uint32_t>(bytes);
  switch (static_cast<m68k_ea>(fpu_ea_class(ea))) {
    case m68k_ea::dn:
      return {fpu_location::data_register, reg, 0};
    case m68k_ea::an:
      return {fpu_location::address_register, 8 + reg, 0};
    case m68k_ea::ind:
      return {fpu_location::memory, 0, a[reg]};
    case m68k_ea::postinc: {
      const uint32_t address = a[reg];
      a[reg] = address + step;
      return {fpu_location::memory, 0, address};
    }
    case m68k_ea::predec:
      a[reg] -= step;
      return {fpu_location::memory, 0, a[reg]};
    case m68k_ea::disp:
      return {fpu_location::memory, 0, a[reg] + m68k_sign_extend16(m68k_fetch16())};
    case m68k_ea::index:
      return {fpu_location::memory, 0, m68k_indexed_ea(a[reg])};
    case m68k_ea::abs_w:
      return {fpu_location::memory, 0, m68k_sign_extend16(m68k_fetch16())};
    case m68k_ea::abs_l:
      return {fpu_location::memory, 0, m68k_fetch32()};
    case m68k_ea::pc_disp: {
      // The displacement counts from the address of its own extension word, so PC is saved before
      // the fetch advances it.
      const uint32_t base = m68k_cpu.pc;
      return {fpu_location::memory, 0, base + m68k_sign_extend16(m68k_fetch16())};
    }
    case m68k_ea::pc_index:
      return {fpu_location::memory, 0, m68k_indexed_ea(m68k_cpu.pc)};
    default:
      // The immediate data follow in the instruction stream, read as they
      // are needed.
      return {fpu_location::immediate, 0, 0};
  }
}

// An immediate load advances PC, so each call takes the next data in the stream. A memory load
// leaves the location alone, and a caller moving several longs adds to at.address itself.
uint32_t fpu_load_32(const fpu_location& at, int bytes) {
  const uint32_t mask = bytes == 1 ? 0xFF : bytes == 2 ? 0xFFFF : 0xFFFFFFFF;
  switch (at.kind) {
    case fpu_location::data_register:
    case fpu_location::address_register:
      return m68k_cpu.regs[at.reg] & mask;
    case fpu_location::immediate:
      // A byte or word operand takes one whole word of the stream.
      return (bytes == 4 ? m68k_fetch32() : m68k_fetch16()) & mask;
    case fpu_location::memory:
      break;
  }
  if (bytes == 1) return m68k_mem_read8(at.address);
  if (bytes == 2) return m68k_mem_read16(at.address);
  return m68k_mem_read32(at.address);
}

void fpu_store_32(const fpu_location& at, int bytes, uint32_t value) {
  const uint32_t mask = bytes == 1 ? 0xFF : bytes == 2 ? 0xFFFF : 0xFFFFFFFF;
  switch (at.kind) {
    case fpu_location::data_register: {
      uint32_t& r = m68k_cpu.regs[at.reg];
      // Only the addressed low part of Dn changes: storing the byte 0xFF over 0x12345678 leaves
      // 0x123456FF.
      r = (r & ~mask) | (value & mask);
      return;
    }
    case fpu_location::address_register:
      // No mask is needed, since fpu_ea_accepts admits An for 4-byte operands only.
      m68k_cpu.regs[at.reg] = value;
      return;
    case fpu_location::immediate:
      return;  // never accepted as a destination
    case fpu_location::memory:
      break;
  }
  if (bytes == 1) {
    m68k_mem_write8(at.address, value);
  } else if (bytes == 2) {
    m68k_mem_write16(at.address, value);
  } else {
    m68k_mem_write32(at.address, value);
  }
}

uint64_t fpu_load_64(const fpu_location& at) {
  if (at.kind == fpu_location::immediate) {
    // The high long is fetched in its own statement because C++ does not fix the order in which
    // the two sides of | are evaluated, and both fetches advance PC.
    const uint64_t high = m68k_fetch32();
    return (high << 32) | m68k_fetch32();
  }
  const uint64_t high = m68k_mem_read32(at.address);
  return (high << 32) | m68k_mem_read32(at.address + 4);
}

// There is no register or immediate case: at.address is used as it stands, so the location must be
// memory. fpu_ea_accepts turns registers down for 8 bytes.
void fpu_store_64(const fpu_location& at, uint64_t value) {
  m68k_mem_write32(at.address, static_cast<uint32_t>(value >> 32));
  m68k_mem_write32(at.address + 4, static_cast<uint32_t>(value));
}

sf_extended fpu_load_ext(const fpu_location& at) {
  if (at.kind == fpu_location::immediate) {
    const uint32_t head = m68k_fetch32();
    const uint64_t high = m68k_fetch32();
    // Only the upper half of the first long is kept; its lower half is fetched and ignored.
    return {static_cast<uint16_t>(head >> 16), (high << 32) | m68k_fetch32()};
  }
  const uint32_t head = m68k_mem_read32(at.address);
  const uint64_t high = m68k_mem_read32(at.address + 4);
  return {static_cast<uint16_t>(head >> 16), (high << 32) | m68k_mem_read32(at.address + 8)};
}

void fpu_store_ext(const fpu_location& at, sf_extended value) {
  // The shift also writes the zero word that fills the lower half of the first long.
  m68k_mem_write32(at.address, uint32_t{value.sign_exponent} << 16);
  m68k_mem_write32(at.address + 4, static_cast<uint32_t>(value.significand >> 32));
  m68k_mem_write32(at.address + 8, static_cast<uint32_t>(value.significand));
}

sf_extended fpu_read_operand(const fpu_location& at, uint32_t format) {
  sf_state& s = m68k_softfloat();
  switch (format) {
    case fpu_long:
      return sf_int32_to_extended(s, static_cast<int32_t>(fpu_load_32(at, 4)));
    case fpu_single:
      return sf_single_to_extended(s, fpu_load_32(at, 4));
    case fpu_word:
      // The cast to a narrow signed type extends the sign: word 0xFFFE becomes -2, and below, byte
      // 0x80 becomes -128.
      return sf_int32_to_extended(s, static_cast<int16_t>(fpu_load_32(at, 2)));
    case fpu_byte:
      return sf_int32_to_extended(s, static_cast<int8_t>(fpu_load_32(at, 1)));
    case fpu_double:
      return sf_double_to_extended(s, fpu_load_64(at));
    case fpu_extended:
      return fpu_load_ext(at);
    // Both packed codes, 3 and 7, arrive here; they differ only in where a store gets its
    // k-factor, which a load does not use.
    default: {
      fpu_packed_image image;
      if (at.kind == fpu_location::immediate) {
        for (uint32_t& w : image.word) w = m68k_fetch32();
      } else {
        for (int i = 0; i < 3; ++i) image.word[i] = m68k_mem_read32(at.address + 4 * i);
      }
      return fpu_packed_to_extended(image);
    }
  }
}

namespace {

// Word and byte results are the low bits of the long conversion, with no
// saturation at their own range; in a data register they are zero-extended.
void store_low_bits(const fpu_location& at, int bytes, sf_extended value) {
  const uint32_t mask = bytes == 1 ? 0xFF : 0xFFFF;
  // For example, 300 is 0x12C and stores the byte 0x2C.
  const uint32_t bits = static_cast<uint32_t>(sf_extended_to_int32(m68k_softfloat(), value)) & mask;
  if (at.kind == fpu_location::data_register) {
    // The whole register is assigned, because fpu_store_32 would keep the old upper bits.
    m68k_cpu.regs[at.reg] = bits;
  } else {
    fpu_store_32(at, bytes, bits);
  }
}

}  // namespace

void fpu_write_operand(const fpu_location& at, uint32_t format, sf_extended value, int32_t k) {
  sf_state& s = m68k_softfloat();
  switch (format) {
    case fpu_long:
      fpu_store_32(at, 4, static_cast<uint32_t>(sf_extended_to_int32(s, value)));
      return;
    case fpu_single:
      fpu_store_32(at, 4, sf_extended_to_single(s, value));
      return;
    case fpu_word:
      store_low_bits(at, 2, value);
      return;
    case fpu_byte:
      store_low_bits(at, 1, value);
      return;
    case fpu_double:
      fpu_store_64(at, sf_extended_to_double(s, value));
      return;
    case fpu_extended:
      fpu_store_ext(at, value);
      return;
    default: {
      const fpu_packed_image image = fpu_extended_to_packed(value, k);
      for (int i = 0; i < 3; ++i) m68k_mem_write32(at.address + 4 * i, image.word[i]);
      return;
    }
  }
}

// Packed decimal goes through the standard library's exactly rounded,
// locale-independent decimal conversions at double precision: the value is
// carried as a double's bit pattern, never computed with.
sf_extended fpu_packed_to_extended(const fpu_packed_image& image) {
  // Word 0 holds the sign in bit 31, the exponent's sign in bit 30, three exponent digits in bits
  // 27-16 and the integer digit in bits 3-0; words 1 and 2 hold sixteen fraction digits. The longs
  // 0x40020001, 0x25000000, 0 become the text 1.2500000000000000E-002, which is 0.0125.
  const uint32_t head = image.word[0];
  const bool negative = (head & 0x80000000) != 0;
  if ((head & 0x7FFF0000) == 0x7FFF0000) {
    // Infinity (zero fraction) or NaN.
    const uint64_t fraction = (uint64_t{image.word[1]} << 32) | image.word[2];
    const uint16_t top = static_cast<uint16_t>(negative ? 0xFFFF : 0x7FFF);
    // Extended format stores its integer bit, so infinity needs bit 63 set. The NaN below sets bit
    // 62 as well, which makes it quiet.
    if (fraction == 0) return {top, uint64_t{1} << 63};
    return {top, fraction | (uint64_t{3} << 62)};
  }
  // The longest text is 24 characters and the terminator: sign, digit, point, 16 digits, E, sign
  // and 3 digits.
  char text[32];
  int n = 0;
  if (negative) text[n++] = '-';
  text[n++] = static_cast<char>('0' + (head & 0xF));
  text[n++] = '.';
  for (int w = 1; w <= 2; ++w) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      text[n++] = static_cast<char>('0' + ((image.word[w] >> shift) & 0xF));
    }
  }
  text[n++] = 'E';
  if (head & 0x40000000) text[n++] = '-';
  for (int shift = 24; shift >= 16; shift -= 4) {
    text[n++] = static_cast<char>('0' + ((head >> shift) & 0xF));
  }
  text[n] = '\0';
  double d = 0.0;
  uint64_t bits;
  const std::errc error = std::from_chars(text, text + n, d).ec;
  // from_chars leaves d unchanged in this case, so the result is built from the two sign bits:
  // E+400 gives infinity and E-400 gives zero.
  if (error == std::errc::result_out_of_range) {
    // Beyond a double's range: infinity, or zero for a negative exponent.
    bits = (negative ? uint64_t{1} << 63 : 0) | ((head & 0x40000000) ? 0 : 0x7FF0000000000000);
  } else {
    // The other failure is text with no number in it: an integer digit of 0xA to 0xF becomes a
    // character from ':' to '?', and the value is then +0.
    if (error != std::errc{}) d = 0.0;
    std::memcpy(&bits, &d, sizeof bits);
  }
  return sf_double_to_extended(m68k_softfloat(), bits);
}

fpu_packed_image fpu_extended_to_packed(sf_extended value, int32_t k) {
  // Infinity and NaN are tested on the double's bits, so a value that this narrowing turns into
  // infinity is also written as infinity.
  const uint64_t bits = sf_extended_to_double(m68k_softfloat(), value);
  const bool negative = (bits >> 63) != 0;
  fpu_packed_image image{};
  if (((bits >> 52) & 0x7FF) == 0x7FF) {
    image.word[0] = (negative ? 0x80000000 : 0) | 0x7FFF0000;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    image.word[1] = static_cast<uint32_t>(fraction >> 32);
    image.word[2] = static_cast<uint32_t>(fraction);
    return image;
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  char text[40];
  // Precision 16 gives one integer digit and 16 decimals, 17 in all, which is enough to tell any
  // two doubles apart.
  const auto written =
      std::to_chars(text, text + sizeof text - 1, d, std::chars_format::scientific, 16);
  *written.ptr = '\0';
  // Past the sign the layout is fixed: the digit at p[0], the point at p[1] and the decimals from
  // p[2].
  const char* p = text + (negative ? 1 : 0);
  int digit[17];
  digit[0] = p[0] - '0';
  for (int i = 1; i < 17; ++i) digit[i] = p[i + 1] - '0';
  const char* e = std::strchr(p, 'e');
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);

  int kept = 17;
  bool round_half_up = false;
  if (k >= 1 && k <= 17) {
    kept = k;
  } else if (k >= -13 && k <= 0) {
    // Here -k counts digits after the decimal point, and exponent + 1 digits stand before it. For
    // 123.456 and k = -1, kept is 2 + 1 + 1 = 4; the next digit is 5, so the result is 123.5.
    kept = exponent + 1 - k;
    round_half_up = true;
  }
  if (kept < 17) {
    // A small value can make kept zero or negative. With k = 0, 0.75 has kept 0 and its first
    // digit 7 rounds it up to 1, while 0.001 has kept -2 and becomes zero.
    const bool up = round_half_up && kept >= 0 && digit[kept] >= 5;
    for (int i = kept < 0 ? 0 : kept; i < 17; ++i) digit[i] = 0;
    if (up) {
      // The carry turns nines into zeros on its way left. If it passes the first digit, the number
      // becomes 1 with the next exponent: 9.96 at k = -1 gives 10.0.
      int i = kept - 1;
      while (i >= 0 && digit[i] == 9) digit[i--] = 0;
      if (i >= 0) {
        ++digit[i];
      } else {
        digit[0] = 1;
        ++exponent;
      }
    }
  }
  const bool all_zero = [&] {
    for (int v : digit)
      if (v) return false;
    return true;
  }();
  // A value rounded away to zero would otherwise keep its old exponent, such as -3 for 0.001.
  if (all_zero) exponent = 0;
  // A double's decimal exponent never needs more than three digits, so the fields below hold it
  // whole.
  const uint32_t magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
  image.word[0] = (negative ? 0x80000000 : 0) | (exponent < 0 ? 0x40000000 : 0) |
                  ((magnitude / 100 % 10) << 24) | ((magnitude / 10 % 10) << 20) |
                  ((magnitude % 10) << 16) | static_cast<uint32_t>(digit[0]);
  for (int i = 0; i < 16; ++i) {
    // Digits 1 to 8 fill word 1 from the top nibble down, and 9 to 16 fill word 2. OR works
    // because image starts out zeroed.
    image.word[1 + i / 8] |= static_cast<uint32_t>(digit[1 + i]) << (28 - 4 * (i % 8));
  }
  return image;
}

void fpu_set_condition_codes(sf_extended r) {
  uint32_t codes = 0;
  const uint32_t exponent = r.sign_exponent & 0x7FFF;
  // The shift drops the integer bit, which is set in an infinity but is not part of the fraction.
  const bool fraction_zero = (r.significand << 1) == 0;
  if (r.sign_exponent & 0x8000) codes |= fpsr_n;
  if (exponent == 0 && fraction_zero) codes |= fpsr_z;
  if (exponent == 0x7FFF && fraction_zero) codes |= fpsr_i;
  if (sf_extended_is_nan(r)) codes |= fpsr_nan;
  m68k_cpu.fpsr = (m68k_cpu.fpsr & ~fpsr_condition_mask) | codes;
}

void fpu_begin_exceptions() {
  // The flags accumulate, so they must be cleared before the operand conversions of an
  // instruction. FPSR's accrued byte is left alone.
  m68k_softfloat().sf_exception_flags = 0;
  m68k_cpu.fpsr &= ~fpsr_exception_mask;
}

void fpu_end_exceptions(bool signalling) {
  const uint8_t flags = m68k_softfloat().sf_exception_flags;
  uint32_t status = 0;
  // The software floating point has one invalid flag for both causes, so the caller's argument
  // chooses between SNAN and OPERR.
  if (flags & sf_flag_invalid) status |= signalling ? fpsr_snan : fpsr_operr;
  if (flags & sf_flag_divide_by_zero) status |= fpsr_dz;
  if (flags & sf_flag_overflow) status |= fpsr_ovfl;
  if (flags & sf_flag_underflow) status |= fpsr_unfl;
  if (flags & sf_flag_inexact) status |= fpsr_inex2;
  uint32_t accrued = 0;
  if (status & (fpsr_snan | fpsr_operr)) accrued |= 0x80;
  if (status & fpsr_ovfl) accrued |= 0x40;
  // Underflow accrues only when the result was also inexact, whereas overflow alone counts as
  // inexact below. Overflow with inexact gives status 0x1200 and accrued 0x48.
  if ((status & fpsr_unfl) && (status & fpsr_inex2)) accrued |= 0x20;
  if (status & fpsr_dz) accrued |= 0x10;
  if (status & (fpsr_inex1 | fpsr_inex2 | fpsr_ovfl)) accrued |= 0x08;
  // ORing keeps the accrued bits of earlier instructions until FPSR itself is written.
  m68k_cpu.fpsr |= status | accrued;
}

void fpu_write_fpcr(uint32_t value) {
  m68k_cpu.fpcr = value;
  // Bits 5-4 are passed on as they are, so the software floating point must number its rounding
  // modes as FPCR does. Writing fpcr directly would leave the old mode in force.
  m68k_softfloat().sf_rounding_mode = static_cast<uint8_t>((value >> 4) & 3);
}

bool fpu_condition(uint32_t c) {
  const uint32_t fpsr = m68k_cpu.fpsr;
  const bool nan = fpsr & fpsr_nan;
  const bool z = fpsr & fpsr_z;
  const bool n = fpsr & fpsr_n;
  // Bit 4 is ignored, so 17 tests the same as 1. With NAN set and Z clear, cases 0-7 are false and
  // 8-15 true; unless NAN and Z are both set, c and 15 - c give opposite answers.
  switch (c & 15) {
    case 0:
      return false;
    case 1:
      return z;
    case 2:
      return !(nan || z || n);
    case 3:
      return z || !(nan || n);
    case 4:
      return n && !(nan || z);
    case 5:
      return z || (n && !nan);
    case 6:
      return !(nan || z);
    case 7:
      return !nan;
    case 8:
      return nan;
    case 9:
      return nan || z;
    case 10:
      return nan || !(n || z);
    case 11:
      return nan || z || !n;
    case 12:
      return nan || (n && !z);
    case 13:
      return nan || z || n;
    case 14:
      return !z;
    default:
      return true;
  }
}
