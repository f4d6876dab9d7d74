// The racing game's link of cabinets in one process: what it reports per
// cabinet, how a retired master or slave keeps appearing to the others, a
// linked frame with the Live Monitor, and detaching on destruction, on
// boards running the synthetic game with link bytes written by the test.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "games/game_host/game_host.h"
#include "games/qd/qd.h"
#include "tests/machine/synthetic_game.h"

namespace qd = game::qd;

namespace {

using link_ram = kxcomm::link_ram;

// Owns five boards, of which the tests use number 4 as the monitor. Each test declares it before
// its links, so the links are destroyed first and can still detach from live boards.
struct cabinets {
  cabinets() {
    for (auto& board : boards) {
      board = std::make_unique<karvex>(synthetic_game::make_regions());
      board->reset();
    }
  }
  // Lends the pointer; the board stays owned by the array.
  karvex* operator[](int n) { return boards[n].get(); }
  // The game's link bytes: enabled, the mode, a car block flagged valid of
  // `seed`, and race parameters of `seed`.
  void game_writes(int n, uint8_t mode, uint8_t seed) {
    // A board has no link block until it joins a link, so make_local_link must come before this
    // call.
    kxcomm& link = *boards[n]->link_block();
    link.enable = 1;
    link.ram[1] = mode;
    link.ram[4] = 1;
    // The sum wraps at 256: with seed 10, byte 250 becomes 4. Different seeds make each sender's
    // data recognisable in another board's slots.
    for (int k = 6; k < 468; ++k) link.ram[k] = static_cast<uint8_t>(seed + k);
  }
  std::array<std::unique_ptr<karvex>, 5> boards;
};

// Car slot `slot` (0-3) as a board sees it: 452 bytes.
std::vector<uint8_t> slot_of(const karvex& board, int slot) {
  // Slot 1, for example, covers bytes 920 to 1371. The 452 bytes match bytes 16 to 467 of the
  // sender, so sender byte k is found at index k - 16 of the result.
  const auto first = board.link_block()->ram.begin() + 468 + 452 * slot;
  return {first, first + 452};
}

// The three expected values are 1 for the master, 2 for the next racer or 0 for the monitor, then
// the number of racers, then the exchanges made so far.
TEST(qd_local_link, cabinet_state_reports_each_position) {
  cabinets c;
  // In the list form the monitor is reported at position 4 however few racers there are, which
  // leaves position 2 empty here.
  std::unique_ptr<local_cabinet_link> list = qd::make_local_link({c[0], c[1]}, c[4]);
  c.game_writes(0, 1, 10);
  c.game_writes(1, 2, 20);
  c.game_writes(4, 0, 40);
  list->run_frame(0);
  EXPECT_EQ(list->cabinet_state(0), (cabinet_link_state{1, 2, 1}));
  EXPECT_EQ(list->cabinet_state(1), (cabinet_link_state{2, 2, 1}));
  EXPECT_EQ(list->cabinet_state(2), cabinet_link_state{});
  EXPECT_EQ(list->cabinet_state(4), (cabinet_link_state{0, 2, 1}));
  EXPECT_EQ(list->cabinet_state(5), cabinet_link_state{});
  // A position far out of range gives the default state instead of failing.
  EXPECT_EQ(list->cabinet_state(1000), cabinet_link_state{});
  // Destroying the link detaches the boards, so the next one starts with unlinked boards and its
  // bytes are written anew.
  list.reset();

  // The three-machine form reports the monitor at position 2, none at 4.
  std::unique_ptr<local_cabinet_link> trio = qd::make_local_link(c[0], c[1], c[4]);
  c.game_writes(0, 1, 10);
  c.game_writes(1, 2, 20);
  c.game_writes(4, 0, 40);
  trio->run_frame(0);
  // The second frame raises the exchange count to 2, while the racer count stays at 2.
  trio->run_frame(1);
  EXPECT_EQ(trio->cabinet_state(2), (cabinet_link_state{0, 2, 2}));
  EXPECT_EQ(trio->cabinet_state(4), cabinet_link_state{});
  trio.reset();

  // One cabinet with no monitor in the three-machine form: no monitor to report.
  std::unique_ptr<local_cabinet_link> pair = qd::make_local_link(c[0], c[1], nullptr);
  EXPECT_EQ(pair->cabinet_state(2), cabinet_link_state{});
  EXPECT_EQ(pair->cabinet_state(4), cabinet_link_state{});
  EXPECT_EQ(pair->cabinet_state(0), cabinet_link_state{}) << "linked, not yet exchanged";
}

TEST(qd_local_link, refuses_the_groups_the_link_cannot_make) {
  cabinets c;
  EXPECT_THROW(qd::make_local_link(c[0], nullptr, nullptr), std::invalid_argument);
  EXPECT_THROW(qd::make_local_link({c[0], c[1], c[2], c[3], c[4]}, nullptr), std::invalid_argument);
  EXPECT_THROW(qd::make_local_link({c[0], c[0]}, nullptr), std::invalid_argument);
  EXPECT_THROW(qd::make_local_link(c[0], c[1], c[1]), std::invalid_argument);
  // A refused group must leave no board attached, not even the valid ones named ahead of the bad
  // one.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(c[n]->link_block(), nullptr);
}

TEST(qd_local_link, the_retired_image_keeps_the_other_cabinets_racing) {
  link_ram stored{};
  link_ram live{};
  for (int k = 0; k < 4096; ++k) {
    // Stored values run from 1 to 251 and live ones from 3 to 243. A zero in the image was
    // therefore put there by the function, and below byte 468 the two sources differ at each
    // index, so the origin of a byte is clear.
    stored[k] = static_cast<uint8_t>(k % 251 + 1);
    live[k] = static_cast<uint8_t>(k % 241 + 3);
  }
  struct retired_case {
    uint8_t live_mode;
    bool master;
  };
  for (const retired_case c : {retired_case{1, true}, retired_case{2, false}}) {
    live[1] = c.live_mode;
    const link_ram image = qd::retired_cabinet_image(stored, live);
    EXPECT_EQ(image[0], stored[0]);
    EXPECT_EQ(image[1], c.live_mode);
    EXPECT_EQ(image[2], stored[2]);
    // Neither source holds 1 here (stored has 5, live has 7), so the function itself sets the
    // valid flag.
    EXPECT_EQ(image[4], 1);
    for (int k = 6; k < 16; ++k) EXPECT_EQ(image[k], live[k]) << k;
    for (int k = 16; k < 199; ++k) ASSERT_EQ(image[k], stored[k]) << k;
    for (int k = 199; k < 4096; ++k) {
      // For a master, bytes 200 to 467 follow the live RAM except byte 286. That byte, byte 199
      // and the rest up to 4095 are zero, and for a slave everything from 199 on is.
      const bool followed = c.master && k >= 200 && k < 468 && k != 286;
      ASSERT_EQ(image[k], followed ? live[k] : 0) << k << (c.master ? " master" : " slave");
    }
  }
}

TEST(qd_local_link, a_retired_master_and_slave_appear_to_the_others_as_retired) {
  cabinets c;
  std::unique_ptr<local_cabinet_link> link = qd::make_local_link({c[0], c[1], c[2]}, nullptr);
  c.game_writes(0, 1, 10);
  c.game_writes(1, 2, 20);
  c.game_writes(2, 2, 30);
  link->run_frame(0);

  // This board is not in the link, so retire must return false and leave the exchange count alone.
  karvex outsider(synthetic_game::make_regions());
  EXPECT_FALSE(link->retire(outsider));
  EXPECT_EQ(link->cabinet_state(0).exchanges, 1u) << "nothing changed";

  // Copies, not references, taken before retiring, because both boards are rewritten with new
  // seeds below.
  const link_ram master_at_retire = c[0]->link_block()->ram;
  const link_ram slave_at_retire = c[1]->link_block()->ram;
  ASSERT_TRUE(link->retire(*c[0]));
  ASSERT_TRUE(link->retire(*c[1]));
  // The retired boards go on writing; the master's car data is still followed.
  c.game_writes(0, 1, 50);
  c.game_writes(1, 2, 60);
  link->run_frame(1);

  const std::vector<uint8_t> master_seen = slot_of(*c[2], 0);
  const std::vector<uint8_t> slave_seen = slot_of(*c[2], 1);
  const link_ram& master_live = c[0]->link_block()->ram;
  for (int k = 16; k < 468; ++k) {
    // Byte 20 should still be 10 + 20 = 30 from before the retirement, not 70, whereas byte 200
    // should be the new 50 + 200 = 250.
    const uint8_t master_expected = k < 199                  ? master_at_retire[k]
                                    : (k >= 200 && k != 286) ? master_live[k]
                                                             : 0;
    ASSERT_EQ(master_seen[k - 16], master_expected) << k;
    ASSERT_EQ(slave_seen[k - 16], k < 199 ? slave_at_retire[k] : 0) << k;
  }
  // Race parameters still follow the retired master's live RAM.
  EXPECT_EQ(c[2]->link_block()->ram[6], static_cast<uint8_t>(50 + 6));
  // Each retired board sees its own live RAM in its own slot.
  EXPECT_EQ(slot_of(*c[1], 1), std::vector<uint8_t>(c[1]->link_block()->ram.begin() + 16,
                                                    c[1]->link_block()->ram.begin() + 468));
  // Retired boards still count as racers, so the third cabinet goes on seeing three.
  EXPECT_EQ(link->cabinet_state(2), (cabinet_link_state{3, 3, 2}));
}

TEST(qd_local_link, a_linked_frame_runs_the_cabinets_and_the_monitor_in_lockstep) {
  cabinets c;
  std::vector<karvex*> sources;
  // The callback writes into sources by reference, and destroying the link calls it once more. The
  // vector must therefore be declared before the link, so that it outlives it.
  c[4]->gameplay().observe_link_source = [&sources](karvex* source) { sources.push_back(source); };
  std::unique_ptr<local_cabinet_link> link = qd::make_local_link({c[0], c[1]}, c[4]);
  c.game_writes(0, 1, 10);
  c.game_writes(1, 2, 20);
  c.game_writes(4, 0, 40);
  for (uint64_t frame = 0; frame < 3; ++frame) link->run_frame(frame);
  // The master is handed over once per frame, and making the link adds no call of its own.
  EXPECT_EQ(sources, (std::vector<karvex*>{c[0], c[0], c[0]}));
  for (int n : {0, 1, 4}) {
    EXPECT_EQ(c[n]->frame_counter(), 3u) << n;
    EXPECT_EQ(c[n]->link_block()->counter, 3u) << n;
  }
  EXPECT_EQ(slot_of(*c[4], 1), slot_of(*c[0], 1));
}

TEST(qd_local_link, destruction_detaches_every_machine_for_a_new_link) {
  cabinets c;
  std::vector<karvex*> sources;
  for (int n : {0, 1, 4})
    c[n]->gameplay().observe_link_source = [&sources](karvex* source) {
      sources.push_back(source);
    };
  std::unique_ptr<local_cabinet_link> link = qd::make_local_link({c[0], c[1]}, c[4]);
  link.reset();
  // One null per board and nothing before it: linking is silent, and each board is told once that
  // its source is gone.
  EXPECT_EQ(sources, (std::vector<karvex*>{nullptr, nullptr, nullptr}));
  for (int n : {0, 1, 4}) {
    EXPECT_EQ(c[n]->link_block(), nullptr);
    EXPECT_FALSE(c[n]->external_link_exchange());
  }
  // The same boards return in swapped roles, so position 1 is now c[0], the slave.
  link = qd::make_local_link(c[1], c[0], c[4]);
  c.game_writes(1, 1, 10);
  c.game_writes(0, 2, 20);
  link->run_frame(0);
  EXPECT_EQ(link->cabinet_state(1), (cabinet_link_state{2, 2, 1}));
}

TEST(qd_local_link, the_racing_host_hands_out_both_forms) {
  cabinets c;
  std::unique_ptr<game_host> host = qd::make_host();
  std::unique_ptr<local_cabinet_link> trio = host->make_local_link(c[0], c[1], c[4]);
  ASSERT_NE(trio, nullptr);
  EXPECT_NE(c[4]->link_block(), nullptr);
  // Frees the three boards before the four-cabinet link takes them again.
  trio.reset();
  std::unique_ptr<local_cabinet_link> four = host->make_local_link({c[0], c[1], c[2], c[3]}, c[4]);
  ASSERT_NE(four, nullptr);
  for (int n = 0; n < 5; ++n) EXPECT_NE(c[n]->link_block(), nullptr);
}

}  // namespace
