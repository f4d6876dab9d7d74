// The input-window game (mode 0) over real sockets on 127.0.0.1: the first
// input_delay frames, frames every computer takes alike, the merged window
// of a member that fell behind, a member that went away, and state hashes
// that disagree.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

using lan_test::main_address;
using lan_test::make_session;
using lan_test::outbox;
using lan_test::session_ptr;

// Four seats of two bytes make a frame of 8 bytes; seat s occupies bytes 2s and 2s + 1.
constexpr int input_bytes = 2;
using frame_inputs = std::array<uint8_t, 4 * input_bytes>;

// The inputs a computer submits for a frame: its number, then the player's.
std::vector<uint8_t> inputs_of(const lan_session* session, uint32_t frame) {
  std::vector<uint8_t> inputs;
  for (int p = 0; p < session->local_players; ++p) {
    // Only the low byte of the frame number fits, so frame 300 is sent as 44.
    inputs.push_back(static_cast<uint8_t>(frame));
    // Marks the seat: seat 0 sends 0x10, seat 3 sends 0x40. A player's bytes landing in the wrong
    // seat would show at once.
    inputs.push_back(static_cast<uint8_t>(0x10 * (session->own_first_seat + p + 1)));
  }
  return inputs;
}

// Several sessions in one process, driven in lockstep rounds. form_and_start must come first;
// after it, each play_frame is one round, and `taken` collects what each session was given for the
// tests to compare.
struct input_game {
  lan_config config;
  std::vector<session_ptr> sessions;
  std::vector<std::vector<frame_inputs>> taken;  // per session, the frames it took
  // An inactive session stays open but no longer submits, is pumped or takes frames, which to the
  // others looks like a computer that fell silent.
  std::vector<bool> active;

  explicit input_game(std::initializer_list<int> players, int input_delay = 2)
      : config(lan_test::config(0, input_delay)) {
    const char* names[] = {"host", "left", "right", "back"};
    int k = 0;
    // One session per entry, with that many local players: {1, 2, 1} makes three computers and
    // four seats. There are names for at most four.
    for (int count : players) sessions.push_back(make_session(config, names[k++], count));
    taken.resize(sessions.size());
    active.assign(sessions.size(), true);
  }
  lan_session* at(size_t k) const { return sessions[k].get(); }
  void pump_all() {
    for (size_t k = 0; k < sessions.size(); ++k) {
      if (active[k]) lan_pump(at(k));
    }
  }
  // A failed ASSERT returns only from this function, so each caller has to check HasFatalFailure
  // before it goes on.
  void form_and_start() {
    ASSERT_TRUE(lan_host_room(at(0)));
    const lan_room room = lan_test::room_of(at(0));
    // Members join one after another, each seen in the room before the next asks, so seats follow
    // the order of `sessions`.
    for (size_t k = 1; k < sessions.size(); ++k) {
      ASSERT_TRUE(lan_join_room(at(k), room));
      // Waits until the request has reached the host's socket, so that the 50 rounds are not spent
      // before there is anything to read.
      ASSERT_TRUE(lan_test::wait_readable(at(0), lan_main_socket));
      for (int frame = 0; frame < 50 && lan_state(at(k)) != lan_in_room; ++frame) pump_all();
      ASSERT_EQ(lan_state(at(k)), lan_in_room);
    }
    ASSERT_TRUE(lan_start_game(at(0), nullptr, 0));
    for (int frame = 0; frame < 50; ++frame) {
      bool all_playing = true;
      for (size_t k = 1; k < sessions.size(); ++k) all_playing &= lan_state(at(k)) == lan_playing;
      if (all_playing) break;
      pump_all();
    }
    for (size_t k = 0; k < sessions.size(); ++k) {
      ASSERT_EQ(lan_state(at(k)), lan_playing) << k;
      ASSERT_TRUE(lan_take_start(at(k), nullptr, nullptr, nullptr)) << k;
    }
  }
  // Every active computer submits its next inputs, is pumped, and takes
  // every frame it can.
  void play_frame() {
    // Three separate passes: all inputs are submitted before the first pump, and frames are taken
    // after the last one.
    for (size_t k = 0; k < sessions.size(); ++k) {
      if (!active[k]) continue;
      lan_session* s = at(k);
      // The inputs carry the number of the frame they are for. A refused submit leaves `submitted`
      // as it was, so the next round offers the same frame again.
      lan_submit_inputs(s, inputs_of(s, s->submitted).data());
    }
    pump_all();
    for (size_t k = 0; k < sessions.size(); ++k) {
      if (active[k]) take_all(k);
    }
  }
  void take_all(size_t k) {
    frame_inputs frame;
    while (lan_take_frame(at(k), frame.data())) taken[k].push_back(frame);
  }
};

