// Every byte operand pair through the byte forms of add, subtract, compare,
// shift and rotate, against a reference model that works bit by bit.
#include <gtest/gtest.h>

#include "v60_cpu_fixture.h"

namespace v60_test {
namespace {

// Compares the emulated CPU with plain integer models of the same instructions. For each mnemonic,
// sweep loads a single register-to-register instruction, run executes it once per operand pair,
// and a reference function computes the outcome to expect. The program is loaded only once per
// sweep, so run has to set the program counter, both registers and the flags again before each
// step.
struct outcome {
  uint32_t value;
  bool cy, ov, s, z;
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
  return out << std::hex << o.value << " CY" << o.cy << " OV" << o.ov << " S" << o.s << " Z" << o.z;
}

// Callers work out CY and OV first, because the mask drops what lies outside the byte: -1 becomes
// ff with S set.
outcome with_sign_zero(int value, bool cy, bool ov) {
  value &= 0xff;
  return {static_cast<uint32_t>(value), cy, ov, value >= 0x80, value == 0};
}

int as_signed(int byte) {
  return byte >= 0x80 ? byte - 0x100 : byte;
}

// CY comes from the unsigned sum and OV from the signed one: 7f + 01 gives 80 with OV but no CY,
// while ff + 01 gives 00 with CY but no OV.
outcome reference_add(int dst, int src, int carry) {
  int sum = dst + src + carry;
  int signed_sum = as_signed(dst) + as_signed(src) + carry;
  return with_sign_zero(sum, sum > 0xff, signed_sum < -128 || signed_sum > 127);
}

// CY is the borrow: 00 - 01 gives ff with CY only, 80 - 01 gives 7f with OV only.
outcome reference_sub(int dst, int src, int borrow) {
  int difference = dst - src - borrow;
  int signed_difference = as_signed(dst) - as_signed(src) - borrow;
  return with_sign_zero(difference, difference < 0,
                        signed_difference < -128 || signed_difference > 127);
}

// Shifts one bit at a time; the count is a signed byte.
outcome reference_shift(bool arithmetic, int value, int count) {
  bool cy = false, ov = false;
  int v = value;
  const int sign = value >> 7;
  // Count -128 is a special case that leaves the value alone; the right-shift loop would fill the
  // byte with its sign.
  if (arithmetic && count == -128) return with_sign_zero(value, false, false);
  // At most one of the two loops runs, and for count 0 neither does, which leaves CY clear.
  for (int i = 0; i < count; ++i) {
    cy = v & 0x80;
    // Looks at the top bit before each shift, not after the last: 40 by 1 gives 80 with OV clear,
    // 40 by 2 sets OV.
    if (arithmetic && (v >> 7) != sign) ov = true;
    v = (v << 1) & 0xff;
  }
  for (int i = 0; i < -count; ++i) {
    cy = v & 1;
    v = (v >> 1) | (arithmetic ? (v & 0x80) : 0);
  }
  return with_sign_zero(v, cy, ov);
}

outcome reference_rotate(bool through_carry, int value, int count, bool carry_in) {
  int v = value;
  bool cy = carry_in;
  // A zero count clears CY, even when rotating through carry.
  if (count == 0) return with_sign_zero(v, false, false);
  // Plain rotation needs no such case: 128 steps are a multiple of 8, so the loop restores the
  // value.
  if (through_carry && count == -128) return with_sign_zero(v, carry_in, false);
  for (int i = 0; i < count; ++i) {
    int out = v >> 7;
    // Takes in the old carry, so it must come before the update of cy.
    v = ((v << 1) & 0xff) | (through_carry ? cy : out);
    cy = through_carry ? out : (v & 1);
  }
  for (int i = 0; i < -count; ++i) {
    int out = v & 1;
    v = (v >> 1) | ((through_carry ? cy : out) << 7);
    cy = through_carry ? out : (v >> 7);
  }
  return with_sign_zero(v, cy, false);
}

class v60_flag_sweep_test : public cpu_fixture {
 protected:
  outcome run(const char* mnemonic, int src, int dst, bool carry) {
    cpu.m_reg[v60_reg::pc] = program_origin;
    // The upper 24 bits hold a pattern so that use of more than the low byte, or a write beyond it
    // in R2, shows up.
    cpu.m_reg[1] = 0xabcdef00 | static_cast<uint32_t>(src);
    cpu.m_reg[2] = 0x12345600 | static_cast<uint32_t>(dst);
    // Flags other than carry start at 1, so one that should be cleared but is left untouched gives
    // a mismatch.
    set_flags(carry, 1, 1, 1);
    cpu.step();
    EXPECT_EQ(cpu.m_reg[2] >> 8, 0x123456u) << mnemonic;
    return {cpu.m_reg[2] & 0xff, cpu.m_cy != 0, cpu.m_ov != 0, cpu.m_s != 0, cpu.m_z != 0};
  }

  void load_one(const char* mnemonic) {
    bus.logging = false;
    assembler program(program_origin);
    program.op(mnemonic, {reg(1), reg(2)});
    load(program);
  }

  template <typename Reference>
  void sweep(const char* mnemonic, bool carry_matters, Reference reference) {
    load_one(mnemonic);
    int failures = 0;
    for (int carry = 0; carry <= (carry_matters ? 1 : 0); ++carry) {
      // The failure limit spans both carry passes: once ten are reported, this loop ends or never
      // starts.
      for (int src = 0; src < 256 && failures < 10; ++src) {
        for (int dst = 0; dst < 256; ++dst) {
          outcome got = run(mnemonic, src, dst, carry);
          // The reference takes the destination first, the reverse of run.
          outcome want = reference(dst, src, carry);
          if (got != want) {
            ADD_FAILURE() << mnemonic << " dst " << dst << " src " << src << " carry " << carry
                          << ": got " << got << ", want " << want;
            if (++failures >= 10) break;
          }
        }
      }
    }
  }
};

TEST_F(v60_flag_sweep_test, AddSubtractCompare) {
  sweep("add.b", false, [](int d, int s, int) { return reference_add(d, s, 0); });
  sweep("addc.b", true, [](int d, int s, int c) { return reference_add(d, s, c); });
  sweep("sub.b", false, [](int d, int s, int) { return reference_sub(d, s, 0); });
  sweep("subc.b", true, [](int d, int s, int c) { return reference_sub(d, s, c); });
  sweep("cmp.b", false, [](int d, int s, int) {
    outcome o = reference_sub(d, s, 0);
    // A compare keeps the flags of the subtraction but leaves the destination unchanged.
    o.value = static_cast<uint32_t>(d);
    return o;
  });
}

TEST_F(v60_flag_sweep_test, ShiftsAndRotates) {
  auto count = [](int s) { return as_signed(s); };
  sweep("shl.b", false, [&](int d, int s, int) { return reference_shift(false, d, count(s)); });
  sweep("sha.b", false, [&](int d, int s, int) { return reference_shift(true, d, count(s)); });
  // The plain rotate model ignores the incoming carry; sweeping both values checks that the CPU
  // does too.
  sweep("rot.b", true,
        [&](int d, int s, int c) { return reference_rotate(false, d, count(s), c); });
  sweep("rotc.b", true,
        [&](int d, int s, int c) { return reference_rotate(true, d, count(s), c); });
}

}  // namespace
}  // namespace v60_test
