// Register streams for the FM chip with the waits between writes, rendered
// two ways: by our chip, and as a VGM file by libgme's own YM2612 emulation
// (a black box).
#pragma once

#include <cstdint>
#include <vector>

#include "chips/opn2/opn2.h"
#include "support/sound/measure.h"

namespace fm_test {

inline constexpr int vgm_rate = 44100;
inline constexpr double fm_rate = 8000000.0 / opn2::clocks_per_sample;
// libgme renders at its chip's own rate rounded up: its tone steps are
// derived from the output rate, and at the chip's rate no resampling shifts
// the pitch.
inline constexpr int libgme_rate = 55556;

struct fm_stream {
  struct event {
    uint32_t time;  // in samples at 44.1 kHz
    uint8_t part;
    uint8_t address;
    uint8_t data;
  };
  std::vector<event> events;
  uint32_t now = 0;

  void write(int part, uint8_t address, uint8_t data) {
    events.push_back({now, static_cast<uint8_t>(part), address, data});
  }
  void wait(double seconds) { now += static_cast<uint32_t>(seconds * vgm_rate); }
  // Writes one operator register (base 0x30..0x90) of channel 0-5; op is
  // S1..S4 as 0..3.
  void op(int channel, int op, uint8_t base, uint8_t data);
  void channel_reg(int channel, uint8_t base, uint8_t data);
  void key(int channel, int ops_mask);
  std::vector<uint8_t> vgm() const;
};

// An owner that counts the timers as the sound board does.
struct timer_owner {
  int64_t countdown[2] = {-1, -1};
  // The owner record a chip is made with.
  opn2_owner record() {
    return {this, [](void* owner, int timer, int32_t duration) {
              static_cast<timer_owner*>(owner)->countdown[timer] = duration;
            }};
  }
  // One sample of the chip, then both timers.
  void step(opn2& chip, int32_t* out);
};

using measure::stereo;

stereo render_ours(const fm_stream& stream);
stereo render_libgme(const fm_stream& stream);

}  // namespace fm_test
