// The race replay shown in place of the live game, against a fake session
// whose errors and clock the test chooses: open and close restore the live
// pause, the machine clock, the audio and the picture; P's open pauses the
// live game; Right at the last frame plays forwards; each error text
// becomes its toast; a picture of another size closes the replay; the bar's
// fraction and texts; the quick restart's two toasts.
#include "host/loop/replay_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// A session whose answers the test sets: an error text per operation.
class fake_session final : public replay_session {
 public:
  std::string start(bool start_paused, unsigned long long, bool, bool) override {
    if (throws_bad_alloc) throw std::bad_alloc();
    if (throws) throw std::runtime_error("no scenes");
    calls.push_back(start_paused ? "start paused" : "start playing");
    is_paused = start_paused;
    return errors["start"];
  }
  std::string update(unsigned long long, double, bool) override {
    calls.push_back("update");
    return errors["update"];
  }
  std::string set_direction(int direction, unsigned long long) override {
    calls.push_back("direction " + std::to_string(direction));
    return errors["direction"];
  }
  std::string toggle_pause(unsigned long long) override {
    calls.push_back("toggle");
    return errors["toggle"];
  }
  std::string rewind(unsigned long long) override {
    calls.push_back("rewind");
    return errors["rewind"];
  }
  std::string step_forward(unsigned long long) override {
    calls.push_back("step");
    return errors["step"];
  }
  std::string change_speed(int step, unsigned long long) override {
    calls.push_back("speed " + std::to_string(step));
    return errors["speed"];
  }
  std::string set_camera(int camera) override {
    calls.push_back("camera " + std::to_string(camera));
    return errors["camera"];
  }
  std::string switch_car(int direction) override {
    calls.push_back("car " + std::to_string(direction));
    return errors["car"];
  }
  std::string pause(unsigned long long) override {
    calls.push_back("pause");
    is_paused = true;
    return {};
  }
  bool paused() const override { return is_paused; }
  race_replay::playback_clock clock() const override { return playback_clock; }
  karvex* machine() const override { return replay_machine; }
  race_replay::playback_state playback() const override { return state; }
  bool frame_pending() const override { return pending; }
  double speed() const override { return speed_factor; }

  std::map<std::string, std::string> errors;
  std::vector<std::string> calls;
  bool is_paused = false;
  bool pending = false;
  bool throws = false;
  bool throws_bad_alloc = false;
  race_replay::playback_clock playback_clock;
  race_replay::playback_state state{10, 100};
  double speed_factor = 1.0;
  karvex* replay_machine = nullptr;
};

class fake_support final : public replay_support {
 public:
  bool has_recording() const override { return recorded; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override { return session; }
  void start_recording() override {}
  bool recorded = true;
  std::shared_ptr<fake_session> session = std::make_shared<fake_session>();
};

class replay_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }
  replay_support* replay() override { return support; }
  bool quick_restart() override { return restarts; }
  replay_support* support = nullptr;
  bool restarts = false;

 private:
  ::control_layout layout_;
};

// The loop around the view: its pause, clock, audio and picture as flags.
struct fake_loop {
  bool paused = false;
  bool menu = false;
  bool audio_paused = false;
  int audio_cleared = 0;
  int clock_restarts = 0;
  int redraws = 0;
  int holds_reset = 0;
  int textures_released = 0;
  int waits = 0;
  int gpu3d_failures_told = 0;
  bool gpu3d_on_cpu = false;
  std::vector<std::string> toasts;

  replay_loop_hooks hooks() {
    replay_loop_hooks h;
    h.wait_game_thread = [this] { ++waits; };
    h.now = [] { return 1000ull; };
    h.live_paused = [this] { return paused; };
    h.set_live_paused = [this](bool on) { paused = on; };
    h.menu_open = [this] { return menu; };
    h.release_compositor_textures = [this] { ++textures_released; };
    h.clear_audio = [this] { ++audio_cleared; };
    h.pause_audio_device = [this](bool on) { audio_paused = on; };
    h.redraw_live_picture = [this] { ++redraws; };
    h.reset_hold = [this] { ++holds_reset; };
    h.restart_machine_clock = [this] { ++clock_restarts; };
    h.clear_picture_state = [] {};
    h.toast = [this](const std::string& words) { toasts.push_back(words); };
    h.gpu3d_failed = [this](karvex& replay) {
      ++gpu3d_failures_told;
      gpu3d_on_cpu = true;
      replay.renderer().gpu.gpu3d_on = false;
    };
    h.gpu3d_on_cpu = [this] { return gpu3d_on_cpu; };
    return h;
  }
};

