// Cabinets linked in one process: the group's argument errors, the lockstep
// frame and its exchange (car blocks, race parameters, the relay), the
// failures a board latches, retiring a cabinet and detaching, on boards
// running the synthetic game with link bytes written as a racing game would.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/linked_pair.h"
#include "tests/machine/synthetic_game.h"

namespace {

using link_ram = kxcomm::link_ram;

std::unique_ptr<karvex> make_board() {
  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  board->reset();
  return board;
}

// The game's side of a link block: enabled, a mode, a car block flagged
// valid and filled with `seed`, race parameters of `seed`.
void game_writes(karvex& board, uint8_t mode, uint8_t seed) {
  // The board must already be in a group, since its link block is null before that; the tests
  // build the group first and write the bytes afterwards.
  kxcomm& link = *board.link_block();
  link.enable = 1;
  // Mode 1 is the master, 2 a slave and 0 the relay, which is the monitor.
  link.ram[1] = mode;
  link.ram[4] = 1;
  // Bytes 6 to 15 are the race parameters and 16 to 467 the car block, with different formulas so
  // that one cannot pass for the other. Seed 10 gives 16 at byte 6 and 46 at byte 16. Sums above
  // 255 wrap: seed 90 gives 286 at byte 16, stored as 30.
  for (int k = 6; k < 16; ++k) link.ram[k] = static_cast<uint8_t>(seed + k);
  for (int k = 16; k < 468; ++k) link.ram[k] = static_cast<uint8_t>(seed * 3 + k);
}

// Car slot `slot` of a link RAM holds the car block of a board filled with `seed`.
bool slot_holds(const link_ram& ram, int slot, uint8_t seed) {
  // Byte k of a slot comes from byte 16 + k of the sender's RAM, so the same formula is used with
  // that offset. For seed 20 the slot must begin with 20 * 3 + 16 = 76.
  for (int k = 0; k < kxcomm::car_block_size; ++k) {
    if (ram[kxcomm::first_car_slot + kxcomm::car_block_size * slot + k] !=
        static_cast<uint8_t>(seed * 3 + 16 + k))
      return false;
  }
  return true;
}

// What `action` throws: its kind (std::invalid_argument for a group that
// cannot be formed, std::logic_error for a frame that cannot run) and text.
std::string error_of(const std::function<void()>& action) {
  // The order of the handlers matters: std::invalid_argument derives from std::logic_error, so
  // with the two exchanged a refused group would be reported as a frame error. An action that
  // throws nothing gives an empty string.
  try {
    action();
  } catch (const std::invalid_argument& error) {
    return std::string("invalid_argument: ") + error.what();
  } catch (const std::logic_error& error) {
    return std::string("logic_error: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
  return "";
}

// Owns five boards, enough for four players and a monitor, or for one player too many. Tests
// declare it before the group, so the group is destroyed first and can still detach from living
// boards.
struct linked_boards {
  linked_boards() {
    for (auto& board : boards) board = make_board();
  }
  karvex* operator[](int n) { return boards[n].get(); }
  std::array<std::unique_ptr<karvex>, 5> boards;
};

TEST(linked_pair, refuses_groups_it_cannot_link) {
  linked_boards b;
  const std::string count =
      "invalid_argument: linked cabinets require two to four players or a monitor";
  const std::string distinct = "invalid_argument: linked cabinets must be distinct machines";
  struct refused {
    std::vector<karvex*> cabinets;
    karvex* monitor;
    std::string text;
  };
  // The counts tried are none, one without a monitor, and five. The others name a board twice,
  // once as player and monitor, or pass a null pointer, which is refused with the same text as a
  // repeated board.
  const std::vector<refused> cases = {
      {{}, b[4], count},
      {{b[0]}, nullptr, count},
      {{b[0], b[1], b[2], b[3], b[4]}, nullptr, count},
      {{b[0], b[4]}, b[4], distinct},
      {{b[0], b[0]}, nullptr, distinct},
      {{b[0], nullptr}, nullptr, distinct},
  };
  for (const refused& c : cases) {
    EXPECT_EQ(error_of([&] { linked_pair group(c.cabinets, c.monitor); }), c.text);
    // The boards are shared by all the cases, so a group refused halfway must not leave a link
    // block on the ones it had already looked at.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(b[n]->link_block(), nullptr) << "nothing is linked";
  }
  // One player is enough when there is a monitor, and the boards refused above can still be
  // linked.
  linked_pair lone(std::vector<karvex*>{b[0]}, b[4]);
  EXPECT_NE(b[0]->link_block(), nullptr);
  EXPECT_TRUE(b[0]->external_link_exchange());
  EXPECT_TRUE(b[4]->external_link_exchange());
}

TEST(linked_pair, a_frame_runs_every_machine_in_lockstep_and_loads_the_group_at_line_384) {
  linked_boards b;
  std::vector<int> observed_at_line;
  std::vector<karvex*> observed;
  b[4]->gameplay().observe_link_source = [&](karvex* source) {
    observed.push_back(source);
    // Line counters are not negative, so the sum is 0 only when both boards stand at the start of
    // a frame. The monitor must not be told of its source in the middle of one.
    observed_at_line.push_back(b[0]->line_counter() + b[4]->line_counter());
  };
  // The relay's own car slot and race parameters before the exchange.
  std::vector<int> lines_seen;
  b[1]->line_hook = [&](int line) {
    if (line == 383 || line == 384) lines_seen.push_back(b[1]->link_block()->ram[3]);
  };
  linked_pair group({b[0], b[1]}, b[4]);
  // Three different seeds, so that each car block and each set of race parameters can be traced to
  // its board.
  game_writes(*b[0], 1, 10);
  game_writes(*b[1], 2, 20);
  game_writes(*b[4], 0, 40);

  group.run_frame();
  EXPECT_EQ((std::vector<karvex*>{b[0]}), observed);
  EXPECT_EQ((std::vector<int>{0}), observed_at_line);
  EXPECT_EQ((std::vector<int>{0, 2}), lines_seen) << "loaded between lines 383 and 384";
  for (int n : {0, 1, 4}) {
    EXPECT_EQ(b[n]->line_counter(), 0);
    EXPECT_EQ(b[n]->frame_counter(), 1u);
  }
  const kxcomm& master = *b[0]->link_block();
  const kxcomm& slave = *b[1]->link_block();
  const kxcomm& relay = *b[4]->link_block();
  // In order: the linked mark, the board's ID, the number of players and the exchanges done.
  // Players are numbered from 1 with the master first; the relay has ID 0 and is not counted, so
  // byte 3 is 2 on all three boards.
  EXPECT_EQ((std::array<int, 4>{master.ram[0], master.ram[2], master.ram[3], int(master.counter)}),
            (std::array<int, 4>{1, 1, 2, 1}));
  EXPECT_EQ((std::array<int, 4>{slave.ram[0], slave.ram[2], slave.ram[3], int(slave.counter)}),
            (std::array<int, 4>{1, 2, 2, 1}));
  EXPECT_EQ((std::array<int, 4>{relay.ram[0], relay.ram[2], relay.ram[3], int(relay.counter)}),
            (std::array<int, 4>{1, 0, 2, 1}));
  // The slots hold the players in the order of the group, the same on each machine. The monitor
  // wrote seed 40 into its own RAM, but that block gets no slot.
  for (const kxcomm* link : {&master, &slave, &relay}) {
    EXPECT_TRUE(slot_holds(link->ram, 0, 10));
    EXPECT_TRUE(slot_holds(link->ram, 1, 20));
    EXPECT_EQ(link->ready, 1);
  }
  EXPECT_EQ(master.ram[6], 16) << "the master keeps its own race parameters";
  // The slave had written 20 + 6 = 26 here, and the exchange replaces it by the master's 10 + 6 =
  // 16. The relay's byte 15 is likewise the master's 10 + 15 = 25.
  EXPECT_EQ(slave.ram[6], 16);
  EXPECT_EQ(relay.ram[15], 25);
  // The images are taken from the boards before any of them is loaded, so the slave's own 26 is
  // still there. Loading one board before gathering the next would mix old and new data.
  EXPECT_EQ(group.images()[1][6], 26) << "images are the boards' RAM as gathered";

  group.run_frame();
  EXPECT_EQ(master.counter, 2u);
  EXPECT_EQ(relay.counter, 2u);
  EXPECT_EQ(observed.size(), 2u);
}

TEST(linked_pair, groups_of_two_to_four_cabinets_and_a_monitor_share_every_car_block) {
  for (int count = 2; count <= 4; ++count) {
    linked_boards b;
    // Four places are filled with the first four boards and then cut to the count, so the monitor
    // at index 4 stays out of the list.
    std::vector<karvex*> cabinets(b.boards.size() - 1);
    for (int n = 0; n < 4; ++n) cabinets[n] = b[n];
    cabinets.resize(count);
    linked_pair group(cabinets, b[4]);
    for (int n = 0; n < count; ++n)
      game_writes(*b[n], n == 0 ? 1 : 2, static_cast<uint8_t>(10 * (n + 1)));
    game_writes(*b[4], 0, 90);
    group.run_frame();
    for (int n : {0, 1, 2, 3, 4}) {
      // Boards from the count up to 3 are not in this group and have no link block to look at.
      if (n >= count && n != 4) continue;
      const kxcomm& link = *b[n]->link_block();
      const std::string label = std::to_string(count) + " cabinets, board " + std::to_string(n);
      EXPECT_EQ(link.ram[0], 1) << label;
      // The ID follows the place in the list and not the mode byte, as the slaves all have mode 2.
      EXPECT_EQ(link.ram[2], n == 4 ? 0 : n + 1) << label;
      EXPECT_EQ(link.ram[3], count) << label;
      EXPECT_EQ(link.counter, 1u) << label;
      for (int k = 0; k < count; ++k)
        EXPECT_TRUE(slot_holds(link.ram, k, static_cast<uint8_t>(10 * (k + 1)))) << label << k;
      EXPECT_EQ(link.ram[6], 16) << label << ": the master's race parameters";
    }
  }
}

TEST(linked_pair, a_second_master_throws_at_line_384_before_any_machine_runs_it) {
  linked_boards b;
  linked_pair group({b[0], b[1], b[2]}, b[4]);
  game_writes(*b[0], 1, 10);
  game_writes(*b[1], 2, 20);
  game_writes(*b[2], 2, 30);
  game_writes(*b[4], 0, 40);
  // A complete frame first brings each counter to 1, so the checks below can tell that the failed
  // frame added nothing.
  group.run_frame();
  // Cabinet 2's game turns it into a master partway through the next frame.
  b[1]->line_hook = [&](int line) {
    if (line == 200) b[1]->link_block()->ram[1] = 1;
  };
  EXPECT_EQ(error_of([&] { group.run_frame(); }),
            "logic_error: linked cabinets must be configured as master and slaves");
  // The error comes once the boards have reached the exchange line together and before one of them
  // is loaded, so they agree on where they stopped.
  for (int n : {0, 1, 2, 4}) {
    EXPECT_EQ(b[n]->line_counter(), karvex::vblank_line) << n;
    EXPECT_EQ(b[n]->link_block()->counter, 1u) << n << ": no board was loaded";
  }
  // The failed frame is not wound back. The boards are still partway through it, so the next call
  // is refused for its starting line before the roles are looked at again.
  EXPECT_EQ(error_of([&] { group.run_frame(); }),
            "logic_error: linked cabinets must start at a frame boundary");
}

TEST(linked_pair, no_exchange_while_a_cabinet_is_not_ready_to_link) {
  linked_boards b;
  linked_pair group({b[0], b[1]}, nullptr);
  game_writes(*b[0], 1, 10);
  game_writes(*b[1], 2, 20);
  // A link that is switched off is a normal state while a game starts up. The frame runs, the
  // exchange is left out for the whole group, and nothing is thrown.
  b[1]->link_block()->enable = 0;
  group.run_frame();
  EXPECT_EQ(b[0]->link_block()->counter, 0u);
  b[1]->link_block()->enable = 1;
  // Mode 3 is neither master nor slave and counts as not ready. That differs from two masters,
  // which are both valid modes in a wrong combination and throw.
  b[1]->link_block()->ram[1] = 3;
  group.run_frame();
  EXPECT_EQ(b[0]->link_block()->counter, 0u);
}

TEST(linked_pair, frame_errors_are_thrown_with_their_texts) {
  {
    linked_boards b;
    linked_pair group({b[0], b[1]}, nullptr);
    // Only the second cabinet is moved, so the check has to cover the whole group and not just its
    // first machine.
    b[1]->set_line_counter(5);
    EXPECT_EQ(error_of([&] { group.run_frame(); }),
              "logic_error: linked cabinets must start at a frame boundary");
  }
  {
    linked_boards b;
    linked_pair group({b[0], b[1]}, nullptr);
    game_writes(*b[0], 1, 10);
    game_writes(*b[1], 1, 20);
    EXPECT_EQ(error_of([&] { group.run_frame(); }),
              "logic_error: linked cabinets must be configured as master and slaves");
  }
  {
    linked_boards b;
    linked_pair group({b[0], b[1]}, nullptr);
    // The group object outlives its links here; a later frame must fail with a message of its own
    // and not touch the boards.
    group.detach();
    EXPECT_EQ(error_of([&] { group.run_frame(); }),
              "logic_error: linked cabinets are disconnected");
  }
  {
    // The boards' own exchange hooks guard against being called.
    linked_boards b;
    linked_pair group({b[0]}, b[4]);
    link_ram partner{};
    // The exchange is done by the group for all boards at once, so a board publishing by itself is
    // an error. Players and monitor have different texts, which tells which kind of board made the
    // call.
    EXPECT_EQ(error_of([&] { b[0]->link_block()->publisher(*b[0], {}, partner); }),
              "logic_error: group links exchange snapshots together");
    EXPECT_EQ(error_of([&] { b[4]->link_block()->publisher(*b[4], {}, partner); }),
              "logic_error: a relay must not publish racing data");
  }
}

TEST(linked_pair, a_lone_master_is_a_group_of_one_and_a_lone_slave_fails_for_good) {
  linked_boards b;
  linked_pair lone_master({b[0]}, b[4]);
  game_writes(*b[0], 1, 10);
  game_writes(*b[4], 0, 40);
  lone_master.run_frame();
  // With one player the count is 1 on both machines, and slot 0 holds the master's own car block.
  EXPECT_EQ(b[0]->link_block()->ram[3], 1);
  EXPECT_TRUE(slot_holds(b[0]->link_block()->ram, 0, 10));
  EXPECT_EQ(b[4]->link_block()->ram[3], 1);
  EXPECT_TRUE(slot_holds(b[4]->link_block()->ram, 0, 10));

  // A second group on other boards while the first is still linked; the two share nothing.
  linked_pair lone_slave({b[1]}, b[3]);
  game_writes(*b[1], 2, 20);
  game_writes(*b[3], 0, 40);
  // Keeps whatever the failure prints out of the test's output. The capture has to be ended even
  // though its text is not used, because only one can be active at a time.
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of([&] { lone_slave.run_frame(); }),
            "logic_error: linked cabinets must be configured as master and slaves");
  testing::internal::GetCapturedStderr();
}

TEST(linked_pair, a_relay_in_a_racing_mode_is_logged_and_latched) {
  // Each monitor's failure is told on its own machine's log, so a second
  // session's monitor is logged too.
  for (int session = 0; session < 2; ++session) {
    linked_boards b;
    linked_pair group({b[0], b[1]}, b[4]);
    game_writes(*b[0], 1, 10);
    game_writes(*b[1], 2, 20);
    // Mode 2 is valid for a player but not for the monitor. The fault is the monitor's alone, so
    // it is logged and marked there and no exception stops the group.
    game_writes(*b[4], 2, 40);
    testing::internal::CaptureStderr();
    group.run_frame();
    // The mode is put right before the second frame, to show that this does not bring the relay
    // back.
    b[4]->link_block()->ram[1] = 0;
    group.run_frame();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Karvex relay: expected relay/master/slave modes 0/1/2\n"),
              std::string::npos)
        << session;
    const kxcomm& relay = *b[4]->link_block();
    // 255 in byte 0 marks a failed link, where a working one has 1.
    EXPECT_EQ(relay.ram[0], 255);
    EXPECT_EQ(relay.pending, 1) << "the failure stays latched";
    EXPECT_EQ(relay.counter, 0u);
    // Both frames were exchanged among the players, so one of them counts 2 while the relay stays
    // at 0.
    EXPECT_EQ(b[0]->link_block()->counter, 2u) << "the racers go on";
  }
}

TEST(linked_pair, group_loads_refuse_malformed_groups) {
  // Works on a link block without a board or group, so the checks tried are those of join_group
  // and join_relay themselves.
  kxcomm link;
  link.enable = 1;
  link.ram[1] = 2;
  link_ram master{}, slave{};
  master[1] = 1;
  slave[1] = 2;
  const std::vector<link_ram> two = {master, slave};
  struct refused {
    unsigned id;
    std::vector<link_ram> images;
    std::string text;
  };
  const std::string size =
      "invalid_argument: Karvex link requires two to four cabinets and a valid ID";
  // IDs run from 1 to the number of images, so 0 and 3 are both outside a group of two. In the
  // last case the group and the ID are valid, but ID 1 is the master's place while this block's
  // own mode is 2.
  const std::vector<refused> cases = {
      {1, {master}, size},
      {1, {master, slave, slave, slave, slave}, size},
      {0, two, size},
      {3, two, size},
      {2, {slave, slave}, "invalid_argument: Karvex link requires one master followed by slaves"},
      {2, {master, master}, "invalid_argument: Karvex link requires one master followed by slaves"},
      {1, two, "invalid_argument: Karvex link cabinet role does not match its ID"},
  };
  for (const refused& c : cases) {
    EXPECT_EQ(error_of([&] { link.join_group(c.id, c.images); }), c.text) << c.id;
    EXPECT_EQ(link.counter, 0u);
  }
  EXPECT_EQ(error_of([&] { link.join_relay(std::vector<link_ram>{}); }),
            "invalid_argument: Karvex relay requires one to four racers");
  // ID 2 with these two images is a valid load. Only the pending failure stops it, and it does so
  // by setting the mark 255 and not by throwing.
  link.pending = 1;
  link.join_group(2, two);
  EXPECT_EQ(link.ram[0], 255);
  EXPECT_EQ(link.counter, 0u);
  // The mark is cleared first so that a new 255 would be seen. ID 9 with no images would otherwise
  // be refused, so a disabled block has to return before its arguments are checked.
  link.enable = 0;
  link.ram[0] = 0;
  link.join_group(9, {});
  EXPECT_EQ(link.ram[0], 0) << "a disabled board takes nothing";
}

TEST(linked_pair, a_retired_cabinet_shows_its_published_image_and_sees_its_live_ram) {
  linked_boards b;
  linked_pair group({b[0], b[1], b[2]}, b[4]);
  game_writes(*b[0], 1, 10);
  game_writes(*b[1], 2, 20);
  game_writes(*b[2], 2, 30);
  game_writes(*b[4], 0, 40);
  group.run_frame();

  karvex outsider(synthetic_game::make_regions());
  // A board that is not in the group is turned down with false, not with an exception.
  EXPECT_FALSE(group.retire(outsider, {}));
  std::vector<std::pair<link_ram, link_ram>> calls;
  // From now on the group asks this function what to show for the cabinet, giving it the RAM as it
  // was at retirement and the RAM as it is now.
  ASSERT_TRUE(group.retire(*b[1], [&](const link_ram& previous, const link_ram& live) {
    calls.emplace_back(previous, live);
    // Starts from the earlier image so that the mode and the other leading bytes stay valid for
    // the role check; only the car block is replaced by a value that is easy to find.
    link_ram shown = previous;
    for (int k = 16; k < 468; ++k) shown[k] = 0x77;
    return shown;
  }));
  // The board goes on changing its RAM; the others see the transform's image.
  game_writes(*b[1], 2, 50);
  group.run_frame();
  // One call for the one frame run since; retiring the cabinet does not call the function by
  // itself.
  ASSERT_EQ(calls.size(), 1u);
  // The two arguments are told apart by their seeds: 50 * 3 + 16 = 166 for the live RAM and 20 * 3
  // + 16 = 76 for the retired image.
  EXPECT_EQ(calls[0].second[16], static_cast<uint8_t>(50 * 3 + 16)) << "the live RAM";
  EXPECT_EQ(calls[0].first[16], static_cast<uint8_t>(20 * 3 + 16)) << "the RAM when retired";
  for (int n : {0, 2, 4}) {
    const link_ram& ram = b[n]->link_block()->ram;
    EXPECT_EQ(ram[kxcomm::first_car_slot + kxcomm::car_block_size], 0x77) << n;
  }
  // The retired cabinet does not see the 0x77 picture of itself. Its game goes on with its own
  // live car, while the other players' slots are filled as usual.
  EXPECT_TRUE(slot_holds(b[1]->link_block()->ram, 1, 50)) << "its own slot is its live RAM";
  EXPECT_TRUE(slot_holds(b[1]->link_block()->ram, 2, 30));

  // A cabinet of the group that lost its link block is not retired, and
  // its image stays as the group last built it.
  const link_ram kept = group.images()[2];
  // Takes the link block away behind the group's back, so the group still lists the board but has
  // no RAM to read from it.
  b[2]->detach_link_block();
  EXPECT_FALSE(group.retire(*b[2], {}));
  EXPECT_EQ(group.images()[2], kept);
}

TEST(linked_pair, detaching_leaves_every_machine_free_to_link_again) {
  linked_boards b;
  std::vector<karvex*> observed;
  for (int n : {0, 4})
    b[n]->gameplay().observe_link_source = [&observed](karvex* source) {
      // Both hooks add to one list, so the check below also covers the order in which the reports
      // arrive.
      observed.push_back(source);
    };
  {
    // The inner block ends the group's life, so its destructor must do the detaching without an
    // explicit call.
    linked_pair group({b[0], b[1]}, b[4]);
    game_writes(*b[0], 1, 10);
    game_writes(*b[1], 2, 20);
    group.run_frame();
  }
  // The frame reports the first cabinet as source once. Ending the group adds two null reports, so
  // that a source from a group that is gone is not kept.
  EXPECT_EQ((std::vector<karvex*>{b[0], nullptr, nullptr}), observed);
  for (int n : {0, 1, 4}) {
    EXPECT_EQ(b[n]->link_block(), nullptr);
    EXPECT_FALSE(b[n]->external_link_exchange());
  }
  // A machine on its own runs its frames again.
  b[0]->run_frame();
  // The former slave now comes first, and the group must keep the order it was given, since the
  // IDs follow from it.
  linked_pair again({b[1], b[0]}, b[4]);
  EXPECT_EQ(again.cabinets(), (std::vector<karvex*>{b[1], b[0]}));
  // The earlier link had already counted one exchange; the new one begins at 0, so nothing is
  // carried over.
  EXPECT_EQ(b[0]->link_block()->counter, 0u);
}

}  // namespace
