// Playback of a race recorded on the synthetic picture game: scene-mode seeks
// checked against every record, re-running the race from its start and from
// checkpoints with every RAM hash equal, the texts of its failures and of
// divergence.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "machine/input_replay/recording.h"
#include "qd_native_board.h"
#include "qd_race_fixture.h"

namespace qd_race_playback_test {

using qd_test::recorded_race;
using race_replay::playback;

TEST(qd_race_playback, scene_mode_seeks_restore_each_recorded_position) {
  recorded_race race(synthetic_game::make_picture_regions(), false);
  ASSERT_EQ(race.record(120, false), "");
  const auto board = qd_test::replay_board(*race.live, false);
  playback state = qd_test::playback_on(*board, race, race_replay::scene_mode);
  const uint64_t n = race.recording().frames.size();

  EXPECT_EQ(race_replay::seek(state, 3), "replay has not started");
  EXPECT_EQ(race_replay::begin_playback(state, n + 1), "replay seek is beyond the recording");
  // Position 0 is the first scene, checked by its frame number alone.
  ASSERT_EQ(race_replay::begin_playback(state, 0), "");
  EXPECT_TRUE(state.started);
  EXPECT_EQ(board->frame_counter(), race.recording().frames[0].frame);

  std::mt19937 random(53);
  std::vector<uint64_t> positions = {n, 1, n - 1};
  for (int k = 0; k < 20; ++k) positions.push_back(random() % (n + 1));
  for (const uint64_t p : positions) {
    SCOPED_TRACE(p);
    ASSERT_EQ(race_replay::seek(state, p), "");
    EXPECT_EQ(state.position, p);
    EXPECT_EQ(state.target, p);
    if (p > 0) {
      EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames[p - 1].ram_hash);
      EXPECT_EQ(board->frame_counter(), race.recording().frames[p - 1].frame + 1);
    }
  }
  EXPECT_EQ(race_replay::seek(state, n + 1), "replay seek is beyond the recording");
  EXPECT_TRUE(state.started);

  // A scene that does not match its record leaves the playback not started.
  race.recording().frames[9].ram_hash ^= 1;
  EXPECT_EQ(race_replay::seek(state, 10), "replay scene differs from the recording");
  EXPECT_FALSE(state.started);
  EXPECT_EQ(race_replay::seek(state, 4), "replay has not started");
  race.recording().frames[9].scene.reset();
  EXPECT_EQ(race_replay::begin_playback(state, 10), "replay scene is unavailable");

  playback empty_recording = state;
  empty_recording.recording = std::make_shared<race_replay::race_recording>();
  EXPECT_EQ(race_replay::begin_playback(empty_recording, 0), "replay recording is empty");
  empty_recording.recording.reset();
  EXPECT_EQ(race_replay::begin_playback(empty_recording, 0), "replay recording is unavailable");
}