struct rig {
  fake_support support;
  replay_host host;
  fake_loop loop;
  replay_view view{host, loop.hooks()};
  rig() { host.support = &support; }
  fake_session& session() { return *support.session; }
  void open(bool pause_live, bool resume = false) {
    view.open(pause_live, resume, false, false, {});
  }
};

TEST(replay_view, open_and_close_restore_the_live_game) {
  for (const bool live_paused : {false, true}) {
    SCOPED_TRACE(live_paused);
    rig r;
    r.loop.paused = live_paused;
    r.open(false, true);  // the menu's "back to the replay" plays it
    ASSERT_TRUE(r.view.shown());
    EXPECT_EQ(r.session().calls.front(), "start playing");
    EXPECT_TRUE(r.loop.paused);
    EXPECT_TRUE(r.loop.audio_paused);
    EXPECT_EQ(r.loop.audio_cleared, 1);
    EXPECT_EQ(r.loop.textures_released, 1);
    EXPECT_GT(r.loop.waits, 0);
    r.view.close();
    EXPECT_FALSE(r.view.shown());
    EXPECT_EQ(r.loop.paused, live_paused);
    EXPECT_EQ(r.loop.audio_paused, live_paused);
    EXPECT_EQ(r.loop.clock_restarts, 1);
    EXPECT_EQ(r.loop.redraws, 1);
    EXPECT_EQ(r.loop.holds_reset, 1);
    EXPECT_EQ(r.loop.textures_released, 2);
    EXPECT_EQ(r.loop.toasts.back(), "Replay closed; live race restored");
  }
}

TEST(replay_view, p_opens_the_replay_paused_live_and_closes_it_again) {
  rig r;
  r.open(true);  // P after a finished race
  ASSERT_TRUE(r.view.shown());
  EXPECT_EQ(r.session().calls.front(), "start paused");
  EXPECT_TRUE(r.loop.paused);
  r.view.act(replay_control::close);  // P again, with no race to restart
  EXPECT_FALSE(r.view.shown());
  EXPECT_FALSE(r.loop.paused) << "the replay started paused: the live game plays on";
  // With P's pause while shown the session pauses instead.
  r.open(false, true);
  ASSERT_TRUE(r.view.shown());
  r.open(true);
  EXPECT_TRUE(r.view.shown());
  EXPECT_EQ(r.session().calls.back(), "pause");
  EXPECT_TRUE(r.view.changed);
}

TEST(replay_view, without_a_recording_or_a_start_nothing_is_shown) {
  struct open_case {
    const char* what;
    bool support;
    bool recorded;
    std::string start_error;
    bool throws;
    bool bad_alloc;
    std::string toast;
  };
  const open_case cases[] = {
      {"no support", false, true, "", false, false,
       "Race replay is available only in a solo Quendrive game"},
      {"no race", true, false, "", false, false,
       "Race replay is available only in a solo Quendrive game"},
      {"start refused", true, true, "Replay scenes are missing", false, false,
       "Replay scenes are missing"},
      {"failure", true, true, "", true, false, "Race replay failed: no scenes"},
      {"no memory", true, true, "", false, true, "Could not allocate the race replay machine"},
  };
  for (const open_case& test : cases) {
    SCOPED_TRACE(test.what);
    rig r;
    if (!test.support) r.host.support = nullptr;
    r.support.recorded = test.recorded;
    r.session().errors["start"] = test.start_error;
    r.session().throws = test.throws;
    r.session().throws_bad_alloc = test.bad_alloc;
    r.open(true);
    EXPECT_FALSE(r.view.shown());
    EXPECT_FALSE(r.loop.paused);
    EXPECT_FALSE(r.loop.audio_paused);
    EXPECT_EQ(r.loop.toasts, std::vector<std::string>{test.toast});
  }
  // The menu's watch pauses the live game all the same.
  rig r;
  r.support.recorded = false;
  r.view.watch(false, false, {});
  EXPECT_TRUE(r.loop.paused);
  EXPECT_TRUE(r.loop.audio_paused);
}

TEST(replay_view, right_at_the_last_frame_plays_forwards) {
  struct step_case {
    bool paused;
    unsigned long long position;
    std::string call;
  };
  const step_case cases[] = {
      {true, 10, "step"}, {true, 100, "direction 1"}, {false, 10, "direction 1"}};
  for (const step_case& test : cases) {
    rig r;
    r.open(false, true);
    r.session().is_paused = test.paused;
    r.session().state.position = test.position;
    r.view.changed = false;
    r.view.act(replay_control::forward);
    EXPECT_EQ(r.session().calls.back(), test.call);
    EXPECT_TRUE(r.view.changed);
  }
}

