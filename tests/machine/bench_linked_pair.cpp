// One lockstep frame of four linked cabinets and a Live Monitor, against the
// same five machines each running its own frame one after the other; and the
// two in pairs, interleaved, for their ratio (run it pinned to one core:
// taskset -c N bench_linked_pair). The measured frames are functions of
// their own, for instruction counts of each (valgrind --tool=callgrind
// --toggle-collect='*linked_frame*' or '*unlinked_frames*').

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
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

using boards_t = std::array<std::unique_ptr<karvex>, lockstep_machines>;

// The five boards linked: cabinet 0 the master, 1 to 3 slaves, 4 the monitor.
struct linked_group {
  boards_t boards = booted_boards();
  linked_pair group{cabinets(), boards[4].get()};
  linked_group() {
    for (int n = 0; n < 4; ++n)
      write_link_bytes(*boards[n], n == 0 ? 1 : 2, static_cast<uint8_t>(n));
    write_link_bytes(*boards[4], 0, 4);
  }
  std::vector<karvex*> cabinets() {
    std::vector<karvex*> list;
    for (int n = 0; n < 4; ++n) list.push_back(boards[n].get());
    return list;
  }
};

[[gnu::noinline]] void linked_frame(linked_group& linked) {
  linked.group.run_frame();
  for (auto& board : linked.boards) board->audio_samples().clear();
}

[[gnu::noinline]] void unlinked_frames(boards_t& boards) {
  for (auto& board : boards) {
    board->run_frame();
    board->audio_samples().clear();
  }
}

void bm_linked_pair_frame(benchmark::State& state) {
  linked_group linked;
  for (auto _ : state) linked_frame(linked);
  if (linked.boards[4]->link_block()->counter != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("the group did not exchange every frame");
}

void bm_five_unlinked_frames(benchmark::State& state) {
  auto boards = booted_boards();
  for (auto _ : state) unlinked_frames(boards);
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Each iteration is a pair: 20 lockstep frames and 20 frames of the five
// unlinked boards, in turn first (the thread's CPU time of each); the ratio
// of the pair. Reported: min, median and max of the ratios, and the share
// the linked frame takes above the unlinked ones at the median (goal: at
// most 5 %).
void bm_linked_over_unlinked(benchmark::State& state) {
  constexpr int frames_per_run = 20;
  linked_group linked;
  auto unlinked = booted_boards();
  std::vector<double> ratios;
  for (auto _ : state) {
    double linked_ms = 0, unlinked_ms = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool linked_turn = (turn == 0) == (ratios.size() % 2 == 0);
      const double start = thread_cpu_ms();
      for (int f = 0; f < frames_per_run; ++f) {
        if (linked_turn) {
          linked_frame(linked);
        } else {
          unlinked_frames(unlinked);
        }
      }
      (linked_turn ? linked_ms : unlinked_ms) = thread_cpu_ms() - start;
    }
    ratios.push_back(linked_ms / unlinked_ms);
  }
  std::sort(ratios.begin(), ratios.end());
  if (ratios.empty()) return;
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_max"] = ratios.back();
  state.counters["over_pct_median"] = (ratios[ratios.size() / 2] - 1.0) * 100.0;
}

BENCHMARK(bm_linked_pair_frame)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);
BENCHMARK(bm_five_unlinked_frames)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);
BENCHMARK(bm_linked_over_unlinked)->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace
