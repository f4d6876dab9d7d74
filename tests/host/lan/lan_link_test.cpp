// The link of a linked LAN race on an injected clock: which blocks are
// accepted, who the host drops and when, how a member follows its host, the
// retire policy standing in for a departed car, the pause and its countdown,
// the frame gate and what is sent.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "lan_link_rig.h"
#include "tests/base/log/log_capture.h"

namespace lan_link_test {
namespace {

// slot_is_retired asks for this value in every byte of a slot, so a single differing byte shows
// that the slot holds something else.
constexpr uint8_t retired_mark = 0xEE;

// The game's policy in these tests: the departed car stays a slave with car
// data, its car block overwritten with a mark the test can find.
lan_link_image retire_with_mark(const lan_link_image& last) {
  lan_link_image out = last;
  // Byte 1 is the role, 1 for the first cabinet and 2 for the others; byte 4 flags car data.
  out[1] = 2;
  out[4] = 1;
  // The mark goes into the image's own car block, yet the tests look for it in the departed
  // cabinet's car slot on the remaining boards, so finding it there shows that the policy's image
  // was loaded.
  std::fill(out.begin() + kxcomm::own_car_block,
            out.begin() + kxcomm::own_car_block + kxcomm::car_block_size, retired_mark);
  return out;
}

// A block as cabinet `number` would send it, with the test's generation.
lan_link_block block_from(int number, uint32_t sequence, uint8_t mask = 0x03) {
  lan_link link;
  const uint32_t ids[] = {roster_id(1), roster_id(2), roster_id(3), roster_id(4)};
  reset_lan_link(link, number, ids, test_generation, {});
  // Bit n - 1 of the mask stands for cabinet n: 0x03 is cabinets 1 and 2, 0x07 the first three. It
  // is set after the reset so that the block carries the caller's mask.
  link.active_mask = mask;
  kxcomm board;
  board.ram[4] = 1;
  for (int k = 6; k < 16; ++k) board.ram[k] = static_cast<uint8_t>(0x60 + k);
  for (int k = 0; k < kxcomm::car_block_size; ++k)
    board.ram[kxcomm::own_car_block + k] = static_cast<uint8_t>(k * 7);
  board.counter = 0x1234567890ull;
  return make_lan_link_block(link, board, sequence);
}

lan_cabinet_record record_for(int number) {
  lan_cabinet_record record;
  record.number = static_cast<uint8_t>(number);
  record.generation = test_generation;
  return record;
}

// Slots count from 0, so cabinet n has slot n - 1: slot 2 is cabinet 3's car.
bool slot_is_retired(const karvex& board, int slot) {
  const kxcomm& link = *board.link_block();
  for (int k = 0; k < kxcomm::car_block_size; ++k) {
    if (link.ram[kxcomm::first_car_slot + kxcomm::car_block_size * slot + k] != retired_mark)
      return false;
  }
  return true;
}

// Rounds every `step` ms from `from` up to and including `to`; false as soon
// as a game ends. The time reached is left in `from`.
bool rounds(link_rig& rig, uint64_t& from, uint64_t to, uint64_t step = 16) {
  // The first round runs at `from` itself, so a caller going on from the time an earlier call left
  // repeats that instant. `from` must not lie beyond `to` on entry.
  for (; from <= to; from += step) {
    if (!rig.round(from)) return false;
  }
  // The loop leaves `from` one step past the last round: 0 to 160 in steps of 16 runs 11 rounds
  // and stops at 176, which goes back to 160. After a false return, `from` is the time of the
  // round that ended the game.
  from -= step;
  return true;
}

// Every cabinet's game linked and a few rounds run, so all have blocks.
void start_all(link_rig& rig, uint64_t& now) {
  // All games link before the first round, as a board waits for a block from each active peer. A
  // failed ASSERT returns from this helper only, not from the calling test.
  for (int k = 1; k <= rig.count(); ++k) rig.game_links(k);
  ASSERT_TRUE(rounds(rig, now, 160));
  for (int k = 1; k <= rig.count(); ++k)
    ASSERT_GT(rig.at(k).board->link_block()->counter, 2u) << "cabinet " << k << " linked";
}

// Each case spoils one thing in an otherwise good block, so the refusal can be put down to that
// field. The offsets used are 0 to 3 for the magic, 4 version, 5 cabinet number, 7 pause state, 8
// generation, 20 mask, 21 and 23 reserved.
TEST(lan_link_block, blocks_are_accepted_only_when_every_field_is_in_range) {
  struct refused {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  // Mask 0x02 names cabinet 2 without the host, cabinet 1, whose bit must be set. Mask 0x13 is the
  // valid 0x03 plus 0x10, and bit 4 would be a fifth cabinet.
  const refused cases[] = {
      {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"another magic", [](std::vector<uint8_t>& b) { b[3] = 'S'; }},
      {"version 2", [](std::vector<uint8_t>& b) { b[4] = 2; }},
      {"another cabinet's number", [](std::vector<uint8_t>& b) { b[5] = 3; }},
      {"cabinet 0", [](std::vector<uint8_t>& b) { b[5] = 0; }},
      {"pause state 5", [](std::vector<uint8_t>& b) { b[7] = 5; }},
      {"another generation", [](std::vector<uint8_t>& b) { b[8] ^= 1; }},
      {"mask without cabinet 1 (0x02)", [](std::vector<uint8_t>& b) { b[20] = 0x02; }},
      {"mask with bit 4", [](std::vector<uint8_t>& b) { b[20] = 0x13; }},
      {"reserved byte 21", [](std::vector<uint8_t>& b) { b[21] = 1; }},
      {"reserved byte 23", [](std::vector<uint8_t>& b) { b[23] = 1; }},
  };
  const lan_link_block good = block_from(2, 7);
  lan_cabinet_record fresh = record_for(2);
  // The unspoiled block has to pass first; otherwise the cases could be refused for a reason they
  // all share.
  ASSERT_TRUE(parse_lan_link_block(fresh, good));
  for (const refused& c : cases) {
    std::vector<uint8_t> bytes(good.begin(), good.end());
    c.change(bytes);
    // A new record each time: one that had already taken sequence 7 would refuse this block as a
    // repeat, whatever the case changed.
    lan_cabinet_record record = record_for(2);
    EXPECT_FALSE(parse_lan_link_block(record, bytes)) << c.label;
    EXPECT_EQ(record.have, 0) << c.label;
  }
}

TEST(lan_link_block, a_block_must_be_newer_than_the_last_across_the_wrap) {
  struct step {
    uint32_t sequence;
    bool accepted;
  };
  // Newer is judged by the difference modulo 2^32: from 0xFFFFFFFF to 1 it is +2, so 1 is taken,
  // while from 1 back to 0xFFFFFFFF it is -2, so that one is refused.
  const step steps[] = {
      {0xFFFFFFF0u, true},               // the first block may carry any sequence
      {0xFFFFFFF0u, false},              // the same again
      {0xFFFFFFEFu, false},              // an older one
      {0xFFFFFFFFu, true},  {1u, true},  // after the wrap
      {0xFFFFFFFFu, false},              // from before the wrap
      {2u, true},
  };
  lan_cabinet_record record = record_for(2);
  for (const step& s : steps) {
    EXPECT_EQ(parse_lan_link_block(record, block_from(2, s.sequence)), s.accepted)
        << "sequence " << s.sequence;
    EXPECT_EQ(record.last_frame, s.accepted ? s.sequence : record.last_frame);
  }
}

// The role in the image follows from the cabinet number, as block_from never writes ram[1]. A
// sender passes on only its own car, so the slots of the other cars stay zero.
TEST(lan_link_block, an_accepted_block_becomes_the_senders_link_ram_image) {
  const lan_link_block block = block_from(3, 9, 0x07);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "KXLB");
  lan_cabinet_record record = record_for(3);
  ASSERT_TRUE(parse_lan_link_block(record, block));
  EXPECT_EQ(record.mask, 0x07);
  EXPECT_EQ(record.board_count, 0x34567890u) << "the count's low 32 bits";
  EXPECT_EQ(record.image[1], 2) << "cabinets after the first are slaves";
  EXPECT_EQ(record.image[4], 1);
  for (int k = 6; k < 16; ++k) EXPECT_EQ(record.image[k], 0x60 + k);
  for (int k = 0; k < kxcomm::car_block_size; ++k)
    ASSERT_EQ(record.image[kxcomm::own_car_block + k], static_cast<uint8_t>(k * 7));
  EXPECT_EQ(record.image[kxcomm::first_car_slot], 0) << "nothing past the own car block";

  lan_cabinet_record master = record_for(1);
  ASSERT_TRUE(parse_lan_link_block(master, block_from(1, 1)));
  EXPECT_EQ(master.image[1], 1);
}

// Neither board may run a frame while its peer is behind, so the two counters can differ by one at
// most.
TEST(lan_link, linked_boards_see_each_others_car_blocks_in_lockstep) {
  link_rig rig(2);
  uint64_t now = 0;
  start_all(rig, now);
  for (int k = 1; k <= 2; ++k) {
    const kxcomm& link = *rig.at(k).board->link_block();
    EXPECT_EQ(link.ram[2], k) << "cabinet id";
    EXPECT_EQ(link.ram[3], 2) << "cabinet count";
    // 3 - k swaps 1 and 2. Byte 5 of the other car's slot is 2 * 40 + 5 = 85 on cabinet 1 and 1 *
    // 40 + 5 = 45 on cabinet 2.
    const int other = 3 - k;
    EXPECT_EQ(link.ram[kxcomm::first_car_slot + kxcomm::car_block_size * (other - 1) + 5],
              static_cast<uint8_t>(other * 40 + 5));
  }
  const uint64_t host = rig.at(1).board->link_block()->counter;
  const uint64_t member = rig.at(2).board->link_block()->counter;
  EXPECT_LE(host > member ? host - member : member - host, 1u);
}

TEST(lan_link, a_peer_that_never_sends_is_dropped_by_the_host_after_15_seconds) {
  link_rig rig(3, retire_with_mark);
  // Cut before the first round, so the host never has a block from cabinet 3 and the 15 s wait for
  // a first block applies, not the 3 s for a peer that falls silent.
  rig.at(3).cut = true;
  for (int k = 1; k <= 3; ++k) rig.game_links(k);
  uint64_t now = 0;
  ASSERT_TRUE(rounds(rig, now, 15000, 100));
  EXPECT_EQ(rig.at(1).link.active_mask, 0x07) << "still waited for at 15 s";
  log_capture capture;
  log_scope scope(capture.record());
  ASSERT_TRUE(rig.round(15001));
  EXPECT_EQ(rig.at(1).link.active_mask, 0x03);
  EXPECT_NE(capture.text().find("LAN: cabinet 3 disconnected; 2 players remain (gone=0 data=0 "),
            std::string::npos)
      << capture.text();
  now = 15001;
  // These rounds give the new mask time to reach cabinet 2 and both boards time to load the
  // policy's image into slot 2.
  ASSERT_TRUE(rounds(rig, now, 15400));
  EXPECT_EQ(rig.at(2).link.active_mask, 0x03) << "the member follows the host's mask";
  EXPECT_TRUE(slot_is_retired(*rig.at(1).board, 2));
  EXPECT_TRUE(slot_is_retired(*rig.at(2).board, 2));
}

TEST(lan_link, three_cabinets_go_on_with_two_on_the_policys_image_and_end_at_one) {
  link_rig rig(3, retire_with_mark);
  uint64_t now = 0;
  start_all(rig, now);
  rig.at(3).cut = true;
  // The cut stops only what cabinet 3 sends; it still receives, which is how it can learn of its
  // own drop below. Freezing stops its board as well.
  rig.at(3).frozen = true;
  // The host last accepted cabinet 3's block in the round after the cut.
  now += 16;
  ASSERT_TRUE(rig.round(now));
  const uint64_t last_heard = rig.at(1).link.heard[2];
  ASSERT_TRUE(rounds(rig, now, last_heard + 3000));
  // Steps of 16 ms need not land on the limit: counted from last_heard they reach 2992 and then
  // 3008. This round runs at exactly 3000.
  ASSERT_TRUE(rig.round(last_heard + 3000));
  EXPECT_EQ(rig.at(1).link.active_mask, 0x07) << "silent for exactly 3 s";
  ASSERT_TRUE(rig.round(last_heard + 3001));
  EXPECT_EQ(rig.at(1).link.active_mask, 0x03) << "silent for more than 3 s";

  now = last_heard + 3001;
  const uint64_t host_before = rig.at(1).board->link_block()->counter;
  const uint64_t member_before = rig.at(2).board->link_block()->counter;
  // 26 rounds; more than 10 frames on each board shows that neither waits for cabinet 3 any more.
  ASSERT_TRUE(rounds(rig, now, now + 400));
  EXPECT_GT(rig.at(1).board->link_block()->counter, host_before + 10) << "the two race on";
  EXPECT_GT(rig.at(2).board->link_block()->counter, member_before + 10);
  EXPECT_TRUE(slot_is_retired(*rig.at(1).board, 2)) << "the departed car is the policy's";
  EXPECT_TRUE(slot_is_retired(*rig.at(2).board, 2));
  EXPECT_FALSE(slot_is_retired(*rig.at(1).board, 1));
  EXPECT_EQ(rig.at(3).lan.message,
            "The host lost this player's connection. The linked game has ended.")
      << "the departed cabinet still hears its host";

  rig.at(2).cut = true;
  // With cabinet 2 silent too, the drop after 3 s leaves the host alone, and that ends its game
  // within the 4 s allowed.
  EXPECT_FALSE(rounds(rig, now, now + 4000));
  EXPECT_EQ(rig.at(1).lan.message, "Fewer than two players remain. The linked game has ended.");
}

TEST(lan_link, a_stalled_board_is_dropped_after_3_seconds_but_never_while_paused) {
  link_rig rig(3, retire_with_mark);
  uint64_t now = 0;
  start_all(rig, now);

  // Paused: cabinet 3's board stops, its blocks keep coming; ten seconds pass.
  rig.at(1).link.set_pause(true, now);
  // Frozen but not cut: cabinet 3 is still heard, so only its standing frame count could get it
  // dropped.
  rig.at(3).frozen = true;
  ASSERT_TRUE(rounds(rig, now, now + 10000));
  EXPECT_EQ(rig.at(1).link.active_mask, 0x07);

  // Resumed: the countdown runs while cabinet 3 still answers, then the
  // game runs and the stalled board is dropped 3 s after the pause ended.
  rig.at(1).link.set_pause(false, now);
  uint64_t resumed = 0;
  for (now += 16; rig.at(1).link.active_mask == 0x07 && now < 30000; now += 16) {
    ASSERT_TRUE(rig.round(now));
    // The first round that finds the game running again; the 3 s for a stalled board count from
    // here, not from the start of the freeze.
    if (resumed == 0 && rig.at(1).link.pause_state == lan_running) resumed = now;
  }
  ASSERT_NE(resumed, 0u);
  // The loop adds 16 once more after the round that dropped the cabinet.
  const uint64_t dropped = now - 16;
  // Rounds come every 16 ms, so the drop may be seen up to one step off the limit: later than
  // resumed + 2984 and no later than resumed + 3016.
  EXPECT_GT(dropped, resumed + 3000 - 16);
  EXPECT_LE(dropped, resumed + 3000 + 16);
  EXPECT_GT(rig.at(1).link.heard[2], resumed) << "cabinet 3 was heard all along";
}

TEST(lan_link, the_countdown_takes_three_seconds_and_steps_only_while_all_are_in_step) {
  link_rig rig(2);
  uint64_t now = 0;
  start_all(rig, now);
  rig.at(2).link.set_pause(true, now);
  EXPECT_EQ(rig.at(2).link.pause_state, lan_running) << "a member cannot pause";
  rig.at(1).link.set_pause(true, now);
  EXPECT_EQ(rig.at(1).link.pause_state, lan_paused);
  ASSERT_TRUE(rounds(rig, now, now + 200));
  EXPECT_EQ(rig.at(2).link.pause_state, lan_paused) << "the member takes the host's state";

  // This only asks for the resume: the state stays paused until a round starts the countdown,
  // which is why watch sees lan_resume_3 as a change.
  rig.at(1).link.set_pause(false, now);
  std::vector<std::pair<uint64_t, int>> changes;
  // Runs rounds every 10 ms up to `until` and notes the time of each change of the host's state.
  // `now` ends at the last round, so calls can follow one another without a gap.
  const auto watch = [&](uint64_t until) {
    for (now += 10; now <= until; now += 10) {
      const int before = rig.at(1).link.pause_state;
      ASSERT_TRUE(rig.round(now));
      if (rig.at(1).link.pause_state != before)
        changes.push_back({now, rig.at(1).link.pause_state});
    }
    now -= 10;
  };
  watch(now + 1500);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].second, lan_resume_3);
  EXPECT_EQ(changes[1], std::make_pair(changes[0].first + 1000, int{lan_resume_2}));

