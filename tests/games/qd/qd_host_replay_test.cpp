// The racing host's race replays over a scripted race on the synthetic
// picture game run as the racing game: the race phase set between frames,
// the frames run in the front end's order, the race-end object planted in
// the display list of the frame that ends the race.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "board/game/game_context.h"
#include "games/qd/host.h"
#include "games/qd/qd.h"
#include "games/qd/race_playback.h"
#include "machine/input_replay/board_frames.h"
#include "machine/input_replay/recording.h"
#include "qd_native_board.h"
#include "tests/machine/synthetic_game.h"
#include "tests/support/test_sample.h"

namespace {

constexpr uint32_t phase_offset = 0x1138;  // the race phase in work RAM

struct race_host {
  explicit race_host(bool simulation, int link_role = 0) {
    karvex::regions regions = synthetic_game::make_picture_regions();
    regions.game = "qd";
    board = std::make_unique<karvex>(std::move(regions));
    board->reset();
    for (int n = 0; n < 3; ++n) board->run_frame();  // booted, its list complete
    context.machine = board.get();
    context.replay = true;
    context.replay_simulation = simulation;
    context.link_role = link_role;
    context.changed = [this] { ++changes; };
    owner = game::qd::make_host();
    host = static_cast<game::qd::host*>(owner.get());
    host->attach(context);
    // The race's end: after the frame's list is written, both lists hold
    // one object command showing the race-end object.
    board->line_hook = [this](int line) {
      if (!end_race || line != 420) return;
      for (std::vector<uint16_t>& list : board->display_lists()) {
        std::fill(list.begin(), list.begin() + 16, uint16_t{0xffff});
        std::fill(list.begin(), list.begin() + 8, uint16_t{0});
        list[0] = 1;
        list[4] = 0x0ede;
        list[5] = 0x0010;
      }
    };
  }
  ~race_host() { board->line_hook = nullptr; }

  // One machine frame in the front end's order, in race phase `phase`.
  void frame(int phase, uint32_t host_inputs = 0) {
    board->work_ram()[phase_offset] = static_cast<uint8_t>(phase);
    input_replay::input_frame inputs;
    inputs.host_inputs = host_inputs;
    host->before_frame(inputs);
    // The synthetic list stands for the race's: its camera and car poses seen.
    if (list_ready) {
      for (auto& observed : board->renderer().observed_lists) {
        observed.camera_seen = true;
        observed.poses_captured = true;
      }
    }
    host->replay()->start_recording();
    board->run_frame();
    host->after_frame();
  }
  void frames(int count, int phase) {
    for (int n = 0; n < count; ++n) frame(phase);
  }
  void finish_race() {
    end_race = true;
    frame(20);
    end_race = false;
  }
  uint64_t recorded() const {
    const auto live = host->recording(false);
    const auto finished = host->recording(true);
    return live ? live->frames.size() : finished ? finished->frames.size() : 0;
  }

