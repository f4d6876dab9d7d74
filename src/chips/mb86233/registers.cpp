// The register map: register operands, port registers and the three views of
// the data registers.
#include "chips/mb86233/execute.h"

namespace {

// Routes 6-bit register numbers to the core's fields, the bus ports or a diagnostic. Reads and
// writes first try the data registers a, b, d and p, each reachable as a whole word, as its
// exponent or as its signed mantissa, then the ports, then the remaining registers. The partial
// views replace only their own bits, so a float can be taken apart and rebuilt in either order.
constexpr uint32_t exponent_bits = 0x7f800000;

// Bits 23-30 as an unsigned number.
uint32_t exponent_view(uint32_t word) {
  return (word >> 23) & 0xff;
}

// Sign and bits 0-22 as a 24-bit two's-complement number, sign-extended.
uint32_t mantissa_view(uint32_t word) {
  // The sign is copied over the exponent bits: 0xc0400000 (-3.0) reads as 0xffc00000, and
  // 0x40400000 (3.0) as 0x00400000.
  return (word & 0x80000000) ? word | exponent_bits : word & ~exponent_bits;
}

void write_exponent_view(uint32_t& word, uint32_t value) {
  word = (word & ~exponent_bits) | ((value & 0xff) << 23);
}

void write_mantissa_view(uint32_t& word, uint32_t value) {
  // Bit 23 of the value is the sign and moves to bit 31; higher bits are ignored. Writing
  // 0xffc00000 over an exponent of 0x80 gives 0xc0400000 again.
  word = (word & exponent_bits) | (value & 0x7fffff) | ((value & 0x800000) << 8);
}

// Registers 0x10-0x1e in groups of three: word, exponent view, mantissa view.
uint32_t read_view(uint32_t word, unsigned view) {
  switch (view) {
    case 0:
      return word;
    case 1:
      return exponent_view(word);
    default:
      return mantissa_view(word);
  }
}

void write_view(uint32_t& word, unsigned view, uint32_t value) {
  switch (view) {
    case 0:
      word = value;
      break;
    case 1:
      write_exponent_view(word, value);
      break;
    default:
      write_mantissa_view(word, value);
      break;
  }
}

// The data register behind numbers 0x10-0x15 and 0x19-0x1e, or null.
uint32_t* data_register(mb86233_cpu& cpu, unsigned number) {
  switch (number) {
    case 0x10:
    case 0x11:
    case 0x12:
      return &cpu.a;
    case 0x13:
    case 0x14:
    case 0x15:
      return &cpu.b;
    case 0x19:
    case 0x1a:
    case 0x1b:
      return &cpu.d;
    case 0x1c:
    case 0x1d:
    case 0x1e:
      return &cpu.p;
    default:
      return nullptr;
  }
}

// A counter counts as expired at 1, not 0, which agrees with the reset values: both counters 1 and
// both status bits set. Writing 0 clears the bit.
void set_loop_expired(mb86233_cpu& cpu, uint32_t bit, uint8_t counter) {
  cpu.st = counter == 1 ? cpu.st | bit : cpu.st & ~bit;
}

}  // namespace

uint32_t mb86233_cpu::read_reg(uint32_t number) {
  number &= 0x3f;
  // The remainder also holds for the group at 0x19, since 0x19 - 0x10 is 9, a multiple of three:
  // 0x1a gives 1, the exponent.
  if (uint32_t* word = data_register(*this, number)) return read_view(*word, (number - 0x10) % 3);
  if (number >= 0x20 && number <= 0x2f) return bus->port_read(number & 0x1f);
  switch (number) {
    case 0x00:
      return b0;
    case 0x01:
      return b1;
    case 0x02:
      return x0;
    case 0x03:
      return x1;
    case 0x0c:
      return loop0;
    case 0x0d:
      return loop1;
    case 0x1f:
      return shift_count;
    case 0x34:
      return aux34;
    default:
      // The run loop has already advanced pc, so prev_pc names the instruction at fault.
      mb86233_log(*this, "unimplemented read_reg(%02x) (%x)\n", number, unsigned{prev_pc});
      return 0;
  }
}

void mb86233_cpu::write_reg(uint32_t number, uint32_t value) {
  number &= 0x3f;
  if (uint32_t* word = data_register(*this, number)) {
    write_view(*word, (number - 0x10) % 3, value);
    return;
  }
  if (number >= 0x20 && number <= 0x2f) {
    bus->port_write(number & 0x1f, value);
    return;
  }
  const uint16_t low16 = static_cast<uint16_t>(value);
  const uint8_t low8 = static_cast<uint8_t>(value);
  switch (number) {
    case 0x00:
      b0 = low16;
      break;
    case 0x01:
      b1 = low16;
      break;
    case 0x02:
      x0 = low16;
      break;
    case 0x03:
      x1 = low16;
      break;
    case 0x05:
      i0 = static_cast<int16_t>(low16);
      break;
    case 0x06:
      i1 = static_cast<int16_t>(low16);
      break;
    case 0x08:
      aux08 = low16;
      break;
    case 0x0a:
      modulo_size = value & 7;
      // The mask covers 8 to 1024 words: size 0 gives 7, size 7 gives 0x3ff.
      modulo_mask = static_cast<uint16_t>((8u << modulo_size) - 1);
      break;
    case 0x0c:
      loop0 = low8;
      // The status bit must follow every write of the counter, or a later test of the status word
      // would see the old state.
      set_loop_expired(*this, mb86233_st_loop0_expired, loop0);
      break;
    case 0x0d:
      loop1 = low8;
      set_loop_expired(*this, mb86233_st_loop1_expired, loop1);
      break;
    case 0x0f:
      break;  // the chip ignores it; no message
    case 0x1f:
      shift_count = low8;
      break;
    case 0x34:
      aux34 = low8;
      break;
    case 0x3c:
      aux3c = low16;
      break;
    default:
      mb86233_log(*this, "unimplemented write_reg(%02x, %08x) (%x)\n", number, value,
                  unsigned{prev_pc});
      break;
  }
}