  // Cabinet 2's answers stop reaching the host: the step whose answer was
  // already on its way is taken, then the countdown holds until they return.
  rig.at(2).cut = true;
  const uint64_t second_step = changes[1].first;
  // The host already has the answer to lan_resume_2, so it steps at 1000 ms. No answer to
  // lan_resume_1 arrives, so it must not go on at 2000 ms, and by 2500 ms there are still only
  // three changes.
  watch(second_step + 2500);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2], std::make_pair(second_step + 1000, int{lan_resume_1}));
  EXPECT_EQ(rig.at(2).link.pause_state, lan_resume_1) << "the member still hears its host";
  // The second of lan_resume_1 has long run out, so only the answer is lacking; three 10 ms rounds
  // are allowed for it.
  rig.at(2).cut = false;
  watch(now + 500);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[3].second, lan_running);
  EXPECT_LE(changes[3].first, second_step + 2500 + 30) << "steps once the answers are back";
  EXPECT_EQ(rig.at(1).link.pause_sequence, 5u) << "pause, 3, 2, 1, running";
  ASSERT_TRUE(rounds(rig, now, now + 100));
  EXPECT_EQ(rig.at(2).link.pause_state, lan_running);
}

TEST(lan_link, a_whole_countdown_lasts_three_seconds) {
  link_rig rig(3, retire_with_mark);
  uint64_t now = 0;
  start_all(rig, now);
  rig.at(1).link.set_pause(true, now);
  ASSERT_TRUE(rounds(rig, now, now + 100));
  rig.at(1).link.set_pause(false, now);
  uint64_t started = 0;
  uint64_t ended = 0;
  // Steps of 1 ms make the measured times exact. The state is paused when the loop begins, so the
  // first lan_running seen is the end of the countdown.
  for (now += 1; ended == 0 && now < 10000; ++now) {
    ASSERT_TRUE(rig.round(now));
    const int state = rig.at(1).link.pause_state;
    if (started == 0 && state == lan_resume_3) started = now;
    if (state == lan_running) ended = now;
  }
  EXPECT_EQ(ended - started, 3000u);

  // A new pause during a countdown pauses again.
  rig.at(1).link.set_pause(true, now);
  rig.at(1).link.set_pause(false, now);
  ASSERT_TRUE(rounds(rig, now, now + 200));
  EXPECT_EQ(rig.at(1).link.pause_state, lan_resume_3);
  // The pause takes hold without a round and withdraws the resume request, so no countdown follows
  // from the earlier call.
  rig.at(1).link.set_pause(true, now);
  EXPECT_EQ(rig.at(1).link.pause_state, lan_paused);
  EXPECT_EQ(rig.at(1).link.resume_requested, 0);
}

