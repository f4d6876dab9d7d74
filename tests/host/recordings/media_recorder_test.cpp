// The video and WAV recorder: ffmpeg started without a shell (a stand-in
// first on the search path records how it was started), the WAV file and
// its header, and the failures that end a recording.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/recordings/media_recorder.h"
#include "host/recordings/record_switches.h"
#include "support/temp_folder.h"

namespace {

// Takes a media_recorder through start, its add calls and finish, then reads back what reached the
// disk. A fake_ffmpeg first on PATH takes the encoder's place and leaves its arguments and input
// in files, which are complete once finish() has waited for the child. Other tests cover starts
// that must be refused before a child exists, the limits on the WAV size, and the checks on paths,
// frame numbers and switches that come before a recording. PATH belongs to the whole process, so a
// fake_ffmpeg must be made before start() and puts the old value back when it goes.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the number together from its highest byte down, so the result does not depend on the host's
// byte order: 38 00 00 00 in hex gives 56. The cast to uint8_t keeps a char above 0x7f from being
// sign-extended.
uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // n is signed because the loop ends when it falls below 0; an unsigned counter would wrap round
  // instead.
  for (int n = 3; n >= 0; --n)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(n)]);
  return value;
}

// A stand-in ffmpeg first on the search path for the test's scope: it
// writes its arguments, one a line, to `args` and its input to `input`,
// then exits with `status` (with `reads` false it reads nothing).
class fake_ffmpeg {
 public:
  explicit fake_ffmpeg(int status, bool reads = true) {
    const std::string script = folder_.file("ffmpeg");
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is made executable. The single quotes around the paths keep a folder name with
    // spaces in one piece.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << args() << "'\n"
                          << (reads ? "cat > '" + input() + "'\n" : "") << "exit " << status
                          << "\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The value is copied because the setenv that follows may invalidate the pointer getenv gave.
    before_ = path ? path : "";
    ::setenv("PATH", (folder_.path() + ":" + before_).c_str(), 1);
  }
  // The destructor's body runs before folder_ is destroyed, so PATH no longer names the folder by
  // then.
  ~fake_ffmpeg() { ::setenv("PATH", before_.c_str(), 1); }
  std::string args() const { return folder_.file("args"); }
  std::string input() const { return folder_.file("input"); }
  // The shell creates the args file as soon as the script's loop is redirected to it, so its
  // presence means that the child was started.
  bool ran() const { return std::filesystem::exists(args()); }

 private:
  temp_folder folder_;
  std::string before_;
};

TEST(media_recorder, starts_ffmpeg_with_an_argument_vector_on_the_absolute_file_path) {
  temp_folder folder;
  fake_ffmpeg ffmpeg(0);
  const std::string target = folder.file("a b:c\\d");
  media_recorder recorder;
  // 5 x 3 becomes 4 x 2: an odd size is rounded down, as yuv420p halves the colour planes both
  // ways and needs even sizes.
  ASSERT_TRUE(recorder.start(target, 5, 3, 30)) << recorder.error();
  EXPECT_EQ(recorder.width(), 4);  // each size made even
  EXPECT_EQ(recorder.height(), 2);
  // Two rows of 4 pixels at 4 bytes each make 32 bytes, numbered 0 to 31 so that a lost or moved
  // byte shows.
  std::vector<uint8_t> picture(4 * 4 * 2);
  for (size_t n = 0; n < picture.size(); ++n) picture[n] = static_cast<uint8_t>(n);
  EXPECT_TRUE(recorder.add_video_rgba(picture.data(), 16));
  std::vector<uint8_t> wide(2 * 24, 0xee);  // rows of 6 pixels: the first 4 of each go
  EXPECT_TRUE(recorder.add_video_rgba(wide.data(), 24));
  EXPECT_TRUE(recorder.finish()) << recorder.error();

  // The script prints one argument a line, so the target with its space standing on a single line
  // shows that nothing split it. The file: prefix makes ffmpeg take the rest as a file name, colon
  // included.
  const std::string expected_args =
      "-loglevel\nerror\n-y\n-f\nrawvideo\n-pixel_format\nrgba\n-video_size\n4x2\n-framerate\n30\n"
      "-i\n-\n-c:v\nlibx264\n-preset\nslow\n-crf\n12\n-pix_fmt\nyuv420p\n-movflags\n+faststart\n"
      "file:" +
      target + "/video.mp4\n";
  EXPECT_EQ(read_bytes(ffmpeg.args()), expected_args);
  const std::string input = read_bytes(ffmpeg.input());
  // Two pictures of 4 x 2 pixels at 4 bytes each; the 8 spare bytes in each row of the wide one
  // are left out.
  ASSERT_EQ(input.size(), 64u);
  EXPECT_EQ(input.substr(0, 32), std::string(picture.begin(), picture.end()));
  EXPECT_EQ(input.substr(32), std::string(32, '\xee'));
}

