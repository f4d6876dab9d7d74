// The envelope step and the mix of all playing slots.

#include <algorithm>

#include "chips/multipcm/multipcm.h"

// Advances the slot's envelope by one output sample and returns its linear factor, so generate
// must call it exactly once for each playing slot and sample. The stages run 0 attack, 1 first
// decay, 2 second decay and 3 release, and volume >> 16 is the table index.
int32_t multipcm_device::envelope_factor(slot& s) {
  switch (s.envelope_state) {
    case 0:
      // The step is a fraction of the distance to a target just above the 0x3ff0000 ceiling, so
      // the curve flattens yet still arrives. The product can pass 32 bits, hence the 64-bit
      // arithmetic.
      s.volume +=
          static_cast<int32_t>((static_cast<int64_t>(0x40b8000 - s.volume) * s.attack_rate) >> 24);
      if (s.volume <= 0x3feffff) return linear_volume_[static_cast<size_t>(s.volume >> 16)];
      s.volume = 0x3ff0000;
      s.envelope_state = s.decay1_rate >= 0x4000000 ? 2 : 1;
      return linear_volume_[1023];
    case 1:
      s.volume = std::max(0, s.volume - s.decay1_rate);
      // The top four bits of the volume are compared. A decay level of 3 is held as 12, so this
      // stage ends once the volume is below 0x3400000.
      if ((s.volume >> 22) <= s.envelope_decay_level) s.envelope_state = 2;
      break;
    case 2:
      s.volume -= s.decay2_rate;
      // The slot stays in play at zero volume here; only the release stage clears `playing`.
      if (s.volume <= 0) s.volume = 0;
      break;
    default:
      s.volume -= s.release_rate;
      if (s.volume <= 0) {
        s.volume = 0;
        s.playing = false;
      }
      break;
  }
  return linear_volume_[static_cast<size_t>(s.volume >> 16)];
}

void multipcm_device::generate(int16_t* left, int16_t* right, int count) {
  for (int n = 0; n < count; ++n) {
    int32_t sum_left = 0, sum_right = 0;
    for (slot& s : slots_) {
      if (!s.playing) continue;
      // Sample fetch: 8-bit bytes, or 12-bit samples packed two in three bytes.
      const uint32_t p = s.position >> 12;
      int32_t sample = 0;
      if (s.format & 4) {
        const uint32_t a = s.start + 3 * (p >> 1);
        const uint8_t b1 = reader_(a + 1);
        // Both halves end up left-justified in 16 bits: bytes 12 34 56 (hex) give 0x1240 for the
        // even sample and 0x5630 for the odd one.
        const uint16_t word = (p & 1) ? static_cast<uint16_t>(reader_(a + 2) << 8 | (b1 & 0xf0))
                                      : static_cast<uint16_t>(reader_(a) << 8 | ((b1 << 4) & 0xf0));
        sample = static_cast<int16_t>(word);
      } else {
        sample = static_cast<int16_t>(static_cast<uint16_t>(reader_(s.start + p) << 8));
      }
      const int32_t f = static_cast<int32_t>(s.position & 0xfff);
      // Blends from the previous sample to the current one, so the output runs one sample behind
      // the position.
      int32_t value = (sample * f + s.previous_sample * (4096 - f)) >> 12;

      uint32_t step = s.step;
      if (s.pitch_depth != 0 && s.pitch_wave != nullptr) {
        s.pitch_phase = static_cast<uint16_t>(s.pitch_phase + s.pitch_phase_step);
        const int32_t scale = s.pitch_scale[s.pitch_wave[s.pitch_phase >> 8]];
        // A scale of 256 means no change: 256 << 4 is 4096, which the shift by 12 cancels.
        step = static_cast<uint32_t>((static_cast<uint64_t>(scale) << 4) * s.step >> 12);
      }
      s.position += step;
      if ((s.position >> 12) != p) s.previous_sample = sample;
      // Subtracting the loop length, not jumping to the loop point, keeps the fraction and any
      // overshoot.
      if (s.position >= s.end << 12) s.position -= (s.end - s.loop) << 12;

      const uint32_t level = s.total_level >> 12;
      // The glide moves by less than one whole level a sample, so this equality test cannot be
      // stepped over.
      if (level != s.destination_level)
        s.total_level =
            static_cast<uint32_t>(static_cast<int32_t>(s.total_level) + s.total_level_step);

      if (s.amplitude_depth != 0 && s.amplitude_wave != nullptr) {
        s.amplitude_phase = static_cast<uint16_t>(s.amplitude_phase + s.amplitude_phase_step);
        const int32_t scale = s.amplitude_scale[s.amplitude_wave[s.amplitude_phase >> 8]];
        value = ((scale << 4) * value) >> 12;
      }
      // Shifting by 10 instead of 12 leaves the value four times too large, which the quarter
      // built into the pan tables undoes. A sample of 16384 at factor 4052 gives 64832, then 16208
      // through a pan entry of 1024.
      const int32_t v = (value * envelope_factor(s)) >> 10;
      const size_t index = (level & 0x7f) | static_cast<size_t>(s.pan) << 7;
      sum_left += (left_pan_[index] * v) >> 12;
      sum_right += (right_pan_[index] * v) >> 12;
    }
    left[n] = static_cast<int16_t>(std::clamp(sum_left, -32768, 32767));
    right[n] = static_cast<int16_t>(std::clamp(sum_right, -32768, 32767));
  }
}
