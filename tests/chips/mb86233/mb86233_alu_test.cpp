// The operations: integer and float results and flags, the four rounding
// modes, the immediate and delayed write-back, and the host rounding mode.
#include <cfenv>
#include <functional>

#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

// Bits 11, 7, 5, 3 and 1 of st. In the tables below a result of zero gives 2 (bit 1) and one with
// its top bit set gives 8 (bit 3); the other three bits are expected to be clear after an
// operation that sets flags.
constexpr uint32_t flag_mask = 0x8aa;

// Runs one instruction carrying `op` on the given registers, returns the cycles.
struct operands {
  // Raw register words in the order a, b, d, p; float values go in through bits(). The braced
  // lists in the tests depend on this order.
  uint32_t a, b, d, p;
};

// Adds a runner for single instructions to the shared fixture, so that most tests are one call
// followed by checks on the registers.
class mb86233_alu : public mb86233_dsp {
 protected:
  // The registers are written after the reset so that they hold when the instruction starts. With
  // a budget of 1 exactly one instruction runs, and the return value shows its cost: 1 for an
  // immediate operation, 2 for a delayed one.
  int run_one(uint32_t word, operands in, uint16_t mode = 1) {
    cpu.reset();
    cpu.pc = 0;
    cpu.a = in.a, cpu.b = in.b, cpu.d = in.d, cpu.p = in.p;
    cpu.mode = mode;
    // Bits 5, 7 and 11 are cleared by every flag-setting operation.
    cpu.st = 0xf8000000 | 0x8a0;
    load({word});
    return cpu.run(1);
  }
};

// One operation with its inputs and the expected d and flags. shift goes to shift_count and
// matters only to the shifts by a register distance.
struct integer_case {
  unsigned op;
  operands in;
  uint8_t shift;
  uint32_t d;
  uint32_t flags;  // st & 0x8aa after
};

TEST_F(mb86233_alu, integer_operations_and_flags) {
  // The shift rows are chosen to tell the kinds apart: 0x80000010 shifted right by 4 gives
  // 0x08000001 in operation 22, which fills with zeros, and 0xf8000001 in operation 24, which
  // repeats the sign.
  const integer_case cases[] = {
      {1, {0xff00ff00, 0, 0x0ff00ff0, 0}, 0, 0x0f000f00, 0},
      {1, {0x0f, 0, 0xf0, 0}, 0, 0, 2},
      {2, {0x80000000, 0, 1, 0}, 0, 0x80000001, 8},
      {3, {0x1234, 0, 0x1234, 0}, 0, 0, 2},
      {4, {0, 0, 0x0000ffff, 0}, 0, 0xffff0000, 8},
      {14, {0, 0, 0xfffffffd, 0}, 0, bits(-3.0f), 8},
      {14, {0, 0, 0, 0}, 0, 0, 2},
      {22, {0, 0, 0x80000010, 0}, 4, 0x08000001, 0},
      {22, {0, 0, 0x80000010, 0}, 36, 0x08000001, 0},  // distance taken mod 32
      {23, {0, 0, 0x00000003, 0}, 31, 0x80000000, 8},
      {25, {0, 0, 0x00000003, 0}, 1, 6, 0},
      {24, {0, 0, 0x80000010, 0}, 4, 0xf8000001, 8},
      {24, {0, 0, 0x80000000, 0}, 31, 0xffffffff, 8},
      {26, {0x7fffffff, 0, 1, 0}, 0, 0x80000000, 8},  // wraps
      {26, {1, 0, 0xffffffff, 0}, 0, 0, 2},
      {27, {1, 0, 0x80000000, 0}, 0, 0x7fffffff, 0},
      {27, {1, 0, 0, 0}, 0, 0xffffffff, 8},
  };
  for (const integer_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " d " << std::hex << c.in.d);
    load({operation(c.op)});
    cpu.reset();
    // run_one takes no shift count, so this loop sets up the core itself. It writes only a and d,
    // the registers these operations work on.
    cpu.shift_count = c.shift;
    cpu.a = c.in.a, cpu.d = c.in.d;
    cpu.st = 0xf8000000 | 0x8a0;
    EXPECT_EQ(cpu.run(1), 1);
    EXPECT_EQ(cpu.d, c.d);
    EXPECT_EQ(cpu.st & flag_mask, c.flags);
    // The bits of st outside the flag mask have to come through unchanged.
    EXPECT_EQ(cpu.st & ~flag_mask, 0xf8000000u);
  }
}

