// One input recording and the KXINPUT text it is kept in.
//
// The text: a header line "KXINPUT <version> <game id> <frame count> <RAM hash
// in hexadecimal>", in version 2 followed by the EEPROM image as 256 lower-case
// hexadecimal digits and in version 3 by those digits or "-" (no image); then
// per frame the three button bytes, the eight analog values (-1 not driven)
// and, in version 3 only, the cheat bits. Numbers are decimal and separated
// by white space, which the reader does not tell apart from line ends. The
// writer puts each frame on a line of its own, every number followed by a
// blank, and picks the lowest version that holds the recording: 3 when a
// frame has cheats, else 2 when there is an EEPROM image, else 1.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "board/game/input_frame.h"

class karvex;

namespace input_replay {

// A recording holds at most this many frames.
inline constexpr uint64_t max_frames = 1000000;
// A recording's EEPROM image, when it has one, is this long.
inline constexpr size_t eeprom_bytes = 128;

struct recording {
  std::vector<input_frame> frames;
  uint64_t ram_hash = 0;        // the board's RAM hash after the last frame
  std::vector<uint8_t> eeprom;  // empty, or the EEPROM image the run started from
};

// FNV-1a (64 bits) over the board's 64 KB RAM at 0x400000, then its 256 KB
// RAM at 0x500000, as one stream.
uint64_t ram_hash(const karvex& board);
// Whether the board's RAM hash is `hash`: ram_hash(board) == hash, found in
// about half the time.
bool ram_hash_is(const karvex& board, uint64_t hash);

// Reads a whole recording of `game_id`; `out` is replaced only when the text
// is valid. Returns an empty text, or the one-line error.
std::string parse(std::istream& in, std::string_view game_id, recording& out);
// Opens `path` and parses it.
std::string read_file(const std::string& path, std::string_view game_id, recording& out);

// The version the writer gives `run`.
int text_version(const recording& run);
// The whole text of `run` for `game_id` into `text`; refuses an EEPROM image
// that is neither empty nor 128 bytes with "invalid input recording EEPROM"
// (then `text` is left as it was). Returns an empty text, or the error.
std::string format(std::string_view game_id, const recording& run, std::string& text);

}  // namespace input_replay