  std::unique_ptr<karvex> board;
  game_context context;
  std::unique_ptr<game_host> owner;
  game::qd::host* host = nullptr;
  int changes = 0;
  bool end_race = false;
  bool list_ready = true;
};

TEST(qd_host_replay, a_race_is_recorded_from_its_countdown_to_its_end_and_kept) {
  race_host r(true);
  EXPECT_EQ(r.host->replay(), static_cast<replay_support*>(r.host));
  EXPECT_TRUE(r.host->has_quick_restart());
  r.frames(3, 16);
  EXPECT_FALSE(r.host->recorder);
  // Not before the countdown's display list is ready.
  r.list_ready = false;
  r.frames(2, 18);
  EXPECT_FALSE(r.host->recorder);
  r.list_ready = true;
  r.frames(5, 18);
  ASSERT_TRUE(r.host->recorder) << r.host->replay_status;
  EXPECT_EQ(r.recorded(), 5u);
  EXPECT_TRUE(r.host->recorder->recording->start_checkpoint);
  EXPECT_FALSE(r.host->has_recording());  // not during the countdown
  r.frames(600, 20);
  EXPECT_TRUE(r.host->race_running());
  EXPECT_TRUE(r.host->has_recording());
  EXPECT_EQ(r.recorded(), 605u);
  // A checkpoint every 300 frame records.
  const auto live = r.host->recording(false);
  ASSERT_TRUE(live);
  ASSERT_EQ(live->checkpoints.size(), 2u);
  EXPECT_EQ(live->checkpoints[0].position, 300u);
  EXPECT_EQ(live->checkpoints[1].position, 600u);

  // The frame that shows the race's end is not recorded; the race is kept.
  r.finish_race();
  EXPECT_TRUE(r.host->replay_finished);
  EXPECT_EQ(r.host->replay_status, "");
  EXPECT_FALSE(r.host->recording(false));
  ASSERT_TRUE(r.host->recording(true));
  EXPECT_EQ(r.host->recording(true)->frames.size(), 605u);
  EXPECT_FALSE(r.board->uart_record_hook || r.board->link_record_hook);
  r.frames(4, 20);
  EXPECT_EQ(r.recorded(), 605u);
  // It survives attract, title and course select.
  r.frames(3, 3);
  r.frames(3, 7);
  r.frames(3, 16);
  EXPECT_TRUE(r.host->has_recording());
  EXPECT_TRUE(r.host->completed_recording_has_frames());

  // Its replay: the session re-finds every recorded position.
  std::shared_ptr<replay_session> session = r.host->open_session(0);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->start(false, 0, false, false), "");
  EXPECT_FALSE(session->holds_recording());
  EXPECT_EQ(session->playback().frame_count, 605u);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(session->step_forward(0), "");
  EXPECT_EQ(session->playback().position, 3u);
  EXPECT_EQ(input_replay::ram_hash(*session->machine()),
            r.host->recording(true)->frames[2].ram_hash);
  session.reset();

  // The next countdown begins a new recording.
  r.frames(2, 18);
  EXPECT_FALSE(r.host->recording(true));
  EXPECT_EQ(r.recorded(), 2u);
}

TEST(qd_host_replay, an_unfinished_race_is_dropped_when_the_game_returns_to_attract) {
  for (const int phase : {3, 7, 16}) {
    SCOPED_TRACE(phase);
    race_host r(false);
    r.frames(3, 18);
    r.frames(10, 20);
    EXPECT_EQ(r.recorded(), 13u);
    // Without simulation data: no checkpoints and no start checkpoint.
    EXPECT_FALSE(r.host->recording(false)->start_checkpoint);
    EXPECT_FALSE(r.host->recorder->record_inputs);
    r.frame(phase);
    EXPECT_FALSE(r.host->recorder);
    EXPECT_FALSE(r.host->has_recording());
    EXPECT_FALSE(r.host->recording(false));
  }
}

TEST(qd_host_replay, a_session_on_the_live_race_suspends_its_recording) {
  race_host r(true);
  r.frames(2, 18);
  r.frames(20, 20);
  std::shared_ptr<replay_session> session = r.host->open_session(0);
  ASSERT_EQ(session->start(true, 0, false, false), "");
  EXPECT_TRUE(session->holds_recording());
  EXPECT_TRUE(r.host->holds_live_recording(*session));
  EXPECT_TRUE(r.host->replay_suspended);
  EXPECT_FALSE(r.board->uart_record_hook || r.board->link_record_hook);
  EXPECT_EQ(session->playback().position, 22u);
  EXPECT_TRUE(session->paused());
  r.frames(3, 20);  // nothing is added meanwhile
  EXPECT_EQ(r.recorded(), 22u);
  session->close();
  EXPECT_FALSE(r.host->replay_suspended);
  EXPECT_TRUE(r.board->uart_record_hook);
  r.frames(3, 20);
  EXPECT_EQ(r.recorded(), 25u);
  // Resuming a recorder dropped meanwhile (here before a reset) does nothing.
  r.host->suspend_recording();
  EXPECT_TRUE(r.host->replay_suspended);
  r.host->prepare_eeprom();
  r.host->resume_recording();
  EXPECT_FALSE(r.host->recorder);
  EXPECT_TRUE(r.host->replay_suspended);
  EXPECT_EQ(r.host->replay_status, "");
  EXPECT_FALSE(r.board->uart_record_hook);
}