TEST_F(mb86233_alu, absolute_value_clears_sign_and_sets_zero_for_both_zeros) {
  // Minus zero, -1, 1 and zero. The result never has its sign bit set, so the only flag that can
  // appear is the zero flag: 0xbf800000 becomes 0x3f800000 with no flags, 0x80000000 becomes 0
  // with flag 2.
  for (uint32_t d : {0x80000000u, 0xbf800000u, 0x3f800000u, 0u}) {
    EXPECT_EQ(run_one(with_delayed(11), {0, 0, d, 0}), 2);
    EXPECT_EQ(cpu.d, d & 0x7fffffff);
    EXPECT_EQ(cpu.st & flag_mask, (d & 0x7fffffff) ? 0u : 2u);
  }
}

// Float operations computed independently, in double and rounded per mode.
struct float_case {
  const char* name;
  unsigned op;
  // Null means that the operation must leave both d and the flags as they were.
  std::function<float(float a, float b, float d, float p, int rounding)> d_result;
  std::function<float(float a, float b, float d, float p, int rounding)> p_result;  // or null
};

// An exact zero from operands of opposite signs is -0 only when rounding down.
float sum(float x, float y, int r) {
  const double exact = double{x} + y;
  // The double sum is formed in the host's mode and would give +0 here, so the sign is chosen by
  // hand. signbit also tells +0 from -0: -0 plus +0 gives -0 when rounding down and +0 in the
  // other modes.
  if (exact == 0 && std::signbit(x) != std::signbit(y)) return r == downward ? -0.0f : 0.0f;
  return round_exact(exact, r);
}
// Negating y and adding keeps the rule for the sign of zero in one place: -0 minus -0 becomes -0
// plus +0.
float difference(float x, float y, int r) {
  return sum(x, -y, r);
}
// Two 24-bit significands multiply to at most 48 bits, which a double holds exactly, so the result
// is rounded only once, in round_exact.
float product_of(float x, float y, int r) {
  return round_exact(double{x} * y, r);
}

// Each row recomputes an operation from the register values before it. Operations 9, 10 and 13 do
// two things at once: d is formed from the old p while p receives the new product b * a.
const float_case float_cases[] = {
    {"add", 6, [](float a, float, float d, float, int r) { return sum(d, a, r); }, nullptr},
    {"sub", 7, [](float a, float, float d, float, int r) { return difference(d, a, r); }, nullptr},
    {"mul into p", 8, nullptr,
     [](float a, float b, float, float, int r) { return product_of(b, a, r); }},
    {"p plus d, mul", 9, [](float, float, float d, float p, int r) { return sum(p, d, r); },
     [](float a, float b, float, float, int r) { return product_of(b, a, r); }},
    {"d minus p, mul", 10,
     [](float, float, float d, float p, int r) { return difference(d, p, r); },
     [](float a, float b, float, float, int r) { return product_of(b, a, r); }},
    {"p plus d", 12, [](float, float, float d, float p, int r) { return sum(p, d, r); }, nullptr},
    {"old p, mul", 13, [](float, float, float, float p, int) { return p; },
     [](float a, float b, float, float, int r) { return product_of(b, a, r); }},
    {"div", 16, [](float a, float, float d, float, int r) { return round_quotient(d, a, r); },
     nullptr},
    {"a plus b", 19, [](float a, float b, float, float, int r) { return sum(a, b, r); }, nullptr},
    {"b minus a", 20, [](float a, float b, float, float, int r) { return difference(b, a, r); },
     nullptr},
};

struct float_inputs {
  float a, b, d, p;
};

