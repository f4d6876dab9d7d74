// The walk between two logic frames with the frame history's answers scripted:
// blended matrices, two-light shading, the near-crossing cull, the slots of
// the drawn frame, and the redraw pass with its probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "video/render3d/rounding.h"

namespace smoothed_walk_tests {

using kx_test::display_list_builder;
using kx_test::render_rig;
using kx_test::translation_matrix;
using render3d::matrix34;

constexpr uint32_t texture_address = 0x40100;
constexpr uint32_t lit_texture = 0x40101;

// The history's answers, by matrix-load counter.
struct scripted_lookups : render3d::smoothed_lookups {
  std::map<int32_t, matrix34> blended;
  std::map<int32_t, render3d::blend_matrices> blends;
  std::vector<int32_t> asked_slots;
  bool view_override = false;
  float override_a = 0, override_b = 0;
  std::vector<std::array<uint32_t, 8>> viewport_keys;

  bool smoothed_matrix(int32_t slot, uint32_t, matrix34& out,
                       render3d::blend_matrices& blend) override {
    asked_slots.push_back(slot);
    const auto found = blended.find(slot);
    if (found == blended.end()) return false;
    out = found->second;
    const auto b = blends.find(slot);
    if (b != blends.end()) blend = b->second;
    return true;
  }
  void lookup_view_override(const std::array<uint32_t, 8>& key, float& a, float& b) override {
    viewport_keys.push_back(key);
    if (!view_override) return;
    a = override_a;
    b = override_b;
  }
  void smoothed_object_matrix(int32_t, int32_t, const matrix34& in, matrix34& out) override {
    out = in;
  }
  bool record_counterpart(int32_t, int32_t, render3d::blend_matrices&, matrix34&) override {
    return false;
  }
};

struct smoothed_fixture : testing::Test {
  render_rig rig;
  scripted_lookups lookups;
  std::vector<uint16_t> list_copy;
  std::vector<render3d::smoothed_slot> slots;
  std::vector<render3d::recorded_load> loads;
  std::vector<uint32_t> drawn_objects;  // object numbers the draw hook saw

  void SetUp() override {
    set_texture(texture_address, 0x405);  // unlit, palette entry 0x1005
    set_texture(lit_texture, 0x005);      // lit, the same entry
    rig.set_palette(0x1005, 31 | 16 << 5 | 5 << 10);
    rig.polygon_rom = kx_test::facing_square().bytes();
    rig.gameplay.draw_object = [this](uint32_t object, uint32_t, uint32_t, uint32_t, const float*) {
      drawn_objects.push_back(object);
      return game::object_hooks{};
    };
  }
  void set_texture(uint32_t address, uint16_t word) {
    rig.renderer.texture_ram[(address - 0x40000) * 2] = static_cast<uint8_t>(word);
    rig.renderer.texture_ram[(address - 0x40000) * 2 + 1] = static_cast<uint8_t>(word >> 8);
  }
  // Walks `list` as the drawn logic frame's copy at weight w.
  void smoothed_walk(const display_list_builder& list, float w) {
    list_copy = list.ring();
    render3d::smoothed_walk& s = rig.renderer.smooth;
    s.on = true;
    s.weight = w;
    s.list = list_copy.data();
    s.slots = slots;
    s.loads = loads;
    s.lookups = &lookups;
    // The list RAM itself holds nothing the walk could draw.
    rig.renderer.list_control[1] = 0;
    rig.walk();
  }
};

TEST_F(smoothed_fixture, the_blended_matrix_of_the_slot_reaches_the_decoder) {
  slots.resize(3);
  lookups.blended[2] = translation_matrix(3, 0, 8);
  smoothed_walk(kx_test::full_window_view()
                    .matrix(translation_matrix(0, 0, 8))
                    .draw_object(texture_address, 0, 0)
                    .matrix(translation_matrix(0, 0, 8))
                    .draw_object(texture_address, 0, 0)
                    .end(),
                0.5f);
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 2u);
  // The first load has no blended matrix: the list's; the second the history's.
  EXPECT_NEAR(quads[0].corners[0].x + quads[0].corners[2].x, 0.0f, 1e-5);
  EXPECT_NEAR(quads[1].corners[0].x + quads[1].corners[2].x, 6.0f, 1e-5);
  EXPECT_EQ(lookups.asked_slots, (std::vector<int32_t>{1, 2}));
  // The viewport key: the window's six values and the centre's two float bits.
  ASSERT_FALSE(lookups.viewport_keys.empty());
  EXPECT_EQ(lookups.viewport_keys.back()[6], 0u);
  EXPECT_EQ(lookups.viewport_keys.back()[7], 0u);
  // The matrix is the object's own: the view has the list's back after it.
  EXPECT_EQ(rig.renderer.view->matrix, translation_matrix(0, 0, 8));
}

