// The LAN's costs per frame: a host's pump in a linked game of four over
// loopback sockets, each member having sent its 490-byte link block, and one
// bulk packet built and handled.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

// Used for both the send size and the check of what arrived, so the two cannot drift apart.
constexpr size_t link_block_bytes = 490;

// A host and three members in a started linked game over loopback sockets.
struct linked_four {
  lan_config config = lan_test::config(1);
  std::vector<lan_test::session_ptr> sessions;
  bool ready = false;
  // Any step that fails returns early and leaves `ready` false; both benchmarks test it first and
  // skip with an error, so a half-formed game is not measured.
  linked_four() {
    for (int k = 0; k < 4; ++k) sessions.push_back(lan_test::make_session(config, "racer"));
    lan_session* host = sessions[0].get();
    if (!lan_host_room(host)) return;
    const lan_room room = lan_test::room_of(host);
    for (int k = 1; k < 4; ++k) lan_join_room(sessions[k].get(), room);
    // Joins complete only while both sides are pumped, so all sessions take turns until the host
    // counts four members, for at most 60 rounds.
    for (int frame = 0; frame < 60 && host->member_count < 4; ++frame) pump_all();
    const uint8_t start[] = {'K', 'X', 'L', 'S'};
    if (!lan_start_game(host, start, sizeof start)) return;
    for (int frame = 0; frame < 10; ++frame) pump_all();
    ready = host->roster_count == 4;
    for (const auto& s : sessions) ready = ready && lan_state(s.get()) == lan_playing;
  }
  void pump_all() {
    for (const auto& s : sessions) lan_pump(s.get());
  }
};

void host_pump_with_three_blocks(benchmark::State& state) {
  linked_four game;
  if (!game.ready) {
    state.SkipWithError("the linked game did not start");
    return;
  }
  std::array<uint8_t, link_block_bytes> block{};
  for (auto _ : state) {
    // Sending the three blocks and emptying the members' sockets happen with the clock stopped,
    // which leaves only the host's pump in the measured time.
    state.PauseTiming();
    for (int k = 1; k < 4; ++k) {
      block[0] = static_cast<uint8_t>(k);
      lan_send_block(game.sessions[k].get(), block.data(), block.size());
      lan_receive_only(game.sessions[k].get());  // the host's packets to it
    }
    state.ResumeTiming();
    lan_pump(game.sessions[0].get());
  }
  uint8_t out[lan_bulk_capacity];
  // One check after the loop: unless member 3's block came through with its full 490 bytes, the
  // run ends as an error instead of a figure for a pump with nothing to take.
  if (lan_receive_block(game.sessions[0].get(), 3, out) != link_block_bytes) {
    state.SkipWithError("the blocks did not arrive");
  }
}
BENCHMARK(host_pump_with_three_blocks);

void bulk_packet_built_and_handled(benchmark::State& state) {
  linked_four game;
  if (!game.ready) {
    state.SkipWithError("the linked game did not start");
    return;
  }
  lan_session* host = game.sessions[0].get();
  lan_session* member = game.sessions[1].get();
  const lan_address source = lan_test::main_address(member);
  std::array<uint8_t, link_block_bytes> block{};
  for (auto _ : state) {
    // The packet is written as the member would write it and goes straight to the host's handler
    // with the member's address as source, so no socket call is in the timed loop.
    lan_packet packet;
    lan_write_header(member, packet, lan_type::bulk);
    lan_put_u8(packet, member->epoch);
    lan_put_u8(packet, member->ready);
    // The length goes ahead of the bytes it counts, here 490.
    lan_put_u16(packet, static_cast<uint16_t>(block.size()));
    lan_put_bytes(packet, block.data(), block.size());
    lan_handle_packet(host, packet.data.data(), static_cast<size_t>(packet.position), source,
                      lan_main_socket);
    benchmark::DoNotOptimize(host->roster[1].data_length);
    // Changes one byte so that successive packets differ; the uint8_t wraps from 255 to 0.
    ++block[0];
  }
}
BENCHMARK(bulk_packet_built_and_handled);

}  // namespace
