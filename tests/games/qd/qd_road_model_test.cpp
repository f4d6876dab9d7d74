// The qualifying driver's road model, built from a synthetic coprocessor data
// ROM (a loop of rows whose repeated keys join groups) against a grouping and
// a nearest-link search done by brute force here, its errors, and the
// driver's target speeds, aim point, wheel, gear shifts and name entry.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "games/qd/scenario_play.h"
#include "qd_road_rom.h"

namespace qd = game::qd;

namespace {

using qd_test::loop_rows;
using qd_test::point;
using qd_test::road_rom;
constexpr int rows = qd::road_model::row_count;

std::array<int64_t, 4> key(const point& a, const point& b) {
  return {std::llround(a.x * 100.0), std::llround(a.z * 100.0), std::llround(b.x * 100.0),
          std::llround(b.z * 100.0)};
}

TEST(qd_road_model, groups_and_links_match_a_brute_force_search) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const auto table = loop_rows(90, seed);
    qd::road_model model;
    ASSERT_EQ(qd::build_road_model(road_rom(table), model), "");
    ASSERT_TRUE(model.built);

    // Each row joins the last row whose ends are its middle; groups are the
    // rows so joined, found by spreading the smallest label.
    std::vector<int> label(rows);
    for (int i = 0; i < rows; ++i) label[i] = i;
    std::vector<std::pair<int, int>> joins;
    for (int i = 0; i < rows; ++i) {
      for (int j = rows - 1; j >= 0; --j) {
        if (key(table[j][0], table[j][3]) == key(table[i][1], table[i][2])) {
          joins.emplace_back(i, j);
          break;
        }
      }
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (auto [i, j] : joins) {
        const int low = std::min(label[i], label[j]);
        if (label[i] != low || label[j] != low) {
          label[i] = label[j] = low;
          changed = true;
        }
      }
    }
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < rows; k += 7)
        ASSERT_EQ(label[i] == label[k], model.row_group[i] == model.row_group[k]) << i << " " << k;

    // Each group's averaged row, then the nearest other group ending within 1 of its start.
    for (const qd::road_model::group& g : model.groups) {
      double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
      int count = 0;
      for (int i = 0; i < rows; ++i) {
        if (&model.groups[model.row_group[i]] != &g) continue;
        x0 += (double{table[i][0].x} + table[i][1].x) / 2;
        z0 += (double{table[i][0].z} + table[i][1].z) / 2;
        x1 += (double{table[i][2].x} + table[i][3].x) / 2;
        z1 += (double{table[i][2].z} + table[i][3].z) / 2;
        count += 1;
      }
      ASSERT_EQ(g.rows, count);
      EXPECT_NEAR(g.x0, x0 / count, 1e-6);
      EXPECT_NEAR(g.z0, z0 / count, 1e-6);
      EXPECT_NEAR(g.x1, x1 / count, 1e-6);
      EXPECT_NEAR(g.z1, z1 / count, 1e-6);
    }
    int linked = 0;
    for (size_t g = 0; g < model.groups.size(); ++g) {
      int nearest = -1;
      double best = 1.0;
      for (size_t h = 0; h < model.groups.size(); ++h) {
        if (h == g) continue;
        const double d = std::hypot(model.groups[h].x1 - model.groups[g].x0,
                                    model.groups[h].z1 - model.groups[g].z0);
        if (d < best) {
          best = d;
          nearest = static_cast<int>(h);
        }
      }
      EXPECT_EQ(model.groups[g].next, nearest) << g;
      linked += nearest >= 0;
    }
    EXPECT_GT(linked, static_cast<int>(model.groups.size()) / 2) << "the loop is followed";
  }
}

TEST(qd_road_model, refuses_data_it_cannot_use) {
  const auto good = loop_rows(90, 5);
  struct refused {
    const char* name;
    std::vector<uint8_t> rom;
    std::string text;
  };
  std::vector<refused> cases;
  cases.push_back(
      {"short image", std::vector<uint8_t>(139, 0), "track data outside coprocessor ROM"});
  {
    std::vector<uint8_t> rom = road_rom(good);
    rom.resize(rom.size() - 20);  // the last row's last z word
    cases.push_back({"last row cut", rom, "track data outside coprocessor ROM"});
  }
  {
    std::vector<uint8_t> rom = road_rom(good);
    const uint32_t far = 0xfffffff0;
    std::memcpy(&rom[4 * 34], &far, 4);
    cases.push_back({"table far away", rom, "track data outside coprocessor ROM"});
  }
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    100000.0f, -100000.0f}) {
    auto table = good;
    table[700][2].z = bad;
    cases.push_back({"bad coordinate", road_rom(table), "invalid road coordinates"});
  }
  {
    auto table = good;
    table[3] = {point{1, 1}, point{1, 1}, point{1, 1}, point{1, 1}};
    cases.push_back({"zero-length row", road_rom(table), "zero-length road row"});
  }
  for (const refused& c : cases) {
    qd::road_model model;
    EXPECT_EQ(qd::build_road_model(c.rom, model), c.text) << c.name;
    EXPECT_FALSE(model.built) << c.name;
  }
}

// A straight road along +z in groups of 10 units, group g from z = 10 g to
// 10 g + 10, turning by `bend` radians from group `bend_from` on.
qd::road_model straight_road(int groups, double bend = 0, int bend_from = 1000) {
  qd::road_model model;
  double x = 0, z = 0, a = 0;
  for (int g = 0; g < groups; ++g) {
    if (g == bend_from) a = bend;
    qd::road_model::group out;
    out.x1 = x;
    out.z1 = z;
    x += 10 * std::sin(a);
    z += 10 * std::cos(a);
    out.x0 = x;
    out.z0 = z;
    out.rows = 1;
    out.next = g + 1 < groups ? g + 1 : -1;
    model.groups.push_back(out);
  }
  model.built = true;
  return model;
}

