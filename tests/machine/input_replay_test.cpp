// Input recordings: the KXINPUT reader's cases, the RAM hash, and the player
// that plays a recording back and checks the board's RAM at its last frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/util/fnv1a.h"
#include "machine/input_replay/input_replay.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace {

using input_replay::input_frame;
using input_replay::recording;

// Eleven numbers make one frame: three buttons at 0, then eight analog channels at -1, which
// stands for no value. The blank at the end lets a test append a cheat number or another frame
// straight after it.
const std::string neutral_line = "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 ";
// An EEPROM image as 256 lower-case digits in which byte n has the value n, so a byte read into
// the wrong place shows at once. For n = 42 the high half gives '2' and the low half 'a'; the last
// byte, 127, is "7f".
const std::string eeprom_digits = [] {
  std::string digits;
  for (int n = 0; n < 128; ++n) {
    const char* hex = "0123456789abcdef";
    digits += hex[n >> 4 & 15];
    digits += hex[n & 15];
  }
  return digits;
}();

// Reads from a string stream, which can seek, and passes on the parser's result: an empty string
// for success, otherwise the message. The tests whose stream must not seek, or is partly read
// beforehand, call the parser themselves.
std::string parse_text(const std::string& text, recording& out, std::string_view id = "zph") {
  std::istringstream in(text);
  return input_replay::parse(in, id, out);
}

// One recording takes all three parses in turn, so a successful parse has to replace what the one
// before left in it. The image read from the version 2 text must be gone after the version 3 text,
// whose header says "-".
TEST(input_replay, reads_each_version_of_the_text) {
  recording out;
  // The header gives version, game id, frame count and hash. In the first frame 1 2 255 are the
  // buttons and the eight numbers from 0 to 7 are the analog channels, with 255 and -1 at the two
  // ends of their range.
  ASSERT_EQ(
      parse_text("KXINPUT 1 zph 2 AB\n1 2 255 0 255 -1 3 -1 -1 -1 7 \n" + neutral_line + "\n", out),
      "");
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(out.ram_hash, 0xabu);  // the hash may be upper case
  EXPECT_TRUE(out.eeprom.empty());
  EXPECT_EQ(out.frames[0].buttons, (std::array<uint8_t, 3>{1, 2, 255}));
  EXPECT_EQ(out.frames[0].analog, (std::array<int32_t, 8>{0, 255, -1, 3, -1, -1, -1, 7}));
  EXPECT_EQ(out.frames[1].analog, input_frame{}.analog);
  // Version 1 has no number for cheats, so the field must come out as 0.
  EXPECT_EQ(out.frames[1].cheat_bits, 0u);

  // The text ends with the blank after the last number and no newline, which the reader must take
  // as a complete last frame.
  ASSERT_EQ(parse_text("KXINPUT 2 zph 1 0 " + eeprom_digits + "\n" + neutral_line, out), "");
  ASSERT_EQ(out.eeprom.size(), 128u);
  EXPECT_EQ(out.eeprom[0], 0x00);
  EXPECT_EQ(out.eeprom[127], 0x7f);

  // Version 3: "-" for no image, and the cheats after each frame; frame
  // lines split and joined read the same.
  ASSERT_EQ(parse_text("KXINPUT 3 zph 2 ffffffffffffffff -\n0 0\n0 -1 -1 -1 -1\n-1 -1 -1 -1 2 " +
                           neutral_line + "4294967295 \n\n\n",
                       out),
            "");
  // Sixteen digits fill the whole 64 bits, the largest hash the field can hold.
  EXPECT_EQ(out.ram_hash, ~uint64_t{0});
  EXPECT_TRUE(out.eeprom.empty());
  // Eleven numbers spread over three lines come before this 2, so it is the twelfth and belongs to
  // the first frame. The next twelve numbers end in 4294967295, the largest value of 32 bits.
  EXPECT_EQ(out.frames[0].cheat_bits, 2u);
  EXPECT_EQ(out.frames[1].cheat_bits, 4294967295u);
}