TEST(LanInput, TheFirstInputDelayFramesAreTakenAtOnceWithZeroInputs) {
  input_game game({1, 2});
  game.form_and_start();
  if (HasFatalFailure()) return;
  for (size_t k = 0; k < 2; ++k) {
    // No round has been played yet, so these two frames cannot depend on inputs from the other
    // computer.
    game.take_all(k);
    ASSERT_EQ(game.taken[k].size(), 2u) << k;
    for (const frame_inputs& frame : game.taken[k]) EXPECT_EQ(frame, frame_inputs{});
    EXPECT_EQ(lan_frames_taken(game.at(k)), 2u);
  }
  // A third submit ahead of the taken frames is refused until one is taken.
  lan_session* member = game.at(1);
  uint8_t inputs[8] = {};
  // With 2 frames taken, `submitted` stops at 2 + 2 + 1 = 5, although five submits are tried.
  for (int k = 0; k < 5; ++k) lan_submit_inputs(member, inputs);
  EXPECT_EQ(member->submitted, lan_frames_taken(member) + 2 + 1);
}

TEST(LanInput, EveryComputerTakesTheSameFramesWithEverySeatsInputs) {
  input_game game({1, 2, 1});
  game.form_and_start();
  if (HasFatalFailure()) return;
  for (int frame = 0; frame < 200; ++frame) game.play_frame();
  const auto& host_frames = game.taken[0];
  // The lower bounds keep the comparisons from passing on nearly empty lists, while allowing for
  // rounds in which a packet came late.
  ASSERT_GT(host_frames.size(), 150u);
  for (size_t k = 1; k < 3; ++k) {
    // The computers need not have reached the same frame, so only the part both have taken is
    // compared.
    const size_t common = std::min(host_frames.size(), game.taken[k].size());
    ASSERT_GT(common, 150u) << k;
    for (size_t f = 0; f < common; ++f)
      ASSERT_EQ(game.taken[k][f], host_frames[f]) << k << " " << f;
  }
  // Frames 0 and 1 are the zero frames of the input delay. From there frame 5, for example, must
  // read 05 10 05 20 05 30 05 40.
  for (size_t f = 2; f < host_frames.size(); ++f) {
    const frame_inputs expected = {static_cast<uint8_t>(f), 0x10, static_cast<uint8_t>(f), 0x20,
                                   static_cast<uint8_t>(f), 0x30, static_cast<uint8_t>(f), 0x40};
    ASSERT_EQ(host_frames[f], expected) << f;
  }
}

TEST(LanInput, AMemberFortyFramesBehindGetsTheFramesSixteenToThirtyTwoBack) {
  input_game game({1, 1});
  game.form_and_start();
  if (HasFatalFailure()) return;
  lan_session* host = game.at(0);
  // Set directly, so the host has 100 complete frames to choose from without playing them.
  host->complete = 100;
  // `sent` is destroyed before `game`, so the host gets its own outbox back at the end, before the
  // sessions close.
  const lan_outbox guard = host->outbox;
  outbox sent;
  sent.attach(host);
  // The first frame is the acknowledged one, but no older than 100 - 32 = 68, and the count is
  // what remains up to 100, at most 16. So 60 gives 68 with 16 frames, and 90 gives 90 with 10.
  const struct {
    uint32_t acknowledged;
    uint32_t first;
    uint8_t count;
  } cases[] = {{60, 68, 16}, {68, 68, 16}, {70, 70, 16}, {90, 90, 10}, {100, 100, 0}};
  for (const auto& c : cases) {
    sent.sent.clear();
    lan_send_inputs(host, main_address(game.at(1)), c.acknowledged);
    ASSERT_EQ(sent.sent.size(), 1u);
    // Reading begins 3 bytes after the header; with the 4-byte first frame and the 1-byte count
    // that makes the 8 bytes in the size check below, followed by 8 bytes per frame.
    lan_reader reader{sent.sent[0].data.data(), sent.sent[0].data.size(), lan_header_size + 3};
    EXPECT_EQ(lan_get_u32(reader), c.first) << c.acknowledged;
    EXPECT_EQ(lan_get_u8(reader), c.count) << c.acknowledged;
    EXPECT_EQ(sent.sent[0].data.size(), lan_header_size + 8 + c.count * 4u * input_bytes);
  }
  host->outbox = guard;
}