TEST(media_recorder, writes_the_samples_and_silence_under_a_right_header) {
  temp_folder folder;
  fake_ffmpeg ffmpeg(0);
  media_recorder recorder;
  ASSERT_TRUE(recorder.start(folder.path(), 8, 8, 60)) << recorder.error();
  // Four samples of 2 bytes make 8 bytes of data, with the lowest 16-bit value among them.
  EXPECT_TRUE(recorder.add_audio({1, -2, 0x1234, -32768}));
  EXPECT_TRUE(recorder.add_audio({}));
  // Silence is counted in stereo frames of 4 bytes, so 3 of them add 12 bytes, while an empty or
  // zero request succeeds and adds none.
  EXPECT_TRUE(recorder.add_silence(3));
  EXPECT_TRUE(recorder.add_silence(0));
  EXPECT_EQ(recorder.data_bytes(), 8u + 12u);
  ASSERT_TRUE(recorder.finish());
  const std::string wav = read_bytes(folder.file("sound.wav"));
  ASSERT_EQ(wav.size(), 44u + 20u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 for the rest of the header, plus
  // 20 of data.
  EXPECT_EQ(u32_at(wav, 4), 36u + 20u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 24), 48000u);
  // The byte rate is 48000 frames a second times 4 bytes a frame.
  EXPECT_EQ(u32_at(wav, 28), 192000u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 20u);
  // The length is given because the text holds zero bytes, at the first of which the string would
  // otherwise end. Each sample is stored low byte first, so -2 is fe ff.
  EXPECT_EQ(wav.substr(44, 8), std::string("\x01\x00\xfe\xff\x34\x12\x00\x80", 8));
  EXPECT_EQ(wav.substr(52), std::string(12, '\0'));
  EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), wav_header(20));
  EXPECT_TRUE(recorder.finish());  // again: nothing to close
}

TEST(media_recorder, reports_an_ffmpeg_that_fails_or_stops_reading) {
  temp_folder folder;
  {
    // This child reads all its input and then exits with 1, so the start succeeds and the failure
    // shows only when finish() looks at the exit status.
    fake_ffmpeg ffmpeg(1);
    media_recorder recorder;
    ASSERT_TRUE(recorder.start(folder.file("failing"), 8, 8, 60));
    EXPECT_FALSE(recorder.finish());
    EXPECT_EQ(recorder.error(), "ffmpeg did not finish successfully");
  }
  {
    fake_ffmpeg ffmpeg(0, false);
    media_recorder recorder;
    ASSERT_TRUE(recorder.start(folder.file("deaf"), 512, 512, 60));
    // The child is gone (or goes) without reading: a write fails, it does not end the process.
    std::vector<uint8_t> picture(512 * 512 * 4);
    // One picture is 1,048,576 bytes, far more than a pipe holds by default, so a child that does
    // not read cannot take it in unnoticed. The loop allows up to 8 tries and stops at the first
    // refusal.
    bool accepted = true;
    for (int n = 0; n < 8 && accepted; ++n)
      accepted = recorder.add_video_rgba(picture.data(), 2048);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(recorder.error(), "ffmpeg stopped accepting video frames");
    EXPECT_FALSE(recorder.add_video_rgba(picture.data(), 2048));
    EXPECT_FALSE(recorder.finish());
    EXPECT_EQ(recorder.error(), "ffmpeg stopped accepting video frames");  // the first error stays
  }
}

