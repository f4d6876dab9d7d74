// The linked race's parsers fed by arbitrary bytes. The first byte chooses:
// the start packet's check (even), or a link of two to four cabinets on one
// board of the synthetic game (odd) whose peers' stored bulk data, board
// bytes, clock and pause requests come from the input, with exchanges and
// loads before line 384 in between. Blocks mostly begin with a well-formed
// head so that their fields are reached. Nothing is sent: the session has
// no sockets and no peer addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_start.h"
#include "host/lan/lan_ui_state.h"
#include "machine/karvex.h"
#include "support/fuzz_input.h"
#include "tests/machine/synthetic_game.h"

namespace {

karvex& fuzz_board() {
  static karvex board(synthetic_game::make_regions());
  return board;
}

void check_start(kx_test::fuzz_input& in) {
  const uint32_t own = in.byte() & 1 ? 0x11223344u : in.value();
  const std::vector<uint8_t> packet(in.data + in.at, in.data + in.size);
  lan_ui_state lan;
  const std::optional<lan_start_packet> start = check_lan_start_packet(lan, packet, own);
  if (!start) return;
  // What is accepted is exactly what this build would have sent.
  if (make_lan_start_packet(start->fingerprint, start->generation, start->settings) != packet)
    std::abort();
}

// Bulk data for roster entry `slot`: mostly a block made by the link code
// as that cabinet would send it, with fields from the input, then bytes of
// the input over it.
std::vector<uint8_t> peer_data(kx_test::fuzz_input& in, const lan_link& link, int slot) {
  const uint8_t shape = in.byte();
  if (shape % 4 == 0) {
    std::vector<uint8_t> raw(in.byte() * 4u);
    for (uint8_t& b : raw) b = in.byte();
    return raw;
  }
  lan_link sender;
  const uint8_t odd = in.byte();
  sender.own_cabinet = odd % 8 == 0 ? 1 + in.byte() % lan_link_cabinets : slot + 1;
  sender.generation = shape % 4 == 1 ? in.value() : link.generation;
  sender.pause_state = odd % 8 == 1 ? in.byte() : in.byte() % 5;
  sender.active_mask = odd % 8 == 2 ? in.byte() : (in.byte() & 0x0F) | 1;
  sender.pause_sequence = in.value();
  kxcomm board;
  board.counter = in.value();
  for (int k = 0; k < 16; ++k) board.ram[in.byte() % 468] = in.byte();
  const lan_link_block block = make_lan_link_block(sender, board, in.value());
  std::vector<uint8_t> data(block.begin(), block.end());
  for (int k = in.byte() % 8 == 0 ? in.byte() % 4 : 0; k > 0; --k)
    data[in.byte() * 2u % data.size()] = in.byte();
  if (shape % 8 == 7) data.resize(in.byte() * 4u);
  return data;
}

void run_link(kx_test::fuzz_input& in) {
  const int count = 2 + in.byte() % 3;
  const int own = 1 + in.byte() % count;
  auto session = std::make_unique<lan_session>();
  session->config.mode = 1;
  session->state = lan_playing;
  session->roster_count = count;
  for (int k = 0; k < count; ++k) session->roster[k].id = 100u + static_cast<uint32_t>(k);
  session->own_id = 100u + static_cast<uint32_t>(own - 1);
  std::vector<uint32_t> ids(count);
  for (int k = 0; k < count; ++k) ids[k] = 100u + static_cast<uint32_t>(k);
  lan_retire_policy policy;
  if (in.byte() & 1) policy = [](const lan_link_image& last) { return last; };
  lan_link link;
  reset_lan_link(link, own, ids, in.value(), policy);
  lan_ui_state lan;
  lan.session = session.get();

  karvex& machine = fuzz_board();
  kxcomm& board = machine.link_block() ? *machine.link_block() : machine.attach_link_block();
  board.clear();
  board.enable = 1;
  board.ram[1] = own == 1 ? 1 : 2;

  uint64_t now = 0;
  for (int step = 0; step < 48 && !in.empty(); ++step) {
    const uint8_t op = in.byte();
    switch (op % 6) {
      case 0:
      case 1: {
        const int slot = in.byte() % count;
        lan_roster_entry& entry = session->roster[slot];
        const std::vector<uint8_t> data = peer_data(in, link, slot);
        const size_t length = std::min(data.size(), entry.data.size());
        if (length > 0) std::memcpy(entry.data.data(), data.data(), length);
        entry.data_length = length;
        break;
      }
      case 2:
        now += in.byte() * 40u;
        if (!link.exchange(lan, now, &machine))
          reset_lan_link(link, own, ids, link.generation, policy);
        break;
      case 3:
        link.set_pause(in.byte() & 1, now);
        break;
      case 4:
        try {
          if (linked_game_ready(link, machine)) link.load_group(machine);
        } catch (const std::invalid_argument&) {
          // A group the peers' images cannot form: the runner ends the game.
        } catch (const std::logic_error&) {
          // A departure without a policy: the exchange ends such a game first.
        }
        break;
      case 5:
        board.ram[in.byte() % 16] = in.byte();
        board.enable = in.byte() & 1;
        board.pending = in.byte() % 8 == 0;
        if (in.byte() % 8 == 0) session->roster[in.byte() % count].lost = 1;
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_test::fuzz_input in{data, size};
  if (in.byte() % 2 == 0) {
    check_start(in);
  } else {
    run_link(in);
  }
  return 0;
}