// The race runs again on the replay board from its start and from its
// checkpoints, every frame's RAM hash as recorded; linked and not.
TEST(qd_race_playback, simulation_mode_runs_the_race_again_from_start_and_checkpoints) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked);
    recorded_race race(synthetic_game::make_picture_regions(), linked);
    ASSERT_EQ(race.record(700, true), "");
    ASSERT_EQ(race.recording().checkpoints.size(), 2u);
    const auto board = qd_test::replay_board(*race.live, linked);
    playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    state.restore_start = [&] {
      return race.start(*board) ? std::string() : std::string("start refused");
    };
    int restores = 0;
    state.after_restore = [&] { ++restores; };

    // From the start, every frame checked on the way, up to the first checkpoint.
    ASSERT_EQ(race_replay::begin_playback(state, 0), "");
    ASSERT_EQ(race_replay::seek(state, 300), "");
    EXPECT_EQ(state.position, 0u);
    ASSERT_EQ(qd_test::run_seek(state), "");
    EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames[299].ram_hash);
    EXPECT_EQ(restores, 0);

    // Forwards past a checkpoint ahead: jumping to it is shorter than running.
    ASSERT_EQ(race_replay::seek(state, 700), "");
    EXPECT_EQ(state.position, 600u);
    EXPECT_EQ(restores, 1);
    ASSERT_EQ(qd_test::run_seek(state), "");
    EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames.back().ram_hash);

    // Back to 600: the checkpoint at 300 (not the one at 600 itself), then
    // 300 frames run, 30 at a time as a pending seek runs them.
    ASSERT_EQ(race_replay::seek(state, 600), "");
    EXPECT_EQ(state.position, 300u);
    EXPECT_EQ(restores, 2);
    ASSERT_EQ(race_replay::advance(state, *board, 30), "");
    EXPECT_EQ(state.position, 330u);
    ASSERT_EQ(qd_test::run_seek(state), "");
    EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames[599].ram_hash);

    // A first seek to a position before any checkpoint starts from the race start.
    playback fresh = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    fresh.restore_start = state.restore_start;
    ASSERT_EQ(race_replay::begin_playback(fresh, 250), "");
    EXPECT_EQ(fresh.position, 0u);
    EXPECT_EQ(fresh.target, 250u);
    ASSERT_EQ(qd_test::run_seek(fresh), "");
    EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames[249].ram_hash);
    // Backwards with no checkpoint before the target and no way to the start.
    fresh.restore_start = nullptr;
    EXPECT_EQ(race_replay::seek(fresh, 100), "replay checkpoint restoration is unavailable");
    EXPECT_FALSE(fresh.started);
  }
}

TEST(qd_race_playback, the_pending_frames_before_the_last_two_run_without_drawing) {
  recorded_race race(synthetic_game::make_picture_regions(), false);
  ASSERT_EQ(race.record(40, true), "");
  const auto board = qd_test::replay_board(*race.live, false);
  playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
  state.restore_start = [&] { return race.start(*board) ? "" : "start refused"; };
  ASSERT_EQ(race_replay::begin_playback(state, 0), "");
  ASSERT_EQ(race_replay::seek(state, 40), "");
  const uint64_t drawn = board->pictures_drawn();
  ASSERT_EQ(race_replay::advance(state, *board, 10), "");
  EXPECT_EQ(state.position, 10u);
  EXPECT_EQ(board->pictures_drawn(), drawn);  // skipped frames draw nothing
  // The rest up to two before the target undrawn, then the last two drawn.
  ASSERT_EQ(race_replay::advance(state, *board, 100), "");
  EXPECT_EQ(state.position, 40u);
  EXPECT_EQ(board->pictures_drawn(), drawn + 2);
}

// One changed input, a reply byte the live frame did not take, a reply on a
// scanline never asked on and a link block missing: the frame ends
// diverged and the playback is not started.
TEST(qd_race_playback, a_changed_frame_diverges) {
  struct divergence_case {
    const char* name;
    bool linked;
    std::function<void(race_replay::frame_inputs&)> change;
    const char* message;
  };
  const divergence_case cases[] = {
      {"one input changed", false, [](race_replay::frame_inputs& f) { f.input.buttons[0] ^= 0x10; },
       "replay simulation diverged"},
      {"a reply byte the frame takes that the live frame did not", false,
       [](race_replay::frame_inputs& f) { f.sound_replies.push_back(100 | uint64_t{0x41} << 32); },
       "replay simulation diverged"},
      {"a reply byte on a scanline the frame never asks on", false,
       [](race_replay::frame_inputs& f) { f.sound_replies.push_back(424 | uint64_t{0x41} << 32); },
       "replay external events diverged"},
      {"no link block recorded on a linked board", true,
       [](race_replay::frame_inputs& f) { f.link.reset(); }, "replay link configuration differs"},
  };
  for (const divergence_case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded_race race(synthetic_game::make_picture_regions(), c.linked);
    ASSERT_EQ(race.record(20, true), "");
    c.change(*race.recording().frames[12].inputs);
    const auto board = qd_test::replay_board(*race.live, c.linked);
    playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    state.restore_start = [&] { return race.start(*board) ? "" : "start refused"; };
    ASSERT_EQ(race_replay::begin_playback(state, 0), "");
    ASSERT_EQ(race_replay::seek(state, 20), "");
    EXPECT_EQ(qd_test::run_seek(state), c.message);
    EXPECT_EQ(state.position, 12u);
    EXPECT_FALSE(state.started);
    EXPECT_FALSE(board->link_replay_hook || board->uart_replay_hook);
  }
}

