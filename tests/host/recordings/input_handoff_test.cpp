// An input replay run to its hand-off (the titles, the cancel, a frame that
// cannot be applied, the RAM hash check) and a scripted player driving the
// loop's frames (its inputs, its checks and its verdict).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/recordings/input_handoff.h"
#include "host/recordings/scenario_run.h"
#include "machine/input_replay/input_replay.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Runs input recordings on boards built from the synthetic game and compares the outcome with
// hashes taken from a separate run of the same frames. replay() gives replay_input_frames a board
// of its own and the callbacks of a window_record, so that a test can look at the titles, errors,
// stderr text and number of frames run. The scenario_run tests step the loop by hand: attach once,
// then prepare, run_frame and after_frame for each frame. Boards are made and reset anew for each
// run, because two hashes can be compared only if both runs began in the same state.
std::unique_ptr<karvex> fresh_board() {
  auto board =
      std::make_unique<karvex>(synthetic_game::make_regions(synthetic_game::substitute_id));
  board->reset();
  return board;
}

// Frames whose button byte 0 counts up, which the program copies into its RAM.
input_replay::recording counting_recording(size_t count) {
  input_replay::recording run;
  for (size_t i = 0; i < count; ++i) {
    input_replay::input_frame frame;
    // The cast keeps the low byte: in a recording of 300 frames, frame 256 carries 0 again and
    // frame 299 carries 43.
    frame.buttons = {static_cast<uint8_t>(i), 0, 0};
    run.frames.push_back(frame);
  }
  return run;
}

// The RAM hash the frames give on a fresh board.
uint64_t hash_after(const input_replay::recording& run) {
  auto board = fresh_board();
  for (const input_replay::input_frame& frame : run.frames) {
    // The inputs go in before the frame runs, so that the program reads them in that frame.
    // ASSERT_EQ does not compile in a function that returns a value, so a refused frame is
    // reported and the loop goes on.
    EXPECT_EQ(input_replay::apply_frame(*board, frame), "");
    board->run_frame();
  }
  return input_replay::ram_hash(*board);
}

struct window_record {
  std::vector<std::string> titles;
  std::vector<std::string> errors;
  int polls = 0;
  // Polls count from 0, since cancel_asked compares before it increments. The default of -1
  // matches no poll, so the replay is not cancelled.
  int cancel_at_poll = -1;  // the poll that finds Escape pressed

  // The callbacks hold `this`, so the record must stay where it is and outlive the handoff_window
  // made from it.
  handoff_window window() {
    return {.set_title = [this](const std::string& title) { titles.push_back(title); },
            .cancel_asked = [this] { return polls++ == cancel_at_poll; },
            .show_error = [this](const std::string& text) { errors.push_back(text); }};
  }
};

struct replay_outcome {
  bool ok = false;
  uint64_t hash = 0;
  uint64_t frames_run = 0;
  std::string said;
};

replay_outcome replay(const input_replay_request& request, window_record& window) {
  auto board = fresh_board();
  replay_outcome out;
  // Only one stderr capture can be open at a time; GetCapturedStderr below closes it, so the two
  // calls must stay paired.
  testing::internal::CaptureStderr();
  out.ok = replay_input_frames(*board, request, window.window(), out.hash);
  out.said = testing::internal::GetCapturedStderr();
  // The board was made for this call, so its counter gives the frames this replay ran, also when
  // it stopped early.
  out.frames_run = board->frame_counter();
  return out;
}

TEST(input_handoff, a_replay_shows_its_progress_every_120_frames_and_verifies_the_hash) {
  input_replay_request request;
  request.recording = counting_recording(250);
  request.recording.ram_hash = hash_after(request.recording);
  window_record window;
  const replay_outcome out = replay(request, window);
  EXPECT_TRUE(out.ok) << out.said;
  EXPECT_EQ(out.hash, request.recording.ram_hash);
  EXPECT_EQ(out.frames_run, 250u);
  // The whole list is compared, which also fixes the order and shows that nothing follows 240: the
  // next multiple, 360, lies past the end.
  EXPECT_EQ(window.titles,
            (std::vector<std::string>{"ZPH: replaying inputs to manual handoff...",
                                      "ZPH: replaying inputs 0/250 (Esc cancels)",
                                      "ZPH: replaying inputs 120/250 (Esc cancels)",
                                      "ZPH: replaying inputs 240/250 (Esc cancels)"}));
  EXPECT_TRUE(window.errors.empty());
}

TEST(input_handoff, a_different_hash_refuses_the_handoff_unless_only_the_first_frames_ran) {
  input_replay_request request;
  request.recording = counting_recording(30);
  const uint64_t real = hash_after(request.recording);
  // Flipping some bits gives a value that differs from the real hash, whatever that is.
  request.recording.ram_hash = real ^ 0xab;
  {
    window_record window;
    const replay_outcome out = replay(request, window);
    EXPECT_FALSE(out.ok);
    // The text takes 84 characters and the two hashes at most 16 hex digits each, so 200 is
    // enough.
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Input replay diverged before handoff; refusing manual play. Expected RAM hash "
                  "%llx, got %llx",
                  static_cast<unsigned long long>(real ^ 0xab),
                  static_cast<unsigned long long>(real));
    EXPECT_EQ(out.said, std::string(expected) + "\n");
    EXPECT_EQ(window.errors, (std::vector<std::string>{expected}));
  }
  {
    // The recording still holds the wrong hash, so the flag alone turns the refusal into a
    // success. The hash reached is reported all the same.
    request.first_frames_only = true;
    window_record window;
    const replay_outcome out = replay(request, window);
    EXPECT_TRUE(out.ok) << out.said;
    EXPECT_EQ(out.hash, real);
  }
}