// A stream buffer that cannot seek, as a pipe's: the reader then copies the
// text through the buffer.
class unseekable_buffer : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
  // Position -1 is how a stream buffer reports that a seek failed. Asking for the current position
  // comes through here as well, so the reader can learn neither where it stands nor how much text
  // is left.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  // Seeking to an absolute position is a separate virtual function; without this override the
  // string buffer would still allow it.
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

// Checks that parsing begins at the stream's current position, whether or not the stream can seek.
// The last of the eleven numbers in the first frame is 11, so analog channel 7 shows that no
// number was lost or shifted.
TEST(input_replay, reads_the_rest_of_any_stream) {
  const std::string text = "KXINPUT 1 zph 2 7\n1 2 3 4 5 6 7 8 9 10 11 \n" + neutral_line + "\n";
  struct stream_case {
    const char* what;
    std::string prefix;  // read by the caller before the parse
    bool seekable;
  };
  const stream_case cases[] = {
      {"a whole seekable stream", "", true},
      {"a seekable stream partly read", "XY", true},
      {"an unseekable stream", "", false},
      {"an unseekable stream partly read", "XY", false},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both streams are built for each case from the same characters and only one is read, so the
    // cases differ in nothing but seeking and the starting position.
    unseekable_buffer pipe(c.prefix + text);
    std::istringstream file(c.prefix + text);
    std::istream piped(&pipe);
    std::istream& in = c.seekable ? static_cast<std::istream&>(file) : piped;
    // Moves past the prefix the way a caller would. A reader that went back to the start would
    // meet "XYKXINPUT" as its first word and refuse the header.
    for (size_t n = 0; n < c.prefix.size(); ++n) in.get();
    recording out;
    ASSERT_EQ(input_replay::parse(in, "zph", out), "");
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.ram_hash, 7u);
    EXPECT_EQ(out.frames[0].analog[7], 11);
  }
  // A count far beyond the text reserves no more than the text could hold,
  // and is refused at the first missing frame.
  recording out;
  // One million is the largest count the header accepts, as 1000001 is refused in the table of
  // faults below. The parse therefore gets past the header, reads the one frame there is and fails
  // at the second.
  EXPECT_EQ(parse_text("KXINPUT 1 zph 1000000 0\n" + neutral_line, out),
            "invalid replay buttons at frame 2");
}

