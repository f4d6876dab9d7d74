// The qualifying driver's road model: the rows of the beginner course's road
// records in the coprocessor data ROM, joined into groups where one row's
// middle meets another row's ends, each group linked to the group that
// follows it along the road.

#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "games/qd/scenario_play.h"

namespace game::qd {
namespace {

constexpr uint64_t table_offset_word = 34;
constexpr uint64_t row_words = 16;
constexpr float coordinate_limit = 100000.0f;
constexpr double link_reach = 1.0;

struct point {
  float x = 0;
  float z = 0;
};

// A row's two points as a key: every coordinate times 100, rounded.
using row_key = std::array<int64_t, 4>;
row_key key_of(const point& a, const point& b) {
  const auto scaled = [](float v) { return static_cast<int64_t>(std::llround(double{v} * 100.0)); };
  return {scaled(a.x), scaled(a.z), scaled(b.x), scaled(b.z)};
}

int find_root(std::vector<int>& parent, int row) {
  while (parent[row] != row) {
    parent[row] = parent[parent[row]];
    row = parent[row];
  }
  return row;
}

}  // namespace

std::string build_road_model(std::span<const uint8_t> data, road_model& model) {
  model = road_model{};
  const uint64_t words = data.size() / 4;
  if (data.size() < 140) return "track data outside coprocessor ROM";
  const auto word_at = [&](uint64_t index) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + 4 * index, 4);  // the ROM is little-endian, as the host
    return value;
  };
  const uint64_t first = word_at(table_offset_word);

  std::vector<std::array<point, 4>> rows(road_model::row_count);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (uint64_t k = 0; k < 4; ++k) {
      const uint64_t at = first + row_words * i + 3 * k;
      if (at + 2 >= words) return "track data outside coprocessor ROM";
      float x = 0;
      float z = 0;
      const uint32_t x_word = word_at(at);
      const uint32_t z_word = word_at(at + 2);
      std::memcpy(&x, &x_word, 4);
      std::memcpy(&z, &z_word, 4);
      if (!(std::fabs(x) < coordinate_limit) || !(std::fabs(z) < coordinate_limit))
        return "invalid road coordinates";
      rows[i][k] = {x, z};
    }
  }

  // A row whose middle is another row's ends joins that row's group; of
  // rows sharing ends the last one is found.
  std::map<row_key, int> by_ends;
  for (size_t i = 0; i < rows.size(); ++i)
    by_ends[key_of(rows[i][0], rows[i][3])] = static_cast<int>(i);
  std::vector<int> parent(rows.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto found = by_ends.find(key_of(rows[i][1], rows[i][2]));
    if (found == by_ends.end()) continue;
    const int a = find_root(parent, static_cast<int>(i));
    const int b = find_root(parent, found->second);
    if (a != b) parent[a] = b;
  }

  // Groups numbered in the order of their first row.
  std::vector<int> group_of_root(rows.size(), -1);
  std::vector<std::array<double, 4>> sums;
  std::vector<int> counts;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int root = find_root(parent, static_cast<int>(i));
    if (group_of_root[root] < 0) {
      group_of_root[root] = static_cast<int>(sums.size());
      sums.push_back({});
      counts.push_back(0);
    }
    const int g = group_of_root[root];
    model.row_group[i] = g;
    const std::array<point, 4>& p = rows[i];
    sums[g][0] += (double{p[0].x} + p[1].x) / 2;
    sums[g][1] += (double{p[0].z} + p[1].z) / 2;
    sums[g][2] += (double{p[2].x} + p[3].x) / 2;
    sums[g][3] += (double{p[2].z} + p[3].z) / 2;
    counts[g] += 1;
  }
  model.groups.resize(sums.size());
  for (size_t g = 0; g < sums.size(); ++g) {
    road_model::group& out = model.groups[g];
    out.x0 = sums[g][0] / counts[g];
    out.z0 = sums[g][1] / counts[g];
    out.x1 = sums[g][2] / counts[g];
    out.z1 = sums[g][3] / counts[g];
    out.rows = counts[g];
    if (out.length() == 0.0) {
      model.groups.clear();
      return "zero-length road row";
    }
  }
  // A group is travelled from its (x1, z1) towards its (x0, z0): the one
  // that follows starts where this one ends.
  for (size_t g = 0; g < model.groups.size(); ++g) {
    road_model::group& from = model.groups[g];
    double nearest = link_reach;
    for (size_t h = 0; h < model.groups.size(); ++h) {
      if (h == g) continue;
      const double d = std::hypot(model.groups[h].x1 - from.x0, model.groups[h].z1 - from.z0);
      if (d < nearest) {
        nearest = d;
        from.next = static_cast<int>(h);
      }
    }
  }
  model.built = true;
  return {};
}

double road_model::group::direction() const {
  return std::atan2(x0 - x1, z0 - z1);
}

double road_model::group::length() const {
  return std::hypot(x0 - x1, z0 - z1);
}

}  // namespace game::qd
