// The neck fit of made fighters: the gap between a head's lowest point and
// its torso's top measured in one display-list walk and closed bit by bit
// over the next, and the owner of a model both fighters use.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "base/log/log_capture.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using game::pn::gameplay_state;
using point3 = std::array<float, 3>;

// Polygon data holding polygon lists made of given points: the first two,
// then one record per further pair, and an end record.
struct polygon_lists {
  std::vector<float> words = std::vector<float>(16, 0.0f);

  uint32_t add(const std::vector<point3>& points) {
    const auto at = static_cast<uint32_t>(words.size());
    for (size_t n = 0; n < 2; ++n) words.insert(words.end(), points[n].begin(), points[n].end());
    for (size_t n = 2; n + 1 < points.size(); n += 2) {
      words.push_back(std::bit_cast<float>(uint32_t{1}));
      words.insert(words.end(), 3, 0.0f);
      words.insert(words.end(), points[n].begin(), points[n].end());
      words.insert(words.end(), points[n + 1].begin(), points[n + 1].end());
    }
    words.insert(words.end(), 10, 0.0f);  // bits 0-1 clear: the end
    return at;
  }
  std::span<const float> data() const { return words; }
};

// A torso 2 high (y 0 to 2, x and z -1 to 1) with a point on top of its middle.
std::vector<point3> torso_shape() {
  return {{-1, 0, -1}, {1, 0, 1}, {-1, 1.5f, 1}, {1, 1.5f, -1}, {0, 2, 0}, {0, 1, 0}};
}
// A head whose lowest middle point is `bottom` above its model's origin.
std::vector<point3> head_shape(float bottom) {
  return {{0, bottom, 0}, {0.1f, bottom + 0.5f, 0}, {0, bottom + 1, 0}, {0.2f, bottom + 0.8f, 0}};
}

void set_view(karvex& board, const std::array<float, 9>& rotation, const point3& at) {
  std::array<float, 12> m{};
  std::copy(rotation.begin(), rotation.end(), m.begin());
  std::copy(at.begin(), at.end(), m.begin() + 9);
  board.renderer().view->load_matrix(m);
}
constexpr std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Player 0's fighter: the torso at (0, 0, 10), the head model drawn 3 above it.
struct neck_scene {
  std::unique_ptr<karvex> board;
  gameplay_state* state;
  polygon_lists lists;
  uint32_t torso;
  uint32_t head;

  explicit neck_scene(float head_bottom, const machine_switches& switches = {})
      : board(pn_test::pn_board(0x1000, switches)), state(&pn_test::state(*board)) {
    torso = lists.add(torso_shape());
    head = lists.add(head_shape(head_bottom));
    state->torso_polygon[0] = torso;
  }
  // One walk: its start, the torso, then the head; whether an offset applies and which.
  bool walk(std::array<float, 3>& offset) {
    game::pn::fit_necks(*state);
    set_view(*board, identity, {0, 0, 10});
    state->note_torso(0, lists.data(), torso);
    set_view(*board, identity, {0, 3, 10});
    return state->place_head(0, 0, lists.data(), head, 1, 0, offset);
  }
};

TEST(pn_neck_fit, a_gap_closes_by_35_percent_a_walk) {
  // Torso top 2, margin 0.05 x 2: a head bottom of 2.1 in the torso's frame leaves a gap of 0.2.
  neck_scene scene(-0.9f);
  std::array<float, 3> offset{};
  EXPECT_FALSE(scene.walk(offset));  // measured, nothing to close yet
  EXPECT_EQ(scene.state->neck_fits[0].up_axis, 1);
  EXPECT_EQ(scene.state->neck_fits[0].up_sign, 1.0f);
  EXPECT_NEAR(scene.state->neck_fits[0].head_bottom, 2.1f, 1e-5f);
  ASSERT_TRUE(scene.walk(offset));
  EXPECT_NEAR(scene.state->neck_fits[0].neck_offset, 0.2f * 0.35f, 1e-5f);
  EXPECT_NEAR(offset[0], 0.0f, 1e-6f);
  EXPECT_NEAR(offset[1], -0.2f * 0.35f, 1e-5f);
  EXPECT_NEAR(offset[2], 0.0f, 1e-6f);
  ASSERT_TRUE(scene.walk(offset));
  EXPECT_NEAR(scene.state->neck_fits[0].neck_offset, 0.2f * 0.5775f, 1e-5f);
}

TEST(pn_neck_fit, the_offset_reaches_the_head_through_both_views) {
  // The torso seen turned a half turn about y, the head drawn unturned above it:
  // "down" in the torso's frame is down in the head's as well, whatever the turns.
  neck_scene scene(-0.9f);
  constexpr std::array<float, 9> half_turn{-1, 0, 0, 0, 1, 0, 0, 0, -1};
  std::array<float, 3> offset{};
  for (int walk = 0; walk < 2; ++walk) {
    game::pn::fit_necks(*scene.state);
    set_view(*scene.board, half_turn, {0, 0, 10});
    scene.state->note_torso(0, scene.lists.data(), scene.torso);
    set_view(*scene.board, identity, {0, 3, 10});
    scene.state->place_head(0, 0, scene.lists.data(), scene.head, 1, 0, offset);
  }
  EXPECT_NEAR(scene.state->neck_fits[0].neck_offset, 0.07f, 1e-5f);
  EXPECT_NEAR(offset[1], -0.07f, 1e-5f);
}