// Each case sets up one reason to end and returns the time at which cabinet 2 should notice; the
// pass at that time must fail with the matching message. start_all stops at 160, so 200 is later
// than its rounds.
TEST(lan_link, a_member_ends_its_game_when_its_host_goes) {
  struct ending {
    const char* label;
    std::function<uint64_t(link_rig&)> act;  // the time of the member's last pass
    const char* message;
  };
  const ending cases[] = {
      {"host lost in the roster",
       [](link_rig& rig) {
         rig.lose(1);
         return uint64_t{200};
       },
       "The host disconnected. The linked game has ended."},
      {"host silent for 3 s",
       [](link_rig& rig) {
         rig.at(1).cut = true;
         rig.round(200);
         const uint64_t last = rig.at(2).link.heard[0];
         EXPECT_TRUE(rig.pass(2, last + 3000)) << "silent for exactly 3 s";
         return last + 3001;
       },
       "The host disconnected. The linked game has ended."},
      {"host dropped this member",
       [](link_rig& rig) {
         rig.lose(2);
         // In this round the host drops cabinet 2 and sends the new mask; the member's pass one
         // step later, at 216, has to act on it.
         rig.round(200);
         return uint64_t{216};
       },
       "The host lost this player's connection. The linked game has ended."},
      {"roster ids changed",
       [](link_rig& rig) {
         rig.at(2).session->roster[0].id = 99;
         return uint64_t{200};
       },
       "The player roster changed. The linked game has ended."},
      {"roster length changed",
       [](link_rig& rig) {
         rig.at(2).session->roster_count = 2;
         return uint64_t{200};
       },
       "LAN session interrupted. The linked game has ended."},
      {"the runner saw an interruption",
       [](link_rig& rig) {
         rig.at(2).lan.interrupted = true;
         return uint64_t{200};
       },
       "LAN session interrupted. The linked game has ended."},
  };
  for (const ending& c : cases) {
    link_rig rig(3, retire_with_mark);
    uint64_t now = 0;
    start_all(rig, now);
    const uint64_t at = c.act(rig);
    EXPECT_FALSE(rig.pass(2, at)) << c.label;
    EXPECT_EQ(rig.at(2).lan.message, c.message) << c.label;
    // Only the last case sets the flag, and ending the game must clear it, or it would still be
    // set for the next game.
    EXPECT_FALSE(rig.at(2).lan.interrupted) << c.label;
  }
}

