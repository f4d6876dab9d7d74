// One lockstep frame of four linked cabinets and a Live Monitor, against the
// same five machines each running its own frame one after the other.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "machine/linked_pair.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr int lockstep_machines = 5;  // four cabinets and the monitor

std::array<std::unique_ptr<karvex>, lockstep_machines> booted_boards() {
  std::array<std::unique_ptr<karvex>, lockstep_machines> boards;
  for (auto& board : boards) {
    board = std::make_unique<karvex>(synthetic_game::make_regions(synthetic_game::id));
    board->reset();
    board->run_frame();  // boot
  }
  return boards;
}

// What a racing game keeps in its link block: enabled, its mode, a car block
// flagged valid and race parameters.
void write_link_bytes(karvex& board, uint8_t mode, uint8_t seed) {
  kxcomm& link = *board.link_block();
  link.enable = 1;
  link.ram[1] = mode;
  link.ram[4] = 1;
  for (int k = 6; k < 468; ++k) link.ram[k] = static_cast<uint8_t>(seed + k);
}

void bm_linked_pair_frame(benchmark::State& state) {
  auto boards = booted_boards();
  std::vector<karvex*> cabinets;
  for (int n = 0; n < 4; ++n) cabinets.push_back(boards[n].get());
  linked_pair group(cabinets, boards[4].get());
  for (int n = 0; n < 4; ++n) write_link_bytes(*boards[n], n == 0 ? 1 : 2, static_cast<uint8_t>(n));
  write_link_bytes(*boards[4], 0, 4);
  for (auto _ : state) {
    group.run_frame();
    for (auto& board : boards) board->audio_samples().clear();
  }
  if (boards[4]->link_block()->counter != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("the group did not exchange every frame");
}

void bm_five_unlinked_frames(benchmark::State& state) {
  auto boards = booted_boards();
  for (auto _ : state) {
    for (auto& board : boards) {
      board->run_frame();
      board->audio_samples().clear();
    }
  }
}

BENCHMARK(bm_linked_pair_frame)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);
BENCHMARK(bm_five_unlinked_frames)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);

}  // namespace
