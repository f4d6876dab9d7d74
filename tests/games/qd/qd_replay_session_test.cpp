// The replay session over a race recorded on the synthetic picture game,
// driven by a clock the test sets: where it opens, the speed table, pause
// and resume, directions, even pacing and its limits, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "games/qd/replay_session.h"
#include "machine/input_replay/recording.h"
#include "qd_race_fixture.h"

namespace {

using qd_test::recorded_race;

constexpr unsigned long long replay_second = 1000000000ull;
constexpr double replay_rate = 57.52416014726185;

using race_support = qd_test::recording_support;

struct session_rig {
  explicit session_rig(uint64_t frames)
      : session_rig(synthetic_game::make_picture_regions(), frames) {}
  session_rig(karvex::regions&& regions, uint64_t frames) : race(std::move(regions), false) {
    EXPECT_EQ(race.record(frames, false), "");
    support.recorded = race.recorder.recording;
    session = game::qd::make_replay_session(*race.live, support);
  }
  // A new session on the same race and support.
  void reopen() {
    session.reset();
    support.suspends = support.resumes = 0;
    session = game::qd::make_replay_session(*race.live, support);
  }
  uint64_t position() const { return session->playback().position; }
  // The shown moment: the position and the clock's phase in its direction.
  double moment() const {
    const race_replay::playback_clock c = session->clock();
    return static_cast<double>(position()) + c.direction * c.phase;
  }
  recorded_race race;
  race_support support;
  std::shared_ptr<replay_session> session;
};

TEST(qd_replay_session, opens_where_the_race_and_the_request_say) {
  struct opening_case {
    const char* name;
    uint64_t frames;
    bool running;
    bool at_live_end;
    uint64_t position;
  };
  const opening_case cases[] = {
      {"a finished race from its start", 1730, false, false, 0},
      {"a finished race at its end, paused", 1730, false, true, 1730},
      {"a live race 1,725 frames before its end", 1730, true, false, 5},
      {"a live race at its end, paused", 1730, true, true, 1730},
      {"a live race shorter than the lead, from its start", 1725, true, false, 0},
  };
  session_rig longer(1730);
  // The shorter race: the same race without its last five frames.
  auto cut = std::make_shared<race_replay::race_recording>();
  cut->first_scene = longer.support.recorded->first_scene;
  for (uint64_t n = 0; n < 1725; ++n) {
    race_replay::replay_frame& f = cut->frames.emplace_back();
    f.frame = longer.support.recorded->frames[n].frame;
    f.ram_hash = longer.support.recorded->frames[n].ram_hash;
    f.scene = longer.support.recorded->frames[n].scene;
  }
  for (const opening_case& c : cases) {
    SCOPED_TRACE(c.name);
    session_rig& r = longer;
    r.reopen();
    r.support.recorded = c.frames == 1730 ? longer.race.recorder.recording : cut;
    r.support.running = c.running;
    ASSERT_EQ(r.session->start(c.at_live_end, 5 * replay_second, false, false), "");
    ASSERT_NE(r.session->machine(), nullptr);
    EXPECT_EQ(r.position(), c.position);
    EXPECT_EQ(r.session->paused(), c.at_live_end);
    EXPECT_EQ(r.session->holds_recording(), c.running);
    EXPECT_EQ(r.support.suspends, c.running ? 1 : 0);
    EXPECT_EQ(r.session->start(false, 6 * replay_second, false, false), "replay is already active");
    EXPECT_EQ(r.position(), c.position);
    if (c.position > 0) {
      EXPECT_EQ(input_replay::ram_hash(*r.session->machine()),
                r.support.recorded->frames[c.position - 1].ram_hash);
    }
    r.session->close();
    EXPECT_EQ(r.session->machine(), nullptr);
    EXPECT_EQ(r.support.resumes, c.running ? 1 : 0);
    EXPECT_EQ(r.session->toggle_pause(7 * replay_second), "replay has not started");
  }
}

TEST(qd_replay_session, refuses_to_start_without_a_replay) {
  session_rig r(3);
  r.support.binding = false;
  EXPECT_EQ(r.session->start(false, 0, false, false), "Race replay is unavailable in this game");
  r.support.binding = true;
  r.support.running = true;  // a live recording is asked for: there is none
  r.support.recorded = nullptr;
  EXPECT_EQ(r.session->start(false, 0, false, false), "No race replay is available yet");
  r.support.status = "Could not capture the race replay checkpoint.";
  EXPECT_EQ(r.session->start(false, 0, false, false), r.support.status);
  EXPECT_EQ(r.session->machine(), nullptr);
  for (const auto& command : {+[](replay_session& s) { return s.update(0, 0, false); },
                              +[](replay_session& s) { return s.rewind(0); },
                              +[](replay_session& s) { return s.set_direction(1, 0); },
                              +[](replay_session& s) { return s.step_forward(0); },
                              +[](replay_session& s) { return s.set_camera(0); },
                              +[](replay_session& s) { return s.switch_car(1); }}) {
    EXPECT_EQ(command(*r.session), "replay has not started");
  }
}

TEST(qd_replay_session, the_speed_table_steps_clamps_and_toggles) {
  session_rig r(3);
  ASSERT_EQ(r.session->start(false, 0, false, false), "");
  struct speed_case {
    int step;
    double speed;
  };
  const speed_case cases[] = {{+1, 2.0}, {+1, 4.0},  {+1, 4.0},  {0, 0.5}, {0, 1.0},
                              {0, 0.5},  {-1, 0.25}, {-1, 0.25}, {0, 0.5}, {+1, 1.0}};
  unsigned long long now = 0;
  for (const speed_case& c : cases) {
    now += replay_second;
    r.session->change_speed(c.step, now);
    EXPECT_DOUBLE_EQ(r.session->speed(), c.speed) << c.step;
    EXPECT_EQ(r.session->clock().phase, 0.0);
    EXPECT_EQ(r.session->clock().last_time, now);
  }
}

TEST(qd_replay_session, plays_pauses_and_resumes_forwards) {
  session_rig r(100);
  ASSERT_EQ(r.session->start(false, 0, false, false), "");
  // A tenth of a second at 1x with no even pacing: 5.75 frames.
  ASSERT_EQ(r.session->update(replay_second / 10, 0, false), "");
  EXPECT_EQ(r.position(), 5u);
  EXPECT_NEAR(r.session->clock().phase, replay_rate / 10 - 5, 1e-9);
  // The menu holds the clock: the time it was open does not count.
  ASSERT_EQ(r.session->update(3 * replay_second, 0, true), "");
  ASSERT_EQ(r.session->update(3 * replay_second + replay_second / 10, 0, false), "");
  EXPECT_EQ(r.position(), 11u);

  // Backwards for a while, then paused: resuming plays forwards from the
  // moment shown.
  ASSERT_EQ(r.session->set_direction(-1, 4 * replay_second), "");
  ASSERT_EQ(r.session->update(4 * replay_second + replay_second / 20, 0, false), "");
  EXPECT_EQ(r.position(), 9u);
  const double shown = r.moment();
  ASSERT_EQ(r.session->toggle_pause(5 * replay_second), "");
  EXPECT_TRUE(r.session->paused());
  ASSERT_EQ(r.session->toggle_pause(6 * replay_second), "");
  EXPECT_FALSE(r.session->paused());
  EXPECT_EQ(r.session->clock().direction, 1);
  EXPECT_NEAR(r.moment(), shown, 1e-9);
  EXPECT_LT(r.session->clock().phase, 0.0);

  // To the end: it pauses there, and resuming starts again at 0.
  ASSERT_EQ(r.session->update(60 * replay_second, 0, false), "");
  EXPECT_EQ(r.position(), 100u);
  EXPECT_TRUE(r.session->paused());
  ASSERT_EQ(r.session->toggle_pause(61 * replay_second), "");
  EXPECT_EQ(r.position(), 0u);
  EXPECT_FALSE(r.session->paused());
  EXPECT_EQ(r.session->clock().phase, 0.0);

  // Backwards at 0 stands paused; a single step moves one frame.
  ASSERT_EQ(r.session->set_direction(-1, 62 * replay_second), "");
  EXPECT_TRUE(r.session->paused());
  EXPECT_EQ(r.session->clock().direction, -1);
  ASSERT_EQ(r.session->update(63 * replay_second, 0, false), "");
  EXPECT_EQ(r.position(), 0u);
  ASSERT_EQ(r.session->step_forward(64 * replay_second), "");
  EXPECT_EQ(r.position(), 1u);
  EXPECT_EQ(r.session->clock().direction, 1);
  ASSERT_EQ(r.session->rewind(65 * replay_second), "");
  EXPECT_EQ(r.position(), 0u);
  EXPECT_FALSE(r.session->paused());
  // Backwards from the middle runs down to 0 and pauses there.
  ASSERT_EQ(r.session->update(65 * replay_second + replay_second / 2, 0, false), "");
  ASSERT_EQ(r.session->set_direction(-1, 66 * replay_second), "");
  ASSERT_EQ(r.session->update(66 * replay_second + 2 * replay_second / 5, 0, false), "");
  EXPECT_EQ(r.position(), 5u);
  ASSERT_EQ(r.session->update(67 * replay_second, 0, false), "");
  EXPECT_EQ(r.position(), 0u);
  EXPECT_TRUE(r.session->paused());
}

// Updates every `gap` seconds at refresh `hz`: whether the pacing takes the
// clock in (its accumulators count) and how far the replay moves.
TEST(qd_replay_session, even_pacing_snaps_to_whole_refreshes_within_its_limits) {
  struct pacing_case {
    const char* name;
    double hz;
    double gap;
    bool paced;
    double jitter = 0;  // every other gap this fraction longer, the others shorter
  };
  const pacing_case cases[] = {
      {"in step with a 60 Hz display", 60, 1.0 / 60, true},
      {"two refreshes an update", 60, 2.0 / 60, true},
      {"0.11 of a refresh off", 60, 1.11 / 60, true},
      {"0.13 of a refresh off", 60, 1.13 / 60, false},
      {"no refresh rate", 0, 1.0 / 60, false},
      {"a gap above half a second", 1, 0.75, false},
      {"updates a tenth of a refresh early and late", 60, 1.0 / 60, true, 0.1},
      {"the same with no refresh rate", 0, 1.0 / 60, false, 0.1},
  };
  session_rig r(300);
  for (const pacing_case& c : cases) {
    SCOPED_TRACE(c.name);
    r.reopen();
    ASSERT_EQ(r.session->start(false, 0, false, false), "");
    r.session->change_speed(-1, 0);
    r.session->change_speed(-1, 0);  // 0.25x: the 300 frames last
    unsigned long long now = 0;
    double total = 0;
    double smallest_step = 1e9;
    double largest_step = 0;
    for (int n = 1; n <= 20; ++n) {
      const double late = n % 2 == 0 ? 0 : c.jitter;  // odd updates late, even on time
      now = static_cast<unsigned long long>(std::llround((n + late) * c.gap * 1e9));
      ASSERT_EQ(r.session->update(now, c.hz, false), "");
      const double moved = r.moment() - total;
      total = r.moment();
      if (n > 4) {
        smallest_step = std::min(smallest_step, moved);
        largest_step = std::max(largest_step, moved);
      }
    }
    if (c.jitter > 0) {
      // Raw, the steps follow the gaps (a fifth of a refresh apart); paced,
      // they keep much closer to one refresh each.
      const double raw_spread = 2 * c.jitter * c.gap * replay_rate * 0.25;
      if (c.paced) {
        EXPECT_LT(largest_step - smallest_step, 0.5 * raw_spread);
      } else {
        EXPECT_NEAR(largest_step - smallest_step, raw_spread, 1e-6);
      }
    }
    const race_replay::playback_clock clock = r.session->clock();
    EXPECT_EQ(clock.real_time != 0, c.paced);
    const double raw = (20 + 0) * c.gap * replay_rate * 0.25;
    if (c.paced) {
      // Whole refreshes: the shown seconds lie within two refreshes of the
      // time, each update a whole number of them once settled.
      EXPECT_NEAR(clock.shown_time, clock.real_time, 2 / c.hz);
      EXPECT_NEAR(total, raw, 2 / c.hz * replay_rate * 0.25 + 1e-6);
    } else {
      EXPECT_NEAR(total, raw, 1e-6);
    }
  }
}

TEST(qd_replay_session, closing_gives_the_live_recording_back) {
  session_rig r(10);
  r.support.running = true;
  ASSERT_EQ(r.session->start(true, 0, false, false), "");
  EXPECT_TRUE(r.session->holds_recording());
  r.session.reset();  // destroyed as closed
  EXPECT_EQ(r.support.resumes, 1);
}

}  // namespace