TEST(lan_link, a_member_waits_15_seconds_for_its_hosts_first_block) {
  link_rig rig(2);
  rig.game_links(2);
  // Only cabinet 2 makes passes, so its host never sends. The pass at 0 starts the wait.
  EXPECT_TRUE(rig.pass(2, 0));
  EXPECT_TRUE(rig.pass(2, 15000));
  EXPECT_FALSE(rig.pass(2, 15001));
  EXPECT_EQ(rig.at(2).lan.message, "The host disconnected. The linked game has ended.");
}

TEST(lan_link, without_a_retire_policy_a_departure_ends_the_game) {
  link_rig rig(3);
  uint64_t now = 0;
  start_all(rig, now);
  rig.lose(3);
  EXPECT_FALSE(rig.pass(1, now + 16));
  EXPECT_EQ(rig.at(1).lan.message, "A cabinet disconnected. This game cannot continue without it.");
  EXPECT_EQ(rig.at(1).link.active_mask, 0x03);

  // Nor can the load stand in for the departed car.
  EXPECT_THROW(rig.at(1).link.load_group(*rig.at(1).board), std::logic_error);
}

TEST(lan_link, a_board_runs_its_frame_only_when_no_active_peer_is_behind) {
  link_rig rig(3, retire_with_mark);
  uint64_t now = 0;
  start_all(rig, now);
  lan_link& link = rig.at(1).link;
  const karvex& board = *rig.at(1).board;
  const auto own = static_cast<uint32_t>(board.link_block()->counter);
  struct gate {
    const char* label;
    uint32_t peer2;
    uint32_t peer3;
    bool peer3_active;
    bool ready;
  };
  // The last case leads by 0x7FFFFFFF, the largest lead a signed 32-bit difference can hold; one
  // more would read as behind.
  const gate cases[] = {
      {"both level", own, own, true, true},
      {"one ahead", own + 1, own, true, true},
      {"one behind", own, own - 1, true, false},
      {"behind but departed", own, own - 1, false, true},
      {"ahead across the wrap", own, own + 0x80000000u - 1, true, true},
  };
  for (const gate& c : cases) {
    link.cabinets[1].board_count = c.peer2;
    link.cabinets[2].board_count = c.peer3;
    link.active_mask = c.peer3_active ? 0x07 : 0x03;
    EXPECT_EQ(linked_game_ready(link, board), c.ready) << c.label;
  }
  link.active_mask = 0x07;
  link.cabinets[2].board_count = own;
  link.cabinets[2].have = 0;
  EXPECT_FALSE(linked_game_ready(link, board)) << "a peer without a block";

  // A board that takes no part runs freely.
  kxcomm& own_link = *rig.at(1).board->link_block();
  // Cabinet 3 still has no block, so the gate would be shut for a board taking part. Each check
  // opens it by one change to the own board, undone before the next.
  own_link.pending = 1;
  EXPECT_TRUE(linked_game_ready(link, board)) << "failure latched";
  own_link.pending = 0;
  own_link.ram[1] = 2;
  EXPECT_TRUE(linked_game_ready(link, board)) << "mode of another role";
  own_link.ram[1] = 1;
  own_link.enable = 0;
  EXPECT_TRUE(linked_game_ready(link, board)) << "disabled";
}