TEST_F(smoothed_fixture, a_recorded_viewport_replaces_the_projection_scale) {
  slots.resize(2);
  lookups.view_override = true;
  lookups.override_a = 32;
  lookups.override_b = 16;
  smoothed_walk(kx_test::full_window_view().end(), 0.5f);
  EXPECT_EQ(rig.renderer.view->scale_x, 128.0f);
  EXPECT_EQ(rig.renderer.view->scale_y, 64.0f);
}

TEST_F(smoothed_fixture, two_lights_blend_the_colour_by_the_weight_channel_by_channel) {
  // The shading table scales each component by the level: c * s / 63.
  for (uint32_t bank = 0; bank < 3; ++bank) {
    for (uint32_t c = 0; c < 32; ++c) {
      for (uint32_t s = 0; s < 64; ++s) {
        rig.shading_table[bank * 0x2000 + (c << 8) + s] = static_cast<uint16_t>((c * s / 63) << 3);
      }
    }
  }
  slots.resize(2);
  render3d::blend_matrices blend;
  blend.active = true;
  blend.first = translation_matrix(0, 0, 8);  // the normal faces the light: d = 1
  // The second turns the normal (0, 0, -1) onto (1, 0, 0): d = 0.
  blend.second = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 8};
  blend.light = {0, 0, -1, 1};
  lookups.blended[1] = translation_matrix(0, 0, 8);
  lookups.blends[1] = blend;
  const auto list = [] {
    display_list_builder l = kx_test::full_window_view();
    // Colour entry 0: ambient 0x40 / 255, diffuse 0xc0 / 255.
    l.colour_entries(0, {0x40u << 8 | 0xc0u})
        .light(0, 0.5f, 0)
        .matrix(translation_matrix(0, 0, 8))
        .draw_object(lit_texture, 0, 0)
        .end();
    return l;
  }();
  const render3d::colour_entry entry = render3d::colour_entry_from_item(0x40u << 8 | 0xc0u);
  const auto level = [&](float d) {
    const float scaled = std::min(std::max(d, 0.0f) * entry.diffuse + entry.ambient, 1.0f) * 255;
    return static_cast<uint32_t>(scaled) >> 2;
  };
  const auto channel = [](uint32_t c, uint32_t s) {
    return kx_test::widened_component(c * s / 63);
  };
  struct row {
    float w;
  };
  for (const row r : {row{0.5f}, row{0.25f}, row{0.0f}}) {
    rig.flushes.clear();
    smoothed_walk(list, r.w);
    const auto quads = rig.all_quads();
    ASSERT_EQ(quads.size(), 1u) << r.w;
    uint32_t expected = 0;
    const uint32_t components[3] = {31, 16, 5};
    for (int k = 0; k < 3; ++k) {
      const auto c1 = static_cast<float>(channel(components[k], level(1.0f)));
      const auto c2 = static_cast<float>(channel(components[k], level(0.0f)));
      expected |= static_cast<uint32_t>(std::lroundf(c1 + (c2 - c1) * r.w)) << (16 - 8 * k);
    }
    EXPECT_EQ(quads[0].colour, expected) << r.w;
  }
  // At w = 1.0 nothing is blended: the view's own light (0, 0.5, 0) shades
  // the normal (0, 0, -1) at d = 0.
  rig.flushes.clear();
  smoothed_walk(list, 1.0f);
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].colour, channel(31, level(0.0f)) << 16 | channel(16, level(0.0f)) << 8 |
                                 channel(5, level(0.0f)));
}

