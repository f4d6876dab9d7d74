// The test game under the id "zph", the one game here that may replay input
// recordings and record video: a recorded run replayed to its hand-off,
// played on and recorded again, then replayed to a verified hand-off; and a
// video and WAV recording read back by ffmpeg's own tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/input_replay/recording.h"
#include "support/temp_folder.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

// The number after `prefix` on the log's first line that has it; -1 when none.
long long number_after(const std::string& text, const std::string& prefix, int base = 10) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + prefix.size(), nullptr, base);
}

class recordings_run : public program_fixture {
 protected:
  recordings_run() : program_fixture(KX_ZPH_TEST_PROGRAM) {}

  // A command's standard output and error, through the shell.
  program_result shell(const std::string& command) const {
    return run_program("/bin/sh", {"-c", command + " 1>&2"},
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", root.file("home")}}, work);
  }

  // A stand-in ffmpeg running `script` in a folder of its own; the search
  // path that finds it first.
  std::string stand_in_ffmpeg(const std::string& script) const {
    const std::string bin = root.file("bin");
    fs::create_directories(bin);
    put_file(bin + "/ffmpeg", "#!/bin/sh\n" + script);
    ::chmod((bin + "/ffmpeg").c_str(), 0755);
    return bin + ":/usr/bin:/bin";
  }

  // The RGB bytes of a picture or video frame that ffmpeg decodes.
  std::vector<uint8_t> rgb_of(const std::string& picture, const std::string& options,
                              const std::string& out) const {
    const program_result decoded = shell("ffmpeg -v error -y -i '" + picture + "' " + options +
                                         " -f rawvideo -pix_fmt rgb24 '" + out + "'");
    EXPECT_EQ(decoded.exit_code, 0) << decoded.error_output;
    return file_bytes(out);
  }
};

// A recording the test writes: button byte 0 counts up (the game copies it
// into its RAM), the wheel and the accelerator at rest; its RAM hash is not known.
std::string written_recording(int frames) {
  std::string text = "KXINPUT 1 zph " + std::to_string(frames) + " 0\n";
  for (int i = 0; i < frames; ++i)
    text += std::to_string(i % 7) + " 0 0 128 48 -1 -1 -1 -1 -1 -1 \n";
  return text;
}

TEST_F(recordings_run, a_recorded_run_replays_to_a_verified_handoff) {
  put_file(root.file("first.inputs"), written_recording(200));
  const std::string second = root.file("second.inputs");

  // The first 150 frames replayed, then played on (paused and played again
  // by P) and recorded, until the run quits.
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_REPLAY_PLAY"] = "1";
  env["KX_EVENTS_AT"] = "20:P,40:P";
  env["KX_QUIT_AFTER"] = "80";
  program_result result = run_program(program,
                                      {"--replay-inputs", root.file("first.inputs"),
                                       "--replay-until", "150", "--record-inputs", second},
                                      env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  std::string said = log();
  EXPECT_NE(said.find("input replay: cold boot, arcade 4:3 at 1x; saves isolated; manual "
                      "handoff after 150 frames\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("input replay: replayed the first 150 frames, RAM hash "), std::string::npos)
      << said;
  EXPECT_NE(said.find("input recording: on; saved to " + second), std::string::npos) << said;
  // Saved at the pause, then at the end with everything since.
  EXPECT_NE(said.find("input recording: paused: saved "), std::string::npos) << said;
  const long long saved = number_after(said, "input recording: quit: saved ");
  const long long live = number_after(said, " frames (");
  ASSERT_GT(saved, 150);
  input_replay::recording recorded;
  ASSERT_EQ(input_replay::read_file(second, "zph", recorded), "");
  ASSERT_EQ(static_cast<long long>(recorded.frames.size()), saved);
  const size_t quit_line = said.find("input recording: quit: saved ");
  EXPECT_EQ(number_after(said.substr(quit_line), " frames ("), saved - 150);
  EXPECT_GT(live, 0);
  // The replayed frames come first, as they were.
  for (size_t i = 0; i < 150; ++i) {
    ASSERT_EQ(recorded.frames[i].buttons[0], i % 7) << i;
    ASSERT_EQ(recorded.frames[i].analog[0], 128) << i;
  }
  char hash[32];
  std::snprintf(hash, sizeof hash, "RAM hash %016" PRIx64, recorded.ram_hash);
  EXPECT_NE(said.substr(quit_line).find(hash), std::string::npos) << said;
  // A replay keeps no saves.
  EXPECT_FALSE(fs::exists(data + "/nvram.sav"));
  EXPECT_FALSE(fs::exists(data + "/eeprom_93c46.sav"));

  // The whole new recording replays to its hand-off with that hash, and
  // again writes no save.
  env = stepped_environment();
  env["KX_QUIT_AFTER"] = "20";
  env["KX_SAVE"] = "1";
  fs::remove(data + "/log.txt");
  result = run_program(program, {"--replay-inputs", second}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  said = log();
  char verified[128];
  std::snprintf(verified, sizeof verified,
                "input replay: verified %lld frames, RAM hash %016" PRIx64, saved,
                recorded.ram_hash);
  EXPECT_NE(said.find(verified), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(data + "/nvram.sav"));

  // One button changed in the last frame line (a bit no frame pressed
  // before): the replay diverges and the run ends with exit code 1.
  std::string text = file_text(second);
  const size_t last_line = text.rfind('\n', text.size() - 2) + 1;
  ASSERT_EQ(text.substr(last_line, 2), "0 ");
  text.replace(last_line, 1, "64");
  put_file(root.file("changed.inputs"), text);
  fs::remove(data + "/log.txt");
  result = run_program(program, {"--replay-inputs", root.file("changed.inputs")}, env, work);
  EXPECT_EQ(result.exit_code, 1) << log();
  said = log();
  EXPECT_NE(said.find("Input replay diverged before handoff; refusing manual play. Expected RAM "
                      "hash "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("(hidden: no dialog) Input replay diverged"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(data + "/nvram.sav"));
}

// The credits preview replays the stored recording of a whole game to its
// ending and shows the game from there: the game, attached again, is no
// longer told that an input replay plays.
TEST_F(recordings_run, the_credits_preview_shows_the_ending_as_no_replay) {
  // A recording that reaches the test game's ending (every button of port 2
  // at frame 10), its RAM hash taken by replaying it to a hand-off.
  std::string text = "KXINPUT 1 zph 20 0\n";
  for (int i = 0; i < 20; ++i)
    text += i == 9 ? "0 0 255 128 48 -1 -1 -1 -1 -1 -1 \n" : "1 0 0 128 48 -1 -1 -1 -1 -1 -1 \n";
  put_file(root.file("first.inputs"), text);
  const std::string stored = assets + "/games/zph/manual-complete-game.inputs";
  fs::create_directories(assets + "/games/zph");
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_QUIT_AFTER"] = "3";
  ASSERT_EQ(run_program(program,
                        {"--replay-inputs", root.file("first.inputs"), "--replay-until", "19",
                         "--record-inputs", stored},
                        env, work)
                .exit_code,
            0)
      << log();
  ASSERT_TRUE(fs::exists(stored)) << log();

  fs::remove(data + "/log.txt");
  const program_result result = run_program(program, {"--preview-credits"}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  const std::string said = log();
  EXPECT_NE(said.find("input replay: verified 19 frames"), std::string::npos) << said;
  const size_t replaying = said.find("start test game: attached; replaying 1\n");
  const size_t shown = said.find("start test game: attached; replaying 0\n");
  ASSERT_NE(replaying, std::string::npos) << said;
  ASSERT_NE(shown, std::string::npos) << said;
  EXPECT_LT(replaying, shown);
}

// Refusals of the replay at the start and at its frames: each ends the run
// with its code and its line.
TEST_F(recordings_run, a_replay_that_cannot_run_ends_the_start_with_its_reason) {
  std::string cheats = "KXINPUT 3 zph 10 0 -\n";
  for (int i = 0; i < 10; ++i)
    cheats += i == 6 ? "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 1 \n" : "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 0 \n";
  put_file(root.file("cheats.inputs"), cheats);
  put_file(root.file("other.inputs"), "KXINPUT 1 qd 1 0\n0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 \n");
  put_file(root.file("short.inputs"), written_recording(10));
  struct refusal {
    std::vector<std::string> arguments;
    int exit_code;
    std::string line;
  };
  const refusal table[] = {
      {{"--replay-inputs", root.file("cheats.inputs")},
       1,
       "input replay frame 7: replay uses unsupported cheats\n"},
      {{"--replay-inputs", root.file("other.inputs")},
       2,
       "input replay: invalid input replay header, game or frame count\n"},
      {{"--replay-inputs", root.file("short.inputs"), "--replay-until", "10"},
       2,
       "--replay-until 10: the recording has 10 frames; give fewer (or leave it out to replay "
       "them all)\n"},
  };
  for (const refusal& row : table) {
    SCOPED_TRACE(row.arguments[1]);
    fs::remove(data + "/log.txt");
    const program_result result = run_program(program, row.arguments, stepped_environment(), work);
    EXPECT_EQ(result.exit_code, row.exit_code);
    const std::string said = log() + result.error_output;
    EXPECT_NE(said.find(row.line), std::string::npos) << said;
  }
}

// KX_RECORD in a window on a virtual X display, paused and played again in
// the middle: the run ends by itself after KX_RECORD_TO; ffprobe reads an
// h264 video of the frames the recording said it wrote, its last frame is
// the window's picture within the codec's loss, and the WAV holds the test
// game's numbered ramp from the first recorded frame on, with silence for
// the video frames of the pause.
TEST_F(recordings_run, a_recorded_run_leaves_a_video_and_a_wav_that_ffmpegs_tools_read) {
  const std::string folder = root.file("recorded");
  const program_result result = run_on_display({{"SDL_AUDIODRIVER", "dummy"},
                                                {"KX_3D", "cpu"},
                                                {"KX_RECORD", folder},
                                                {"KX_RECORD_TO", "119"},
                                                {"KX_STEP_HZ", "60"},
                                                {"KX_SHOT_AT", "30"},
                                                {"KX_EVENTS_AT", "40:P,70:P"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string said = log();
  const long long start = number_after(said, "record: starting at game frame ");
  ASSERT_GE(start, 0) << said;
  EXPECT_NE(said.find(", 640x480 at 60 FPS in " + folder + "\n"), std::string::npos) << said;
  const long long video_frames = number_after(said, "record: finished ");
  ASSERT_GT(video_frames, 0) << said;
  // The run's machine frames go to 120; the frames shown while the game ran
  // are the formula's, the rest were shown during the pause.
  const auto shown_at = [&](double frames) {
    return static_cast<long long>((frames - static_cast<double>(start)) * 60 / 57.52416014726185) +
           1;
  };
  const long long running_low = shown_at(120), running_high = shown_at(121);
  ASSERT_GE(video_frames, running_low) << said;

  const program_result probe = shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
      folder + "/video.mp4'");
  ASSERT_EQ(probe.exit_code, 0) << probe.error_output;
  EXPECT_EQ(probe.error_output, "codec_name=h264\nwidth=640\nheight=480\nnb_read_frames=" +
                                    std::to_string(video_frames) + "\n");

  // The bars do not move: the last video frame shows what the window showed.
  const std::vector<uint8_t> last =
      rgb_of(folder + "/video.mp4", "-vf reverse -frames:v 1", root.file("last.rgb"));
  const std::vector<uint8_t> shot =
      rgb_of(data + "/build/host_window_at.png", "", root.file("shot.rgb"));
  ASSERT_EQ(last.size(), 640u * 480u * 3u);
  ASSERT_EQ(shot.size(), last.size());
  uint64_t difference = 0;
  size_t far = 0;
  for (size_t i = 0; i < last.size(); ++i) {
    const int d = std::abs(static_cast<int>(last[i]) - static_cast<int>(shot[i]));
    difference += static_cast<uint64_t>(d);
    far += d > 32;
  }
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(last.size()), 3.0);
  EXPECT_LT(far, last.size() / 100);

  // The WAV as Python's wave module reads it, and its header's sizes.
  put_file(root.file("wav.py"),
           "import struct, sys, wave\n"
           "w = wave.open(sys.argv[1])\n"
           "raw = open(sys.argv[1], 'rb').read()\n"
           "sys.stderr.write('%d %d %d %d %d %d\\n' % (w.getframerate(), w.getnchannels(),\n"
           "  w.getsampwidth() * 8, w.getnframes(), struct.unpack('<I', raw[4:8])[0] - 36,\n"
           "  len(raw) - 44))\n");
  const program_result wav =
      shell("python3 '" + root.file("wav.py") + "' '" + folder + "/sound.wav'");
  ASSERT_EQ(wav.exit_code, 0) << wav.error_output;
  const std::vector<uint8_t> bytes = file_bytes(folder + "/sound.wav");
  ASSERT_GT(bytes.size(), 44u);
  const size_t sample_frames = (bytes.size() - 44) / 4;
  const std::string size = std::to_string(sample_frames * 4);
  EXPECT_EQ(wav.error_output,
            "48000 2 16 " + std::to_string(sample_frames) + " " + size + " " + size + "\n");

  const auto sample = [&](size_t frame, int channel) {
    const size_t at = 44 + frame * 4 + static_cast<size_t>(channel) * 2;
    return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
  };
  // The ramp goes on from the sample frame the first recorded machine frame began with.
  const uint64_t first = static_cast<uint64_t>(sample(0, 0) + 15000);
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(start) * 48000 / 57.52416014726185,
              2.0);
  uint64_t next = first;
  size_t silent = 0;
  for (size_t frame = 0; frame < sample_frames; ++frame) {
    const int16_t left = sample(frame, 0);
    ASSERT_EQ(sample(frame, 1), left) << frame;
    if (left == 0 && start_test_game::ramp_value(next) != 0) {
      silent += 1;
      continue;
    }
    ASSERT_EQ(left, start_test_game::ramp_value(next)) << "sample frame " << frame;
    next += 1;
  }
  // Every recorded machine frame's sound, and 800 silent sample frames (one
  // video frame's) for each video frame of the pause.
  EXPECT_NEAR(static_cast<double>(next - first),
              static_cast<double>(120 - start) * 48000 / 57.52416014726185, 2.0);
  EXPECT_EQ(silent % 800, 0u);
  const long long held = static_cast<long long>(silent / 800);
  EXPECT_GT(held, 0);
  EXPECT_GE(video_frames - held, running_low) << said;
  EXPECT_LE(video_frames - held, running_high) << said;
}

// With the menu over a running game (its attract) the machine frames go on
// and the video with them, but their sound is neither played nor recorded:
// the WAV holds silence of their length in its place, so that every sample
// of the test game's ramp after the menu still sits where its frame was
// shown, and no video frame counts as held.
TEST_F(recordings_run, the_menu_over_a_running_game_records_its_frames_sound_as_silence) {
  copy_build_assets();
  const std::string folder = root.file("recorded");
  std::map<std::string, std::string> env = stepped_environment();
  env["PATH"] = stand_in_ffmpeg("cat > /dev/null\n");
  env["KX_TEST_ATTRACT"] = "1";
  env["KX_RECORD"] = folder;
  env["KX_RECORD_TO"] = "119";
  env["KX_EVENTS_AT"] = "40:esc,90:esc";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::string said = log();
  const long long start = number_after(said, "record: starting at game frame ");
  ASSERT_EQ(start, 0) << said;
  const long long video_frames = number_after(said, "record: finished ");
  const auto shown_at = [](double frames) {
    return static_cast<long long>(frames * 60 / 57.52416014726185) + 1;
  };
  EXPECT_GE(video_frames, shown_at(120)) << said;
  EXPECT_LE(video_frames, shown_at(121)) << said;

  const std::vector<uint8_t> bytes = file_bytes(folder + "/sound.wav");
  ASSERT_GT(bytes.size(), 44u);
  const size_t sample_frames = (bytes.size() - 44) / 4;
  // Every machine frame's length of sound, heard or not.
  EXPECT_NEAR(static_cast<double>(sample_frames), 120 * 48000 / 57.52416014726185, 2.0);
  size_t silent = 0;
  size_t first_silent = sample_frames;
  size_t last_silent = 0;
  for (size_t frame = 0; frame < sample_frames; ++frame) {
    const size_t at = 44 + frame * 4;
    const int16_t left = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
    if (left == start_test_game::ramp_value(frame)) continue;
    ASSERT_EQ(left, 0) << "sample frame " << frame;
    silent += 1;
    first_silent = std::min(first_silent, frame);
    last_silent = frame;
  }
  // One stretch of silence, as long as the menu's frames.
  ASSERT_GT(silent, 10u * 834u) << said;
  EXPECT_EQ(last_silent + 1 - first_silent, silent);
  EXPECT_LT(silent, 60u * 835u);
}

// While paused the video goes on at its rate by the passes' time, each
// pass counted up to a tenth of a second: passes of 0.2 s (a slow machine)
// add 6 video frames of 60 a second each, never the 12 their time would
// owe, and the WAV gets one video frame's silence (800 sample frames) for each.
TEST_F(recordings_run, a_paused_recording_counts_each_pass_up_to_a_tenth_of_a_second) {
  const std::string folder = root.file("recorded");
  std::map<std::string, std::string> env = stepped_environment();
  env["PATH"] = stand_in_ffmpeg("cat > /dev/null\n");
  env["KX_RECORD"] = folder;
  env["KX_STEP_HZ"] = "5";
  env["KX_EVENTS_AT"] = "10:P";
  env["KX_QUIT_AFTER"] = "30";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::vector<uint8_t> bytes = file_bytes(folder + "/sound.wav");
  ASSERT_GT(bytes.size(), 44u);
  size_t silent = 0;
  for (size_t at = 44; at + 3 < bytes.size(); at += 4)
    silent += bytes[at] == 0 && bytes[at + 1] == 0;
  // The 20 paused passes, the one P came in and the 19 after it.
  EXPECT_EQ(silent / 800, 20u * 6u) << log();
}

// A video recording that fails ends the run with exit code 1, the saves
// written all the same; a folder whose name holds "&" starts no child.
TEST_F(recordings_run, a_failed_video_recording_ends_the_run_with_exit_code_1) {
  const std::string path =
      stand_in_ffmpeg("touch '" + root.file("ffmpeg_started") + "'\ncat > /dev/null\nexit 1\n");
  struct failure_row {
    std::string folder;
    std::string line;
    bool child_started;
  };
  const failure_row table[] = {
      {root.file("recorded"), "record: ffmpeg did not finish successfully\n", true},
      {root.file("a&b"), "record: recording path contains unsupported shell characters\n", false},
  };
  for (const failure_row& row : table) {
    SCOPED_TRACE(row.folder);
    fs::remove(data + "/log.txt");
    fs::remove(data + "/nvram.sav");
    fs::remove(root.file("ffmpeg_started"));
    std::map<std::string, std::string> env = stepped_environment();
    env["PATH"] = path;
    env["KX_RECORD"] = row.folder;
    env["KX_RECORD_TO"] = "20";
    const program_result result = run_program(program, {}, env, work);
    EXPECT_EQ(result.exit_code, 1) << log();
    EXPECT_NE(log().find(row.line), std::string::npos) << log();
    EXPECT_EQ(fs::exists(root.file("ffmpeg_started")), row.child_started);
    EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
  }
}

// KX_TRACE: the header, then one row for each pass the run made; KX_PERF
// without a trace file writes the same into the log, with its line of long
// passes every 120 passes.
TEST_F(recordings_run, the_trace_holds_its_header_and_a_row_per_pass) {
  struct trace_case {
    const char* what;
    const char* name;  // the switch
    bool in_log;       // the rows are the log's, not the file's
  };
  const trace_case cases[] = {{"KX_TRACE's file", "KX_TRACE", false},
                              {"KX_PERF into the log", "KX_PERF", true}};
  for (const trace_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = "130";
    // Every frame runs in the pass the clock made it due in.
    env["KX_NO_GAME_THREAD"] = "1";
    env[test.name] = test.in_log ? "1" : root.file("trace.txt");
    // The free camera on from the start, where its path puts it.
    put_file(root.file("path.txt"),
             "at 0 on\nkey 0 pos 1.5 2 -3 look 0 0\nkey 500 pos 1.5 2 -3 look 0 0\n");
    env["KX_TEST_FREECAM_PATH"] = root.file("path.txt");
    ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
    std::istringstream text(test.in_log ? log() : file_text(root.file("trace.txt")));
    std::string line;
    while (std::getline(text, line) && line.rfind("# pass t_ms due frame ", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("# pass t_ms due frame ", 0), 0u) << log();
    long long pass = 0;
    long long frames_due = 0;
    std::string last_row;
    std::vector<std::string> notes;
    while (std::getline(text, line)) {
      if (line.rfind("# pass ", 0) == 0) {
        notes.push_back(line.substr(0, 24));
        continue;
      }
      // Lines of the log of its own begin with their topic's word.
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      std::istringstream row(line);
      long long number = -1, due = -1;
      double t_ms = 0;
      row >> number >> t_ms >> due;
      ASSERT_EQ(number, pass) << line;
      frames_due += due;
      pass += 1;
      last_row = line;
    }
    EXPECT_EQ(pass, 130);
    // px py pz edge_ms queued_ms end the row.
    EXPECT_NE(last_row.find(" 1.500 2.000 -3.000 0.000 0.0"), std::string::npos) << last_row;
    // 130 passes stepped at 100 Hz: 75 frames of the machine's 57.5 a second are due.
    EXPECT_NEAR(static_cast<double>(frames_due), 130 * 57.52416014726185 / 100, 1.0);
    EXPECT_EQ(notes, test.in_log ? std::vector<std::string>{"# pass 120 long passes: "}
                                 : std::vector<std::string>{});
  }
}

}  // namespace
