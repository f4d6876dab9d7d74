// The link's cost per frame in a linked race of four: one exchange on the
// host with three fresh peer blocks waiting and its own board moved on, so
// every block is accepted and its own is sent; and the load of the four
// images before line 384.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "lan_link_rig.h"

namespace {

using lan_link_test::link_rig;

// Four linked cabinets after a few rounds: every board has linked.
std::unique_ptr<link_rig> linked_four() {
  auto rig = std::make_unique<link_rig>(4, [](const lan_link_image& last) { return last; });
  for (int k = 1; k <= 4; ++k) rig->game_links(k);
  for (uint64_t now = 0; now <= 160; now += 16) rig->round(now);
  return rig;
}

void host_exchange_with_three_blocks(benchmark::State& state) {
  const std::unique_ptr<link_rig> rig = linked_four();
  lan_link_test::computer& host = rig->at(1);
  kxcomm& board = *host.board->link_block();
  uint64_t now = 1000;
  uint32_t sequence = 1u << 20;
  for (auto _ : state) {
    // The peers' next blocks (a newer sequence and board count each).
    for (int k = 1; k < 4; ++k) {
      uint8_t* block = host.session->roster[k].data.data();
      std::memcpy(block + 12, &sequence, 4);
      std::memcpy(block + 24, &sequence, 4);
    }
    ++sequence;
    ++board.counter;
    now += 16;
    if (!host.link.exchange(host.lan, now, host.board)) state.SkipWithError("game ended");
  }
  if (host.link.heard[1] != now || host.link.heard[3] != now)
    state.SkipWithError("the peers' blocks were not taken");
  benchmark::DoNotOptimize(host.link.sent_frames);
}
BENCHMARK(host_exchange_with_three_blocks);

void host_load_group_of_four(benchmark::State& state) {
  const std::unique_ptr<link_rig> rig = linked_four();
  lan_link_test::computer& host = rig->at(1);
  for (auto _ : state) host.link.load_group(*host.board);
  benchmark::DoNotOptimize(host.board->link_block()->counter);
}
BENCHMARK(host_load_group_of_four);

}  // namespace