TEST(round_half_away, gives_lroundf_at_halves_and_beyond_the_exact_range) {
  const float values[] = {0.5f,         -0.5f,        1.5f,       -2.5f,         0.49999997f,
                          -0.49999997f, 0.50000006f,  8388607.5f, -8388607.5f,   16777215.0f,
                          268435440.0f, 268435456.0f, 1e9f,       -1e9f,         -0.0f,
                          1e-30f,       255.49998f,   254.5f,     -268435440.0f, 123456.5f};
  for (const float v : values) {
    EXPECT_EQ(render3d::round_half_away(v), std::lroundf(v)) << v;
  }
}

// The seam keys' angle bucket: the same value as lroundf(atan2f(y, x) / 0.01)
// all round the circle, at and beside every bucket's half, on the axes with
// both zeros, and for directions that are not of unit length; and the
// reversed direction's bucket beside it.
TEST(rounded_angle, gives_the_bucket_of_atan2f_everywhere) {
  const auto library = [](float y, float x) { return std::lroundf(std::atan2(y, x) / 0.01f); };
  std::vector<std::pair<float, float>> directions{
      {0.0f, 1.0f},    {-0.0f, 1.0f}, {0.0f, -1.0f},  {-0.0f, -1.0f}, {1.0f, 0.0f},
      {1.0f, -0.0f},   {-1.0f, 0.0f}, {-1.0f, -0.0f}, {4.0f, 3.0f},   {-3e-30f, 1e-30f},
      {1e30f, -2e30f}, {0.6f, -0.8f}, {1e-45f, 1.0f}, {1.0f, 1e-45f}};
  constexpr int sweep = 1 << 18;
  for (int k = 0; k < sweep; ++k) {
    const double a = -3.141592653589793 + 6.283185307179586 * (k + 0.5) / sweep;
    directions.emplace_back(static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)));
  }
  // Beside each half between buckets, where the library must decide.
  for (int half = -315; half <= 315; ++half) {
    const double a = (half + 0.5) * static_cast<double>(0.01f);
    for (int nudge = -6; nudge <= 6; ++nudge) {
      const float y = std::nextafter(static_cast<float>(std::sin(a)), nudge < 0 ? -2.0f : 2.0f);
      float x = static_cast<float>(std::cos(a));
      for (int n = 0; n < std::abs(nudge); ++n) x = std::nextafter(x, nudge < 0 ? -2.0f : 2.0f);
      directions.emplace_back(y, x);
    }
  }
  size_t wrong = 0;
  for (const auto& [y, x] : directions) {
    if (render3d::rounded_angle(y, x, 0.01f) != library(y, x) && ++wrong < 10) {
      ADD_FAILURE() << "y " << y << " x " << x;
    }
    // Both directions of a line from one arc tangent.
    long forward = 0, reversed = 0;
    render3d::rounded_angles(y, x, 0.01f, forward, reversed);
    if ((forward != library(y, x) || reversed != library(-y, -x)) && ++wrong < 10) {
      ADD_FAILURE() << "both ways: y " << y << " x " << x;
    }
    // The estimate behind it keeps well within its bound.
    EXPECT_NEAR(render3d::arc_tangent(y, x), std::atan2(double{y}, double{x}), 1e-9);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(mix_colours, rounds_every_channel_pair_as_lroundf_does) {
  // Weights that land on exact halves, just below them, and outside [0, 1].
  const float weights[] = {0.0f, 0.5f, 0.25f, 0.49999997f, 0.50000006f, 0.999f,
                           0.1f, 1.0f, -0.5f, -3.0f,       1e-30f,      -1e30f};
  for (const float w : weights) {
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t b = 0; b < 256; ++b) {
        const auto fa = static_cast<float>(a);
        const auto fb = static_cast<float>(b);
        const auto expected =
            static_cast<uint32_t>(std::clamp<long>(std::lroundf(fa + (fb - fa) * w), 0, 255));
        const uint32_t mixed = render3d::mix_colours(a << 16 | b, b << 16 | a, w);
        ASSERT_EQ(mixed >> 16, expected) << a << " " << b << " " << w;
        const auto back =
            static_cast<uint32_t>(std::clamp<long>(std::lroundf(fb + (fa - fb) * w), 0, 255));
        ASSERT_EQ(mixed & 0xffff, back) << a << " " << b << " " << w;
      }
    }
  }
}