TEST(replay_view, each_error_text_becomes_its_toast) {
  struct error_case {
    replay_control control;
    const char* operation;
    std::string toast;
  };
  const error_case cases[] = {
      {replay_control::rewind, "rewind", "Replay seek failed: bad scene"},
      {replay_control::play_backwards, "direction", "Replay seek failed: bad scene"},
      {replay_control::pause_or_play, "toggle", "Replay seek failed: bad scene"},
      {replay_control::speed_up, "speed", "bad scene"},
      {replay_control::camera_1, "camera", "bad scene"},
      {replay_control::next_car, "car", "bad scene"},
  };
  for (const error_case& test : cases) {
    SCOPED_TRACE(test.operation);
    rig r;
    r.open(false, true);
    r.session().errors[test.operation] = "bad scene";
    r.loop.toasts.clear();
    r.view.act(test.control);
    EXPECT_EQ(r.loop.toasts, std::vector<std::string>{test.toast});
  }
  // A failed update closes the replay.
  rig r;
  r.open(false, true);
  r.session().errors["update"] = "scene lost";
  karvex live(synthetic_game::make_regions());
  EXPECT_FALSE(r.view.pass(live, {}, false, 0));
  EXPECT_FALSE(r.view.shown());
  EXPECT_EQ(r.loop.toasts.back(), "Replay stopped: scene lost");
}

// The menu's three requests: watch the replay opens it paused over the
// paused live game; back to the live race closes it and lets the live game
// and its sound go on at once, whatever the pause was before; back to the
// replay opens it playing.
TEST(replay_view, the_menus_requests_watch_leave_and_return_to_the_replay) {
  rig r;
  r.loop.paused = true;  // paused before the replay
  r.view.watch(false, false, {});
  ASSERT_TRUE(r.view.shown());
  EXPECT_EQ(r.session().calls.back(), "start paused");
  EXPECT_TRUE(r.loop.paused);
  EXPECT_TRUE(r.loop.audio_paused);
  const int clock_restarts = r.loop.clock_restarts;
  r.view.back_to_live();
  EXPECT_FALSE(r.view.shown());
  EXPECT_FALSE(r.loop.paused);
  EXPECT_FALSE(r.loop.audio_paused);
  EXPECT_EQ(r.loop.clock_restarts, clock_restarts + 2);  // the close's and the request's
  EXPECT_EQ(r.loop.toasts.back(), "Replay closed; live race restored");
  r.view.back_to_replay(false, false, {});
  ASSERT_TRUE(r.view.shown());
  EXPECT_EQ(r.session().calls.back(), "start playing");
  EXPECT_TRUE(r.loop.paused);
}

// F5 and F6 while the replay is shown: the render scale and the picture
// shape stay as they are, the replay plays on, and the player is told why.
TEST(replay_view, a_geometry_change_is_refused_while_the_replay_is_shown) {
  rig r;
  r.open(false, true);
  const std::vector<std::string> calls = r.session().calls;
  r.loop.toasts.clear();
  r.view.changed = false;
  r.view.act(replay_control::geometry_toast);
  EXPECT_TRUE(r.view.shown());
  EXPECT_FALSE(r.view.changed);
  EXPECT_EQ(r.session().calls, calls);
  EXPECT_EQ(r.loop.toasts,
            std::vector<std::string>{"Close the replay before changing display geometry"});
}

TEST(replay_view, the_controls_act_on_their_edges_with_the_menu_closed) {
  rig r;
  karvex live(synthetic_game::make_regions());
  replay_control_state held;
  held.camera_key = true;
  r.view.open(false, true, false, false, held);  // held at the open: no edge
  r.view.pass(live, held, false, 0);
  replay_control_state triggers;
  triggers.right_trigger = 20000;
  r.view.pass(live, triggers, false, 0);
  replay_control_state both = triggers;
  both.left_trigger = 20000;
  r.view.pass(live, both, false, 0);
  replay_control_state car;
  car.car_direction = 1;
  r.view.pass(live, car, true, 0);  // the menu is open: nothing
  car.car_direction = -1;
  r.view.pass(live, car, false, 0);
  const std::vector<std::string> expected = {"start playing", "update",   "camera 1",
                                             "update",        "camera 2", "update",
                                             "update",        "car -1",   "update"};
  EXPECT_EQ(r.session().calls, expected);
}