// Each text has one fault, placed so that the parser reaches it, and the message must name the
// part at fault. Frames are counted from 1 in the messages: a bad number after one whole neutral
// line is reported at frame 2.
TEST(input_replay, refuses_each_fault_with_its_message_and_keeps_the_recording) {
  struct bad_case {
    const char* name;
    std::string text;
    std::string error;
  };
  // A wrong word, version, game id, frame count or hash all give this one message; the header does
  // not say which of them failed.
  const std::string header = "invalid input replay header, game or frame count";
  // Limits are tried one step outside: 256 and -2 for analog, 254 digits for an image. The large
  // numbers catch arithmetic that wraps: 4294967296 cut to 32 bits would be 0, a valid cheat
  // value, and 99999999999999999999 does not fit even 64 bits. Words such as "KXINPUTS" and "zphx"
  // check that a matching beginning is not enough.
  const std::vector<bad_case> cases{
      {"empty", "", header},
      {"word", "KXINPUTS 1 zph 1 0 " + neutral_line, header},
      {"version_0", "KXINPUT 0 zph 1 0 " + neutral_line, header},
      {"version_4", "KXINPUT 4 zph 1 0 " + neutral_line, header},
      {"other_game", "KXINPUT 1 ventrabe 1 0 " + neutral_line, header},
      {"longer_id", "KXINPUT 1 zphx 1 0 " + neutral_line, header},
      {"no_frames", "KXINPUT 1 zph 0 0\n", header},
      {"too_many_frames", "KXINPUT 1 zph 1000001 0\n", header},
      {"negative_count", "KXINPUT 1 zph -1 0\n", header},
      {"no_hash", "KXINPUT 1 zph 1\n", header},
      {"hash_not_hex", "KXINPUT 1 zph 1 0xg " + neutral_line, header},
      {"missing_eeprom", "KXINPUT 2 zph 1 0", "missing input replay EEPROM"},
      {"dash_in_version_2", "KXINPUT 2 zph 1 0 - " + neutral_line, "invalid input replay EEPROM"},
      {"upper_case_eeprom", "KXINPUT 3 zph 1 0 " + std::string(256, 'A') + " " + neutral_line,
       "invalid input replay EEPROM"},
      {"short_eeprom", "KXINPUT 3 zph 1 0 " + eeprom_digits.substr(2) + " " + neutral_line,
       "invalid input replay EEPROM"},
      {"button_256", "KXINPUT 1 zph 2 0 " + neutral_line + "0 256 0",
       "invalid replay buttons at frame 2"},
      {"button_word", "KXINPUT 1 zph 1 0 0 x 0", "invalid replay buttons at frame 1"},
      {"analog_256", "KXINPUT 1 zph 2 0 " + neutral_line + "0 0 0 256",
       "invalid replay analog input at frame 2"},
      {"analog_minus_2", "KXINPUT 1 zph 1 0 0 0 0 -1 -2", "invalid replay analog input at frame 1"},
      {"missing_frame", "KXINPUT 1 zph 2 0 " + neutral_line, "invalid replay buttons at frame 2"},
      {"cheats_negative", "KXINPUT 3 zph 1 0 - " + neutral_line + "-1",
       "invalid replay cheats at frame 1"},
      {"cheats_too_large", "KXINPUT 3 zph 1 0 - " + neutral_line + "4294967296",
       "invalid replay cheats at frame 1"},
      {"one_number_too_many", "KXINPUT 1 zph 1 0 " + neutral_line + "0\n",
       "unexpected data after input replay"},
      {"button_plus", "KXINPUT 1 zph 1 0 0 +1 0", "invalid replay buttons at frame 1"},
      {"button_letter_after", "KXINPUT 1 zph 1 0 1x 0 0", "invalid replay buttons at frame 1"},
      {"analog_minus_alone", "KXINPUT 1 zph 1 0 0 0 0 -", "invalid replay analog input at frame 1"},
      {"analog_two_minus", "KXINPUT 1 zph 1 0 0 0 0 --1", "invalid replay analog input at frame 1"},
      {"analog_eleven_digits", "KXINPUT 1 zph 1 0 0 0 0 10000000000",
       "invalid replay analog input at frame 1"},
      {"analog_int_overflow", "KXINPUT 1 zph 1 0 0 0 0 -2147483649",
       "invalid replay analog input at frame 1"},
      {"cheats_twenty_digits", "KXINPUT 3 zph 1 0 - " + neutral_line + "99999999999999999999",
       "invalid replay cheats at frame 1"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    recording out;
    // Hash 77 and three frames occur in none of the texts. A parser that cleared the recording
    // first, or filled it before finding the fault, would therefore change at least one of the
    // two.
    out.ram_hash = 77;
    out.frames.resize(3);
    EXPECT_EQ(parse_text(c.text, out), c.error);
    EXPECT_EQ(out.ram_hash, 77u);
    EXPECT_EQ(out.frames.size(), 3u);
  }
}

// Numbers as the C library reads them: leading zeros, and a minus zero
// where a sign is allowed.
TEST(input_replay, reads_leading_zeros_and_a_minus_zero) {
  // The numbers are decimal whatever zeros stand in front: 0255 must give 255, where an octal
  // reading would give 173. The thirteen digits of 0000000000255 are accepted although eleven
  // digits of 10000000000 are refused, so zeros in front must not count towards a limit on length.
  recording out;
  ASSERT_EQ(parse_text("KXINPUT 3 zph 1 0 -\n007 0255 000 -0 -01 0000000000255 -1 -1 -1 -1 -1 "
                       "04294967295\n",
                       out),
            "");
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].buttons[0], 7);
  EXPECT_EQ(out.frames[0].buttons[1], 255);
  // The text has -0 here, which must give plain 0, a real channel value, and not be mixed up with
  // -1, which means none.
  EXPECT_EQ(out.frames[0].analog[0], 0);
  EXPECT_EQ(out.frames[0].analog[1], -1);
  EXPECT_EQ(out.frames[0].analog[2], 255);
  EXPECT_EQ(out.frames[0].cheat_bits, 4294967295u);
}