TEST(pn_neck_fit, heads_far_above_or_switched_off_stay_put) {
  std::array<float, 3> offset{};
  // 0.3 x height above the top: more than a quarter of the height apart, no fit.
  neck_scene far(-0.4f);
  for (int walk = 0; walk < 3; ++walk) EXPECT_FALSE(far.walk(offset));
  EXPECT_EQ(far.state->neck_fits[0].neck_offset, 0.0f);

  machine_switches off;
  off.games.pn_no_neck_fit = true;
  neck_scene held(-0.9f, off);
  for (int walk = 0; walk < 3; ++walk) EXPECT_FALSE(held.walk(offset));
  EXPECT_EQ(held.state->neck_fits[0].neck_offset, 0.0f);
}

TEST(pn_neck_fit, a_player_without_torso_polygon_keeps_no_state) {
  neck_scene scene(-0.9f);
  std::array<float, 3> offset{};
  scene.walk(offset);
  EXPECT_TRUE(scene.state->neck_fits[0].torso_seen);
  scene.state->torso_polygon[0] = 0;
  game::pn::fit_necks(*scene.state);
  EXPECT_FALSE(scene.state->neck_fits[0].torso_seen);
  EXPECT_FALSE(scene.state->neck_fits[0].head_measured);
  EXPECT_FALSE(
      scene.state->place_head_if_noted(0, 0, scene.lists.data(), scene.head, 1, 0, offset));
  // With its torso polygon the record lasts from walk to walk.
  scene.state->torso_polygon[0] = scene.torso;
  scene.walk(offset);
  game::pn::fit_necks(*scene.state);
  EXPECT_TRUE(scene.state->neck_fits[0].torso_seen);
}

TEST(pn_neck_fit, a_turned_view_without_inverse_records_nothing) {
  neck_scene scene(-0.9f);
  set_view(*scene.board, {1, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 10});
  scene.state->note_torso(0, scene.lists.data(), scene.torso);
  EXPECT_FALSE(scene.state->neck_fits[0].torso_seen);
}

TEST(pn_neck_fit, model_points_stay_inside_the_data) {
  // A list whose records run to the data's end without an end record.
  neck_scene scene(0.0f);
  std::vector<float> words(6 + 25, 0.0f);
  for (size_t at = 6; at < words.size(); at += 10) words[at] = std::bit_cast<float>(uint32_t{3});
  EXPECT_EQ(scene.state->torso_points(words, 0).size(), 2u + 2u * 2u);
  EXPECT_TRUE(scene.state->torso_points(std::span<const float>(words).first(4), 1).empty());
  EXPECT_TRUE(scene.state->torso_points(words, 1000).empty());
}

TEST(pn_neck_fit, the_neck_log_tells_the_gap) {
  log_capture log;
  log_scope scope(log.record());
  machine_switches switches;
  switches.games.pn_necklog = true;
  neck_scene scene(-0.9f, switches);
  std::array<float, 3> offset{};
  scene.walk(offset);
  game::pn::fit_necks(*scene.state);
  EXPECT_EQ(log.text(), "NECK pl0 gap 0.200 (head 2.100 top 2.000 axis 1+, torso height 2.000)\n");
}

TEST(pn_owner_player, a_shared_model_stays_with_the_last_owner_until_twice_as_near) {
  neck_scene scene(0.0f);
  gameplay_state& s = *scene.state;
  constexpr uint32_t shared = 0x90000;
  s.model_set[0] = {shared, 0x90010};
  s.model_set[1] = {shared, 0x90020};
  EXPECT_EQ(s.owner_player(0x90020), 1);
  EXPECT_EQ(s.owner_player(0x90030), -1);
  EXPECT_EQ(s.owner_player(shared), 1);  // torsos not seen: the last answer
  EXPECT_EQ(s.owner_player(0x90010), 0);
  set_view(*scene.board, identity, {0, 0, 10});
  s.note_torso(0, scene.lists.data(), scene.torso);
  set_view(*scene.board, identity, {0, 0, 20});
  s.note_torso(1, scene.lists.data(), scene.torso);
  struct row {
    float z;
    int32_t owner;
  };
  // Player 0 answered last: it keeps the model while its torso is at most
  // twice as far from the view as player 1's.
  for (const row& r : {row{14, 0}, row{16.5f, 0}, row{16.6f, 0}, row{16.8f, 1}, row{19, 1}}) {
    set_view(*scene.board, identity, {0, 0, r.z});
    EXPECT_EQ(s.owner_player(shared), r.owner) << r.z;
  }
  EXPECT_EQ(s.last_owner, 0);
}

}  // namespace