TEST(qd_driver, target_speed_follows_the_sharpest_turn_ahead) {
  struct speed_case {
    double bend;
    int bend_from;
    int target;
  };
  for (const speed_case& c :
       {speed_case{0.0, 1000, 325}, speed_case{0.3, 3, 325}, speed_case{0.4, 3, 305},
        speed_case{0.8, 5, 245}, speed_case{0.8, 7, 325}, speed_case{-0.8, 2, 245}}) {
    const qd::road_model road = straight_road(40, c.bend, c.bend_from);
    const qd::driver_command command = qd::drive_command(road, 0, 0, 5, 200, 0, 6131, 3);
    EXPECT_EQ(command.target_speed, c.target) << c.bend << " from " << c.bend_from;
  }
  // Above the target the accelerator is let go; well above it the brake is on.
  const qd::road_model road = straight_road(40);
  struct pedal_case {
    double speed;
    int accelerator;
    int brake;
  };
  for (const pedal_case& c : {pedal_case{325, 255, 48}, pedal_case{326, 48, 48},
                              pedal_case{335, 48, 48}, pedal_case{336, 48, 255}}) {
    const qd::driver_command command = qd::drive_command(road, 0, 0, 5, c.speed, 0, 6131, 3);
    EXPECT_EQ(command.accelerator, c.accelerator) << c.speed;
    EXPECT_EQ(command.brake, c.brake) << c.speed;
  }
}

TEST(qd_driver, aims_40_units_ahead_beside_a_straight_and_clamps_the_wheel) {
  const qd::road_model road = straight_road(40);
  // From z = 5 the first start 40 away is group 4's at z = 50, moved 3 to the side.
  qd::driver_command command = qd::drive_command(road, 0, 0, 5, 200, 0, 6131, 3);
  EXPECT_DOUBLE_EQ(command.aim_x, -3.0);
  EXPECT_DOUBLE_EQ(command.aim_z, 50.0);
  EXPECT_EQ(command.wheel, static_cast<int>(std::atan2(-3.0, 45.0) * 240 + 128));
  // Off to the left the wheel turns right; farther off the aim is nearer.
  command = qd::drive_command(road, 0, -5, 5, 200, 0, 6131, 3);
  EXPECT_EQ(command.wheel, static_cast<int>(std::atan2(2.0, 45.0) * 240 + 128));
  command = qd::drive_command(road, 0, -20, 5, 200, 0, 6131, 3);
  EXPECT_DOUBLE_EQ(command.aim_z, 40.0) << "group 3's start is 40.3 away";
  EXPECT_EQ(command.wheel, 224);
  struct heading_case {
    uint16_t heading;
    int wheel;
  };
  for (const heading_case& c : {heading_case{16384, 224}, heading_case{49152, 32},
                                heading_case{32768, 224}, heading_case{65000, 99}}) {
    command = qd::drive_command(road, 0, 0, 5, 200, c.heading, 6131, 3);
    EXPECT_EQ(command.wheel, c.wheel) << c.heading;
  }
  // No sideways move into a turn; the end of the road stops the search.
  const qd::road_model bend = straight_road(40, 0.4, 3);
  command = qd::drive_command(bend, 0, 0, 5, 200, 0, 6131, 3);
  EXPECT_DOUBLE_EQ(command.aim_x, bend.groups[4].x0);
  const qd::road_model short_road = straight_road(2);
  command = qd::drive_command(short_road, 0, 0, 5, 200, 0, 6131, 3);
  EXPECT_DOUBLE_EQ(command.aim_z, 20.0);
}

TEST(qd_driver, shifts_up_three_times_on_the_minute_frames) {
  const qd::road_model road = straight_road(40);
  struct gear_case {
    int frame;
    int shifts;
    double speed;
    bool shift;
  };
  for (const gear_case& c :
       {gear_case{6180, 0, 91, true}, gear_case{6180, 0, 90, false}, gear_case{6181, 0, 200, false},
        gear_case{6240, 1, 135, false}, gear_case{6240, 1, 136, true},
        gear_case{6300, 2, 181, true}, gear_case{6360, 3, 300, false}}) {
    EXPECT_EQ(qd::drive_command(road, 0, 0, 5, c.speed, 0, c.frame, c.shifts).shift_up, c.shift)
        << c.frame << " " << c.shifts << " " << c.speed;
  }
}

TEST(qd_driver, enters_s_d_k_one_letter_at_a_time) {
  struct entry_case {
    int cursor;
    int counter;
    int wheel;
    int accelerator;
  };
  for (const entry_case& c :
       {entry_case{0, 0, 148, 48}, entry_case{0, 29, 148, 48}, entry_case{0, 30, 148, 255},
        entry_case{0, 35, 148, 255}, entry_case{0, 36, 148, 48}, entry_case{1, 90, 68, 255},
        entry_case{2, 155, 100, 255}, entry_case{2, 156, 100, 48}, entry_case{3, 30, 100, 48}}) {
    const qd::name_entry_command command = qd::name_entry_inputs(c.cursor, c.counter);
    EXPECT_EQ(command.wheel, c.wheel) << c.cursor << " " << c.counter;
    EXPECT_EQ(command.accelerator, c.accelerator) << c.cursor << " " << c.counter;
  }
}

}  // namespace
