// The high-level coprocessor functions on registers kept outside any board:
// a table of inputs (float bit patterns) and outputs per function with the
// expected values worked in double and rounded to float after every step,
// then the matrix, stack, slot and RAM functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "xgu_test_support.h"

namespace xgu_test {
namespace {

using function = void (xgu::hle::*)();

// One rounding to float: the step the coprocessor functions round at.
float r(double value) {
  // static_cast rounds once to the nearest float under the default rounding mode, so a nested
  // expression has to pass through r() at each step to land on the same bits as the functions
  // under test.
  return static_cast<float>(value);
}
uint32_t w(double value) {
  return bits(r(value));
}
// The float sum and product of two floats, worked in double (exact there).
float sum(float a, float b) {
  return r(double{a} + double{b});
}
// Two 24-bit significands multiply to at most 48 bits, which a double's 53 hold, so the cast in
// r() is the only rounding.
float product(float a, float b) {
  return r(double{a} * double{b});
}

// Radians per angle step, 2 pi / 0x10000: 0x4000 steps make a quarter turn and 0x2000 an eighth.
constexpr double unit = 9.587379924285257e-05;

// The registers in `home` last for a whole test, so the scalar, matrix, stack and slots carry over
// from one call() to the next. Only the two FIFOs are refilled or emptied by call().
class xgu_hle : public ::testing::Test {
 protected:
  // Pushes `inputs` into FIFO-in, runs the function and gives FIFO-out.
  std::vector<uint32_t> call(function f, const std::vector<uint32_t>& inputs) {
    // Dropping earlier answers makes the returned words those of this one function. The underflow
    // flags are not reset here and stay as earlier calls left them.
    home.out.words.clear();
    // The queue is replaced directly rather than through push(), so words a previous function left
    // behind cannot leak into this one.
    home.in.words.assign(inputs.begin(), inputs.end());
    (functions.*f)();
    return {home.out.words.begin(), home.out.words.end()};
  }

