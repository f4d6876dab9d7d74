// Pugnara's coprocessor consumer on high-level registers of its own, with the
// consumer run after every push as the board runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "games/pn/pn_xgu_hle.h"
#include "xgu_test_support.h"

namespace {

using xgu_test::bits;
using xgu_test::value_of;

uint32_t command(int number) {
  return static_cast<uint32_t>(number) << 23;
}

class pn_xgu : public ::testing::Test {
 protected:
  pn_xgu() {
    home.in.on_push = [this] { consumer.run(); };
  }
  void push(std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) home.in.push(word);
  }
  std::vector<uint32_t> take_out() {
    std::vector<uint32_t> out(home.out.words.begin(), home.out.words.end());
    home.out.words.clear();
    return out;
  }

  xgu_test::hle_home home;
  std::map<int, uint64_t> call_counts, undecoded_calls;
  pn_xgu_hle consumer{home.registers(), call_counts, undecoded_calls};
};

TEST(pn_xgu_table, names_54_board_functions_5_own_and_leaves_45_empty) {
  const std::set<int> empty_numbers = {0x04, 0x0b, 0x0c, 0x0d, 0x0e, 0x17, 0x18, 0x19,
                                       0x20, 0x21, 0x22, 0x23, 0x2c, 0x44, 0x45, 0x46,
                                       0x47, 0x49, 0x4c, 0x51, 0x53, 0x58, 0x5a, 0x5b};
  int board = 0, own = 0;
  for (int number = 0; number < 0x68; ++number) {
    const pn_xgu_hle::entry& e = pn_xgu_hle::functions[static_cast<size_t>(number)];
    EXPECT_FALSE(e.board && e.own) << number;
    const bool empty = !e.board && !e.own;
    const bool listed_empty = empty_numbers.count(number) || (number >= 0x2e && number <= 0x42);
    EXPECT_EQ(empty, listed_empty) << std::hex << number;
    board += e.board != nullptr;
    own += e.own != nullptr;
  }
  EXPECT_EQ(board, 54);
  EXPECT_EQ(own, 5);
  for (int number : {0x57, 0x59, 0x62, 0x64, 0x65}) {
    EXPECT_NE(pn_xgu_hle::functions[static_cast<size_t>(number)].own, nullptr) << number;
  }
}

// Each command runs once its input words are all there, and takes exactly
// those words: none are left in FIFO-in and none were missing.
TEST_F(pn_xgu, every_command_waits_for_and_takes_exactly_its_inputs) {
  for (int number = 0; number < 0x68; ++number) {
    const pn_xgu_hle::entry& e = pn_xgu_hle::functions[static_cast<size_t>(number)];
    if (!e.board && !e.own) continue;
    home.in.words.clear();
    home.in.underflow = 0;
    call_counts.clear();
    consumer.value_count = 0;
    push({command(number)});
    for (uint32_t n = 0; n < e.inputs; ++n) {
      EXPECT_EQ(call_counts[number], 0u) << std::hex << number << " ran early";
      push({0x3f800000});  // 1.0 as every input
    }
    EXPECT_EQ(call_counts[number], 1u) << std::hex << number;
    EXPECT_TRUE(home.in.words.empty()) << std::hex << number;
    EXPECT_EQ(home.in.underflow, 0) << std::hex << number;
    consumer.reset();
  }
  EXPECT_TRUE(undecoded_calls.empty());
}

TEST_F(pn_xgu, add_arrives_word_by_word) {
  push({command(0x00), bits(1.5f)});
  EXPECT_TRUE(home.out.words.empty());
  EXPECT_EQ(home.in.words.size(), 2u);
  push({bits(2.25f)});
  EXPECT_EQ(take_out(), std::vector<uint32_t>{bits(3.75f)});
  push({command(0x02), bits(3.0f), bits(-0.5f), command(0x00), bits(1.0f), bits(1.0f)});
  EXPECT_EQ(take_out(), (std::vector<uint32_t>{bits(-1.5f), bits(2.0f)}));
  EXPECT_EQ(call_counts, (std::map<int, uint64_t>{{0x00, 2}, {0x02, 1}}));
}

TEST_F(pn_xgu, undecoded_words_are_counted_dropped_and_end_the_pass) {
  // The consumer returns after a bad word; what follows waits for the next push.
  home.in.words = {command(0x04), command(0x25)};
  consumer.run();
  EXPECT_EQ(undecoded_calls, (std::map<int, uint64_t>{{0x04, 1}}));
  EXPECT_EQ(home.in.words.size(), 1u);
  consumer.run();
  EXPECT_EQ(take_out(), std::vector<uint32_t>{bits(0.0f)});  // the scalar

  push({0x34000000, 0xffffffff, command(0x33)});
  EXPECT_EQ(undecoded_calls[0x68], 1u);
  EXPECT_EQ(undecoded_calls[0x1ff], 1u);
  EXPECT_EQ(undecoded_calls[0x33], 1u);
  EXPECT_TRUE(home.in.words.empty());
  EXPECT_TRUE(call_counts.count(0x04) == 0);
}