// Chosen so that rounding shows: 1 + 1e-8 is 1 to nearest but the next float above 1 when rounding
// up, and 16777216 + 1 is an exact tie. The row with minus zeros tests the sign of a zero result.
const float_inputs float_inputs_list[] = {
    {3.0f, 1.0f / 3.0f, 1.0f, 0.1f}, {1e-8f, 7.0f, 1.0f, -1.5e-8f},
    {-0.1f, 0.2f, -0.3f, 1e-9f},     {1.0f, 16777216.0f, 16777216.0f, 1.0f},  // ties at 2^24
    {-7.0f, -3.0f, -1.0f, 2.5f},     {2.0f, 0.0f, -0.0f, -0.0f},
    {0.0f, 5.0f, 1.0f, 3.0f},  // 1/0 = inf
};

// Zero is tested first and without the sign bit, so minus zero gives 2 and not 8. Otherwise the
// sign bit alone decides.
uint32_t float_flags_of(uint32_t word) {
  if ((word & 0x7fffffff) == 0) return 2;
  return (word & 0x80000000) ? 8 : 0;
}

TEST_F(mb86233_alu, float_operations_in_every_rounding_mode) {
  // Counts the results in d that differ from the one rounded to nearest.
  int modes_differ = 0;
  for (const float_case& c : float_cases) {
    for (const float_inputs& in : float_inputs_list) {
      uint32_t first_mode_result = 0;
      // nearest has to stay first, because its result is the one the other three modes are
      // compared with.
      for (int rounding : {nearest, upward, downward, toward_zero}) {
        SCOPED_TRACE(testing::Message() << c.name << " a " << in.a << " b " << in.b << " d " << in.d
                                        << " p " << in.p << " rounding " << rounding);
        // Sets a known host mode for the check after the run; the expected values are computed in
        // this mode too.
        std::fesetround(FE_TONEAREST);
        const int cycles =
            run_one(with_delayed(c.op), {bits(in.a), bits(in.b), bits(in.d), bits(in.p)},
                    mode_for(rounding));
        EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "host rounding restored";
        EXPECT_EQ(cycles, 2);
        if (c.d_result) {
          const uint32_t expected = bits(c.d_result(in.a, in.b, in.d, in.p, rounding));
          EXPECT_EQ(cpu.d, expected) << value_of(cpu.d) << " vs " << value_of(expected);
          // The flags follow the value written to d, even when the same operation also writes p.
          EXPECT_EQ(cpu.st & flag_mask, float_flags_of(expected));
          if (rounding == nearest) first_mode_result = cpu.d;
          modes_differ += cpu.d != first_mode_result;
        } else {
          EXPECT_EQ(cpu.d, bits(in.d));
          EXPECT_EQ(cpu.st & flag_mask, 0x8a0u) << "no flags";
        }
        if (c.p_result) {
          const uint32_t expected = bits(c.p_result(in.a, in.b, in.d, in.p, rounding));
          EXPECT_EQ(cpu.p, expected) << value_of(cpu.p) << " vs " << value_of(expected);
        } else {
          EXPECT_EQ(cpu.p, bits(in.p));
        }
      }
    }
  }
  // With inputs that round alike in every mode, a core that ignored its mode register would pass
  // all the checks above.
  EXPECT_GT(modes_differ, 20) << "the inputs must tell the rounding modes apart";
}