// The expected value is worked out apart from the board, by joining copies of the two RAMs and
// hashing them as one run of bytes.
TEST(input_replay, the_ram_hash_runs_over_both_rams_in_order) {
  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  // Both RAMs are cleared so that the two marks set below are the only bytes that are not zero.
  std::fill(board->nvram().begin(), board->nvram().end(), 0);
  std::fill(board->work_ram().begin(), board->work_ram().end(), 0);
  board->nvram()[5] = 1;
  board->work_ram()[9] = 2;
  // NVRAM comes first and work RAM follows, and the order decides the hash: the mark 1 is at
  // offset 5 and the mark 2 at 0x10009. Exchanging the RAMs would move them to 0x40005 and 9.
  std::vector<uint8_t> stream(board->nvram());
  stream.insert(stream.end(), board->work_ram().begin(), board->work_ram().end());
  ASSERT_EQ(stream.size(), 0x10000u + 0x40000u);
  EXPECT_EQ(input_replay::ram_hash(*board), util::fnv1a64(stream));
  board->work_ram()[9] = 3;
  // The joined copy still has the old byte 2. A single changed byte is bound to change a 64-bit
  // FNV-1a hash, because each step after it keeps different values different, so this check cannot
  // fail by a chance collision.
  EXPECT_NE(input_replay::ram_hash(*board), util::fnv1a64(stream));
}

// Follows a play through its life: start puts the image in, inputs are fetched by frame number,
// and the RAM is compared at the last frame. The board runs no frame here, so its RAM still
// matches the hash taken before the start.
TEST(input_replay, a_recorded_play_plays_its_frames_and_checks_the_last_one) {
  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  recording run;
  run.frames.resize(3);
  run.frames[0].buttons[0] = 0x11;
  run.frames[2].analog[4] = 200;
  run.frames[2].cheat_bits = 6;
  // Taken before the play starts, so the final check also fails if start or fetching inputs alters
  // the hashed RAM.
  run.ram_hash = input_replay::ram_hash(*board);
  run.eeprom.assign(128, 0);
  run.eeprom[0] = 0x12;
  run.eeprom[127] = 0x34;
  input_replay::recorded_play play(std::move(run), "ZPH");

  play.start(*board);
  // The substitute EEPROM has the image byte for byte, while the board's own EEPROM in the next
  // test packs two bytes to a word.
  EXPECT_EQ(board->substitute_eeprom()[0], 0x12);
  EXPECT_EQ(board->substitute_eeprom()[127], 0x34);
  EXPECT_EQ(play.frame_limit(), 3);
  // Frame numbers begin at 1, so frame 1 is frames[0] and frame 3 is frames[2].
  EXPECT_EQ(play.inputs(1, *board).buttons[0], 0x11);
  EXPECT_EQ(play.script_inputs(3).analog[4], 200);
  EXPECT_EQ(play.script_inputs(3).cheat_bits, 6u);
  // Zero, a negative number and one past the end must give a neutral frame, so a run that goes on
  // after the recording neither reads outside the vector nor repeats the last input.
  for (int outside : {0, -5, 4}) {
    const input_frame frame = play.script_inputs(outside);
    EXPECT_EQ(frame.buttons, (std::array<uint8_t, 3>{}));
    EXPECT_EQ(frame.analog, input_frame{}.analog);
  }
  // Until the last frame has been checked and found equal, the verdict is a failure. A run that
  // stops early therefore cannot pass by never reaching the comparison.
  EXPECT_EQ(play.verdict(), "ZPH recording: the run ended before the recording's last frame");
  EXPECT_EQ(play.check_frame(2, *board), "");
  EXPECT_EQ(play.check_frame(3, *board), "");
  EXPECT_EQ(play.verdict(), "");

  // A board whose RAM went elsewhere diverges at the last frame only.
  recording other;
  other.frames.resize(2);
  // Flipping the lowest bit makes a hash that is sure to differ from this board's.
  other.ram_hash = input_replay::ram_hash(*board) ^ 1;
  input_replay::recorded_play diverging(std::move(other), "Ventrabe");
  // The hash already differs, but a recording holds only the one for its last frame, so earlier
  // frames have nothing to be compared with and report nothing.
  EXPECT_EQ(diverging.check_frame(1, *board), "");
  EXPECT_EQ(
      diverging.check_frame(2, *board),
      "Ventrabe recording diverged: RAM hash differs from the recorded run's at its last frame");
  // Only a matching last frame clears the verdict; after a divergence it keeps the text about an
  // early end. The reason itself is what check_frame returned, so a caller has to keep that.
  EXPECT_EQ(diverging.verdict(),
            "Ventrabe recording: the run ended before the recording's last frame");
}

