// The cabinets' sound mixed into the session's one stream: each player
// cabinet's samples at its own volume, summed, divided by the number of
// player cabinets and clamped. A cabinet that made fewer samples this pass
// adds nothing to the samples it lacks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct cabinet_sound {
  std::span<const int16_t> samples;  // interleaved stereo
  int volume = 100;                  // 0..100
};

// `out` holds the mix: as many samples as the longest cabinet's, empty when
// no cabinet made any.
void mix_cabinet_sound(std::span<const cabinet_sound> cabinets, std::vector<int16_t>& out);
