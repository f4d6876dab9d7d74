// The Live Monitor's capture of the master's computer cars and their serving
// at the observer's course-cell reads, on two synthetic racing boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "games/qd/qd.h"
#include "qd_link_boards.h"
#include "tests/machine/synthetic_game.h"

namespace qd = game::qd;
using qd_test::car_record;
using qd_test::peek32;
using qd_test::peek8;
using qd_test::poke8;

namespace {

// Reads made with the program counter at this address are the ones the monitor serves; the tests
// pass 0xfedd00 instead to see a read go through unserved.
constexpr uint32_t cell_routine = 0xfedd6b;

struct monitor_race {
  // The observer is built before the master, following the order of the two members below, and
  // each board is owned here. A case may destroy or replace the master alone.
  monitor_race() : observer(qd_test::link_board()), master(qd_test::link_board()) {
    qd_test::racing_link(*observer, 0, 2, 0);
    qd_test::racing_link(*master, 1, 2, 1);
    // Each car gets the same last argument on both boards but a different one before it: car 7
    // gets 8 on the master and 107 on the observer. A served value can thus be told from the
    // observer's own while the driver check still passes.
    for (int n = 0; n < 16; ++n) {
      qd_test::fill_car(*master, n, static_cast<uint8_t>(n + 1), static_cast<uint8_t>(n));
      qd_test::fill_car(*observer, n, static_cast<uint8_t>(100 + n), static_cast<uint8_t>(n));
    }
  }
  qd::gameplay_state& state() { return *qd::racing_state(*observer); }
  // Passes null once a case has reset the master, which is how the "no source" case is made.
  void observe() { observer->gameplay().observe_link_source(master.get()); }
  // The observer's game reading a car's course cell at the routine `pc`.
  uint16_t read_cell(int car, uint32_t pc = cell_routine) {
    // The program counter and register 25 must both be set before the read, because whether it is
    // served depends on them as well as on the address.
    observer->cpu().m_reg[v60_reg::pc] = pc;
    observer->cpu().m_reg[25] = car_record(car);
    return observer->read16(car_record(car) + 0x34);
  }
  // Peeks at memory instead of using read16, so the expected value does not come from the read
  // path under test. The cast keeps the low half of the word, which is what a 16-bit read at that
  // address gives.
  uint16_t cell_of(const karvex& board, int car) {
    return static_cast<uint16_t>(peek32(board, car_record(car) + 0x34));
  }

