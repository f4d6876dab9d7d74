// A test script: a text file (named by KX_SCRIPT) that says, frame by frame,
// which buttons are held and which RAM bytes are overwritten, and which span
// of frames is captured as pictures. It is read once at start-up; the live
// mapping applies one script frame before each machine frame.
//
// One command a line; a line without a word or whose word begins with "#"
// says nothing. Numbers of ports and frames are decimal, values and
// addresses hexadecimal:
//   wait N              N frames with the held buttons
//   hold PORT VALUE     from now on port PORT mod 3 holds VALUE
//   press PORT VALUE N  N frames with VALUE pressed as well, then 8 without
//   release PORT        port PORT mod 3 holds nothing
//   pokenv OFFSET VALUE the 64 KB RAM's byte at OFFSET, by the next frame
//   poke ADDRESS VALUE  the 256 KB RAM's byte at the bus address, likewise
//   rec / stop          the capture span begins / ends at this frame
// Any other word goes first to the game's own script words; one the game
// does not know is ignored.
#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <string_view>

#include "host/controls/live_inputs.h"

struct test_script {
  static constexpr uint64_t no_frame = std::numeric_limits<uint64_t>::max();
  script_input input;  // the frames and the next one to apply
  uint64_t capture_from = no_frame;
  uint64_t capture_to = no_frame;
};

// A script holds at most this many frames; the rest of a longer one is ignored.
inline constexpr size_t max_script_frames = 1000000;
// Lines longer than this are ignored whole.
inline constexpr size_t max_script_line = 255;

// Reads the script for the game `game_id`, saying what is ignored and, at
// the end, "script: N frames, recording FROM-TO".
test_script run_test_script(std::istream& in, std::string_view game_id);
// The same from the file at `path`; a file that cannot be opened gives an
// empty script and says nothing.
test_script run_test_script(const char* path, std::string_view game_id);