// Operation 5 gives the flags of d minus a and writes nothing: d = 1 against a = 2 gives 8, and -0
// against 0 counts as equal and gives 2.
TEST_F(mb86233_alu, compare_sets_float_flags_only) {
  const struct {
    float d, a;
    uint32_t flags;
  } cases[] = {{1.0f, 1.0f, 2}, {1.0f, 2.0f, 8}, {2.0f, 1.0f, 0}, {-0.0f, 0.0f, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(run_one(with_delayed(5), {bits(c.a), 0, bits(c.d), 0}), 2);
    EXPECT_EQ(cpu.d, bits(c.d));
    EXPECT_EQ(cpu.st & flag_mask, c.flags);
  }
}

// The sign bit is flipped for every input except the two zeros, which both give +0. That includes
// a NaN, where 0x7fc00000 becomes 0xffc00000 with flag 8, and the smallest denormal, which is not
// flushed to zero.
TEST_F(mb86233_alu, negation_never_makes_minus_zero) {
  const struct {
    uint32_t d, result, flags;
  } cases[] = {{0x80000000, 0, 2},           {0, 0, 2},
               {bits(1.0f), bits(-1.0f), 8}, {bits(-2.5f), bits(2.5f), 0},
               {0x7fc00000, 0xffc00000, 8},  {0x80000001, 0x00000001, 0}};
  for (const auto& c : cases) {
    run_one(with_delayed(17), {0, 0, c.d, 0});
    EXPECT_EQ(cpu.d, c.result) << std::hex << c.d;
    EXPECT_EQ(cpu.st & flag_mask, c.flags);
  }
}

// One float and the integer expected in each mode; the column index is the rounding constant
// passed to mode_for.
struct conversion_case {
  float value;
  uint32_t by_mode[4];  // nearest (half away), up, down, toward zero
};

TEST_F(mb86233_alu, float_to_integer_rounds_by_mode_and_saturates_to_invalid) {
  // Here nearest takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3 (0xfffffffd),
  // unlike the ties to even of the float operations. 2147483520 is the largest float below 2^31
  // and still converts; from 2^31 on, and for infinities and NaN, the result is 0x80000000 in
  // every mode.
  const conversion_case cases[] = {
      {2.5f, {3, 3, 2, 2}},
      {-2.5f, {0xfffffffd, 0xfffffffe, 0xfffffffd, 0xfffffffe}},
      {0.5f, {1, 1, 0, 0}},
      {-0.4f, {0, 0, 0xffffffff, 0}},
      {3.0f, {3, 3, 3, 3}},
      {2147483520.0f, {0x7fffff80, 0x7fffff80, 0x7fffff80, 0x7fffff80}},
      {2147483648.0f, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {-2147483648.0f, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {-3e9f, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {INFINITY, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {-INFINITY, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {NAN, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
  };
  for (const conversion_case& c : cases) {
    for (int rounding = 0; rounding < 4; ++rounding) {
      EXPECT_EQ(run_one(operation(15), {0, 0, bits(c.value), 0}, mode_for(rounding)), 1);
      EXPECT_EQ(cpu.d, c.by_mode[rounding]) << c.value << " mode " << rounding;
      // The flags come from the integer result, so +infinity also sets 8, because 0x80000000 has
      // its top bit set.
      EXPECT_EQ(cpu.st & flag_mask, c.by_mode[rounding] == 0      ? 2u
                                    : (c.by_mode[rounding] >> 31) ? 8u
                                                                  : 0u);
    }
  }
}

TEST_F(mb86233_alu, integer_to_float_rounds_by_mode) {
  // 2^24 + 1 lies between two floats.
  const uint32_t value = 16777217;
  // The neighbours are 16777216 and 16777218. Nearest resolves the tie to the even significand,
  // 16777216, so only rounding up gives the higher one.
  const float expected[4] = {16777216.0f, 16777218.0f, 16777216.0f, 16777216.0f};
  for (int rounding = 0; rounding < 4; ++rounding) {
    run_one(operation(14), {0, 0, value, 0}, mode_for(rounding));
    EXPECT_EQ(cpu.d, bits(expected[rounding])) << rounding;
  }
}

TEST_F(mb86233_alu, delayed_result_beats_a_load_into_d_and_a_load_beats_an_immediate_one) {
  // A bit pattern that neither operation below can produce, so the value left in d tells which
  // write came last.
  bus.data[0x20] = 0x12345678;
  // mov sub 7 form 3: data[A1 f1] -> register d.
  const uint32_t load_d_add = move(6, 7, direct(0x20), 0x0c0 | reg_d);
  const uint32_t load_d_and = move(1, 7, direct(0x20), 0x0c0 | reg_d);
  EXPECT_EQ(run_one(load_d_add, {bits(1.0f), 0, bits(2.0f), 0}), 2);
  // The sum 2 + 1 lands in d after the loaded word and replaces it.
  EXPECT_EQ(cpu.d, bits(3.0f));
  EXPECT_EQ(run_one(load_d_and, {0xff, 0, 0xf0, 0}), 1);
  EXPECT_EQ(cpu.d, 0x12345678u);
  EXPECT_EQ(cpu.st & flag_mask, 0u) << "flags of the and (0xf0 & 0xff)";
}

TEST_F(mb86233_alu, move_out_of_d_stores_the_value_from_before_the_instruction) {
  // register d -> data[0x21], with an immediate and a delayed operation.
  EXPECT_EQ(run_one(move(4, 7, direct(0x21), reg_d), {0, 0, 0x0000ffff, 0}), 1);
  // The store sees the old d, 0x0000ffff, although the same instruction leaves its complement in
  // the register.
  EXPECT_EQ(bus.data[0x21], 0x0000ffffu);
  EXPECT_EQ(cpu.d, 0xffff0000u);
  EXPECT_EQ(run_one(move(6, 7, direct(0x22), reg_d), {bits(1.0f), 0, bits(4.0f), 0}), 2);
  EXPECT_EQ(bus.data[0x22], bits(4.0f));
  EXPECT_EQ(cpu.d, bits(5.0f));
}

TEST_F(mb86233_alu, operations_read_registers_from_before_the_loads) {
  // lab loads a and b while operation 19 adds the old a and b.
  bus.data[1] = bits(100.0f);
  // Had the operation seen the loaded values, d would be 300 instead of 1 + 2 = 3.
  bus.io[2] = bits(200.0f);
  EXPECT_EQ(run_one(lab(19, 0, direct(1), direct(2)), {bits(1.0f), bits(2.0f), 0, 0}), 2);
  EXPECT_EQ(cpu.d, bits(3.0f));
  EXPECT_EQ(cpu.a, bits(100.0f));
  EXPECT_EQ(cpu.b, bits(200.0f));
}

// In this form a delayed operation has no effect at all: one cycle instead of two, d and p
// unchanged, and the flags still at the 0x8a0 set by run_one. Immediate operations do run in it,
// as the next test shows.
TEST_F(mb86233_alu, control_form_ignores_delayed_operations) {
  for (unsigned op : {5u, 6u, 8u, 9u, 13u, 16u, 20u}) {
    EXPECT_EQ(run_one(operation(op), {bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f)}), 1);
    EXPECT_EQ(cpu.d, bits(3.0f));
    EXPECT_EQ(cpu.p, bits(4.0f));
    EXPECT_EQ(cpu.st & flag_mask, 0x8a0u);
  }
}

TEST_F(mb86233_alu, control_form_clears_then_runs_an_immediate_operation) {
  // sub 0 with bits 2 (a) and 4 (d): d = 0 | a = 0 after the clears? The
  // operation was computed before them: d | a of the old values.
  EXPECT_EQ(run_one(encode(form::control, {2, 0, 0x14}), {0x0f, 0x22, 0xf0, 0}), 1);
  EXPECT_EQ(cpu.a, 0u);
  EXPECT_EQ(cpu.b, 0x22u);
  // The result 0x0f | 0xf0 is written after the clear of d, so it survives, while a stays cleared.
  EXPECT_EQ(cpu.d, 0xffu);
  // 0x1c sets bits 2, 3 and 4, which clear a, b and d. With operation 0 nothing is written back
  // afterwards, and p has no part in the clears.
  run_one(encode(form::control, {0, 0, 0x1c}), {1, 2, 3, 4});
  EXPECT_EQ(cpu.a | cpu.b | cpu.d, 0u);
  EXPECT_EQ(cpu.p, 4u);
}

// Cores whose unimplemented forms are logged.
class mb86233_alu_log : public mb86233_alu {};

TEST_F(mb86233_alu_log, unimplemented_operations_write_nothing_and_keep_the_latches) {
  cpu.log_unhandled = true;
  for (unsigned op : {18u, 21u, 28u, 29u, 30u, 31u}) {
    cpu.reset();
    // Distinct nonzero values make any write to these fields visible.
    cpu.alu_result = 0x11, cpu.alu_result2 = 0x22, cpu.alu_mask = 0x8aa, cpu.alu_set = 8;
    cpu.d = 5;
    load({with_delayed(op)});
    const mb86233_register_record before = registers();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu.run(1), 1);
    char expected[64];
    // The operation number is printed in hexadecimal, so 18 appears as 12 and 31 as 1f.
    std::snprintf(expected, sizeof expected, "unhandled alu pre %02x\n", op);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    mb86233_register_record after = registers();
    // Running an instruction moves pc and cycles_left in any case; taking them from the earlier
    // record leaves every other field to be compared.
    after.pc = before.pc, after.cycles_left = before.cycles_left;
    EXPECT_EQ(after, before) << op;
  }
}

TEST_F(mb86233_alu, mode_instruction_switches_rounding_at_once_and_run_restores_the_host) {
  // 1/3 rounded up, then down; the host runs toward zero throughout.
  load({set_mode_word(mode_for(upward)), with_delayed(16), move(0, 7, reg_d, 0x180 | reg_p),
        set_mode_word(mode_for(downward) | 0x100), move(0, 7, direct(0x30), 0x0c0 | reg_d),
        with_delayed(16)});
  // The first division overwrites d, so the program reloads 1.0 from here before the second one.
  bus.data[0x30] = bits(1.0f);
  cpu.a = bits(3.0f);
  cpu.d = bits(1.0f);
  std::fesetround(FE_TOWARDZERO);
  // The sum lists the cost of the six instructions in order, 8 in all, so the run ends exactly
  // after the second division.
  const int used = cpu.run(1 + 2 + 1 + 1 + 1 + 2);
  // The host mode is read first and then set to nearest, so that the expected quotients below are
  // computed in a known mode.
  const int host = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(host, FE_TOWARDZERO);
  EXPECT_EQ(used, 8);
  EXPECT_EQ(cpu.mode, mode_for(downward) | 0x100);
  EXPECT_EQ(cpu.p, bits(round_quotient(1.0f, 3.0f, upward)));
  EXPECT_EQ(cpu.d, bits(round_quotient(1.0f, 3.0f, downward)));
  // 1/3 lies between the floats 0x3eaaaaaa and 0x3eaaaaab, so the two roundings have to differ;
  // equal values would mean the mode change had no effect.
  EXPECT_NE(cpu.p, cpu.d);
}

TEST_F(mb86233_alu, run_starts_in_the_mode_the_registers_hold) {
  load({with_delayed(16)});
  cpu.a = bits(3.0f);
  cpu.d = bits(1.0f);
  // The mode is written straight into the register, with no mode instruction in the program, so
  // run has to apply it on entry.
  cpu.mode = mode_for(toward_zero);
  // The host mode is chosen to give a different quotient: rounding up yields 0x3eaaaaab, toward
  // zero 0x3eaaaaaa.
  std::fesetround(FE_UPWARD);
  cpu.run(1);
  const int host = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(host, FE_UPWARD);
  EXPECT_EQ(cpu.d, bits(round_quotient(1.0f, 3.0f, toward_zero)));
}

TEST_F(mb86233_alu, run_returns_one_more_than_asked_after_a_delayed_operation) {
  load({with_delayed(6), with_delayed(6), operation(1)});
  EXPECT_EQ(cpu.run(1), 2);
  // The budget of 1 is overspent by the two-cycle operation, leaving 1 - 2 = -1.
  EXPECT_EQ(cpu.cycles_left, -1);
  // The overspent cycle is not charged to the next call: 3 cycles cover the second delayed
  // operation (2) and the immediate one (1). With a budget of 2 the run would have ended with pc
  // at 2.
  EXPECT_EQ(cpu.run(3), 3);
  EXPECT_EQ(cpu.pc, 3);
  // A zero or negative budget runs nothing and returns 0, so pc stays at 3.
  EXPECT_EQ(cpu.run(0), 0);
  EXPECT_EQ(cpu.run(-5), 0);
  EXPECT_EQ(cpu.pc, 3);
}

}  // namespace
}  // namespace mb86233_test