TEST(input_replay, the_eeprom_image_goes_into_the_io_boards_words) {
  karvex::regions regions = synthetic_game::make_regions();
  // A region of one byte is enough for eeprom() to exist, and start must then write the image
  // there.
  regions.ioboard = {0x00};
  auto board = std::make_unique<karvex>(std::move(regions));
  ASSERT_NE(board->eeprom(), nullptr);
  recording run;
  run.frames.resize(1);
  run.eeprom.assign(128, 0);
  run.eeprom[0] = 0x12;  // the host's image: each word low byte first
  run.eeprom[1] = 0x34;
  input_replay::recorded_play(std::move(run), "ZPH").start(*board);
  // Bytes 0x12 and 0x34 join as 0x12 + (0x34 << 8) = 0x3412; taking the high byte first would give
  // 0x1234.
  EXPECT_EQ((*board->eeprom())[0], 0x3412);
}

TEST(input_replay, make_recorded_play_reads_the_file_or_logs_why_not) {
  temp_folder folder;
  const std::string path = folder.file("run.inputs");
  testing::internal::CaptureStderr();
  // Nothing has been written to the path yet, so opening it fails. The caller gets a null pointer
  // and no exception, and the reason goes to stderr only.
  EXPECT_EQ(input_replay::make_recorded_play(path.c_str(), "zph", "ZPH"), nullptr);
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_NE(missing.find("ZPH recording scenario (run from the repository's folder): cannot open "
                         "input replay: " +
                         path),
            std::string::npos);

  // The file is sound but belongs to "zph". Asking for another game must fail in the header, and
  // the log must have the parser's own message after the scenario text.
  put_file(path, "KXINPUT 1 zph 1 0 " + neutral_line);
  testing::internal::CaptureStderr();
  EXPECT_EQ(input_replay::make_recorded_play(path.c_str(), "ventrabe", "Ventrabe"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Ventrabe recording scenario (run from the repository's folder): invalid input "
                "replay header, game or frame count"),
            std::string::npos);

  // The same file with the matching id, which shows that the refusal above came from the id alone.
  const std::unique_ptr<game::auto_play> play =
      input_replay::make_recorded_play(path.c_str(), "zph", "ZPH");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->frame_limit(), 1);
}

// The recordings of the golden files: version 1 (no image, no cheats), 2
// (an image) and 3 (cheats and no image, so " -" ends the header).
recording golden_recording(int version) {
  recording run;
  // The written form drops zeros in front of the hash, so this appears as "ab" in the header.
  run.ram_hash = 0x00ab;
  run.frames.resize(3);
  run.frames[0].buttons = {0x01, 0x80, 0xff};
  run.frames[1].analog = {0, 255, -1, 128, -1, -1, -1, 7};
  run.frames[2].buttons = {0, 0x10, 0};
  if (version == 2) {
    run.eeprom.resize(128);
    // The product is cut to a byte and wraps: n = 85 gives 255 and n = 86 gives 258, stored as 2.
    // The image thus has values on both sides of 0x80 and no plain count.
    for (size_t n = 0; n < run.eeprom.size(); ++n) run.eeprom[n] = static_cast<uint8_t>(n * 3);
  }
  // One frame with cheats is enough to need version 3; the other two frames then carry a 0 in that
  // place.
  if (version == 3) run.frames[1].cheat_bits = 2;
  return run;
}

