// Figures by hand for cabinets linked in one process: one linked frame of two
// synthetic cabinets and the Live Monitor (the racing hooks installed, the
// monitor capturing the master's cars each frame) against three unlinked
// frames of the same boards; and the qualifying driver's road model build.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "games/qd/qd.h"
#include "games/qd/scenario_play.h"
#include "machine/karvex.h"
#include "qd_link_boards.h"
#include "qd_road_rom.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The synthetic game's boards with the racing hooks, racing on one course.
std::array<std::unique_ptr<karvex>, 3> racing_boards() {
  std::array<std::unique_ptr<karvex>, 3> boards;
  for (auto& board : boards) {
    board = std::make_unique<karvex>(synthetic_game::make_regions());
    board->reset();
    board->gameplay() = game::qd::create_gameplay(*board);
    for (int n = 0; n < 60; ++n) board->run_frame();  // booted
    qd_test::poke8(*board, 0x501138, 20);
    qd_test::poke8(*board, 0x501934, 1);
  }
  return boards;
}

void game_link_bytes(karvex& board, uint8_t mode, uint8_t role) {
  kxcomm& link = *board.link_block();
  link.enable = 1;
  link.ram[1] = mode;
  link.ram[2] = role;
  link.ram[3] = 2;
  link.ram[4] = 1;
}

void linked_frame(benchmark::State& state) {
  auto boards = racing_boards();
  std::unique_ptr<local_cabinet_link> link =
      game::qd::make_local_link({boards[0].get(), boards[1].get()}, boards[2].get());
  game_link_bytes(*boards[0], 1, 1);
  game_link_bytes(*boards[1], 2, 2);
  game_link_bytes(*boards[2], 0, 0);
  uint64_t frame = 0;
  for (auto _ : state) {
    link->run_frame(frame++);
    // The exchange rewrites the role bytes; the game would write them again.
    boards[0]->link_block()->ram[2] = 1;
    boards[2]->link_block()->ram[2] = 0;
  }
  const game::qd::gameplay_state& monitor = *game::qd::racing_state(*boards[2]);
  state.counters["racers"] = monitor.monitor_racers;
  if (monitor.monitor_racers != 2) state.SkipWithError("the monitor took no snapshot");
}
BENCHMARK(linked_frame)->Unit(benchmark::kMillisecond);

void three_unlinked_frames(benchmark::State& state) {
  auto boards = racing_boards();
  for (auto _ : state) {
    for (auto& board : boards) board->run_frame();
  }
}
BENCHMARK(three_unlinked_frames)->Unit(benchmark::kMillisecond);

void qualifying_road_model(benchmark::State& state) {
  const std::vector<uint8_t> rom = qd_test::loop_road_rom();
  for (auto _ : state) {
    game::qd::road_model model;
    const std::string error = game::qd::build_road_model(rom, model);
    if (!error.empty()) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(model.groups.data());
  }
}
BENCHMARK(qualifying_road_model)->Unit(benchmark::kMillisecond);

}  // namespace