  // Must be declared before `functions`: members are constructed in declaration order, and
  // `functions` is built from this object's registers.
  hle_home home;
  xgu::hle functions{home.registers()};
};

// Inputs and outputs are raw words, so one table holds floats and integer angles alike, and
// comparing them tells -0.0 from 0.0, which a float comparison would not.
struct value_case {
  const char* name;
  function f;
  std::vector<uint32_t> inputs;
  std::vector<uint32_t> outputs;
};

// Every function takes exactly its inputs (none left over, no underflow) and
// pushes exactly its outputs.
TEST_F(xgu_hle, functions_of_values) {
  // Rounded before use because div multiplies by a rounded reciprocal: 0.7 / 3 is expected as
  // product(third, 0.7f), which may differ in the last bit from a direct division.
  const float third = r(1.0 / 3.0);
  const float sin_2000 = r(std::sin(0x2000 * unit));
  const float sin_1000 = r(std::sin(0x1000 * unit));
  // Angle 0xf000 is negative as a 16-bit number: 0xf000 - 0x10000 = -0x1000, a sixteenth of a turn
  // backwards.
  const float cos_f000 = r(std::cos(-0x1000 * unit));
  // The differences of the "distance3" case: 1 - 0.5 = 0.5, 1 + 0.25 = 1.25 and 1 - 4 = -3. Their
  // squares add up to 10.8125 exactly, so only the square root rounds.
  const float d3 = r(std::sqrt(
      double{sum(sum(product(0.5f, 0.5f), product(1.25f, 1.25f)), product(-3.0f, -3.0f))}));
  // atan2 takes x first, then y, and answers a signed 16-bit angle extended to 32 bits. A half
  // turn from just above the negative x axis would be +0x8000, which wraps to 0xffff8000. The
  // direction angle is that of the first point minus the second: (3 - 2, 5 - 4) = (1, 1) gives
  // 0x2000. Division by either zero answers 0, not infinity.
  const std::vector<value_case> cases = {
      {"add", &xgu::hle::add, {bits(1.5f), bits(2.25f)}, {bits(3.75f)}},
      {"add rounds", &xgu::hle::add, {bits(0.1f), bits(0.2f)}, {bits(sum(0.1f, 0.2f))}},
      {"sub", &xgu::hle::sub, {bits(5.0f), bits(7.5f)}, {bits(-2.5f)}},
      {"sub rounds", &xgu::hle::sub, {bits(1e-8f), bits(1.0f)}, {bits(sum(1e-8f, -1.0f))}},
      {"mul", &xgu::hle::mul, {bits(3.0f), bits(-0.5f)}, {bits(-1.5f)}},
      {"mul rounds", &xgu::hle::mul, {bits(0.1f), bits(0.3f)}, {bits(product(0.1f, 0.3f))}},
      {"div", &xgu::hle::div, {bits(1.0f), bits(3.0f)}, {bits(third)}},
      {"div is a reciprocal times a",
       &xgu::hle::div,
       {bits(0.7f), bits(3.0f)},
       {bits(product(third, 0.7f))}},
      {"div by zero", &xgu::hle::div, {bits(7.0f), bits(0.0f)}, {0}},
      {"div by minus zero", &xgu::hle::div, {bits(7.0f), bits(-0.0f)}, {0}},
      {"atan2 origin", &xgu::hle::atan2, {bits(0.0f), bits(0.0f)}, {0}},
      {"atan2 negative x axis", &xgu::hle::atan2, {bits(-1.0f), bits(0.0f)}, {0xffff8000}},
      {"atan2 negative y axis", &xgu::hle::atan2, {bits(0.0f), bits(-2.0f)}, {0xffffc000}},
      {"atan2 positive y axis", &xgu::hle::atan2, {bits(-0.0f), bits(3.0f)}, {0x4000}},
      {"atan2 diagonal", &xgu::hle::atan2, {bits(1.0f), bits(1.0f)}, {0x2000}},
      {"atan2 fourth quadrant", &xgu::hle::atan2, {bits(1.0f), bits(-1.0f)}, {0xffffe000}},
      {"atan2 half turn wraps", &xgu::hle::atan2, {bits(-1.0f), bits(1e-30f)}, {0xffff8000}},
      {"atan2 truncates",
       &xgu::hle::atan2,
       {bits(2.0f), bits(1.0f)},
       {static_cast<uint32_t>(
           static_cast<int32_t>(std::atan2(1.0, 2.0) * 32768.0 / 3.141592653589793))}},
      {"atan2 of NaN", &xgu::hle::atan2, {0x7fc00000, bits(1.0f)}, {0}},
      {"direction angle",
       &xgu::hle::direction_angle,
       {bits(3.0f), bits(5.0f), bits(2.0f), bits(4.0f)},
       {0x2000}},
      {"direction angle same point",
       &xgu::hle::direction_angle,
       {bits(3.0f), bits(5.0f), bits(3.0f), bits(5.0f)},
       {0}},
      {"sin quarter", &xgu::hle::sin, {0x4000}, {bits(1.0f)}},
      {"sin three quarters", &xgu::hle::sin, {0xc000}, {bits(-1.0f)}},
      {"sin half", &xgu::hle::sin, {0x8000}, {bits(0.0f)}},
      {"sin eighth", &xgu::hle::sin, {0x2000}, {bits(sin_2000)}},
      {"sin high bits ignored", &xgu::hle::sin, {0x12342000}, {bits(sin_2000)}},
      {"cos half", &xgu::hle::cos, {0x8000}, {bits(-1.0f)}},
      {"cos zero", &xgu::hle::cos, {0}, {bits(1.0f)}},
      {"cos quarter", &xgu::hle::cos, {0x4000}, {bits(0.0f)}},
      {"cos negative angle", &xgu::hle::cos, {0xf000}, {bits(cos_f000)}},
      {"scaled sin quarter", &xgu::hle::scaled_sin, {0x4000, bits(2.5f)}, {bits(2.5f)}},
      {"scaled sin zero keeps the sign",
       &xgu::hle::scaled_sin,
       {0x0000, bits(-3.0f)},
       {bits(-0.0f)}},
      {"scaled sin three quarters", &xgu::hle::scaled_sin, {0xc000, bits(2.0f)}, {bits(-2.0f)}},
      {"scaled sin", &xgu::hle::scaled_sin, {0x1000, bits(3.0f)}, {bits(product(3.0f, sin_1000))}},
      {"scaled cos half", &xgu::hle::scaled_cos, {0x8000, bits(2.0f)}, {bits(-2.0f)}},
      {"scaled cos quarter", &xgu::hle::scaled_cos, {0x4000, bits(-1.0f)}, {bits(-0.0f)}},
      {"distance3 exact",
       &xgu::hle::distance3,
       {bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f), bits(6.0f), bits(3.0f)},
       {bits(5.0f)}},
      {"distance3",
       &xgu::hle::distance3,
       {bits(1.0f), bits(1.0f), bits(1.0f), bits(0.5f), bits(-0.25f), bits(4.0f)},
       {bits(d3)}},
      {"distance2",
       &xgu::hle::distance2,
       {bits(1.0f), bits(1.0f), bits(4.0f), bits(5.0f)},
       {bits(5.0f)}},
      {"distance2 rounds",
       &xgu::hle::distance2,
       {bits(0.0f), bits(0.0f), bits(1.0f), bits(1.0f)},
       {w(std::sqrt(2.0))}},
      {"sqrt", &xgu::hle::sqrt, {bits(4.0f)}, {bits(2.0f)}},
      {"sqrt rounds", &xgu::hle::sqrt, {bits(2.0f)}, {w(std::sqrt(2.0))}},
      {"zeros6", &xgu::hle::zeros6, {1, 2, 3}, {0, 0, 0, 0, 0, 0}},
      {"zeros4", &xgu::hle::zeros4, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0}},
      {"discard4", &xgu::hle::discard4, {1, 2, 3, 4}, {}},
      {"discard1", &xgu::hle::discard1, {1}, {}},
      {"nop", &xgu::hle::nop, {}, {}},
  };
  for (const value_case& c : cases) {
    EXPECT_EQ(call(c.f, c.inputs), c.outputs) << c.name;
    EXPECT_TRUE(home.in.words.empty()) << c.name;
    // call() does not clear this flag, so one function reading too much can also fail the cases
    // after it; the first name reported is the one to look at.
    EXPECT_EQ(home.in.underflow, 0) << c.name;
  }
}

