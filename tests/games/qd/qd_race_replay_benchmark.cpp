// Figures by hand for race replays on the synthetic picture game at render
// scale 2: a machine frame alone, with its scene captured, and recorded
// (simulation data and scene); a scene-mode seek with one update at 4x; and
// a simulation-mode seek that runs 300 recorded frames.
#include <benchmark/benchmark.h>

#include <memory>

#include "games/qd/replay_session.h"
#include "machine/input_replay/recording.h"
#include "machine/replay_scenes.h"
#include "qd_race_fixture.h"

namespace {

std::unique_ptr<karvex> scale_two_board() {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  board->set_render_scale(2);
  board->reset();
  for (int n = 0; n < 3; ++n) board->run_frame();
  return board;
}

void frame_alone(benchmark::State& state) {
  auto board = scale_two_board();
  board->set_record_logic_frames(true);
  for (auto _ : state) board->run_frame();
}
BENCHMARK(frame_alone)->Unit(benchmark::kMicrosecond);

void frame_with_scene_capture(benchmark::State& state) {
  auto board = scale_two_board();
  board->set_record_logic_frames(true);
  std::shared_ptr<const karvex::render_scene> scene;
  for (auto _ : state) {
    board->run_frame();
    uint64_t size = 0;
    std::shared_ptr<const karvex::render_scene> next = scene;
    benchmark::DoNotOptimize(karvex::capture_replay_scene(*board, next, size));
    scene = std::move(next);
  }
}
BENCHMARK(frame_with_scene_capture)->Unit(benchmark::kMicrosecond);

// Recorded frames: the recording is started again every 4,000 frames so
// that the budgets never end it.
void recorded_frame(benchmark::State& state) {
  qd_test::recorded_race race(synthetic_game::make_picture_regions(), false);
  race.live->set_render_scale(2);
  if (!race.record(1, true).empty()) state.SkipWithError("recording failed");
  uint64_t n = 0;
  for (auto _ : state) {
    if (++n % 4000 == 0) {
      state.PauseTiming();
      race.recorder.detach();
      race.recorder.start();
      state.ResumeTiming();
    }
    if (!race.more(1, 1u << 30).empty()) state.SkipWithError("recording failed");
  }
}
BENCHMARK(recorded_frame)->Unit(benchmark::kMicrosecond);

// The RAM hash each frame record takes (both work RAMs, byte by byte).
void ram_hash_of_a_frame(benchmark::State& state) {
  auto board = scale_two_board();
  for (auto _ : state) benchmark::DoNotOptimize(input_replay::ram_hash(*board));
}
BENCHMARK(ram_hash_of_a_frame)->Unit(benchmark::kMicrosecond);

// A step to another position, then one update a refresh later at 4x. With
// smoothing off each restored scene draws its picture at once (two at
// render scale 2 a round); with it on (the argument 1) the front end draws
// the replay's picture apart, so the round is the seeks alone.
void scene_seek_and_update_at_4x(benchmark::State& state) {
  qd_test::recorded_race race(synthetic_game::make_picture_regions(), false);
  race.live->set_render_scale(2);
  if (state.range(0) != 0) race.live->set_smoothing(true);
  if (!race.record(600, false).empty()) state.SkipWithError("recording failed");
  qd_test::recording_support support;
  support.recorded = race.recorder.recording;
  auto session = game::qd::make_replay_session(*race.live, support);
  unsigned long long now = 0;
  if (!session->start(false, now, false, false).empty()) state.SkipWithError("start failed");
  session->change_speed(1, now);
  session->change_speed(1, now);
  uint64_t n = 0;
  for (auto _ : state) {
    session->pause(now);
    session->step_forward(now);
    session->toggle_pause(now);
    now += 16666667;
    session->update(now, 60, false);
    if (++n % 100 == 0) session->rewind(now);
  }
}
BENCHMARK(scene_seek_and_update_at_4x)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void simulation_seek_of_300_frames(benchmark::State& state) {
  qd_test::recorded_race race(synthetic_game::make_picture_regions(), false);
  race.live->set_render_scale(2);
  if (!race.record(310, true, 1000).empty()) state.SkipWithError("recording failed");
  auto board = qd_test::replay_board(*race.live, false);
  board->set_render_scale(2);
  race_replay::playback playback =
      qd_test::playback_on(*board, race, race_replay::simulation_mode);
  playback.restore_start = [&] { return race.start(*board) ? "" : "start refused"; };
  for (auto _ : state) {
    race_replay::begin_playback(playback, 0);
    race_replay::seek(playback, 300);
    if (!qd_test::run_seek(playback).empty()) state.SkipWithError("seek failed");
  }
}
BENCHMARK(simulation_seek_of_300_frames)->Unit(benchmark::kMillisecond);

}  // namespace
