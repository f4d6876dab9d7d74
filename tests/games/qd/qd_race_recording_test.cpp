// The race recorder on a synthetic board: frame records round real machine
// frames with their RAM hashes, scenes and simulation data, the byte
// accounting, the failures that end a recording, and checkpoint thinning.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "games/qd/race_recording.h"
#include "machine/input_replay/recording.h"
#include "machine/replay_scenes.h"
#include "tests/machine/synthetic_game.h"

namespace {

using race_replay::race_recorder;

std::unique_ptr<karvex> make_board(bool linked) {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  if (linked) board->attach_link_block();
  board->reset();
  board->run_frame();
  return board;
}

struct recorder_rig {
  karvex& board;
  race_recorder recorder;

  recorder_rig(karvex& b, bool inputs, bool scenes, uint64_t limit = race_replay::recording_limit)
      : board(b) {
    recorder.machine = &board;
    recorder.record_inputs = inputs;
    recorder.capture_scenes = scenes;
    recorder.limit = limit;
  }
  ~recorder_rig() {
    recorder.detach();
    board.link_replay_hook = nullptr;
    board.uart_replay_hook = nullptr;
  }
  // One machine frame in a record; `during` runs after the record is open.
  std::string frame(const std::function<void()>& during = {}) {
    const std::string opened = recorder.begin_frame();
    if (!opened.empty()) return opened;
    if (during) during();
    board.run_frame();
    return recorder.end_frame();
  }
  uint64_t now() const { return board.frame_counter(); }
};

TEST(qd_race_recording, frames_with_their_hashes_scenes_and_simulation_data) {
  const auto board = make_board(true);
  recorder_rig r(*board, true, true);
  ASSERT_EQ(r.recorder.start(), "");
  ASSERT_TRUE(r.recorder.recording->first_scene);
  EXPECT_GT(r.recorder.recording->scene_bytes, 0u);
  board->set_look_back(true);
  for (int n = 0; n < 3; ++n) {
    const uint64_t f = r.now();
    // The board itself hands the link block over at line 384.
    ASSERT_EQ(r.frame([&] {
      for (int k = 0; k <= n; ++k) board->uart_record_hook(f, 10 * k, uint8_t(0x40 + k));
    }),
              "")
        << n;
  }
  const race_replay::race_recording& got = *r.recorder.recording;
  ASSERT_EQ(got.frames.size(), 3u);
  for (size_t n = 0; n < 3; ++n) {
    const race_replay::replay_frame& record = got.frames[n];
    EXPECT_EQ(record.frame + 3 - n, r.now());
    ASSERT_TRUE(record.scene && record.inputs && record.inputs->link);
    EXPECT_EQ(record.inputs->look_back, 1);
    ASSERT_EQ(record.inputs->sound_replies.size(), n + 1);
    EXPECT_EQ(record.inputs->sound_replies.back(), 10 * n | uint64_t(0x40 + n) << 32);
  }
  EXPECT_EQ(got.frames.back().ram_hash, input_replay::ram_hash(*board));
  // Every scene shares its pages with the chain the first scene began.
  EXPECT_EQ(got.frames[0].scene->storage, got.first_scene->storage);
  // Frame slots 1 + 1 + 2, three inputs and links, reply slots 1, 2 and 4.
  EXPECT_EQ(r.recorder.used, 4 * 40 + 3 * (80 + 4112) + (1 + 2 + 4) * 8u);
  // Off the machine the hooks are gone and the recording stays.
  r.recorder.detach();
  EXPECT_FALSE(board->uart_record_hook || board->link_record_hook);
  EXPECT_EQ(r.recorder.recording->frames.size(), 3u);
}

TEST(qd_race_recording, without_simulation_data_the_hooks_stay_with_others) {
  const auto board = make_board(false);
  board->uart_replay_hook = [](uint64_t, int) -> uint16_t { return 0; };
  recorder_rig r(*board, false, false);
  ASSERT_EQ(r.recorder.start(), "");
  ASSERT_EQ(r.frame(), "");
  EXPECT_FALSE(r.recorder.recording->frames[0].inputs);
  EXPECT_FALSE(r.recorder.recording->frames[0].scene);
  recorder_rig busy(*board, true, false);
  EXPECT_EQ(busy.recorder.start(), "replay recording hooks are already in use");
}

// Each failure is returned by the step that meets it and by every later one.
TEST(qd_race_recording, failures_end_the_recording) {
  const auto linked = make_board(true);
  const auto plain = make_board(false);
  struct failure_case {
    const char* name;
    bool linked;
    uint64_t limit;
    int good_frames;  // frames recorded before the failing one
    std::function<void(recorder_rig&, uint64_t frame)> during;
    std::string message;
  };
  const auto link = [](recorder_rig& r, uint64_t f) {
    r.board.link_record_hook(f, *r.board.link_block());
  };
  const failure_case cases[] = {
      {"a reply for another frame", false, race_replay::recording_limit, 1,
       [](recorder_rig& r, uint64_t f) { r.board.uart_record_hook(f + 1, 5, 1); },
       "replay event outside its frame"},
      {"a link exchange for another frame", true, race_replay::recording_limit, 0,
       [](recorder_rig& r, uint64_t f) { r.board.link_record_hook(f - 1, *r.board.link_block()); },
       "replay event outside its frame"},
      {"two link exchanges (one of them the board's)", true, race_replay::recording_limit, 2, link,
       "duplicate replay link event"},
      {"no link exchange on a linked board", true, race_replay::recording_limit, 1,
       [](recorder_rig& r, uint64_t) { r.board.link_record_hook = nullptr; },
       "replay link event was not captured"},
      // Frame slots 1, 2, 4 cost 160 bytes, five inputs 400: the fifth frame
      // needs 8 slots (320 bytes of them).
      {"the limit just below a doubling of the frames", false, 160 + 4 * 80 + 159, 4, nullptr,
       "replay recording memory limit reached"},
      {"no room for a frame's inputs", false, 160 + 4 * 80 + 160 + 79, 4, nullptr,
       "replay recording memory limit reached"},
      {"no room for a link event", true, 40 + 80 + 4111, 0, nullptr,
       "replay recording memory limit reached"},
  };
  for (const failure_case& c : cases) {
    karvex& board = c.linked ? *linked : *plain;
    recorder_rig r(board, true, false, c.limit);
    ASSERT_EQ(r.recorder.start(), "") << c.name;
    for (int n = 0; n < c.good_frames; ++n) ASSERT_EQ(r.frame(), "") << c.name << " frame " << n;
    const uint64_t f = r.now();
    const std::string first = r.frame([&] {
      if (c.during) c.during(r, f);
    });
    EXPECT_EQ(first, c.message) << c.name;
    EXPECT_EQ(r.recorder.status, c.message) << c.name;
    EXPECT_EQ(r.recorder.begin_frame(), c.message) << c.name;
  }
  // A reply taken between frames fails the next frame's opening.
  recorder_rig r(*plain, true, false);
  ASSERT_EQ(r.recorder.start(), "");
  plain->uart_record_hook(r.now(), 3, 7);
  EXPECT_EQ(r.recorder.begin_frame(), "replay event outside its frame");
}

TEST(qd_race_recording, frame_boundaries) {
  const auto board = make_board(false);
  recorder_rig r(*board, false, false);
  EXPECT_EQ(r.recorder.begin_frame(), "invalid replay frame boundary");  // not started
  ASSERT_EQ(r.recorder.start(), "");
  EXPECT_EQ(r.recorder.end_frame(), "invalid replay frame completion");
  ASSERT_EQ(r.recorder.begin_frame(), "");
  EXPECT_EQ(r.recorder.begin_frame(), "invalid replay frame boundary");
  // Closed before the frame ran: the frame number has not moved on.
  EXPECT_EQ(r.recorder.end_frame(), "invalid replay frame completion");
  board->run_frame();
  EXPECT_EQ(r.recorder.end_frame(), "");
  board->set_line_counter(12);
  EXPECT_EQ(r.recorder.begin_frame(), "invalid replay frame boundary");
  board->set_line_counter(0);
}

TEST(qd_race_recording, the_scene_budget_is_compared_without_wrapping) {
  const auto board = make_board(false);
  struct budget_case {
    uint64_t scene_bytes;
    bool refused;
  };
  // The first scene alone may pass the budget: later scenes are then refused
  // rather than the difference wrapping round.
  for (const budget_case c :
       {budget_case{0, false}, budget_case{race_replay::scene_budget - 8, true},
        budget_case{race_replay::scene_budget + 5, true}}) {
    recorder_rig r(*board, false, true);
    ASSERT_EQ(r.recorder.start(), "");
    r.recorder.recording->scene_bytes = c.scene_bytes;
    EXPECT_EQ(r.frame(), c.refused ? "replay scene recording memory limit reached" : "")
        << c.scene_bytes;
    EXPECT_EQ(bool(r.recorder.recording->frames[0].scene), !c.refused);
  }
}

TEST(qd_race_recording, checkpoint_thinning_keeps_the_newest_close) {
  std::vector<race_replay::checkpoint> list;
  const auto positions = [&list] {
    std::vector<uint64_t> out;
    for (const race_replay::checkpoint& c : list) out.push_back(c.position);
    return out;
  };
  for (uint64_t p = 300; p <= 2700; p += 300) race_replay::add_checkpoint(list, {p, {}});
  EXPECT_EQ(positions(), (std::vector<uint64_t>{600, 900, 1200, 1500, 1800, 2100, 2400, 2700}));
  race_replay::add_checkpoint(list, {3000, {}});
  EXPECT_EQ(positions(), (std::vector<uint64_t>{600, 1200, 1500, 1800, 2100, 2400, 2700, 3000}));
  race_replay::add_checkpoint(list, {3300, {}});
  EXPECT_EQ(positions(), (std::vector<uint64_t>{600, 1200, 1800, 2100, 2400, 2700, 3000, 3300}));
  // The recorder tags its checkpoints with the number of frame records.
  const auto board = make_board(false);
  recorder_rig r(*board, false, false);
  ASSERT_EQ(r.recorder.start(), "");
  for (int n = 0; n < 3; ++n) ASSERT_EQ(r.frame(), "");
  r.recorder.add_checkpoint([](karvex&) { return true; });
  ASSERT_EQ(r.recorder.recording->checkpoints.size(), 1u);
  EXPECT_EQ(r.recorder.recording->checkpoints[0].position, 3u);
}

}  // namespace