namespace {

// Backwards after a long gap: plain stepping runs down to 0 at once; with
// the replay camera following a car, stepping checks the car at every
// position, so one update takes at most 300 positions and drops the rest.
TEST(qd_replay_session, backwards_stepping_after_a_long_gap) {
  session_rig r(400);
  for (const uint32_t car : {0u, 0x400d00u}) {
    SCOPED_TRACE(car);
    r.reopen();
    ASSERT_EQ(r.session->start(true, 0, false, false), "");
    ASSERT_EQ(r.position(), 400u);
    karvex::replay_camera_override& camera = r.session->machine()->compositor().replay_override;
    camera.valid = 1;
    camera.car = car;
    ASSERT_EQ(r.session->set_direction(-1, 0), "");
    ASSERT_EQ(r.session->update(10 * replay_second, 0, false), "");  // 575 frames of phase
    if (car == 0) {
      EXPECT_EQ(r.position(), 0u);
      EXPECT_TRUE(r.session->paused());
    } else {
      EXPECT_EQ(r.position(), 100u);
      EXPECT_FALSE(r.session->paused());
      EXPECT_EQ(r.session->clock().phase, 0.0);
      EXPECT_EQ(input_replay::ram_hash(*r.session->machine()),
                r.support.recorded->frames[99].ram_hash);
    }
  }
}

// The race program run as the racing game: its rival is in the pictures of
// a stretch of the race only. Played backwards from past that stretch with
// the replay camera following the rival, the playback steps through the
// positions without it and stops, paused, on the first of the stretch: the
// last position that still shows the rival.
TEST(qd_replay_session, backwards_stepping_stops_on_the_last_position_showing_the_followed_car) {
  karvex::regions regions = synthetic_game::make_race_regions(400);
  regions.game = "qd";
  session_rig r(std::move(regions), 520);
  // The far chase camera on the rival, as the camera keys set it.
  karvex::replay_camera_override camera;
  camera.view = 0;
  camera.car = synthetic_game::race_rival_car;
  camera.recorded_view = 1;
  camera.valid = 1;
  // Where the pictures of the recorded scenes show the rival.
  std::unique_ptr<karvex> board = qd_test::replay_board(*r.race.live, false);
  ASSERT_TRUE(board->set_replay_camera(camera));
  race_replay::playback scenes = qd_test::playback_on(*board, r.race, race_replay::scene_mode);
  std::vector<uint64_t> shown;
  for (uint64_t p = 0; p <= 520; ++p) {
    ASSERT_EQ(race_replay::restore_scene(scenes, p), "") << p;
    if (!board->render_replay_view(static_cast<double>(board->frame_counter()) - 1.0)) continue;
    const std::vector<uint32_t> cars = board->replay_camera_cars();
    if (std::find(cars.begin(), cars.end(), synthetic_game::race_rival_car) != cars.end())
      shown.push_back(p);
  }
  ASSERT_FALSE(shown.empty());
  const uint64_t first = shown.front();
  EXPECT_EQ(shown.back() - first + 1, shown.size());  // one stretch
  ASSERT_LT(shown.back(), 500u);

  ASSERT_EQ(r.session->start(true, 0, false, false), "");
  ASSERT_EQ(r.position(), 520u);
  ASSERT_TRUE(r.session->machine()->set_replay_camera(camera));
  ASSERT_EQ(r.session->set_direction(-1, 0), "");
  ASSERT_EQ(r.session->update(10 * replay_second, 0, false), "");  // 575 frames of phase
  EXPECT_EQ(r.position(), first);
  EXPECT_TRUE(r.session->paused());
  EXPECT_EQ(input_replay::ram_hash(*r.session->machine()),
            r.support.recorded->frames[first - 1].ram_hash);
  // It stays there.
  ASSERT_EQ(r.session->update(20 * replay_second, 0, false), "");
  EXPECT_EQ(r.position(), first);
}

}  // namespace

