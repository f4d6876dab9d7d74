// The input recorder: frames taken from the board, the limit, the saves and
// their messages, and the file writes that never destroy a recording.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/recordings/input_recorder.h"
#include "machine/input_replay/input_replay.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace {

using input_replay::recording;

std::unique_ptr<karvex> make_board() {
  return std::make_unique<karvex>(synthetic_game::make_regions(synthetic_game::substitute_id));
}

TEST(input_recorder, takes_the_boards_frames_only_while_on_and_unscripted) {
  auto board = make_board();
  input_recorder recorder;
  board->io_window().inputs.buttons = {0xfe, 0xff, 0x7f};
  record_input_frame(recorder, *board, "zph", false);  // off
  recorder.recording_on = true;
  record_input_frame(recorder, *board, "zph", true);  // a scripted player drives the run
  EXPECT_TRUE(recorder.run.frames.empty());
  record_input_frame(recorder, *board, "zph", false);
  ASSERT_EQ(recorder.run.frames.size(), 1u);
  EXPECT_EQ(recorder.run.frames[0].buttons, (std::array<uint8_t, 3>{0x01, 0x00, 0x80}));
  EXPECT_EQ(recorder.run.frames[0].analog[1], -1);  // not a live channel
  EXPECT_GE(recorder.run.frames[0].analog[0], 0);
}

TEST(input_recorder, saves_with_the_hash_and_counts_the_live_frames) {
  temp_folder folder;
  auto board = make_board();
  input_recorder recorder;
  recorder.recording_on = true;
  recorder.path = folder.file("run.inputs");
  recorder.run.frames.resize(12);
  recorder.replayed_frames = 2;
  testing::internal::CaptureStderr();
  save_input_recording(recorder, *board, "zph", "paused");
  const std::string said = testing::internal::GetCapturedStderr();
  const uint64_t hash = input_replay::ram_hash(*board);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "input recording: paused: saved 12 frames (10 live) to %s, RAM hash %016llx\n",
                recorder.path.c_str(), static_cast<unsigned long long>(hash));
  EXPECT_EQ(said, expected);
  EXPECT_TRUE(recorder.recording_on);
  recording back;
  ASSERT_EQ(input_replay::read_file(recorder.path, "zph", back), "");
  EXPECT_EQ(back.frames.size(), 12u);
  EXPECT_EQ(back.ram_hash, hash);

  // Later saves replace the file with all frames so far.
  recorder.run.frames.resize(20);
  testing::internal::CaptureStderr();
  save_input_recording(recorder, *board, "zph", "quit");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(input_replay::read_file(recorder.path, "zph", back), "");
  EXPECT_EQ(back.frames.size(), 20u);

  // Off: nothing is written.
  recorder.recording_on = false;
  recorder.run.frames.resize(30);
  save_input_recording(recorder, *board, "zph", "quit");
  ASSERT_EQ(input_replay::read_file(recorder.path, "zph", back), "");
  EXPECT_EQ(back.frames.size(), 20u);
}

TEST(input_recorder, saves_and_stops_at_the_frame_limit) {
  temp_folder folder;
  auto board = make_board();
  input_recorder recorder;
  recorder.recording_on = true;
  recorder.path = folder.file("long.inputs");
  recorder.run.frames.resize(input_replay::max_frames);
  testing::internal::CaptureStderr();
  record_input_frame(recorder, *board, "zph", false);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("input recording: frame limit reached: saved 1000000 frames (1000000 live)"),
            std::string::npos)
      << said;
  EXPECT_FALSE(recorder.recording_on);
  EXPECT_EQ(recorder.run.frames.size(), input_replay::max_frames);
  record_input_frame(recorder, *board, "zph", false);
  EXPECT_EQ(recorder.run.frames.size(), input_replay::max_frames);
}

// A refused or failed save leaves the file it would have replaced as it was,
// and the first save never replaces a file that appeared since the start.
TEST(input_recorder, a_failed_save_keeps_the_old_file_and_the_frames) {
  temp_folder folder;
  const std::string path = folder.file("run.inputs");
  recording run;
  run.frames.resize(2);
  ASSERT_EQ(input_replay::write_file(path, "zph", run), "");
  const auto size_before = std::filesystem::file_size(path);

  recording bad = run;
  bad.frames.resize(5);
  bad.eeprom.assign(3, 0);
  EXPECT_EQ(input_replay::write_file(path, "zph", bad), "invalid input recording EEPROM");
  EXPECT_EQ(std::filesystem::file_size(path), size_before);

  // The first save of a run: a file that appeared there is not replaced.
  auto board = make_board();
  input_recorder recorder;
  recorder.recording_on = true;
  recorder.path = path;
  recorder.run.frames.resize(9);
  testing::internal::CaptureStderr();
  save_input_recording(recorder, *board, "zph", "paused");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "input recording: cannot create input replay: " + path + "\n");
  EXPECT_EQ(std::filesystem::file_size(path), size_before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(recorder.run.frames.size(), 9u);

  // A folder that is not there: nothing to create.
  EXPECT_EQ(input_replay::write_file(folder.file("none/run.inputs"), "zph", run),
            "cannot create input replay: " + folder.file("none/run.inputs"));
}

}  // namespace
