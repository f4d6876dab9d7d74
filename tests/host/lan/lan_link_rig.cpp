/*
 * Runs the linked race's exchange between up to four computers in one process, with plain copies
 * between rosters in place of a network. A round lets each cabinet load its group if its peers are
 * ready, then makes its exchange, which leaves the block to send in the cabinet's own roster slot;
 * carry() then copies that slot to the others. The boards are shared by all rigs of the program,
 * so only one rig may be in use at a time.
 */
#include "lan_link_rig.h"

#include <array>
#include <cstring>

#include "tests/machine/synthetic_game.h"

namespace lan_link_test {

namespace {

// Built on first use and kept until the program ends; the cabinet must be 1 to 4.
karvex& pooled_board(int cabinet) {
  static const karvex_regions regions = synthetic_game::make_regions();
  static std::array<std::unique_ptr<karvex>, 4> boards;
  std::unique_ptr<karvex>& board = boards[cabinet - 1];
  if (!board) board = std::make_unique<karvex>(karvex_regions(regions));
  return *board;
}

}  // namespace

link_rig::link_rig(int count, lan_retire_policy policy) {
  std::vector<uint32_t> ids;
  for (int k = 1; k <= count; ++k) ids.push_back(roster_id(k));
  for (int k = 1; k <= count; ++k) {
    auto pc = std::make_unique<computer>();
    pc->session = std::make_unique<lan_session>();
    lan_session& session = *pc->session;
    session.config.mode = 1;
    session.state = lan_playing;
    session.own_id = roster_id(k);
    session.roster_count = count;
    // All computers hold the same roster in the same order, cabinet k at index k - 1; carry() and
    // lose() index by that.
    for (int j = 0; j < count; ++j) session.roster[j].id = roster_id(j + 1);
    pc->lan.session = &session;
    reset_lan_link(pc->link, k, ids, test_generation, policy);
    pc->board = &pooled_board(k);
    // A pooled board may still carry the link block of an earlier rig, so it is dropped before a
    // new one is attached.
    pc->board->detach_link_block();
    pc->board->attach_link_block();
    computers_.push_back(std::move(pc));
  }
}

void link_rig::game_links(int cabinet) {
  kxcomm& link = *at(cabinet).board->link_block();
  link.enable = 1;
  link.ram[1] = cabinet == 1 ? 1 : 2;
  link.ram[4] = 1;
  // The values tell cabinets apart: for cabinet 2, ram[6] is 2 * 16 + 6 = 38 and the car block
  // starts at 80.
  for (int k = 6; k < 16; ++k) link.ram[k] = static_cast<uint8_t>(cabinet * 16 + k);
  for (int k = 0; k < kxcomm::car_block_size; ++k)
    link.ram[kxcomm::own_car_block + k] = static_cast<uint8_t>(cabinet * 40 + k);
}

void link_rig::frame(int cabinet) {
  computer& pc = at(cabinet);
  if (!pc.frozen && linked_game_ready(pc.link, *pc.board)) pc.link.load_group(*pc.board);
}

bool link_rig::pass(int cabinet, uint64_t now) {
  computer& pc = at(cabinet);
  return pc.link.exchange(pc.lan, now, pc.board);
}

bool link_rig::round(uint64_t now) {
  bool going = true;
  for (int k = 1; k <= count(); ++k) {
    frame(k);
    const bool on = pass(k, now);
    // The exchange ran before this test, so the remaining cabinets still get their turn after one
    // game has ended.
    going = going && (on || at(k).cut);
  }
  carry();
  return going;
}

void link_rig::carry() {
  for (int from = 0; from < count(); ++from) {
    // The others keep the last block they had from a cut cabinet, which itself still receives
    // theirs.
    if (computers_[from]->cut) continue;
    const lan_roster_entry& sent = computers_[from]->session->roster[from];
    for (int to = 0; to < count(); ++to) {
      if (to == from) continue;
      lan_roster_entry& entry = computers_[to]->session->roster[from];
      entry.data = sent.data;
      entry.data_length = sent.data_length;
    }
  }
}

void link_rig::lose(int cabinet) {
  for (int k = 0; k < count(); ++k) {
    if (k != cabinet - 1) computers_[k]->session->roster[cabinet - 1].lost = 1;
  }
}

}  // namespace lan_link_test