namespace {

TEST(qd_replay_session, the_replay_bars_texts) {
  struct time_case {
    unsigned long long seconds;
    const char* text;
  };
  for (const time_case& c : {time_case{0, "0:00"}, time_case{7, "0:07"}, time_case{754, "12:34"},
                             time_case{3599, "59:59"}, time_case{3600, "1:00:00"},
                             time_case{3723, "1:02:03"}, time_case{36000, "10:00:00"}}) {
    EXPECT_EQ(race_replay::time_text(c.seconds), c.text) << c.seconds;
  }
  struct speed_case {
    double factor;
    const char* label;
  };
  for (const speed_case& c : {speed_case{0.25, "0.25x"}, speed_case{0.5, "0.5x"},
                              speed_case{1.0, "1x"}, speed_case{2.0, "2x"}, speed_case{4.0, "4x"},
                              speed_case{3.0, "1x"}, speed_case{0.3, "1x"}}) {
    EXPECT_EQ(race_replay::speed_label(c.factor), c.label) << c.factor;
  }
  struct moment_case {
    unsigned long long position;
    unsigned long long last;
    int direction;
    double phase;
    const char* position_text;
    const char* duration_text;
  };
  const moment_case moments[] = {
      {403, 1000, 1, 0.0, "0:07", "0:18"},   // 403 / 57.52 = 7.006 s
      {402, 1000, 1, 0.0, "0:06", "0:18"},   // 6.99 s, down
      {402, 1000, 1, 0.9, "0:07", "0:18"},   // the phase counts forwards ...
      {403, 1000, -1, 0.5, "0:06", "0:18"},  // ... and backwards
      {403, 1000, -1, 5.0, "0:06", "0:18"},  // at most one frame
      {0, 575, -1, 1.0, "0:00", "0:10"},     // not before the start
      {575, 575, 1, 1.0, "0:09", "0:10"},    // nor past the end; 9.996 s is 10 up
      {207087, 207087, 1, 0.0, "1:00:00", "1:00:01"},
  };
  for (const moment_case& c : moments) {
    SCOPED_TRACE(c.position);
    race_replay::playback_clock clock;
    clock.direction = c.direction;
    clock.phase = c.phase;
    EXPECT_EQ(race_replay::position_text(c.position, c.last, clock, replay_rate), c.position_text);
    EXPECT_EQ(race_replay::duration_text(c.last, replay_rate), c.duration_text);
  }
  // A rate that is no positive number counts nothing.
  EXPECT_EQ(race_replay::duration_text(1000, 0.0), "0:00");
}

}  // namespace