// Binary mode keeps line ends as they are in the file, since the comparison is byte for byte. A
// file that cannot be opened gives an empty string, which then shows up as a text that differs.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each version's text against its file; a text that differs is written as
// recording_vN.got.inputs in the working folder.
TEST(input_replay_writer, writes_each_version_as_its_golden_file_and_reads_it_back) {
  const char* source = std::getenv("KX_SOURCE_DIR");
  // Stops here when the variable is not set, because building a string from a null pointer below
  // would be undefined.
  ASSERT_NE(source, nullptr);
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    const recording run = golden_recording(version);
    // The version is not stored in the recording but follows from what it contains, so each sample
    // must lead to its own number.
    EXPECT_EQ(input_replay::text_version(run), version);
    std::string text;
    ASSERT_EQ(input_replay::format("zph", run, text), "");
    const std::string name = "recording_v" + std::to_string(version);
    const std::string golden =
        read_whole(std::string(source) + "/tests/machine/recordings/" + name + ".inputs");
    if (text != golden) {
      std::ofstream(name + ".got.inputs", std::ios::binary) << text;
      // This failure does not end the test, so the text is still read back below and the remaining
      // versions still run.
      ADD_FAILURE() << "the text differs from its golden file; it is in " << name << ".got.inputs";
    }
    recording back;
    ASSERT_EQ(parse_text(text, back), "");
    EXPECT_EQ(back.ram_hash, run.ram_hash);
    EXPECT_EQ(back.eeprom, run.eeprom);
    ASSERT_EQ(back.frames.size(), run.frames.size());
    for (size_t n = 0; n < run.frames.size(); ++n) {
      EXPECT_EQ(back.frames[n].buttons, run.frames[n].buttons);
      EXPECT_EQ(back.frames[n].analog, run.frames[n].analog);
      EXPECT_EQ(back.frames[n].cheat_bits, run.frames[n].cheat_bits);
    }
  }
}

// Looks at the text itself and not at a round trip, which would also succeed if writer and reader
// shared a mistake.
TEST(input_replay_writer, shapes_the_header_and_the_frame_lines) {
  struct shape_case {
    const char* name;
    recording run;
    std::string first_line;
    // Three buttons and eight channels make 11; version 3 adds the cheats and makes 12.
    size_t numbers_per_frame;
  };
  recording plain;
  plain.frames.resize(1);
  plain.ram_hash = 0xab;
  // Copied after the hash is set, so the two recordings differ in the cheats alone and any change
  // of version comes from them.
  recording with_cheats = plain;
  with_cheats.frames[0].cheat_bits = 2;
  recording empty;
  empty.ram_hash = 0x1234;
  const std::vector<shape_case> cases{
      {"version_1_ends_after_the_hash", plain, "KXINPUT 1 zph 1 ab", 11},
      {"cheats_without_image_end_in_a_dash", with_cheats, "KXINPUT 3 zph 1 ab -", 12},
      {"no_frames_counts_0", empty, "KXINPUT 1 zph 0 1234", 0},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(input_replay::format("zph", c.run, text), "");
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.first_line);
    // With no frames there is no line after the header, so this loop does not run for that case.
    while (std::getline(lines, line)) {
      EXPECT_EQ(line.back(), ' ');  // every number is followed by a blank
      std::istringstream numbers(line);
      EXPECT_EQ(static_cast<size_t>(std::distance(std::istream_iterator<std::string>(numbers),
                                                  std::istream_iterator<std::string>())),
                c.numbers_per_frame);
    }
  }
  // A recording saved with no frames is refused when read.
  std::string text;
  // Writer and reader differ on purpose-built empty input: the writer accepts a recording without
  // frames and puts the count 0, which the reader's header check turns down.
  ASSERT_EQ(input_replay::format("zph", empty, text), "");
  recording back;
  EXPECT_EQ(parse_text(text, back), "invalid input replay header, game or frame count");
}

TEST(input_replay_writer, refuses_an_eeprom_image_of_another_length_and_leaves_the_text) {
  recording run;
  run.frames.resize(1);
  // One byte short of the 128 an image must have. No image at all is accepted, so length 0 would
  // not be refused.
  run.eeprom.assign(127, 0);
  std::string text = "before";
  EXPECT_EQ(input_replay::format("zph", run, text), "invalid input recording EEPROM");
  EXPECT_EQ(text, "before");
}