TEST_F(smoothed_fixture, polygons_crossing_the_near_plane_further_than_their_diagonal_are_culled) {
  rig.presentation.blend_cull_on = true;
  slots.resize(2);
  loads.resize(2);
  loads[1].drawn = translation_matrix(0, 0, 8);
  struct row {
    float second_z;  // where the other frame puts the square
    bool exempt;
    bool exact_load;  // the view matrix is the one recorded for the load
    float w;
    bool drawn;
  };
  // The square's diagonals are 2.83 long; it sits at z 0.5 in the first frame.
  const row rows[] = {
      {-10.0f, false, true, 0.5f, false},  // moved 10.5 across the plane
      {-0.5f, false, true, 0.5f, true},    // moved 1.0: shorter than a diagonal
      {4.0f, false, true, 0.5f, true},     // in front in both frames
      {-10.0f, true, true, 0.5f, true},    // an exempt model
      {-10.0f, false, false, 0.5f, true},  // another matrix than the load's
      {-10.0f, false, true, 1.0f, true},   // an exact logic frame
  };
  for (const row& r : rows) {
    rig.presentation.blend_exempt_models =
        r.exempt ? std::vector<uint32_t>{0} : std::vector<uint32_t>{};
    render3d::blend_matrices blend;
    blend.active = true;
    blend.first = translation_matrix(0, 0, 0.5f);
    blend.second = translation_matrix(0, 0, r.second_z);
    lookups.blended[1] = r.exact_load ? translation_matrix(0, 0, 8) : translation_matrix(0, 0, 9);
    lookups.blends[1] = blend;
    rig.flushes.clear();
    smoothed_walk(kx_test::full_window_view()
                      .matrix(translation_matrix(0, 0, 8))
                      .draw_object(texture_address, 0, 0)
                      .end(),
                  r.w);
    EXPECT_EQ(rig.all_quads().size(), r.drawn ? 1u : 0u)
        << r.second_z << " " << r.exempt << " " << r.exact_load << " " << r.w;
  }
}

TEST_F(smoothed_fixture, the_logic_frame_list_steps_over_memory_writes_but_loads_colours) {
  slots.resize(1);
  const display_list_builder list = [] {
    display_list_builder l = kx_test::full_window_view();
    l.texture_words(0x40200, {0x1234})
        .polygon_words(0x800010, {0xdeadbeef})
        .colour_entries(5, {0x80});
    l.end();
    return l;
  }();
  smoothed_walk(list, 0.5f);
  const auto texture_byte = (0x40200 - 0x40000) * 2;
  EXPECT_EQ(rig.renderer.texture_ram[texture_byte], 0);
  EXPECT_EQ(rig.renderer.polygon_ram[0x10 * 4], 0);
  EXPECT_EQ(rig.renderer.view->colours[5], render3d::colour_entry_from_item(0x80));
  // The same list walked from list RAM writes both memories.
  rig.renderer.smooth = {};
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_EQ(rig.renderer.texture_ram[texture_byte], 0x34);
  EXPECT_EQ(rig.renderer.polygon_ram[0x10 * 4], 0xef);
}