TEST_F(pn_xgu, skip_drops_the_next_value_count_words) {
  push({command(0x59), 9, 9, 9, 3});
  EXPECT_EQ(consumer.value_count, 3u);
  push({command(0x62), 0});
  EXPECT_EQ(consumer.skip_target, 3u);
  push({command(0x00), bits(1.0f)});  // dropped
  EXPECT_EQ(consumer.skipped, 2u);
  push({bits(2.0f)});  // dropped: the skip is over
  EXPECT_EQ(consumer.skip_target, 0u);
  EXPECT_EQ(consumer.skipped, 0u);
  push({command(0x00), bits(1.0f), bits(2.0f)});
  EXPECT_EQ(take_out(), std::vector<uint32_t>{bits(3.0f)});
}

TEST_F(pn_xgu, a_skip_with_value_count_0_skips_nothing) {
  push({command(0x62), 0, command(0x00), bits(1.0f), bits(2.0f)});
  EXPECT_EQ(consumer.skip_target, 0u);
  EXPECT_EQ(take_out(), std::vector<uint32_t>{bits(3.0f)});
}

TEST_F(pn_xgu, random_values_continue_across_commands_and_resets) {
  // The generator worked here on its own: v = ((lcg >> 16) & 0x7fff) mod 1000.
  uint32_t lcg = 1;
  auto next = [&lcg] {
    lcg = static_cast<uint32_t>((uint64_t{lcg} * 1103515245u + 12345u) & 0xffffffffu);
    return static_cast<float>(((lcg >> 16) & 0x7fff) % 1000) / 100.0f;
  };
  push({command(0x59), 0, 0, 0, 2, command(0x64)});
  std::vector<uint32_t> expected = {bits(next()), bits(next())};
  EXPECT_EQ(take_out(), expected);
  EXPECT_EQ(value_of(expected[0]), 8.38f);

  consumer.reset();
  EXPECT_EQ(consumer.value_count, 0u);
  push({command(0x64)});
  EXPECT_TRUE(take_out().empty());
  push({command(0x59), 0, 0, 0, 3, command(0x64)});
  expected = {bits(next()), bits(next()), bits(next())};
  EXPECT_EQ(take_out(), expected);
  for (uint32_t word : expected) {
    EXPECT_GE(value_of(word), 0.0f);
    EXPECT_LE(value_of(word), 9.99f);
  }
}

// A value count from the game far beyond any real list is cut short rather
// than filling the host's memory.
TEST_F(pn_xgu, random_values_are_bounded_per_command) {
  push({command(0x59), 0, 0, 0, 0xffffffff, command(0x64)});
  EXPECT_EQ(home.out.words.size(), pn_xgu_hle::max_random_values);
}

TEST_F(pn_xgu, point_ranges_test_the_transformed_point) {
  // Ranges from the fourth to seventh words: x in [p5, p4], z in [p7, p6].
  push({command(0x65), 1, 2, 3, bits(10.0f), bits(-10.0f), bits(5.0f), bits(-5.0f)});
  EXPECT_EQ(consumer.range_x, (std::array<float, 2>{-10.0f, 10.0f}));
  EXPECT_EQ(consumer.range_z, (std::array<float, 2>{-5.0f, 5.0f}));
  EXPECT_TRUE(home.out.words.empty());

  home.current = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, -1};  // moved by (2, 0, -1)
  struct point_case {
    float x, y, z;
    std::vector<uint32_t> out;
  };
  const point_case cases[] = {
      {0, 0, 0, {0, 1, 0}},     {8, 100, 6, {0, 1, 0}}, {8.5f, 0, 0, {1, 1, 0}},
      {-13, 0, 0, {1, 1, 0}},   {0, 0, 7, {0, 1, 1}},   {0, 0, -4.5f, {0, 1, 1}},
      {NAN, 0, NAN, {0, 1, 0}},
  };
  for (const point_case& c : cases) {
    push({command(0x57), bits(c.x), bits(c.y), bits(c.z)});
    EXPECT_EQ(take_out(), c.out) << c.x << " " << c.z;
  }
  // The matrix's rotation counts too: x and z swapped.
  home.current = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  push({command(0x57), bits(7.0f), bits(0.0f), bits(0.0f)});
  EXPECT_EQ(take_out(), (std::vector<uint32_t>{0, 1, 1}));
}

}  // namespace