TEST(replay_view, the_replay_follows_the_live_render_settings_and_its_size) {
  rig r;
  karvex live(synthetic_game::make_regions());
  karvex replay(synthetic_game::make_regions());
  live.set_render_scale(3);
  r.session().replay_machine = &replay;
  r.open(false, true);
  r.view.changed = false;
  EXPECT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_EQ(replay.picture().width, live.picture().width);
  EXPECT_TRUE(r.view.changed);
  r.view.changed = false;
  EXPECT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_FALSE(r.view.changed) << "nothing changed since the last pass";
  r.view.picture_size_differs();
  EXPECT_FALSE(r.view.shown());
  EXPECT_EQ(r.loop.toasts.back(), "Replay picture size differs from the live display");
}

// A new failure of the replay's GPU 3D is told once and keeps its 3D on the
// CPU, though the live board's GPU 3D stays on and is followed otherwise;
// failures counted before the replay was shown are not new.
TEST(replay_view, a_failure_of_the_replays_gpu_3d_leaves_its_3d_on_the_cpu) {
  rig r;
  karvex live(synthetic_game::make_regions());
  karvex replay(synthetic_game::make_regions());
  live.renderer().gpu.gpu3d_on = true;
  replay.renderer().gpu.failures = 3;
  r.session().replay_machine = &replay;
  r.open(false, true);
  ASSERT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_EQ(r.loop.gpu3d_failures_told, 0);
  EXPECT_TRUE(replay.renderer().gpu.gpu3d_on) << "the live board's choice is followed";
  replay.renderer().gpu.failures += 1;
  ASSERT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_EQ(r.loop.gpu3d_failures_told, 1);
  EXPECT_FALSE(replay.renderer().gpu.gpu3d_on);
  r.view.changed = false;
  replay.renderer().gpu.failures += 1;
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_EQ(r.loop.gpu3d_failures_told, 1) << "told once a run";
  EXPECT_FALSE(replay.renderer().gpu.gpu3d_on);
  EXPECT_FALSE(r.view.changed) << "the replay's own choice is no change of the settings";
  EXPECT_TRUE(live.renderer().gpu.gpu3d_on);
}

// The look-back view follows its binding while no frame is pending and the
// menu is closed; a replay in arcade pictures draws its picture again.
TEST(replay_view, the_look_back_view_follows_its_binding_with_no_frame_pending) {
  rig r;
  karvex live(synthetic_game::make_regions());
  karvex replay(synthetic_game::make_regions());
  r.session().replay_machine = &replay;
  r.open(false, true);
  replay_control_state held;
  held.look_back = true;
  struct look_case {
    const char* what;
    bool pending;
    bool menu;
    bool look_back;
  };
  const look_case cases[] = {
      {"held", false, false, true},
      {"a frame pending keeps it", true, false, true},
      {"the menu open turns it off", false, true, false},
      {"held again", false, false, true},
  };
  for (const look_case& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.pending) held.look_back = false;
    r.session().pending = test.pending;
    r.view.changed = false;
    ASSERT_TRUE(r.view.pass(live, held, test.menu, 0));
    EXPECT_EQ(replay.look_back(), test.look_back);
    EXPECT_EQ(r.view.changed, !test.pending) << "arcade pictures are drawn again";
    held.look_back = true;
  }
  ASSERT_TRUE(r.view.pass(live, {}, false, 0));
  EXPECT_FALSE(replay.look_back());
}

TEST(replay_view, the_playback_is_paced_by_the_display_only_when_pictures_are_even) {
  struct rate_case {
    bool no_even_pace, hidden, vsync, unseen;
    double display_hz, rate;
  };
  const rate_case cases[] = {
      {false, false, true, false, 144.0, 144.0},      {true, false, true, false, 144.0, 0.0},
      {false, true, true, false, 144.0, 0.0},         {false, false, false, false, 144.0, 0.0},
      {false, false, true, true, 144.0, 0.0},         {false, false, true, false, 0.0, 0.0},
      {false, false, true, false, std::nan(""), 0.0},
  };
  for (const rate_case& test : cases)
    EXPECT_EQ(replay_refresh_rate(test.no_even_pace, test.hidden, test.vsync, test.unseen,
                                  test.display_hz),
              test.rate);
}