// Inputs grouped by axis: the x of P0, P1, Q0, Q1, then the y, then the z.
TEST_F(xgu_hle, closest_approach_of_two_moving_points) {
  // P goes from P0 to P1 while Q goes from Q0 to Q1 in the same time; the answer is the smallest
  // distance between them at one shared moment, not between the two paths.
  struct approach_case {
    const char* name;
    std::array<float, 12> inputs;
    float distance;
  };
  // With d the offset P - Q, the closest moment is u = -(dv . d0) / (dv . dv), held within 0 to 1.
  // "Crossing half way" has x offsets -4 to 4, so u = 0.5 and only the z gap of 1 is left. "After
  // the end" has offsets -5 to -4, so u = 5 is cut to 1 and the distance is 4. "Before the start"
  // has 5 to 6, so u = -5 becomes 0 and the distance is 5.
  const approach_case cases[] = {
      {"parallel: the start distance", {0, 1, 0, 1, 0, 0, 3, 3, 0, 0, 4, 4}, 5.0f},
      {"crossing half way", {-2, 2, 2, -2, 0, 0, 0, 0, 0, 0, 1, 1}, 1.0f},
      {"closest after the end", {0, 1, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 4.0f},
      {"closest before the start", {0, 1, -5, -5, 0, 0, 0, 0, 0, 0, 0, 0}, 5.0f},
      {"barely moving counts as parallel", {0, 0.01f, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0}, 3.0f},
  };
  for (const approach_case& c : cases) {
    std::vector<uint32_t> words;
    for (float v : c.inputs) words.push_back(bits(v));
    EXPECT_EQ(call(&xgu::hle::closest_approach, words), std::vector<uint32_t>{bits(c.distance)})
        << c.name;
  }
  // A general case worked in double, rounded per step.
  const float p0[3] = {1.5f, -2.0f, 0.25f}, p1[3] = {3.0f, 1.0f, -1.0f};
  const float q0[3] = {0.0f, 0.5f, 2.0f}, q1[3] = {2.5f, -0.75f, 1.0f};
  float d0[3], d1[3], dv[3];
  // Work with P relative to Q: d0 is the offset at the start, d1 at the end and dv the change
  // between them, here (-1, 4.25, -0.25).
  for (int c = 0; c < 3; ++c) {
    d0[c] = sum(p0[c], -q0[c]);
    d1[c] = sum(p1[c], -q1[c]);
    dv[c] = sum(d1[c], -d0[c]);
  }
  const float dv2 = sum(sum(product(dv[0], dv[0]), product(dv[1], dv[1])), product(dv[2], dv[2]));
  const float dot = sum(sum(product(dv[0], d0[0]), product(dv[1], d0[1])), product(dv[2], d0[2]));
  // The minimum of |d0 + u dv| squared, where its derivative is zero. Here dv2 = 19.125 and dot =
  // -11.6875, so u is about 0.611 and the clamp below leaves it alone.
  float u = r(-double{dot} / double{dv2});
  u = std::clamp(u, 0.0f, 1.0f);
  float gap2 = 0.0f;
  for (int c = 0; c < 3; ++c) {
    // The offset is blended as d0 (1 - u) + d1 u. The form d0 + u dv is equal on paper but rounds
    // differently, and the test compares exact bits.
    const float g = sum(product(d0[c], sum(1.0f, -u)), product(d1[c], u));
    gap2 = sum(gap2, product(g, g));
  }
  std::vector<uint32_t> words;
  // The axis is the outer loop because the function wants its words grouped by axis: four x
  // values, then four y, then four z.
  for (int c = 0; c < 3; ++c) {
    for (const float* point : {p0, p1, q0, q1}) words.push_back(bits(point[c]));
  }
  EXPECT_EQ(call(&xgu::hle::closest_approach, words),
            std::vector<uint32_t>{w(std::sqrt(double{gap2}))});
}

TEST_F(xgu_hle, scalar_register) {
  call(&xgu::hle::scalar_load, {bits(3.0f)});
  call(&xgu::hle::scalar_add, {bits(2.0f)});
  call(&xgu::hle::scalar_sub, {bits(1.5f)});
  call(&xgu::hle::scalar_mul, {bits(2.0f)});
  call(&xgu::hle::scalar_div, {bits(4.0f)});
  EXPECT_EQ(call(&xgu::hle::scalar_read, {}), std::vector<uint32_t>{bits(1.75f)});
  call(&xgu::hle::scalar_load, {bits(0.1f)});
  call(&xgu::hle::scalar_div, {bits(3.0f)});
  // One rounding of a direct division, unlike div, which rounds a reciprocal first.
  EXPECT_EQ(home.scalar, r(double{0.1f} / 3.0));
  // Here too the scalar version parts from div: a positive value over zero becomes infinity
  // instead of 0.
  call(&xgu::hle::scalar_div, {bits(0.0f)});
  EXPECT_EQ(home.scalar, INFINITY);
}

TEST_F(xgu_hle, missing_inputs_count_as_zero_and_set_underflow) {
  // The absent second operand reads as 0, so 2 + 0 comes back and the function still pushes its
  // one answer.
  EXPECT_EQ(call(&xgu::hle::add, {bits(2.0f)}), std::vector<uint32_t>{bits(2.0f)});
  EXPECT_EQ(home.in.underflow, 1);
  EXPECT_EQ(call(&xgu::hle::cos, {}), std::vector<uint32_t>{bits(1.0f)});  // angle 0
  EXPECT_EQ(home.out.underflow, 0);
}

TEST(xgu_angles, quarter_turns_are_exact_and_the_rest_come_from_double) {
  EXPECT_EQ(xgu::angle_cos(0x8000), -1.0f);
  EXPECT_EQ(xgu::angle_sin(0xc000), -1.0f);
  EXPECT_EQ(xgu::angle_sin(0x4000), 1.0f);
  EXPECT_EQ(xgu::angle_cos(0x4000), 0.0f);
  EXPECT_EQ(xgu::angle_cos(0xc000), 0.0f);
  // signbit is needed because -0.0 == 0.0 would let a negative zero pass.
  EXPECT_EQ(std::signbit(xgu::angle_sin(0x8000)), false);
  EXPECT_NE(std::sin(0x8000 * unit), 0.0);  // what the exact value replaces
  // No quarter turns in this list, since those take the exact values checked above; the neighbours
  // 0x3fff, 0x7fff and 0x8001 show that the exact values do not spread.
  for (uint32_t angle : {0x0001u, 0x2000u, 0x3fffu, 0x7fffu, 0x8001u, 0xffffu}) {
    // The angle is signed before it is scaled: 0x8001 becomes -32767, just short of minus half a
    // turn, and 0xffff becomes -1.
    const double radians = static_cast<int16_t>(angle) * unit;
    EXPECT_EQ(xgu::angle_sin(angle), r(std::sin(radians))) << angle;
    EXPECT_EQ(xgu::angle_cos(angle), r(std::cos(radians))) << angle;
  }
}

// A matrix with no two elements alike and none trivial.
xgu::hle::matrix sample_matrix() {
  // Twelve floats in four rows of three: elements 0-2, 3-5 and 6-8 are the rotation rows and 9-11
  // the translation.
  return {0.5f, -1.25f, 2.0f, 0.75f, 3.5f, -0.125f, -2.5f, 1.5f, 0.375f, 10.0f, -20.0f, 30.0f};
}

// a x1 + b x2 + c x3 (+ d), rounded per step.
float combine(float a, float x1, float b, float x2, float c, float x3) {
  // The order of additions is part of the expected result: the first two products are summed and
  // rounded before the third is added.
  return sum(sum(product(a, x1), product(b, x2)), product(c, x3));
}

// `row` through the matrix: rows rotated, the translation row transformed.
std::array<float, 3> row_through(const xgu::hle::matrix& m, float x, float y, float z,
                                 bool translate) {
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    // A row vector times the matrix: output c takes column c, that is m[c], m[3 + c] and m[6 + c].
    out[c] = combine(x, m[c], y, m[3 + c], z, m[6 + c]);
    // The translation goes in last, as its own rounded step. Rotation rows are directions and must
    // not pick it up.
    if (translate) out[c] = sum(out[c], m[9 + c]);
  }
  return out;
}

