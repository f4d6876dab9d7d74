// Replay scenes of the synthetic game at render scale 2: capturing the frame
// the machine just ran into the chain (the race replay does so after every
// recorded frame, on the thread that runs the machine), and restoring the
// next scene of a chain into a playback machine (a sequential seek).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/replay_scenes.h"
#include "tests/machine/golden_frames.h"
#include "tests/machine/synthetic_game.h"

namespace {

using scene_pointer = std::shared_ptr<const karvex::render_scene>;

std::unique_ptr<karvex> recording_board() {
  auto board = synthetic_game::picture_board(2, 4.0f / 3.0f);
  board->set_record_logic_frames(true);
  for (int i = 0; i < 60; ++i) board->run_frame();
  return board;
}

void capture_or_stop(const karvex& board, scene_pointer& chain) {
  uint64_t allocated = 0;
  if (!karvex::capture_replay_scene(board, chain, allocated).empty()) std::abort();
}

void bm_capture_live_frame(benchmark::State& state) {
  auto board = recording_board();
  scene_pointer chain;
  capture_or_stop(*board, chain);
  for (auto _ : state) {
    state.PauseTiming();
    board->run_frame();
    state.ResumeTiming();
    capture_or_stop(*board, chain);
  }
}

// A chain of 240 scenes, made once for every run of the benchmark.
const std::vector<scene_pointer>& recorded_chain() {
  static const std::vector<scene_pointer> scenes = [] {
    auto board = recording_board();
    std::vector<scene_pointer> made;
    scene_pointer chain;
    for (int i = 0; i < 240; ++i) {
      board->run_frame();
      capture_or_stop(*board, chain);
      made.push_back(chain);
    }
    return made;
  }();
  return scenes;
}

void bm_restore_next_scene(benchmark::State& state) {
  const std::vector<scene_pointer>& scenes = recorded_chain();
  karvex::regions regions = synthetic_game::make_picture_regions();
  regions.isolated_playback = true;
  karvex playback(std::move(regions));
  playback.set_render_scale(2);
  playback.reset();
  // The replay draws smoothed pictures of the restored frames itself.
  playback.set_smoothing(true);
  size_t next = 0;
  for (auto _ : state) {
    if (!karvex::restore_replay_scene(playback, *scenes[next]).empty()) std::abort();
    next = (next + 1) % scenes.size();
  }
}

}  // namespace

BENCHMARK(bm_capture_live_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_restore_next_scene)->Unit(benchmark::kMillisecond);