// A board whose input substitute serves analog channels 0 and 2, with the
// game's state and supported cheat bits 0b110.
std::unique_ptr<karvex> board_with_cheats(bool with_state) {
  auto board =
      std::make_unique<karvex>(synthetic_game::make_regions(synthetic_game::substitute_id));
  board->gameplay().supported_cheats = 6;
  // Without this the state pointer stays empty, and the board has nowhere to put cheat bits even
  // though it lists supported ones.
  if (with_state) board->gameplay().state = std::make_shared<game::gameplay_state>();
  return board;
}

TEST(input_replay_board, apply_frame_puts_the_frame_into_the_board_and_board_frame_reads_it) {
  auto board = board_with_cheats(true);
  input_frame frame;
  frame.buttons = {0x01, 0x80, 0};
  frame.analog[2] = 0x44;
  frame.cheat_bits = 4;
  // Kept because the frame gives channel 0 no value; the dial must afterwards read whatever it did
  // before.
  const uint8_t dial_before = board->io_window().inputs.analog[0];
  ASSERT_EQ(input_replay::apply_frame(*board, frame), "");
  // The board holds buttons inverted, a pressed one as a 0 bit: 0x01 becomes 0xfe, 0x80 becomes
  // 0x7f, and no button is 0xff.
  EXPECT_EQ(board->io_window().inputs.buttons, (std::array<uint8_t, 3>{0xfe, 0x7f, 0xff}));
  EXPECT_EQ(board->io_window().inputs.analog[2], 0x44);
  EXPECT_EQ(board->io_window().inputs.analog[0], dial_before);  // -1 leaves a channel alone
  EXPECT_EQ(board->gameplay().state->cheat_bits, 4u);

  const input_frame read = input_replay::board_frame(*board);
  EXPECT_EQ(read.buttons, frame.buttons);
  // What is read back is not quite the frame that went in. Channel 0 was -1 there but is served by
  // the board, so its present value appears; the channels that are not served come back as -1.
  EXPECT_EQ(read.analog, (std::array<int32_t, 8>{dial_before, -1, 0x44, -1, -1, -1, -1, -1}));
  EXPECT_EQ(read.cheat_bits, 4u);
}

TEST(input_replay_board, apply_frame_refuses_what_the_board_cannot_take) {
  struct refusal_case {
    const char* name;
    bool with_state;
    uint32_t cheats;
    int channel;  // an analog channel given a value, -1 none
    std::string error;
  };
  // Cheat 1 is outside the supported mask 6. Cheat 2 is inside it but has no state to be stored
  // in, and gives the same message. Channel 1 is between the two served channels, so a check of
  // the highest number alone would miss it.
  const std::vector<refusal_case> cases{
      {"cheat_bit_not_supported", true, 1, -1, "replay uses unsupported cheats"},
      {"cheats_without_a_state", false, 2, -1, "replay uses unsupported cheats"},
      {"channel_not_served", true, 0, 1, "replay uses unavailable analog channel 1"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = board_with_cheats(c.with_state);
    input_frame frame;
    frame.cheat_bits = c.cheats;
    frame.buttons[0] = 0x01;
    if (c.channel >= 0) frame.analog[static_cast<size_t>(c.channel)] = 9;
    EXPECT_EQ(input_replay::apply_frame(*board, frame), c.error);
    // Button 0x01 would have made this 0xfe. It is still 0xff, so cheats and channels are both
    // checked before the buttons are written.
    EXPECT_EQ(board->io_window().inputs.buttons[0], 0xff);  // the steps after it are not done
  }
  // Without a state, cheats 0 are fine.
  auto board = board_with_cheats(false);
  // A default frame has no cheats and no channel values, so it asks nothing of the board that
  // could be refused.
  EXPECT_EQ(input_replay::apply_frame(*board, input_frame{}), "");
  EXPECT_EQ(input_replay::board_frame(*board).cheat_bits, 0u);
}

}  // namespace
