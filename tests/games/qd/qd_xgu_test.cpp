#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "games/qd/qd.h"
#include "qd_test_board.h"

namespace qd = game::qd;

namespace {

constexpr uint32_t road_base = 100;
constexpr uint32_t lists = 300;    // word offset of the road lists
constexpr uint32_t records = 400;  // word offset of the road records

uint32_t f(float value) {
  return std::bit_cast<uint32_t>(value);
}

// A data ROM of `words` words holding the road table: record n's 16 words.
struct road_rom {
  std::vector<uint32_t> words = std::vector<uint32_t>(2048, 0);
  road_rom() {
    words[road_base + 16] = lists;
    words[road_base + 32] = records;
  }
  // A square record from (x0, z0) to (x1, z1) whose points lie on the plane
  // y = c + a x + b z; corners counter-clockwise from (x0, z0).
  void plane_record(uint32_t n, float x0, float z0, float x1, float z1, float a, float b, float c,
                    uint32_t attribute = 0) {
    const float xs[4] = {x0, x1, x1, x0};
    const float zs[4] = {z0, z0, z1, z1};
    uint32_t* r = &words[records + 16 * n];
    for (int m = 0; m < 4; ++m) {
      r[3 * m] = f(xs[m]);
      r[3 * m + 1] = f(c + a * xs[m] + b * zs[m]);
      r[3 * m + 2] = f(zs[m]);
    }
    const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
    r[12] = f(cx);
    r[13] = f(c + a * cx + b * cz);
    r[14] = f(cz);
    r[15] = attribute;
  }
  void list(uint32_t at, std::vector<uint32_t> numbers) {
    words[lists + at] = static_cast<uint32_t>(numbers.size());
    for (size_t j = 0; j < numbers.size(); ++j) words[lists + at + 1 + j] = numbers[j];
  }
  karvex::regions regions() const {
    karvex::regions r = qd_test::racing_regions(0x100000);
    for (uint32_t word : words) {
      for (int b = 0; b < 4; ++b) r.copro_data.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
    return r;
  }
};

// Runs one function on the inputs; the words it pushed.
std::vector<uint32_t> run(karvex& board, qd::xgu_functions& functions, uint32_t number,
                          const std::vector<uint32_t>& inputs) {
  EXPECT_EQ(qd::xgu_functions::input_count(number), inputs.size()) << number;
  for (uint32_t word : inputs) board.coprocessor().fifo_in.push(word);
  board.coprocessor().fifo_out.words.clear();
  EXPECT_TRUE(functions.call(number));
  EXPECT_TRUE(board.coprocessor().fifo_in.words.empty());
  return {board.coprocessor().fifo_out.words.begin(), board.coprocessor().fifo_out.words.end()};
}

TEST(qd_xgu, the_table_and_its_lookups) {
  const uint32_t numbers[] = {0x0d, 0x0e, 0x18, 0x2c, 0x2e, 0x30,
                              0x31, 0x32, 0x36, 0x40, 0x41, 0x47};
  const uint32_t inputs[] = {1, 4, 1, 1, 3, 1, 12, 3, 4, 3, 2, 4};
  for (size_t n = 0; n < std::size(numbers); ++n) {
    ASSERT_NE(qd::xgu_functions::find(numbers[n]), nullptr) << numbers[n];
    EXPECT_EQ(qd::xgu_functions::input_count(numbers[n]), inputs[n]) << numbers[n];
  }
  EXPECT_EQ(qd::xgu_functions::find(0x0c), nullptr);
  EXPECT_EQ(qd::xgu_functions::input_count(0x0c), ~0u);
  karvex board{road_rom().regions()};
  qd::xgu_functions functions(board);
  EXPECT_FALSE(functions.call(0x99));
}

TEST(qd_xgu, record_words_and_distances) {
  road_rom rom;
  rom.plane_record(5, -1, -1, 1, 1, 2, 3, 10, 0xabcd);
  karvex board{rom.regions()};
  qd::xgu_functions functions(board);
  run(board, functions, 0x0d, {road_base});

  // The record's corners, its centre and its attribute, as laid in the ROM.
  const uint32_t* record = &rom.words[records + 16 * 5];
  EXPECT_EQ(run(board, functions, 0x18, {5}), std::vector<uint32_t>(record, record + 12));
  EXPECT_EQ(run(board, functions, 0x2c, {5}), std::vector<uint32_t>(record + 12, record + 15));
  EXPECT_EQ(run(board, functions, 0x30, {0x10005}), std::vector<uint32_t>{0xabcd});
  // A record far beyond the ROM reads zeros.
  EXPECT_EQ(run(board, functions, 0x18, {0xffffffff}), std::vector<uint32_t>(12, 0));

  struct case_ {
    uint32_t number;
    std::vector<uint32_t> inputs;
    std::vector<float> out;
  };
  const std::vector<case_> cases = {
      {0x0e, {f(1), f(2), f(3), f(1.5f)}, {}},
      {0x2e, {f(4), f(6), f(3)}, {3.5f}},  // 3-4-0 from the centre, 5 - 1.5
      {0x2e, {f(1), f(2), f(3)}, {-1.5f}},
      {0x40, {f(1), f(1), f(2)}, {}},
      {0x41, {f(4), f(5)}, {3.0f}},  // 3-4 in x-z, 5 - 2
      {0x32, {f(7), f(8), f(9)}, {-1.0f}},
      {0x47, {0x4000, f(2), f(10), f(20)}, {2, 0, 12, 20}},  // a quarter turn
      {0x47, {0x18000, f(3), f(1), f(1)}, {0, -3, 1, -2}},   // half a turn; the high bits ignored
  };
  for (const case_& c : cases) {
    std::vector<float> out;
    for (uint32_t word : run(board, functions, c.number, c.inputs)) {
      out.push_back(std::bit_cast<float>(word));
    }
    EXPECT_EQ(out, c.out) << c.number;
  }

  // A general angle against the double-precision sine and cosine.
  std::vector<uint32_t> out = run(board, functions, 0x47, {0x2000, f(2), f(1), f(1)});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(std::bit_cast<float>(out[0]), 2 * std::sin(M_PI / 4), 1e-6);
  EXPECT_NEAR(std::bit_cast<float>(out[1]), 2 * std::cos(M_PI / 4), 1e-6);
  EXPECT_EQ(std::bit_cast<float>(out[2]), 1 + std::bit_cast<float>(out[0]));

  std::vector<uint32_t> block(12);
  for (uint32_t n = 0; n < 12; ++n) block[n] = 0x100 + n;
  run(board, functions, 0x31, block);
  EXPECT_EQ(std::vector<uint32_t>(functions.block.begin(), functions.block.end()), block);
}

TEST(qd_xgu, ground_queries) {
  road_rom rom;
  rom.plane_record(3, -1, -1, 1, 1, 2, 3, 10);  // y = 10 + 2x + 3z
  rom.plane_record(7, -1, -1, 1, 1, 0, 0, 50);  // flat at 50 over the same square
  rom.plane_record(9, 1, -1, 3, 1, 0, 0, 9);    // flat at 9, beside record 3
  rom.plane_record(4, -1, -1, 1, 1, 0, 0, 5);   // flat at 5, where record 9 begins
  rom.list(0, {3, 7});
  rom.list(10, {});
  rom.list(20, {4, 9});
  rom.list(30, {9});
  karvex board{rom.regions()};
  qd::xgu_functions functions(board);
  run(board, functions, 0x0d, {road_base});

  struct case_ {
    float h;
    uint32_t list;
    float x, z;
    float height;
    uint32_t index;
  };
  const case_ cases[] = {
      {0, 0, 0.5f, 0.25f, 11.75f, 3},   // the plane, nearer to 0 than 50
      {48, 0, 0.5f, 0.25f, 50, 7 + 1},  // the flat record, second in its list
      {0, 0, -0.75f, 0.5f, 10 - 1.5f + 1.5f, 3},
      {0, 0, 0, 0, 10, 3},    // the centre
      {0, 0, 2, 0, 0, 0},     // outside every record
      {0, 10, 0, 0, 0, 0},    // an empty list
      {0, 5000, 0, 0, 0, 0},  // a list beyond the ROM
      // On the edge the two records share: the first unless the second is nearer.
      {0, 20, 1, 0, 5, 4},
      {8, 20, 1, 0, 9, 9 + 1},
      {7, 20, 1, 0, 5, 4},  // a tie keeps the earlier
      {0, 30, 1, 0, 9, 9},
  };
  for (const case_& c : cases) {
    board.coprocessor().ram[0] = 0xdead;
    EXPECT_TRUE(run(board, functions, 0x36, {f(c.h), c.list, f(c.x), f(c.z)}).empty());
    EXPECT_EQ(board.coprocessor().ram[0], 0u) << c.list << " " << c.x << "," << c.z;
    EXPECT_NEAR(std::bit_cast<float>(board.coprocessor().ram[1]), c.height, 1e-5)
        << c.list << " " << c.x << "," << c.z << " h " << c.h;
    EXPECT_EQ(board.coprocessor().ram[2], c.index)
        << c.list << " " << c.x << "," << c.z << " h " << c.h;
  }
}

TEST(qd_xgu, a_list_that_runs_past_the_rom_ends_there) {
  road_rom rom;
  rom.plane_record(0, -1, -1, 1, 1, 0, 0, 2);
  const uint32_t at = static_cast<uint32_t>(rom.words.size()) - lists - 3;
  rom.words[lists + at] = 0xffffffff;  // a count far beyond the ROM
  rom.words[lists + at + 1] = 55;      // a record past the ROM: all zeros
  rom.words[lists + at + 2] = 0;
  karvex board{rom.regions()};
  qd::xgu_functions functions(board);
  run(board, functions, 0x0d, {road_base});
  run(board, functions, 0x36, {f(0), at, f(0.5f), f(0.5f)});
  EXPECT_EQ(std::bit_cast<float>(board.coprocessor().ram[1]), 2.0f);
  EXPECT_EQ(board.coprocessor().ram[2], 1u);  // record 0, second in the list
}

}  // namespace
