// Small Z80 programs for the MPEG board's tests, assembled by hand, and the
// data ROM they play from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mpeg_board_programs {

using program = std::vector<unsigned char>;

namespace z80 {
constexpr unsigned char di = 0xf3, halt = 0x76;
inline void out(program& code, unsigned char port, unsigned char value) {
  code.insert(code.end(), {0x3e, value, 0xd3, port});  // ld a,value; out (port),a
}
// The first control byte sets the serial mode; the second, 0x04, turns
// reception on.
inline void enable_reception(program& code) {
  out(code, 0xf1, 0x00);
  out(code, 0xf1, 0x04);
}
}  // namespace z80

constexpr uint32_t stream_offset = 0x1003;  // streams need no alignment

// A stretch to play: byte addresses in the data ROM and the board's settings.
struct playback {
  uint32_t start, end;
  int mode = 1;
  unsigned char volume = 0;  // written inverted: 0 is full volume
  int channel_mode = 0;
  uint32_t loop_start = 0, loop_end = 0;
};

inline void out_address(program& code, unsigned char first_port, uint32_t address) {
  z80::out(code, first_port, static_cast<unsigned char>(address >> 16));
  z80::out(code, static_cast<unsigned char>(first_port + 1),
           static_cast<unsigned char>(address >> 8));
  z80::out(code, static_cast<unsigned char>(first_port + 2), static_cast<unsigned char>(address));
}

// Sets the volume, the channel mode, start and end, then the mode and, when
// looping, the loop start and end; then halts.
inline program player(const playback& p) {
  program code = {z80::di};
  z80::out(code, 0xe8, p.volume);
  z80::out(code, 0xe9, static_cast<unsigned char>(p.channel_mode));
  out_address(code, 0xe2, p.start);
  out_address(code, 0xe5, p.end);
  z80::out(code, 0xe0, static_cast<unsigned char>(p.mode));
  if (p.mode == 2) {
    out_address(code, 0xe2, p.loop_start);
    out_address(code, 0xe5, p.loop_end);
  }
  code.push_back(z80::halt);
  return code;
}

inline std::vector<unsigned char> data_with(const std::vector<uint8_t>& stream) {
  std::vector<unsigned char> data(stream_offset + stream.size(), 0);
  std::copy(stream.begin(), stream.end(), data.begin() + stream_offset);
  return data;
}

}  // namespace mpeg_board_programs