TEST(qd_host_replay, quick_restart_returns_to_the_countdown_keeping_the_players_settings) {
  race_host r(true);
  r.frames(3, 16);
  EXPECT_FALSE(r.host->quick_restart());  // no race
  r.frames(4, 18);
  const uint64_t countdown = r.board->frame_counter() - 4;
  const uint64_t countdown_hash = [&] {
    return r.host->restart_state ? r.host->restart_state->frame_counter : 0;
  }();
  EXPECT_EQ(countdown_hash, countdown);
  r.frames(30, 19);
  game::qd::gameplay_state& racing = *game::qd::racing_state(*r.board);
  racing.extended_draw_distance = 0;
  racing.lod = 1;
  racing.player_rival_cars = 1;
  racing.standalone_car_color = 1;
  racing.first_frame = 9;
  const int changes = r.changes;
  r.board->set_look_back(true);
  ASSERT_TRUE(r.host->quick_restart());
  EXPECT_EQ(r.board->frame_counter(), countdown);
  EXPECT_EQ(r.board->work_ram()[phase_offset], 18);
  EXPECT_EQ(racing.extended_draw_distance, 0);
  EXPECT_EQ(racing.lod, 1);
  EXPECT_EQ(racing.player_rival_cars, 1);
  EXPECT_EQ(racing.standalone_car_color, 1);
  EXPECT_NE(racing.first_frame, 9);  // the rest is the countdown's
  EXPECT_FALSE(r.board->look_back());
  EXPECT_EQ(r.changes, changes + 1);
  // The restarted race records anew.
  EXPECT_FALSE(r.host->recorder);
  r.frames(2, 18);
  EXPECT_EQ(r.recorded(), 2u);
  // After the race the snapshot is gone.
  r.frame(30);
  EXPECT_FALSE(r.host->restart_state);
  EXPECT_FALSE(r.host->quick_restart());
}

TEST(qd_host_replay, no_quick_restart_on_a_linked_cabinet) {
  race_host r(true, 1);
  r.frames(4, 18);
  r.frames(4, 19);
  EXPECT_FALSE(r.host->restart_state);
  EXPECT_FALSE(r.host->quick_restart());
}

// Look back shows the rear view in the countdown and the running race, not
// in phase 19, and never on a relay cabinet.
TEST(qd_host_replay, look_back_follows_its_input_in_phases_18_and_20) {
  struct look_case {
    int role;
    int phase;
    bool shown;
  };
  const look_case cases[] = {{0, 18, true}, {0, 19, false}, {0, 20, true}, {0, 16, false},
                             {1, 20, true}, {3, 18, false}, {3, 20, false}};
  for (const look_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "role " << c.role << " phase " << c.phase);
    race_host r(false, c.role);
    r.frame(c.phase, input_replay::host_input::look_back);
    EXPECT_EQ(r.board->look_back(), c.shown);
    r.frame(c.phase);
    EXPECT_FALSE(r.board->look_back());
  }
}