TEST(media_recorder, refuses_to_start_without_starting_ffmpeg) {
  temp_folder folder;
  struct refusal_case {
    const char* name;
    std::string folder;
    int width;
    std::string error;
  };
  // A folder standing where sound.wav should go makes creating that file fail.
  std::filesystem::create_directories(folder.file("wav_is_a_folder/sound.wav"));
  const std::vector<refusal_case> cases{
      {"ampersand", folder.file("a&b"), 8, "recording path contains unsupported shell characters"},
      {"parenthesis", folder.file("a(b"), 8,
       "recording path contains unsupported shell characters"},
      {"too_small", folder.file("small"), 1, "renderer output is too small"},
      {"wav_cannot_be_made", folder.file("wav_is_a_folder"), 8,
       "couldn't create " + folder.file("wav_is_a_folder") + "/sound.wav"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ffmpeg ffmpeg(0);
    media_recorder recorder;
    EXPECT_FALSE(recorder.start(c.folder, c.width, 8, 60));
    EXPECT_EQ(recorder.error(), c.error);
    EXPECT_FALSE(ffmpeg.ran());
    // The null picture is refused before a pixel is read, and the refusal keeps the error from
    // start().
    EXPECT_FALSE(recorder.add_video_rgba(nullptr, 0));
    EXPECT_EQ(recorder.error(), c.error);
  }
  // Started twice.
  fake_ffmpeg ffmpeg(0);
  media_recorder recorder;
  ASSERT_TRUE(recorder.start(folder.file("twice"), 8, 8, 60));
  EXPECT_FALSE(recorder.start(folder.file("twice"), 8, 8, 60));
  EXPECT_EQ(recorder.error(), "recording already started");
  recorder.finish();
}

TEST(media_recorder, silence_and_audio_keep_within_the_riff_limit) {
  media_recorder closed;
  // Without a WAV file, audio is accepted and dropped, while silence is refused with an error.
  EXPECT_TRUE(closed.add_audio({1, 2}));  // no WAV file: nothing written
  EXPECT_FALSE(closed.add_silence(1));
  EXPECT_EQ(closed.error(), "WAV output is not open");
  media_recorder overflowing;
  // 2^62 frames of 4 bytes are 2^64 bytes, which wraps to 0 in 64 bits. The size is checked before
  // the file, since this recorder was never started and still reports the overflow.
  EXPECT_FALSE(overflowing.add_silence(1ull << 62));
  EXPECT_EQ(overflowing.error(), "silent WAV audio size overflow");

  temp_folder folder;
  fake_ffmpeg ffmpeg(0);
  media_recorder recorder;
  ASSERT_TRUE(recorder.start(folder.path(), 8, 8, 60));
  // The division gives 1073741814 frames, the most that fit. One more makes 4294967260 bytes, and
  // with the 36 of the header 4294967296, one above the largest 32-bit size.
  EXPECT_FALSE(recorder.add_silence((4294967295ull - 36) / 4 + 1));
  EXPECT_EQ(recorder.error(), "WAV recording exceeds the 4 GiB RIFF limit");
  // The request is refused as a whole, before any silence is written.
  EXPECT_EQ(recorder.data_bytes(), 0u);
  recorder.finish();
}

TEST(media_recorder, checks_the_characters_and_frame_numbers_it_is_given) {
  struct path_case {
    const char* path;
    bool allowed;
  };
  // Spaces, colons and backslashes pass; the last case shows that the bytes of a UTF-8 letter
  // outside ASCII do not.
  for (const path_case& c : std::vector<path_case>{{"/tmp/a b/c:d\\e_f-g.h/video.mp4", true},
                                                   {"out&/video.mp4", false},
                                                   {"out(1)/video.mp4", false},
                                                   {"out\"/video.mp4", false},
                                                   {"caf\xc3\xa9/video.mp4", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(recording_path_allowed(c.path), c.allowed);
  }
  struct frame_case {
    const char* text;
    bool valid;
    long long value;
  };
  // A null text is an absent switch: it is valid and leaves the value alone, whereas an empty text
  // is refused. The last number is too large for a long long.
  for (const frame_case& c : std::vector<frame_case>{{nullptr, true, 7},
                                                     {"0", true, 0},
                                                     {"120", true, 120},
                                                     {"-5", false, 7},
                                                     {"", false, 7},
                                                     {"12x", false, 7},
                                                     {"99999999999999999999", false, 7}}) {
    SCOPED_TRACE(c.text ? c.text : "absent");
    // 7 is the preset that must survive an absent or refused text.
    long long value = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_record_frame("KX_RECORD_FROM", c.text, value), c.valid);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, c.value);
    // The check also keeps the null text, which is valid, from reaching std::string.
    if (!c.valid) {
      EXPECT_EQ(said, "record: invalid KX_RECORD_FROM value '" + std::string(c.text) + "'\n");
    }
  }
}

}  // namespace