TEST(LanInput, AGoneMembersSeatsAreZeroInEveryLaterFrame) {
  input_game game({1, 1, 1});
  game.form_and_start();
  if (HasFatalFailure()) return;
  for (int frame = 0; frame < 40; ++frame) game.play_frame();
  game.active[2] = false;  // the third computer goes away without a word
  const size_t before = game.taken[0].size();
  for (int frame = 0; frame < 25; ++frame) game.play_frame();
  char name[lan_name_bytes + 1] = {};
  EXPECT_TRUE(lan_waiting_for(game.at(0), name));
  // The session was named "right"; the name comes back in capitals.
  EXPECT_STREQ(name, "RIGHT");
  // Inputs submitted ahead may still complete up to two frames, the input delay, after the
  // member's last round.
  EXPECT_LE(game.taken[0].size(), before + 2) << "the host waits for the silent member";
  // Enough further rounds for the host to stop waiting and mark the member gone.
  for (int frame = 0; frame < 300; ++frame) game.play_frame();
  EXPECT_EQ(game.at(0)->members[2].gone, 1);
  ASSERT_GT(game.taken[0].size(), before + 100) << "the game went on without it";
  // Skips the frames that may still hold the member's last inputs. Bytes 4 and 5 are the gone
  // computer's seat; byte 2 is the frame number from the member that still plays.
  for (size_t f = before + 3; f < game.taken[0].size(); ++f) {
    EXPECT_EQ(game.taken[0][f][4], 0) << f;
    EXPECT_EQ(game.taken[0][f][5], 0) << f;
    EXPECT_EQ(game.taken[0][f][2], static_cast<uint8_t>(f)) << f;
  }
  EXPECT_EQ(game.taken[1].size() > before + 100, true);
  EXPECT_FALSE(lan_waiting_for(game.at(0), name));
}

TEST(LanInput, DifferingStateHashesSetOutOfStepOnceEverywhere) {
  input_game game({1, 1});
  game.form_and_start();
  if (HasFatalFailure()) return;
  lan_session* host = game.at(0);
  lan_session* member = game.at(1);
  // The hashes are invented by the test and the games stay in step. The four rounds give the
  // reports time to cross before a status is read.
  const auto report_and_play = [&](uint32_t frame, uint64_t host_hash, uint64_t member_hash) {
    lan_report_state_hash(host, frame, host_hash);
    lan_report_state_hash(member, frame, member_hash);
    for (int k = 0; k < 4; ++k) game.play_frame();
  };
  report_and_play(3, 0x1111222233334444, 0x1111222233334444);
  EXPECT_EQ(lan_take_status(host), nullptr);
  EXPECT_EQ(lan_take_status(member), nullptr);
  // Only the lowest 16 bits differ, so a comparison of part of the hash could miss it.
  report_and_play(5, 0x1111222233334444, 0x1111222233335555);
  EXPECT_STREQ(lan_take_status(host), "OUT OF STEP");
  EXPECT_STREQ(lan_take_status(member), "OUT OF STEP");
  // These differ too, but the message was already given and taken for frame 5.
  report_and_play(6, 1, 2);
  EXPECT_EQ(lan_take_status(host), nullptr) << "once per game";
  EXPECT_EQ(lan_take_status(member), nullptr);
  EXPECT_EQ(host->out_of_step, 1);
}

TEST(LanInput, AJoinWhileAnInputGamePlaysIsRefusedAsPlaying) {
  input_game game({1, 1});
  game.form_and_start();
  if (HasFatalFailure()) return;
  session_ptr late = make_session(game.config, "late");
  const lan_room room = lan_test::room_of(game.at(0));
  // True means only that the request went out; the refusal comes later as a status, once the host
  // has been pumped and its answer read.
  ASSERT_TRUE(lan_join_room(late.get(), room));
  ASSERT_TRUE(lan_test::wait_readable(game.at(0), lan_main_socket));
  game.play_frame();
  ASSERT_TRUE(lan_test::wait_readable(late.get(), lan_main_socket));
  lan_pump(late.get());
  EXPECT_STREQ(lan_take_status(late.get()), "ROOM PLAYING");
}

}  // namespace