TEST(lan_link, blocks_follow_the_boards_frames_without_flooding) {
  link_rig rig(2);
  computer& host = rig.at(1);
  lan_roster_entry& own = host.session->roster[0];
  own.data_length = 99;
  EXPECT_TRUE(rig.pass(1, 0));
  EXPECT_EQ(own.data_length, 0u) << "an unlinked board clears the stored block";

  rig.game_links(1);
  log_capture capture;
  log_scope scope(capture.record());
  EXPECT_TRUE(rig.pass(1, 5));
  ASSERT_EQ(own.data_length, lan_link_block_size) << "the first block at once";
  EXPECT_EQ(host.link.sent_frames, 1u);
  EXPECT_TRUE(rig.pass(1, 20));
  EXPECT_EQ(host.link.sent_frames, 1u) << "nothing new within 16 ms";
  ++host.board->link_block()->counter;
  // The clock is put back to 6, 1 ms after the first block, so only the moved counter can explain
  // this send. The interval now runs from 6: 21 is 15 ms on, 22 is 16.
  EXPECT_TRUE(rig.pass(1, 6));
  EXPECT_EQ(host.link.sent_frames, 2u) << "at once when the board moved";
  EXPECT_TRUE(rig.pass(1, 21));
  EXPECT_EQ(host.link.sent_frames, 2u);
  EXPECT_TRUE(rig.pass(1, 22));
  EXPECT_EQ(host.link.sent_frames, 3u) << "again after 16 ms";
  EXPECT_EQ(capture.text(), "LAN: cabinet 1 board ready (role=1)\n");

  lan_cabinet_record seen = record_for(1);
  ASSERT_TRUE(parse_lan_link_block(seen, std::span(own.data.data(), own.data_length)));
  // Three blocks were sent, so counting from 0 the last has sequence 2. The board count is 1
  // because the test raised it once.
  EXPECT_EQ(seen.last_frame, 2u);
  EXPECT_EQ(seen.board_count, 1u);
  EXPECT_EQ(seen.mask, 0x03);
}

TEST(lan_link, every_record_index_comes_from_the_links_own_roster) {
  // Cabinet 3's block delivered in cabinet 2's roster slot is not taken, so
  // a peer cannot write another cabinet's record.
  link_rig rig(3, retire_with_mark);
  rig.game_links(1);
  const lan_link_block stray = block_from(3, 1, 0x07);
  lan_roster_entry& slot = rig.at(1).session->roster[1];
  std::memcpy(slot.data.data(), stray.data(), stray.size());
  slot.data_length = stray.size();
  EXPECT_TRUE(rig.pass(1, 0));
  // Roster slot 1 belongs to cabinet 2, so number 3 is refused there, and cabinet 3's record stays
  // empty because the number in a block never chooses the record.
  EXPECT_EQ(rig.at(1).link.cabinets[1].have, 0);
  EXPECT_EQ(rig.at(1).link.cabinets[2].have, 0);
}

}  // namespace
}  // namespace lan_link_test