namespace {

TEST(record_settings, reads_the_folder_range_and_rate_or_refuses_the_start) {
  struct settings_case {
    const char* name;
    std::string game;
    // An empty optional is a switch that was not given, which differs from one given as an empty
    // text: no folder starts, an empty folder is refused.
    std::optional<std::string> folder, from, to, hz;
    bool starts;
    // These and fps are compared only for the cases that start; the others hold 0 as filler.
    long long first, last;
    int fps;
    std::string said;
  };
  const long long no_end = std::numeric_limits<long long>::max();
  const std::string expected =
      "record: expected KX_RECORD=directory and a nonnegative frame range with TO >= FROM\n";
  // The rate is 60 when not given and is held between 1 and 240. The game matters once a folder is
  // given: kxtest starts without one and is refused with one. A bad FROM prints two lines, its own
  // message and then the general one.
  const std::vector<settings_case> cases{
      {"nothing", "kxtest", {}, {}, {}, {}, true, 0, no_end, 60, ""},
      {"range", "zph", "out", "100", "200", {}, true, 100, 200, 60, ""},
      {"hz_0_is_1", "qd", {}, {}, {}, "0", true, 0, no_end, 1, ""},
      {"hz_500_is_240", "ventrabe", "out", {}, {}, "500", true, 0, no_end, 240, ""},
      {"hz_with_a_tail",
       "zph",
       {},
       {},
       {},
       "30fps",
       false,
       0,
       0,
       0,
       "record: invalid KX_RECORD_HZ value '30fps'\n"},
      {"other_game",
       "kxtest",
       "out",
       {},
       {},
       {},
       false,
       0,
       0,
       0,
       "recording is supported only in Quendrive, Zephrun, and Ventrabe\n"},
      {"negative_from",
       "zph",
       "out",
       "-5",
       {},
       {},
       false,
       0,
       0,
       0,
       "record: invalid KX_RECORD_FROM value '-5'\n" + expected},
      {"to_before_from", "zph", "out", "10", "9", {}, false, 0, 0, 0, expected},
      {"empty_folder", "zph", "", {}, {}, {}, false, 0, 0, 0, expected},
  };
  for (const settings_case& c : cases) {
    SCOPED_TRACE(c.name);
    host_switches switches;
    switches.record = c.folder;
    switches.record_from = c.from;
    switches.record_to = c.to;
    switches.record_hz = c.hz;
    testing::internal::CaptureStderr();
    const std::optional<record_settings> settings = read_record_settings(switches, c.game);
    // The capture is closed before the ASSERT below, which leaves the test when it fails and would
    // otherwise leave stderr captured.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    ASSERT_EQ(settings.has_value(), c.starts);
    if (!settings) continue;
    EXPECT_EQ(settings->folder, c.folder);
    EXPECT_EQ(settings->first_frame, c.first);
    EXPECT_EQ(settings->last_frame, c.last);
    EXPECT_EQ(settings->fps, c.fps);
  }
}

}  // namespace