TEST(qd_race_playback, a_frame_is_refused_on_a_machine_that_cannot_replay_it) {
  recorded_race race(synthetic_game::make_picture_regions(), false);
  ASSERT_EQ(race.record(3, true), "");
  const race_replay::replay_frame& record = race.recording().frames[1];
  struct refusal_case {
    const char* name;
    std::function<void(karvex&)> prepare;
    const char* message;
  };
  const refusal_case cases[] = {
      {"another frame number", [](karvex& b) { b.set_frame_counter(b.frame_counter() + 1); },
       "replay frame does not match the checkpoint"},
      {"inside a frame", [](karvex& b) { b.set_line_counter(5); },
       "replay frame does not match the checkpoint"},
      {"a replay hook in use",
       [](karvex& b) { b.uart_record_hook = [](uint64_t, int, uint8_t) {}; },
       "replay playback hooks are already in use"},
      {"a sound board", [](karvex& b) { b.create_sound_board(); },
       "replay playback requires an isolated silent sound board"},
      {"a link board", [](karvex& b) { b.attach_link_block(); },
       "replay link configuration differs"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto board = qd_test::replay_board(*race.live, false);
    playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    state.restore_start = [&] { return race.start(*board) ? "" : "start refused"; };
    ASSERT_EQ(race_replay::begin_playback(state, 1), "");
    ASSERT_EQ(qd_test::run_seek(state), "");
    c.prepare(*board);
    EXPECT_EQ(race_replay::replay_race_frame(*board, record), c.message);
  }
  race_replay::replay_frame bare;
  const auto board = qd_test::replay_board(*race.live, false);
  EXPECT_EQ(race_replay::replay_race_frame(*board, bare), "replay simulation data is unavailable");

  // A recording without simulation data cannot be re-run.
  recorded_race scenes_only(synthetic_game::make_picture_regions(), false);
  ASSERT_EQ(scenes_only.record(3, false), "");
  playback state = qd_test::playback_on(*board, scenes_only, race_replay::simulation_mode);
  EXPECT_EQ(race_replay::begin_playback(state, 1), "replay simulation data is unavailable");
}

TEST(qd_race_playback, a_checkpoint_that_does_not_restore_or_match_is_refused) {
  recorded_race race(synthetic_game::make_picture_regions(), false);
  ASSERT_EQ(race.record(40, true, 10), "");
  const auto board = qd_test::replay_board(*race.live, false);
  struct checkpoint_case {
    const char* name;
    std::function<void(race_replay::checkpoint&)> change;
    const char* message;
  };
  const checkpoint_case cases[] = {
      {"no function", [](race_replay::checkpoint& c) { c.restore = nullptr; },
       "could not restore the race replay checkpoint"},
      {"refused", [](race_replay::checkpoint& c) { c.restore = [](karvex&) { return false; }; },
       "could not restore the race replay checkpoint"},
      {"another position's state", [](race_replay::checkpoint& c) { c.position -= 1; },
       "replay checkpoint diverged"},
  };
  for (const checkpoint_case& c : cases) {
    SCOPED_TRACE(c.name);
    playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    const race_replay::checkpoint kept = race.recording().checkpoints[1];
    c.change(race.recording().checkpoints[1]);
    EXPECT_EQ(race_replay::begin_playback(state, 25), c.message);
    EXPECT_FALSE(state.started);
    race.recording().checkpoints[1] = kept;
  }
}

}  // namespace qd_race_playback_test