TEST_F(xgu_hle, transform_translate_and_scale) {
  const xgu::hle::matrix m = sample_matrix();
  home.current = m;
  const std::array<float, 3> point = row_through(m, 0.1f, -0.7f, 2.3f, true);
  EXPECT_EQ(call(&xgu::hle::transform_point, {bits(0.1f), bits(-0.7f), bits(2.3f)}),
            (std::vector<uint32_t>{bits(point[0]), bits(point[1]), bits(point[2])}));

  // Translating moves the origin along the matrix's own axes, so the new translation row equals
  // the transformed point from above.
  call(&xgu::hle::translate, {bits(0.1f), bits(-0.7f), bits(2.3f)});
  EXPECT_EQ(home.current[9], point[0]);
  EXPECT_EQ(home.current[10], point[1]);
  EXPECT_EQ(home.current[11], point[2]);
  EXPECT_TRUE(std::equal(m.begin(), m.begin() + 9, home.current.begin()));

  // translate has just overwritten elements 9-11, so the scale check starts from a fresh matrix.
  home.current = m;
  call(&xgu::hle::scale, {bits(2.0f), bits(0.1f), bits(-3.0f)});
  for (int c = 0; c < 3; ++c) {
    // Each factor scales one whole row, not a column: x acts on elements 0-2, y on 3-5 and z on
    // 6-8.
    EXPECT_EQ(home.current[c], product(m[c], 2.0f));
    EXPECT_EQ(home.current[3 + c], product(m[3 + c], 0.1f));
    EXPECT_EQ(home.current[6 + c], product(m[6 + c], -3.0f));
    EXPECT_EQ(home.current[9 + c], m[9 + c]);
  }
}