TEST_F(smoothed_fixture, slot_objects_are_drawn_once_a_walk_and_records_past_the_last_slot_not) {
  const game::extra_model square{.texture = texture_address, .polygon = 0, .size = 0};
  slots.resize(3);
  slots[1].object_number = 11;
  slots[1].carries_objects = true;
  slots[1].draws = true;
  slots[1].matrix = translation_matrix(-3, 0, 8);
  slots[1].slot_objects = {square};
  slots[2].object_number = 12;
  slots[2].carries_objects = true;
  slots[2].draws = true;
  slots[2].matrix = translation_matrix(3, 0, 8);
  slots[2].slot_objects = {square};
  slots[2].extra_records = {square};
  // Four loads: slots 1 and 2, then 3 past the last slot; each draws one object.
  display_list_builder list = kx_test::full_window_view();
  for (int k = 0; k < 3; ++k) {
    list.matrix(translation_matrix(0, 0, 8)).draw_object(texture_address, 0, 0);
  }
  smoothed_walk(list.end(), 0.5f);
  // Load 1: both slots' objects (11, 12), then its list object (11). Load 2:
  // slot 2's extra record and list object (12). Load 3: past the slots, the
  // list object with object number 0 and no record.
  EXPECT_EQ(drawn_objects, (std::vector<uint32_t>{11, 12, 11, 12, 12, 0}));
  EXPECT_EQ(rig.all_quads().size(), 6u);
  // A frame whose slots carry nothing draws no slot objects; the list's own
  // objects are still drawn.
  slots[1].carries_objects = slots[2].carries_objects = false;
  drawn_objects.clear();
  smoothed_walk(list, 0.5f);
  EXPECT_EQ(drawn_objects, (std::vector<uint32_t>{11, 12, 12, 0}));

  // A counter at its limit gives object number 0 and no records, load after
  // load, without running past the limit.
  render3d::smoothed_walk& s = rig.renderer.smooth;
  s.on = true;
  s.slots = slots;
  s.walk_slot = std::numeric_limits<int32_t>::max();
  drawn_objects.clear();
  for (int load = 0; load < 2; ++load) {
    uint32_t object = 99;
    rig.renderer.smoothed_matrix_load(translation_matrix(0, 0, 8), object, 0.0f, true, false, 0);
    EXPECT_EQ(object, 0u);
  }
  EXPECT_TRUE(drawn_objects.empty());
}

TEST_F(smoothed_fixture, a_redraw_pass_draws_nothing_and_its_probe_marks_a_crossing_polygon) {
  slots.resize(2);
  loads.resize(2);
  loads[1].drawn = translation_matrix(0, 0, 8);
  loads[1].probe = true;
  struct row {
    matrix34 other;  // the other frame's matrix of the load
    bool probe;
    bool hit;
  };
  const row rows[] = {
      // The other frame's eye lies at z 12 behind the square: the segment to
      // this frame's eye passes through it.
      {translation_matrix(0, 0, -4), true, true},
      // At (-5, 0, 12): the segment meets the square's plane at x -3.3.
      {translation_matrix(5, 0, -4), true, false},
      // In front of the square: the segment does not reach its plane.
      {translation_matrix(0, 0, 4), true, false},
      // A load without the probe mark.
      {translation_matrix(0, 0, -4), false, false},
  };
  for (const row& r : rows) {
    loads[1].other = r.other;
    loads[1].probe = r.probe;
    rig.renderer.smooth.probe_hit = false;
    rig.renderer.redraw_pass = true;
    rig.flushes.clear();
    drawn_objects.clear();
    render3d::point* const points_before = rig.renderer.store.point_cursor;
    render3d::quad* const quads_before = rig.renderer.store.quad_cursor;
    smoothed_walk(kx_test::full_window_view()
                      .matrix(translation_matrix(0, 0, 8))
                      .draw_object(texture_address, 0, 0)
                      .end(),
                  0.5f);
    EXPECT_EQ(rig.renderer.store.point_cursor, points_before);
    EXPECT_EQ(rig.renderer.store.quad_cursor, quads_before);
    EXPECT_TRUE(rig.flushes.empty());
    EXPECT_TRUE(drawn_objects.empty());
    EXPECT_EQ(rig.renderer.smooth.probe_hit, r.hit) << r.other[9] << " " << r.other[11];
  }
}

TEST_F(smoothed_fixture, the_turn_object_slot_gives_the_look_back_axis) {
  slots.resize(3);
  slots[2].turn_object = true;
  slots[2].matrix = {1, 0, 0, 0, 0, 2, 0, 1, 0, 5, 6, 7};
  rig.renderer.cameras.look_back_view = true;
  smoothed_walk(kx_test::full_window_view().end(), 0.5f);
  EXPECT_EQ(rig.renderer.cameras.look_back_axis.centre, (std::array<float, 3>{5, 6, 7}));
  EXPECT_EQ(rig.renderer.cameras.look_back_axis.direction, (std::array<float, 3>{0, 0, 1}));
}

}  // namespace smoothed_walk_tests