// The race program runs its own race: course select, the countdown, the
// start, the race whose last frame shows the race-end object, then the
// attract. The racing host, called in the front end's order with inputs
// that change every frame, records it from the countdown to the end with
// simulation data; the race then runs again on a replay board from its
// start up to its first checkpoint and from each of its checkpoints, every
// frame's RAM hash as recorded. A race of 1,850 frames is recorded on the
// interpreter and run again on native code, and a race of 450 the other way
// round; the sanitizer build runs the first way with a race of 300.
TEST(qd_host_replay, the_race_programs_race_is_recorded_and_runs_again_from_start_and_checkpoints) {
  for (const bool record_native : {false, true}) {
    if (record_native && kx_test::sample_step != 1) continue;
    SCOPED_TRACE(record_native ? "recorded natively" : "recorded interpreted");
    const uint32_t race_frames = record_native ? 450 : kx_test::sample_step == 1 ? 1850 : 300;
    karvex::regions regions = synthetic_game::make_race_regions(race_frames);
    regions.game = "qd";
    karvex live(std::move(regions));
    std::unique_ptr<qd_test::native_board> live_native;
    if (record_native) {
      live_native = std::make_unique<qd_test::native_board>(
          live, std::initializer_list<uint32_t>{synthetic_game::race_routine_address});
      ASSERT_TRUE(live_native->built);
    }
    live.reset();
    if (live_native) live_native->restored();
    game_context context;
    context.machine = &live;
    context.replay = true;
    context.replay_simulation = true;
    std::unique_ptr<game_host> owner = game::qd::make_host();
    auto* host = static_cast<game::qd::host*>(owner.get());
    host->attach(context);
    const auto phase = [&] { return live.work_ram()[phase_offset]; };

    std::vector<int> phases_recorded;
    for (uint64_t n = 0; n < 5000 && !host->replay_finished; ++n) {
      input_replay::input_frame inputs;
      inputs.buttons = {static_cast<uint8_t>(n * 7 + 1), 0, static_cast<uint8_t>(n >> 3)};
      ASSERT_EQ(input_replay::apply_frame(live, inputs), "");
      input_replay::input_frame host_frame;
      host->before_frame(host_frame);
      const int before = phase();
      host->replay()->start_recording();
      if (host->recorder && !host->replay_finished) phases_recorded.push_back(before);
      live.run_frame();
      host->after_frame();
      ASSERT_EQ(host->replay_status, "") << "frame " << n;
    }
    ASSERT_TRUE(host->replay_finished);
    EXPECT_EQ(phase(), 3);
    EXPECT_EQ(live.nvram()[synthetic_game::race_countdowns_offset], 1);
    const std::shared_ptr<race_replay::race_recording> recording = host->recording(true);
    ASSERT_TRUE(recording);
    // Every countdown, start and race frame but the one that shows the end.
    const uint64_t frames = recording->frames.size();
    EXPECT_EQ(frames, 120u + 30u + race_frames - 1);
    EXPECT_EQ(std::count(phases_recorded.begin(), phases_recorded.end(), 18), 120);
    EXPECT_EQ(std::count(phases_recorded.begin(), phases_recorded.end(), 20), race_frames);
    ASSERT_EQ(recording->checkpoints.size(), frames / 300);
    EXPECT_EQ(recording->checkpoints.back().position, frames / 300 * 300);
    ASSERT_TRUE(recording->start_checkpoint);
    live_native.reset();

    karvex::regions images = live.images();
    images.isolated_playback = true;
    karvex board(std::move(images));
    std::unique_ptr<qd_test::native_board> replay_native;
    if (!record_native) {
      replay_native = std::make_unique<qd_test::native_board>(
          board, std::initializer_list<uint32_t>{synthetic_game::race_routine_address});
      ASSERT_TRUE(replay_native->built);
    }
    board.reset();
    const auto restart = [&] {
      if (replay_native) replay_native->restored();
    };
    // From the start to the first checkpoint, each frame checked as it runs.
    ASSERT_TRUE(recording->start_checkpoint(board));
    restart();
    for (uint64_t f = 0; f < recording->checkpoints[0].position; ++f) {
      ASSERT_EQ(race_replay::replay_race_frame(board, recording->frames[f]), "") << "frame " << f;
    }
    // From each checkpoint: a seek just past it restores it and runs on.
    race_replay::playback state;
    state.machine = &board;
    state.recording = recording;
    state.mode = race_replay::simulation_mode;
    state.restore_start = [&] {
      return recording->start_checkpoint(board) ? std::string() : std::string("start refused");
    };
    state.after_restore = restart;
    const auto run_seek = [&] {
      std::string error;
      for (int guard = 0; guard < 1000 && error.empty() && state.position != state.target; ++guard)
        error = race_replay::advance(state, board, race_replay::stepping_frames);
      return error;
    };
    ASSERT_EQ(race_replay::begin_playback(state, frames), "");
    EXPECT_EQ(state.position, recording->checkpoints.back().position);
    ASSERT_EQ(run_seek(), "");
    EXPECT_EQ(input_replay::ram_hash(board), recording->frames.back().ram_hash);
    for (size_t c = recording->checkpoints.size(); c-- > 0;) {
      const uint64_t at = recording->checkpoints[c].position;
      SCOPED_TRACE(at);
      ASSERT_EQ(race_replay::seek(state, at + 20), "");
      EXPECT_EQ(state.position, at);
      ASSERT_EQ(run_seek(), "");
      EXPECT_EQ(input_replay::ram_hash(board), recording->frames[at + 19].ram_hash);
    }

    // One input changed: the frame no longer matches.
    const uint64_t changed = frames - 40;
    recording->frames[changed].inputs->input.buttons[0] ^= 0x10;
    ASSERT_EQ(race_replay::seek(state, changed + 10), "");
    EXPECT_EQ(run_seek(), "replay simulation diverged");
    EXPECT_EQ(state.position, changed);
  }
}

}  // namespace