TEST(replay_view, the_bar_shows_the_position_between_frames) {
  race_replay::playback_clock clock;
  EXPECT_DOUBLE_EQ(replay_bar_fraction(10, 0, clock), 0.0);
  EXPECT_DOUBLE_EQ(replay_bar_fraction(25, 100, clock), 0.25);
  clock.direction = 1;
  clock.phase = 0.5;
  EXPECT_DOUBLE_EQ(replay_bar_fraction(25, 100, clock), 0.255);
  clock.direction = -1;
  clock.phase = 3.0;  // clamped to one frame
  EXPECT_DOUBLE_EQ(replay_bar_fraction(25, 100, clock), 0.24);
  EXPECT_DOUBLE_EQ(replay_bar_fraction(0, 100, clock), 0.0);
  clock.direction = 1;
  EXPECT_DOUBLE_EQ(replay_bar_fraction(100, 100, clock), 1.0);
}

// The bar's texts at 57.52 frames a second: the moment in whole seconds
// down, the length in whole seconds up, the speed's label.
TEST(replay_view, the_bar_tells_the_moment_the_length_and_the_speed) {
  struct bar_case {
    race_replay::playback_state playback;
    int direction;
    double phase;
    double speed;
    const char* speed_text;
    const char* position;
    const char* duration;
  };
  const bar_case cases[] = {
      {{0, 0}, 0, 0, 1.0, "1x", "0:00", "0:00"},
      {{0, 1}, 1, 0.5, 0.25, "0.25x", "0:00", "0:01"},    // a part second is a whole one
      {{57, 1000}, 1, 0.6, 0.5, "0.5x", "0:01", "0:18"},  // 57.6 frames pass a second
      {{58, 1000}, -1, 0.6, 2.0, "2x", "0:00", "0:18"},   // 57.4 do not
      {{575, 575}, 1, 1.0, 4.0, "4x", "0:09", "0:10"},    // not past the last position
      {{0, 575}, -1, 1.0, 3.0, "1x", "0:00", "0:10"},     // nor before the first
      {{207087, 207087}, 0, 0, 1.5, "1x", "1:00:00", "1:00:01"},
      {{214213, 300000}, 0, 0, 1.0, "1x", "1:02:03", "1:26:56"},
  };
  for (const bar_case& test : cases) {
    SCOPED_TRACE(test.playback.position);
    race_replay::playback_clock clock;
    clock.direction = test.direction;
    clock.phase = test.phase;
    const replay_bar bar = make_replay_bar(test.playback, clock, test.speed);
    EXPECT_DOUBLE_EQ(bar.fraction,
                     replay_bar_fraction(test.playback.position, test.playback.frame_count, clock));
    EXPECT_EQ(bar.speed, test.speed_text);
    EXPECT_EQ(bar.position, test.position);
    EXPECT_EQ(bar.duration, test.duration);
  }
  // A phase that is no number moves nothing.
  race_replay::playback_clock broken;
  broken.direction = 1;
  broken.phase = std::nan("");
  EXPECT_DOUBLE_EQ(make_replay_bar({25, 100}, broken, 1.0).fraction, 0.25);

  // The view's bar is the shown session's; without a shown replay it has no texts.
  rig r;
  EXPECT_TRUE(r.view.bar().duration.empty());
  r.session().state = {288, 576};
  r.session().speed_factor = 0.5;
  r.open(false);
  ASSERT_TRUE(r.view.shown());
  const replay_bar shown = r.view.bar();
  EXPECT_DOUBLE_EQ(shown.fraction, 0.5);
  EXPECT_EQ(shown.speed, "0.5x");
  EXPECT_EQ(shown.position, "0:05");
  EXPECT_EQ(shown.duration, "0:11");
  r.view.close();
  EXPECT_TRUE(r.view.bar().speed.empty());
}

TEST(replay_view, quick_restart_tells_how_it_went) {
  for (const bool restarts : {true, false}) {
    SCOPED_TRACE(restarts);
    replay_host host;
    host.restarts = restarts;
    fake_loop loop;
    karvex machine(synthetic_game::make_regions());
    machine.audio_samples().assign(8, 1);
    int pad_resets = 0;
    quick_restart_race(host, machine, loop.hooks(), [&pad_resets] { ++pad_resets; });
    EXPECT_EQ(loop.waits, 1);
    EXPECT_EQ(machine.audio_samples().empty(), restarts);
    EXPECT_EQ(pad_resets, restarts ? 1 : 0);
    EXPECT_EQ(loop.clock_restarts, restarts ? 1 : 0);
    EXPECT_EQ(loop.holds_reset, restarts ? 1 : 0);
    EXPECT_EQ(loop.toasts,
              std::vector<std::string>{restarts ? "Race restarted"
                                                : "Quick restart is available during the solo race "
                                                  "countdown or race."});
  }
}

}  // namespace