  std::unique_ptr<karvex> observer;
  std::unique_ptr<karvex> master;
};

// With two racers, records 0 and 1 belong to people, so the capture covers the other fourteen.
TEST(qd_live_monitor, two_racers_capture_records_2_to_15_and_serve_them_at_the_cell_routine) {
  monitor_race race;
  race.observe();
  const qd::gameplay_state& s = race.state();
  ASSERT_EQ(s.monitor_racers, 2);
  for (int n = 2; n < 16; ++n) {
    EXPECT_EQ(s.monitor_cars[n].status, peek32(*race.master, car_record(n))) << n;
    // 434 bytes from 0x14 end just before 0x1c6, the same range that the served read is checked
    // over below.
    for (uint32_t k = 0; k < 434; ++k)
      ASSERT_EQ(s.monitor_cars[n].block[k], peek8(*race.master, car_record(n) + 0x14 + k)) << n;
  }
  EXPECT_EQ(s.monitor_cars[0].status, 0u);
  EXPECT_EQ(s.monitor_cars[1].status, 0u);

  // The human racers' cars keep the observer's own values.
  for (int n : {0, 1}) {
    // Taken before the read, so that a status word written by the read would show up as a
    // difference.
    const uint32_t status = peek32(*race.observer, car_record(n));
    EXPECT_EQ(race.read_cell(n), race.cell_of(*race.observer, n));
    EXPECT_EQ(peek32(*race.observer, car_record(n)), status);
  }

  // A served read writes the status word and the block, and answers the master's cell.
  poke8(*race.observer, car_record(7) + 0x13, 0x5a);
  // The two boards now differ at 0x13, the last byte before the block. Poking after the capture is
  // fine, since this byte is not captured.
  poke8(*race.master, car_record(7) + 0x13, 0xa5);
  const uint16_t master_cell = race.cell_of(*race.master, 7);
  // Without this difference the next check would pass even if nothing were served.
  ASSERT_NE(master_cell, race.cell_of(*race.observer, 7));
  EXPECT_EQ(race.read_cell(7), master_cell);
  EXPECT_EQ(peek32(*race.observer, car_record(7)), peek32(*race.master, car_record(7)));
  for (uint32_t k = 0x14; k < 0x1c6; ++k)
    ASSERT_EQ(peek8(*race.observer, car_record(7) + k), peek8(*race.master, car_record(7) + k))
        << k;
  // Bytes 4..0x13 are not part of the copy.
  EXPECT_EQ(peek8(*race.observer, car_record(7) + 0x13), 0x5a);
}

TEST(qd_live_monitor, other_reads_pass_unchanged) {
  monitor_race race;
  race.observe();
  const uint16_t own = race.cell_of(*race.observer, 9);
  // Another routine, another word of the record, a record that is no car.
  EXPECT_EQ(race.read_cell(9, 0xfedd00), own);
  // Set by hand because read_cell fixes both the register and the offset 0x34, and the two reads
  // below each need one of them changed.
  race.observer->cpu().m_reg[v60_reg::pc] = cell_routine;
  race.observer->cpu().m_reg[25] = car_record(9);
  EXPECT_EQ(race.observer->read16(car_record(9) + 0x36),
            static_cast<uint16_t>(peek32(*race.observer, car_record(9) + 0x36)));
  // Now register 25 plus 0x34 is exactly the address read, since 2 + 0x34 = 0x36. The offset fits,
  // and only the base is not the start of a car record.
  race.observer->cpu().m_reg[25] = car_record(9) + 2;
  EXPECT_EQ(race.observer->read16(car_record(9) + 0x36),
            static_cast<uint16_t>(peek32(*race.observer, car_record(9) + 0x36)));
  // Out of the race, nothing is served though a snapshot is held.
  poke8(*race.observer, 0x501138, 25);
  EXPECT_EQ(race.read_cell(9), own);
  // The snapshot is still there, so it is the phase byte that stopped the serving and not an empty
  // capture.
  EXPECT_EQ(race.state().monitor_racers, 2);
}

TEST(qd_live_monitor, a_race_not_yet_running_takes_nothing_quietly) {
  struct quiet_case {
    const char* name;
    void (*prepare)(monitor_race&);
  };
  // Each entry spoils one condition of a race that works, so a failure points to that condition.
  const std::vector<quiet_case> cases = {
      {"grid phase", [](monitor_race& r) { poke8(*r.master, 0x501138, 18); }},
      {"observer on the grid", [](monitor_race& r) { poke8(*r.observer, 0x501138, 18); }},
      {"other course", [](monitor_race& r) { poke8(*r.master, 0x501934, 3); }},
      {"observer is a racer", [](monitor_race& r) { r.observer->link_block()->ram[2] = 1; }},
      {"observer unlinked", [](monitor_race& r) { r.observer->detach_link_block(); }},
      {"no source", [](monitor_race& r) { r.master.reset(); }},
      {"link failed", [](monitor_race& r) { r.master->link_block()->pending = 1; }},
      {"link disabled", [](monitor_race& r) { r.observer->link_block()->enable = 0; }},
      {"unknown mode", [](monitor_race& r) { r.master->link_block()->ram[1] = 3; }},
  };
  for (const quiet_case& c : cases) {
    monitor_race race;
    race.observe();
    // Proves there is a snapshot to lose; otherwise the zero expected after the second call would
    // mean nothing.
    ASSERT_EQ(race.state().monitor_racers, 2);
    c.prepare(race);
    // Starts after the first observe, so only output of the call made under the changed condition
    // counts.
    testing::internal::CaptureStderr();
    race.observe();  // the held snapshot is dropped first
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(race.state().monitor_racers, 0) << c.name;
    EXPECT_EQ(printed, "") << c.name;
    // The "no source" case has destroyed the master, and its read is skipped.
    if (race.master) {
      EXPECT_EQ(race.read_cell(5), race.cell_of(*race.observer, 5)) << c.name;
    }
  }
}

TEST(qd_live_monitor, a_wrong_source_prints_its_message_once_and_takes_nothing) {
  struct fault_case {
    const char* name;
    void (*prepare)(monitor_race&);
    const char* message;
  };
  const std::vector<fault_case> cases = {
      {"five racers", [](monitor_race& r) { r.master->link_block()->ram[3] = 5; },
       "QD Live Monitor: invalid racer count 5\n"},
      {"no racers", [](monitor_race& r) { r.master->link_block()->ram[3] = 0; },
       "QD Live Monitor: invalid racer count 0\n"},
      {"source is no master", [](monitor_race& r) { r.master->link_block()->ram[2] = 0; },
       "QD Live Monitor: race source must be the linked master\n"},
      {"source unlinked", [](monitor_race& r) { r.master->detach_link_block(); },
       "QD Live Monitor: race source must be the linked master\n"},
      {"source of another game",
       [](monitor_race& r) {
         // The replacement is linked with the same values as in the constructor, so only the game
         // id sets it apart.
         r.master = qd_test::link_board(synthetic_game::id);
         qd_test::racing_link(*r.master, 1, 2, 1);
       },
       "QD Live Monitor: race source must be the linked master\n"},
      {"computer drivers differ", [](monitor_race& r) { poke8(*r.master, car_record(12) + 4, 99); },
       "QD Live Monitor: master/observer AI identity mismatch at 402b00\n"},
  };
  for (const fault_case& c : cases) {
    monitor_race race;
    // Runs before the first observe, unlike the quiet cases, so a snapshot never exists here.
    c.prepare(race);
    testing::internal::CaptureStderr();
    // Three calls against one expected message: comparing the whole output catches a missing
    // message as well as a repeated one.
    race.observe();
    race.observe();
    race.observe();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, c.message) << c.name;
    EXPECT_EQ(race.state().monitor_racers, 0) << c.name;
    // A refused source must not leave part of a capture behind, so all sixteen entries are checked
    // and not just the racer count.
    for (int n = 0; n < 16; ++n) EXPECT_EQ(race.state().monitor_cars[n].status, 0u) << c.name;
    EXPECT_EQ(race.read_cell(12), race.cell_of(*race.observer, 12)) << c.name;
  }
}

TEST(qd_live_monitor, reset_and_the_detaching_call_drop_the_snapshot) {
  monitor_race race;
  race.observe();
  ASSERT_EQ(race.state().monitor_racers, 2);
  race.observer->gameplay().observe_link_source(nullptr);
  EXPECT_EQ(race.state().monitor_racers, 0);
  // Captures again, because on_reset needs a snapshot to drop.
  race.observe();
  race.observer->gameplay().on_reset();
  EXPECT_EQ(race.state().monitor_racers, 0);
}

}  // namespace
