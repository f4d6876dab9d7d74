// A synthetic coprocessor data ROM for the qualifying driver's road model:
// the road table at word 40 and a closed loop of rows around a circle.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace qd_test {

constexpr int road_rows = 1093;
constexpr uint32_t table_word = 40;

struct point {
  float x, z;
};

// A data ROM whose road table at word 40 holds `points` (four a row).
inline std::vector<uint8_t> road_rom(const std::vector<std::array<point, 4>>& table) {
  std::vector<uint8_t> rom(4 * (table_word + 16 * table.size()), 0);
  const auto put = [&rom](uint64_t word, uint32_t value) {
    std::memcpy(&rom[4 * word], &value, 4);
  };
  put(34, table_word);
  for (size_t i = 0; i < table.size(); ++i) {
    for (uint64_t k = 0; k < 4; ++k) {
      put(table_word + 16 * i + 3 * k, std::bit_cast<uint32_t>(table[i][k].x));
      put(table_word + 16 * i + 3 * k + 1, 0x7fc00000);  // a NaN between: never read
      put(table_word + 16 * i + 3 * k + 2, std::bit_cast<uint32_t>(table[i][k].z));
    }
  }
  return rom;
}

// A closed loop of `sections` sections around a circle: each row runs from
// the section's end to its start, its points offset sideways by +w or -w, so
// that rows of the same section and opposite offsets name each other's keys.
inline std::vector<std::array<point, 4>> loop_rows(int sections, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<point, 4>> table(road_rows);
  const auto on_circle = [sections](int k) {
    const double a = 2 * std::numbers::pi * k / sections;
    return point{static_cast<float>(300 * std::sin(a)), static_cast<float>(300 * std::cos(a))};
  };
  for (int i = 0; i < road_rows; ++i) {
    const int s = static_cast<int>(random() % sections);
    const point end = on_circle(s);
    const point start = on_circle(s + 1);
    // Some sections get a second pair of offsets, which forms a group of its own.
    const float w = 0.5f + 0.25f * static_cast<float>(random() % 2) + 0.01f * s;
    const float d = (random() % 2) ? w : -w;
    table[i] = {point{start.x + d, start.z}, point{start.x - d, start.z}, point{end.x + d, end.z},
                point{end.x - d, end.z}};
  }
  return table;
}

inline std::vector<uint8_t> loop_road_rom() {
  return road_rom(loop_rows(90, 1));
}

}  // namespace qd_test
