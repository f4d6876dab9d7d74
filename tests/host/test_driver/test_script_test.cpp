// The test script: its commands, the pokes taken by the next frame, the
// game's own words, the capture span and the limits on outside text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/game/registry.h"
#include "host/test_driver/test_script.h"
#include "tests/machine/synthetic_game.h"

namespace {

using buttons = std::array<uint8_t, 3>;

// A game whose one script word, "fire N", gives N frames with port 2 bit 0.
bool parse_fire(std::string_view word, std::istringstream& rest, game::script_frames& frames) {
  if (word != "fire") return false;
  std::string skipped;
  int count = 0;
  // The stream still holds the command word, so it is read first and dropped: "fire 2" gives
  // skipped "fire" and count 2. A missing or unreadable number leaves count 0 and adds no frames.
  rest >> skipped >> count;
  // These frames carry only the word's own bit, at most 100 for one command; buttons held by the
  // script are merged in by run_test_script.
  for (int n = 0; n < count && n < 100; ++n) frames.push_back({0, 0, 1});
  return true;
}

const game::profile script_profile{
    .id = "kxscript", .title = "Script Test", .romset_name = "kxtest"};
// The initializer registers the game before the tests run. script_profile stands above it because
// the entry keeps to its address, and objects in one file are initialized in order.
const bool script_game_registered = [] {
  game::register_game({.profile = &script_profile,
                       .controls = &game::game_controls(synthetic_game::id),
                       .presentation = &game::game_presentation(synthetic_game::id),
                       .parse_script_command = parse_fire});
  return true;
}();

test_script read_script(const std::string& text, std::string* said = nullptr) {
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  test_script script = run_test_script(in, script_profile.id);
  // Taking the captured text also ends the capture, so it is done even without said; a capture
  // left open would make the next CaptureStderr fail.
  const std::string log = testing::internal::GetCapturedStderr();
  if (said) *said = log;
  return script;
}

std::vector<buttons> buttons_of(const test_script& script) {
  std::vector<buttons> out;
  for (const script_input_frame& frame : script.input.frames) out.push_back(frame.buttons);
  return out;
}

TEST(test_script, holds_waits_and_presses_with_the_release_after) {
  std::string said;
  // Masks are hex, and a press is followed by eight frames without its button: 3 + 5 + 8 = 16,
  // with port 0's held 0x10 in all of them.
  const test_script script = read_script("hold 0 10\nwait 3\n# a comment\n\npress 1 2 5\n", &said);
  std::vector<buttons> expected(3, buttons{0x10, 0, 0});
  expected.insert(expected.end(), 5, buttons{0x10, 0x02, 0});
  expected.insert(expected.end(), 8, buttons{0x10, 0, 0});
  EXPECT_EQ(buttons_of(script), expected);
  // With neither rec nor stop both ends stay no_frame, printed as 2^64 - 1.
  EXPECT_EQ(said, "script: 16 frames, recording 18446744073709551615-18446744073709551615\n");

  // Port 4 is port 1; a release clears the port.
  const test_script ports = read_script("press 4 8 1\nhold 5 3\nwait 1\nrelease 2\nwait 1\n");
  // The press gives frames 0 to 8 and each wait one more. Port 5 is port 2, so release 2 clears
  // what hold 5 set.
  ASSERT_EQ(ports.input.frames.size(), 11u);
  EXPECT_EQ(ports.input.frames[0].buttons, (buttons{0, 8, 0}));
  EXPECT_EQ(ports.input.frames[9].buttons, (buttons{0, 0, 3}));
  EXPECT_EQ(ports.input.frames[10].buttons, (buttons{0, 0, 0}));
}

TEST(test_script, pokes_go_with_the_next_frame_only) {
  const test_script script = read_script("poke 500010 7f\npokenv 20 1\nwait 2\npoke 500011 1\n");
  // Both pokes land on the first of the wait's two frames; offsets are hex, so 20 means 0x20.
  ASSERT_EQ(script.input.frames.size(), 2u);
  const script_input_frame& first = script.input.frames[0];
  EXPECT_EQ(first.ram_writes, (std::vector<std::pair<uint32_t, uint8_t>>{{0x500010, 0x7f}}));
  EXPECT_EQ(first.nvram_writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x20, 1}}));
  EXPECT_TRUE(script.input.frames[1].ram_writes.empty());  // the last poke has no frame
}

TEST(test_script, takes_the_games_own_words_and_the_capture_span) {
  const test_script script = read_script("hold 0 4\nfire 2\nwait 8\nrec\nwait 10\nstop\n");
  // fire gives frames 0 and 1 and the first wait 2 to 9, so rec falls at 10 and stop at 20.
  ASSERT_EQ(script.input.frames.size(), 20u);
  EXPECT_EQ(script.input.frames[0].buttons, (buttons{4, 0, 1}));
  EXPECT_EQ(script.input.frames[1].buttons, (buttons{4, 0, 1}));
  EXPECT_EQ(script.input.frames[2].buttons, (buttons{4, 0, 0}));
  EXPECT_EQ(script.capture_from, 10u);
  EXPECT_EQ(script.capture_to, 20u);
  std::string said;
  read_script("wait 10\nrec\nwait 10\nstop\n", &said);
  EXPECT_EQ(said, "script: 20 frames, recording 10-20\n");
}

TEST(test_script, refuses_what_would_go_wrong_and_says_so) {
  std::string said;
  // Hex 10000 is 65536, one past the last offset ffff. Only that poke is dropped; the next still
  // reaches the frame.
  const test_script far = read_script("pokenv 10000 1\npokenv ffff 2\nwait 1\n", &said);
  EXPECT_NE(said.find("script: line 1: pokenv offset 10000 is beyond the 64 KB RAM\n"),
            std::string::npos);
  ASSERT_EQ(far.input.frames.size(), 1u);
  EXPECT_EQ(far.input.frames[0].nvram_writes,
            (std::vector<std::pair<uint16_t, uint8_t>>{{0xffff, 2}}));

  // A long comment's tail never becomes a command.
  const std::string long_line = "# " + std::string(300, 'x') + " press 0 1 5";
  const test_script comment = read_script(long_line + "\nwait 1\n", &said);
  EXPECT_NE(said.find("script: line 1 is longer than 255 characters: ignored\n"),
            std::string::npos);
  // A press read out of the long line would add 5 + 8 frames to the wait's one.
  EXPECT_EQ(comment.input.frames.size(), 1u);
  const std::string longest = "wait 2 " + std::string(248, ' ');
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(read_script(longest + "\n").input.frames.size(), 2u);

  // A huge wait stops at the limit; nothing after it is read.
  const test_script huge = read_script("wait 4294967295\nrec\nwait 1\n", &said);
  EXPECT_EQ(huge.input.frames.size(), max_script_frames);
  // rec comes after the wait that hit the limit, so the capture start stays unset.
  EXPECT_EQ(huge.capture_from, test_script::no_frame);
  EXPECT_NE(said.find("script: more than 1000000 frames: the rest is ignored\n"),
            std::string::npos);
  // This count exceeds even 64 bits and must still fill the script to the limit, not read as zero.
  EXPECT_EQ(read_script("wait 99999999999999999999\n").input.frames.size(), max_script_frames);
}

TEST(test_script, a_file_that_cannot_be_opened_is_an_empty_script) {
  const test_script script = run_test_script("/nonexistent/script.txt", script_profile.id);
  EXPECT_TRUE(script.input.frames.empty());
  EXPECT_EQ(script.capture_to, test_script::no_frame);
}

}  // namespace
