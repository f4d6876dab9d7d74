// The chip's fixed tables, computed once and shared read-only.
#pragma once

#include <array>
#include <cstdint>

namespace opn2_tables {

struct tables {
  // -log2(sin) of a quarter wave in 1/256 octave, 256 entries.
  std::array<uint16_t, 256> log_sine;
  // 2^-x mantissas, scaled so that attenuation 0 gives 8168.
  std::array<uint16_t, 256> exponent;
  // Detune by key code in phase-step units, for detune 0-3.
  std::array<std::array<uint8_t, 32>, 4> detune;
  // Vibrato: fnum scale in 1/65536 above or below 1, by sensitivity and the
  // LFO's 32-step position.
  std::array<std::array<int32_t, 32>, 8> vibrato;
};

const tables& get();

// Samples per step of the LFO's 128-step period, by rate 0-7.
inline constexpr std::array<uint32_t, 8> lfo_divider = {108, 77, 71, 67, 62, 44, 8, 5};

// Envelope steps of a rate over eight envelope clocks.
inline constexpr uint8_t envelope_step(int rate, uint32_t cycle) {
  constexpr uint8_t low[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1},
                                 {0, 1, 0, 1, 1, 1, 0, 1},
                                 {0, 1, 1, 1, 0, 1, 1, 1},
                                 {0, 1, 1, 1, 1, 1, 1, 1}};
  constexpr uint8_t high[4][8] = {{1, 1, 1, 1, 1, 1, 1, 1},
                                  {1, 1, 1, 2, 1, 1, 1, 2},
                                  {1, 2, 1, 2, 1, 2, 1, 2},
                                  {1, 2, 2, 2, 1, 2, 2, 2}};
  if (rate < 48) return low[rate & 3][cycle & 7];
  if (rate >= 60) return 8;
  return static_cast<uint8_t>(high[rate & 3][cycle & 7] << ((rate >> 2) - 12));
}

// Envelope clocks between updates of a rate, as a power of two.
inline constexpr int envelope_shift(int rate) {
  return rate < 48 ? 11 - (rate >> 2) : 0;
}

}  // namespace opn2_tables
