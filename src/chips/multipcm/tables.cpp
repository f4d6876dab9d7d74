/*
 * Turns the clock into an output rate and precomputes the level, pitch, envelope and LFO tables,
 * so that mixing a sample needs only lookups and integer arithmetic. The constructor just stores
 * its arguments; start must run before the ports or the mixer have any effect, since it creates
 * the slots and sets the rate that pitch and LFO steps are divided by. The slots later hold
 * pointers into the LFO tables, so those must stay in place while the device is in use.
 */
#include <cmath>

#include "chips/multipcm/multipcm.h"

namespace {

constexpr float attack_times_ms[64] = {
    0,       0,      0,       0,       6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21,
    2074.33, 1778.0, 1555.74, 1244.63, 1037.19, 889.02,  777.87,  622.31,  518.59,  444.54,
    388.93,  311.16, 259.32,  222.27,  194.47,  155.6,   129.66,  111.16,  97.23,   77.82,
    64.85,   55.6,   48.62,   38.91,   32.43,   27.8,    24.31,   19.46,   16.24,   13.92,
    12.15,   9.75,   8.12,    6.98,    6.08,    4.9,     4.08,    3.49,    3.04,    2.49,
    2.13,    1.9,    1.72,    1.41,    1.18,    1.04,    0.91,    0.73,    0.59,    0.5,
    0.45,    0.45,   0.45,    0.45};

constexpr double pitch_cents[8] = {0, 3.378, 5.065, 6.75, 10.114, 20.17, 40.18, 79.307};
constexpr double amplitude_db[8] = {0, 0.4, 0.8, 1.5, 3.0, 6.0, 12.0, 24.0};

}  // namespace

gew_pcm_device::gew_pcm_device(uint32_t clock, int slot_count, int divider, sample_reader reader)
    : reader_(std::move(reader)), clock_(clock), slot_count_(slot_count), divider_(divider) {}

void multipcm_device::start() {
  rate_ = static_cast<float>(clock_) / static_cast<float>(divider_);
  slots_.assign(static_cast<size_t>(slot_count_), slot{});

  for (int level = 0; level < 128; ++level) {
    // Each level is 0.375 dB, so level 64 is 24 dB down. The division by 4 offsets the two extra
    // bits generate keeps.
    const double t = std::pow(10.0, (level * -24.0 / 64.0) / 20.0) / 4.0;
    for (int pan = 0; pan < 16; ++pan) {
      double left = 1.0, right = 1.0;
      // Pans 1-6 lower the left side by 3 dB a step and 10-15 the right side, counted back from
      // 16: pan 14 puts the right 6 dB down. Pan 8 mutes both.
      if (pan >= 1 && pan <= 6) {
        left = std::pow(10.0, -3.0 * pan / 20.0);
      } else if (pan == 7) {
        left = 0.0;
      } else if (pan == 8) {
        left = right = 0.0;
      } else if (pan == 9) {
        right = 0.0;
      } else if (pan >= 10) {
        right = std::pow(10.0, -3.0 * (16 - pan) / 20.0);
      }
      left_pan_[level | pan << 7] = static_cast<int32_t>(left * t * 4096.0);
      right_pan_[level | pan << 7] = static_cast<int32_t>(right * t * 4096.0);
    }
  }
  for (int i = 0; i < 1024; ++i)
    frequency_step_[i] =
        static_cast<uint32_t>((i + 1024) * static_cast<double>(rate_) / 1024.0 * 4096.0);
  // The first four times are 0 and would divide by zero; their rates stay 0, so the envelope does
  // not move.
  for (int i = 4; i < 64; ++i) {
    const float samples = attack_times_ms[i] * 44100.0f / 1000.0f;
    attack_rates_[i] = static_cast<int32_t>(67108864.0f / samples);
    decay_rates_[i] =
        static_cast<int32_t>(67108864.0f / (attack_times_ms[i] * 14.32833f * 44100.0f / 1000.0f));
  }
  // At this rate the first attack step adds four times the remaining distance, which reaches the
  // ceiling at once.
  attack_rates_[63] = 0x4000000;
  for (int j = 0; j < 1024; ++j)
    linear_volume_[j] =
        static_cast<int32_t>(std::pow(10.0, -(96.0 - j * 96.0 / 1024.0) / 20.0) * 4096.0);
  total_level_steps_ = {-152, 76};
  for (int i = 0; i < 256; ++i) {
    if (i < 64) {
      // The pitch wave swings around 128, the entry that leaves the pitch unchanged, between 1 and
      // 255. The amplitude wave spans 0-255, and 0 means no attenuation.
      pitch_wave_[i] = 2 * i + 128;
    } else if (i < 128) {
      pitch_wave_[i] = 383 - 2 * i;
    } else if (i < 192) {
      pitch_wave_[i] = 384 - 2 * i;
    } else {
      pitch_wave_[i] = 2 * i - 383;
    }
    amplitude_wave_[i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
  }
  for (int d = 0; d < 8; ++d) {
    for (int x = 0; x < 256; ++x) {
      pitch_scales_[d][x] =
          static_cast<int32_t>(std::exp2((x - 128) * pitch_cents[d] / 128.0 / 1200.0) * 256.0);
      amplitude_scales_[d][x] =
          static_cast<int32_t>(std::pow(10.0, x * -amplitude_db[d] / 256.0 / 20.0) * 256.0);
    }
  }
}