TEST_F(xgu_hle, rotations_turn_two_rows) {
  struct rotation_case {
    function f;
    int first, second;  // first, second = c first - s second, s first + c second
  };
  // rotate_y: r0, r2 = c r0 + s r2, c r2 - s r0, which is the pair (r2, r0).
  const rotation_case cases[] = {
      {&xgu::hle::rotate_x, 1, 2}, {&xgu::hle::rotate_y, 2, 0}, {&xgu::hle::rotate_z, 0, 1}};
  for (const rotation_case& c : cases) {
    for (uint32_t angle : {0x1234u, 0x4000u, 0x8000u, 0xc000u, 0x0000u}) {
      const xgu::hle::matrix m = sample_matrix();
      home.current = m;
      call(c.f, {angle});
      const float s = xgu::angle_sin(angle), co = xgu::angle_cos(angle);
      // Starting from the full matrix also checks that the third row and the translation are left
      // alone.
      xgu::hle::matrix expected = m;
      for (int k = 0; k < 3; ++k) {
        // Both old values are read before either row is written; the second row needs the first
        // one's value from before the turn.
        const float a = m[c.first * 3 + k], b = m[c.second * 3 + k];
        expected[c.first * 3 + k] = sum(product(co, a), -product(s, b));
        expected[c.second * 3 + k] = sum(product(s, a), product(co, b));
      }
      EXPECT_EQ(home.current, expected) << c.first << c.second << " " << std::hex << angle;
    }
  }
  // A quarter turn about z moves r1 into r0 exactly.
  home.current = sample_matrix();
  call(&xgu::hle::rotate_z, {0x4000});
  // With cos exactly 0 and sin exactly 1 the new r0 is -r1, so element 0 becomes -0.75 with no
  // rounding residue.
  EXPECT_EQ(home.current[0], -sample_matrix()[3]);
}