namespace qd_race_playback_test {

using qd_test::native_board;

// Recorded on native code and run again on the interpreter, and the other
// way round: every frame's RAM hash as recorded.
TEST(qd_race_playback, native_and_interpreted_runs_of_a_race_agree) {
  for (const bool record_native : {true, false}) {
    SCOPED_TRACE(record_native ? "recorded natively" : "recorded interpreted");
    recorded_race race(synthetic_game::make_picture_regions(), false);
    std::unique_ptr<native_board> live_native;
    if (record_native) {
      live_native = std::make_unique<native_board>(*race.live);
      ASSERT_TRUE(live_native->built);
      race.live->reset();
      rec::restart_runtime(live_native->runtime);
      for (int n = 0; n < 3; ++n) race.live->run_frame();
    }
    ASSERT_EQ(race.record(400, true), "");
    const auto board = qd_test::replay_board(*race.live, false);
    std::unique_ptr<native_board> replay_native;
    if (!record_native) {
      replay_native = std::make_unique<native_board>(*board);
      ASSERT_TRUE(replay_native->built);
    }
    playback state = qd_test::playback_on(*board, race, race_replay::simulation_mode);
    state.restore_start = [&] { return race.start(*board) ? "" : "start refused"; };
    if (replay_native) state.after_restore = [&] { replay_native->restored(); };
    ASSERT_EQ(race_replay::begin_playback(state, 0), "");
    if (replay_native) replay_native->restored();
    ASSERT_EQ(race_replay::seek(state, 290), "");
    ASSERT_EQ(qd_test::run_seek(state), "");
    // From the checkpoint at 300 to the end.
    ASSERT_EQ(race_replay::seek(state, 400), "");
    EXPECT_EQ(state.position, 300u);
    ASSERT_EQ(qd_test::run_seek(state), "");
    EXPECT_EQ(input_replay::ram_hash(*board), race.recording().frames.back().ram_hash);
  }
}

// Two reply bytes in frame 12, the second taken on the scanline the board
// asks for it once the first has been read. A program that reads the first
// a little later is asked for the second one scanline later: on replay that
// byte is not supplied and the frame ends diverged; the program it was
// recorded on replays it.
TEST(qd_race_playback, a_reply_asked_for_one_scanline_later_diverges) {
  constexpr uint32_t late_turns = 620;  // the first byte is read on line 9, not 1
  // The race recorded on `regions`, the frame's two bytes in its queue.
  const auto record_on = [](karvex::regions regions) {
    auto race = std::make_unique<recorded_race>(std::move(regions), false);
    race->live->create_sound_board();
    EXPECT_EQ(race->record(12, true), "");
    race->live->sound_board()->reply_queue = {0x41, 0x42};
    EXPECT_EQ(race->more(8), "");
    return race;
  };
  const auto reply_lines = [](recorded_race& race) {
    std::vector<uint32_t> lines;
    for (uint64_t entry : race.recording().frames[12].inputs->sound_replies) {
      lines.push_back(static_cast<uint32_t>(entry));
    }
    return lines;
  };
  const auto plain_race = record_on(synthetic_game::make_picture_regions());
  const auto late_race = record_on(
      synthetic_game::with_late_reply_reads(synthetic_game::make_picture_regions(), late_turns));
  const std::vector<uint32_t> plain = reply_lines(*plain_race);
  const std::vector<uint32_t> late = reply_lines(*late_race);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0], plain[0]);
  ASSERT_EQ(late[1], plain[1] + 1);  // the late reader asks one scanline later

  struct replay_case {
    const char* name;
    karvex::regions regions;
    const char* message;
    uint64_t position;
  };
  const replay_case cases[] = {
      {"the program it was recorded on", qd_test::isolated(plain_race->live->images()), "", 20},
      {"the late reader",
       qd_test::isolated(
           synthetic_game::with_late_reply_reads(plain_race->live->images(), late_turns)),
       "replay external events diverged", 12},
  };
  for (const replay_case& c : cases) {
    SCOPED_TRACE(c.name);
    karvex board(karvex::regions(c.regions));
    board.reset();
    playback state = qd_test::playback_on(board, *plain_race, race_replay::simulation_mode);
    state.restore_start = [&] { return plain_race->start(board) ? "" : "start refused"; };
    ASSERT_EQ(race_replay::begin_playback(state, 0), "");
    ASSERT_EQ(race_replay::seek(state, 20), "");
    EXPECT_EQ(qd_test::run_seek(state), c.message);
    EXPECT_EQ(state.position, c.position);
    EXPECT_FALSE(board.uart_replay_hook);
  }
}

}  // namespace qd_race_playback_test