TEST(input_handoff, escape_is_noticed_at_the_next_multiple_of_120_frames) {
  input_replay_request request;
  request.recording = counting_recording(300);
  window_record window;
  window.cancel_at_poll = 1;  // pressed while frames 0..119 ran
  const replay_outcome out = replay(request, window);
  EXPECT_FALSE(out.ok);
  // Poll 0 comes before frame 0 and poll 1 before frame 120, so frames 0 to 119 have run when the
  // cancel is seen.
  EXPECT_EQ(out.frames_run, 120u);
  EXPECT_EQ(out.said, "input replay: cancelled\n");
}

TEST(input_handoff, a_frame_with_unsupported_cheats_fails_at_that_frame) {
  input_replay_request request;
  request.recording = counting_recording(50);
  // The index counts from 0 and the message from 1: frames 0 to 35 run, which makes 36, and the
  // refused one is named frame 37.
  request.recording.frames[36].cheat_bits = 2;
  window_record window;
  const replay_outcome out = replay(request, window);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.frames_run, 36u);
  EXPECT_EQ(out.said, "input replay frame 37: replay uses unsupported cheats\n");
}

// A player that presses port 1's bit 2 on frame 2 and fails its check at
// frame `fail_at`; its verdict fails when `verdict_fails`.
class test_player final : public game::auto_play {
 public:
  // The loop numbers its frames from 1, so 0 means that no check fails.
  int fail_at = 0;
  bool verdict_fails = false;
  // With 0 there is no limit, and the verdict is not asked for.
  int limit = 0;
  bool started = false;
  void start(karvex&) override { started = true; }
  // Each call starts from an idle frame, so the press lasts for frame 2 alone.
  input_replay::input_frame script_inputs(int frame) override {
    input_replay::input_frame f;
    if (frame == 2) {
      f.buttons[1] = 0x04;
      f.analog[0] = 0x40;
    }
    return f;
  }
  std::string check_frame(int frame, karvex&) override {
    return frame == fail_at ? "check failed at " + std::to_string(frame) : "";
  }
  std::string verdict() override { return verdict_fails ? "no verdict" : ""; }
  int frame_limit() override { return limit; }
};

TEST(scenario_run, a_player_gives_the_inputs_and_its_first_failure_ends_the_run) {
  struct case_row {
    const char* what;
    int fail_at, limit;
    bool verdict_fails;
    int failed_frame;  // 0: never
    std::string text;
  };
  const case_row table[] = {
      {"a check fails", 3, 0, false, 3, "check failed at 3"},
      {"the verdict at the limit fails", 0, 4, true, 4, "no verdict"},
      {"the verdict passes", 0, 4, false, 0, ""},
      {"no limit", 0, 0, true, 0, ""},
  };
  for (const case_row& row : table) {
    SCOPED_TRACE(row.what);
    auto board = fresh_board();
    auto player = std::make_unique<test_player>();
    // attach takes the player over, so this plain pointer is what lets the test still read
    // `started`.
    test_player* seen = player.get();
    player->fail_at = row.fail_at;
    player->limit = row.limit;
    player->verdict_fails = row.verdict_fails;
    scenario_run run;
    run.attach(std::move(player), *board);
    EXPECT_TRUE(seen->started);
    int failed = 0;
    std::string text;
    // Eight frames go past the limit of 4, so a passing verdict is also seen to leave the later
    // frames without a failure.
    for (int frame = 1; frame <= 8 && failed == 0; ++frame) {
      run.prepare(*board);
      if (frame == 2) {
        // The board's button bits are low when pressed: 0x04 in the frame becomes 0xfb here, and
        // an idle 0x00 becomes 0xff. The analog value goes through unchanged.
        EXPECT_EQ(board->io_window().inputs.buttons[1], 0xfb);
        EXPECT_EQ(board->io_window().inputs.analog[0], 0x40);
      } else {
        EXPECT_EQ(board->io_window().inputs.buttons[1], 0xff);
      }
      board->run_frame();
      text = run.after_frame(*board);
      if (!text.empty()) failed = frame;
    }
    EXPECT_EQ(failed, row.failed_frame);
    EXPECT_EQ(text, row.text);
  }
}

TEST(scenario_run, a_recorded_play_that_diverges_fails_at_its_last_frame) {
  input_replay::recording run = counting_recording(10);
  run.ram_hash = hash_after(run) ^ 1;
  auto board = fresh_board();
  scenario_run scenario;
  scenario.attach(std::make_unique<input_replay::recorded_play>(std::move(run), "ZPH"), *board);
  std::string text;
  // The loop stops at the first text, so a count of 10 frames below shows that the failure did not
  // come before the last frame.
  for (int frame = 1; frame <= 10 && text.empty(); ++frame) {
    scenario.prepare(*board);
    board->run_frame();
    text = scenario.after_frame(*board);
  }
  EXPECT_EQ(scenario.frames(), 10);
  EXPECT_EQ(text,
            "ZPH recording diverged: RAM hash differs from the recorded run's at its last frame");
}

TEST(input_handoff, the_credits_recording_is_the_assets_own_else_the_tests_one) {
  const std::string assets = ::testing::TempDir() + "/handoff_assets";
  // A file left by an earlier run would make the first expectation find the assets' own recording.
  std::filesystem::remove_all(assets);
  EXPECT_EQ(test_recording_path(assets),
            assets + "/../tests/games/zph/recordings/manual-complete-game.inputs");
  std::filesystem::create_directories(assets + "/games/zph");
  { std::ofstream(assets + "/games/zph/manual-complete-game.inputs") << "KXINPUT"; }
  EXPECT_EQ(test_recording_path(assets), assets + "/games/zph/manual-complete-game.inputs");
}

}  // namespace