TEST_F(xgu_hle, multiply_load_read_and_identity) {
  const xgu::hle::matrix m = sample_matrix();
  const xgu::hle::matrix k = {1.0f,  0.5f, -2.0f, 0.25f, 3.0f,  1.0f,
                              -1.0f, 0.0f, 2.0f,  4.0f,  -0.5f, 0.125f};
  std::vector<uint32_t> words;
  for (float e : m) words.push_back(bits(e));
  call(&xgu::hle::load_matrix, words);
  EXPECT_EQ(home.current, m);
  EXPECT_EQ(call(&xgu::hle::read_matrix, {}), words);
  EXPECT_EQ(call(&xgu::hle::read_translation, {}),
            (std::vector<uint32_t>{bits(10.0f), bits(-20.0f), bits(30.0f)}));

  words.clear();
  for (float e : k) words.push_back(bits(e));
  // The pushed matrix k stands on the left: its rows go through the current matrix. Element 0 is 1
  // x 0.5 + 0.5 x 0.75 + -2 x -2.5 = 5.875.
  call(&xgu::hle::multiply_matrix, words);
  xgu::hle::matrix expected{};
  for (int row = 0; row < 4; ++row) {
    // Only the fourth row of k is a position, so it alone gets m's translation added.
    const auto out = row_through(m, k[row * 3], k[row * 3 + 1], k[row * 3 + 2], row == 3);
    for (int c = 0; c < 3; ++c) expected[row * 3 + c] = out[c];
  }
  EXPECT_EQ(home.current, expected);

  call(&xgu::hle::load_identity, {});
  EXPECT_EQ(home.current, (xgu::hle::matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  home.current = m;
  // Unlike load_identity, this keeps elements 9-11.
  call(&xgu::hle::reset_rotation, {});
  EXPECT_EQ(home.current, (xgu::hle::matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, -20, 30}));
}

TEST_F(xgu_hle, stack_holds_32_matrices) {
  for (int n = 0; n < 32; ++n) {
    home.current.fill(static_cast<float>(n));
    call(&xgu::hle::stack_push, {});
  }
  EXPECT_EQ(home.stack_depth, 32);
  // A value found nowhere on the stack, so a push that overwrote the top entry would show up as 99
  // in stack[31].
  home.current.fill(99.0f);
  call(&xgu::hle::stack_push, {});  // full: ignored
  EXPECT_EQ(home.stack_depth, 32);
  EXPECT_EQ(home.stack[31][0], 31.0f);
  call(&xgu::hle::stack_pop, {});
  EXPECT_EQ(home.current[0], 31.0f);
  EXPECT_EQ(home.stack_depth, 31);
  call(&xgu::hle::stack_clear, {});
  EXPECT_EQ(home.stack_depth, 0);
  call(&xgu::hle::stack_pop, {});  // empty: the matrix stays
  EXPECT_EQ(home.current[0], 31.0f);
  EXPECT_EQ(home.stack_depth, 0);
}

TEST_F(xgu_hle, slots_store_load_multiply_and_read) {
  const xgu::hle::matrix m = sample_matrix();
  home.current = m;
  // Slot 20 is the last one; the store to 21 must change nothing, and neither may the load from 21
  // below.
  call(&xgu::hle::slot_store, {20});
  call(&xgu::hle::slot_store, {21});  // no such slot
  EXPECT_EQ(home.slots[20], m);
  // Zeros make the two loads tell apart: the refused one leaves them in place, the valid one
  // brings m back.
  home.current.fill(0.0f);
  call(&xgu::hle::slot_load, {21});
  EXPECT_EQ(home.current, xgu::hle::matrix{});
  call(&xgu::hle::slot_load, {20});
  EXPECT_EQ(home.current, m);
  // A read of a missing slot still answers twelve words, all zero, so the reader gets the number
  // of words it waits for.
  EXPECT_EQ(call(&xgu::hle::slot_read, {21}), std::vector<uint32_t>(12, 0));
  EXPECT_EQ(call(&xgu::hle::slot_read, {20}).front(), bits(m[0]));

  // slot b = slot a x matrix; a = b works from a's values before any is written.
  const xgu::hle::matrix a = {1.0f, 2.0f,  3.0f, -1.0f, 0.5f, 0.25f,
                              2.0f, -2.0f, 1.0f, 5.0f,  6.0f, 7.0f};
  home.slots[3] = a;
  home.slots[4] = a;
  // Inputs are the source slot, then the destination. The current matrix is still m, loaded from
  // slot 20 above.
  call(&xgu::hle::slot_multiply, {3, 5});
  call(&xgu::hle::slot_multiply, {4, 4});
  xgu::hle::matrix expected{};
  for (int row = 0; row < 4; ++row) {
    const auto out = row_through(m, a[row * 3], a[row * 3 + 1], a[row * 3 + 2], row == 3);
    for (int c = 0; c < 3; ++c) expected[row * 3 + c] = out[c];
  }
  EXPECT_EQ(home.slots[5], expected);
  EXPECT_EQ(home.slots[4], expected);
  EXPECT_EQ(home.slots[3], a);
  call(&xgu::hle::slot_multiply, {3, 21});
  // A bad source is refused just like a bad destination; 0xffffffff would be -1 if the index were
  // taken as signed.
  call(&xgu::hle::slot_multiply, {0xffffffff, 3});
  EXPECT_EQ(home.slots[3], a);
}

TEST_F(xgu_hle, flatten_slots_drops_the_middle_component) {
  const xgu::hle::matrix m = sample_matrix();
  home.current = m;
  const xgu::hle::matrix a = {1.0f, 2.0f,  3.0f, -1.0f, 0.5f, 0.25f,
                              2.0f, -2.0f, 1.0f, 5.0f,  6.0f, 7.0f};
  // Slot 16 is filled as well, to catch a loop that runs one slot too far.
  for (int k = 0; k < 17; ++k) home.slots[k] = a;
  call(&xgu::hle::flatten_slots, {});
  xgu::hle::matrix expected{};
  for (int row = 0; row < 4; ++row) {
    // The middle component is replaced by 0 but its product is still formed and added, which
    // matters once the matrix holds an infinity.
    const auto out = row_through(m, a[row * 3], 0.0f, a[row * 3 + 2], row == 3);
    for (int c = 0; c < 3; ++c) expected[row * 3 + c] = out[c];
  }
  EXPECT_EQ(home.slots[0], expected);
  EXPECT_EQ(home.slots[15], expected);
  EXPECT_EQ(home.slots[16], a);  // only slots 0-15

  // Element 4 is row 1, column 1, so it meets the zeroed component and makes column 1 of the
  // results NaN. Skipping the zero product would give a finite number instead.
  home.current[4] = INFINITY;  // 0 x infinity spreads
  call(&xgu::hle::flatten_slots, {});
  EXPECT_TRUE(std::isnan(home.slots[0][1]));
}

TEST_F(xgu_hle, read_position_and_translation_from_ram) {
  // A given position loses its top bit, 0x8010 becoming 0x10, while an empty FIFO gives 0x8000.
  // The odd variant does the same and ends one higher.
  call(&xgu::hle::set_read_pos, {0x8010});
  EXPECT_EQ(home.read_pos, 0x10);
  call(&xgu::hle::set_read_pos, {});
  EXPECT_EQ(home.read_pos, 0x8000);
  call(&xgu::hle::set_read_pos_odd, {0x8010});
  EXPECT_EQ(home.read_pos, 0x11);
  call(&xgu::hle::set_read_pos_odd, {});
  EXPECT_EQ(home.read_pos, 0x8001);

  // Position 0xfffe reaches RAM words 0x7ffe, 0x7fff and 0.
  home.read_pos = 0xfffe;
  home.ram[0x7ffe] = bits(1.0f);
  home.ram[0x7fff] = bits(2.0f);
  home.ram[0x0000] = bits(3.0f);
  home.current = sample_matrix();
  call(&xgu::hle::translate_from_ram, {});
  const std::array<float, 3> t = row_through(sample_matrix(), 1.0f, 2.0f, 3.0f, true);
  EXPECT_EQ(home.current[9], t[0]);
  EXPECT_EQ(home.current[11], t[2]);
  // The position counts in 16 bits, 0xfffe + 3 = 0x10001 becoming 0x0001, while the RAM index uses
  // only the low 15.
  EXPECT_EQ(home.read_pos, 0x0001);
}

// Of eight inputs the first three are the translation and the last six come back, so the third,
// 3.0, serves both as z and as the first echoed word.
TEST_F(xgu_hle, translate_echo_counts_and_sends_its_words_back) {
  home.current = sample_matrix();
  EXPECT_EQ(
      call(&xgu::hle::translate_echo, {bits(1.0f), bits(2.0f), bits(3.0f), 4, 5, 6, 7, 0xffffffff}),
      (std::vector<uint32_t>{bits(3.0f), 4, 5, 6, 7, 0xffffffff}));
  EXPECT_EQ(home.call66_count, 1u);
  EXPECT_EQ(home.current[10], row_through(sample_matrix(), 1.0f, 2.0f, 3.0f, true)[1]);
}

// The bases of the RAM functions come from the game: addresses beyond the
// RAM wrap within it instead of reaching past it.
TEST_F(xgu_hle, ram_functions_wrap_their_base_within_the_ram) {
  // Slot k holds k + 1 throughout, so a RAM word tells which slot it came from and is never
  // mistaken for 0.
  for (int k = 0; k < 16; ++k) home.slots[k].fill(static_cast<float>(k + 1));
  // Slots lie 16 words apart with 12 used. From 0x7ff8, slot 0 runs over the end after eight
  // words, and slot 1 starts at 0x8008, which wraps to 8.
  call(&xgu::hle::slots_to_ram, {0x7ff8});
  EXPECT_EQ(home.ram[0x7ff8], bits(1.0f));
  EXPECT_EQ(home.ram[0x7fff], bits(1.0f));
  EXPECT_EQ(home.ram[0x0000], bits(1.0f));       // slot 0's ninth word
  EXPECT_EQ(home.ram[0x0008], bits(2.0f));       // slot 1 at base + 16
  EXPECT_EQ(home.ram[0x00e8 + 3], bits(16.0f));  // slot 15 at 0x7ff8 + 240

  // Cleared so that the values checked next can only have come from the RAM.
  for (auto& slot : home.slots) slot.fill(0.0f);
  // 0xfffffff8 & 0x7fff = 0x7ff8, the base written above.
  call(&xgu::hle::slots_from_ram, {0xfffffff8});  // the same words, base from far away
  EXPECT_EQ(home.slots[0][11], 1.0f);
  EXPECT_EQ(home.slots[15][0], 16.0f);

  for (uint32_t e = 0; e < 12; ++e) home.ram[(0x7ffa + e) & 0x7fff] = bits(static_cast<float>(e));
  // 0x17ffa wraps to 0x7ffa; the first six elements sit at the end of the RAM and the other six at
  // its start.
  call(&xgu::hle::load_matrix_from_ram, {0x17ffa});
  EXPECT_EQ(home.current, (xgu::hle::matrix{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(xgu_hle_setup, a_ram_of_another_size_stops) {
  hle_home home;
  // The RAM functions wrap with a fixed 15-bit mask, so a smaller RAM would be indexed past its
  // end; construction has to stop before that can happen.
  home.ram.resize(100);
  // The statement runs in a child process, so its exit does not end the test run. The pattern is
  // matched against what the child writes to stderr.
  EXPECT_DEATH(xgu::hle{home.registers()}, "^xgu: coprocessor RAM of 100 words\n$");
}

}  // namespace
}  // namespace xgu_test
