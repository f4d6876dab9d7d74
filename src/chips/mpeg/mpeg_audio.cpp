#include "chips/mpeg/mpeg_audio.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "chips/mpeg/mpeg_tables.h"

namespace {

constexpr int sync_word = 0xfff;
// ID bit 1 (MPEG-1) and layer bits 10 (Layer II).
constexpr uint32_t layer_two_kind = 6;
constexpr int bit_rates[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                               128, 160, 192, 224, 256, 320, 384, -1};
constexpr int sample_rates[3] = {44100, 48000, 32000};
constexpr int joint_bounds[4] = {4, 8, 12, 16};

// The allocation table for a header, or none when the standard does not allow
// its rate, mode and sampling frequency together.
const mpeg_tables::allocation_table* choose_table(int rate_index, int frequency_index,
                                                  int channels) {
  if (frequency_index == 3 || rate_index == 15) return nullptr;
  if (rate_index == 0) {
    return frequency_index == 1 ? &mpeg_tables::wide_high_rate() : &mpeg_tables::wide_full();
  }
  const int rate = bit_rates[rate_index];
  if (channels == 1 ? rate > 192 : (rate < 64 || rate == 80)) return nullptr;
  const int per_channel = rate / channels;
  if (frequency_index == 1) {
    return per_channel >= 56 ? &mpeg_tables::wide_high_rate() : &mpeg_tables::narrow_8();
  }
  if (per_channel >= 96) return &mpeg_tables::wide_full();
  if (per_channel >= 56) return &mpeg_tables::wide_high_rate();
  return frequency_index == 0 ? &mpeg_tables::narrow_8() : &mpeg_tables::narrow_12();
}

// Reads the sample codes, which are known to lie before the limit, through a
// 64-bit cache filled a byte at a time (never past the image).
class code_reader {
 public:
  code_reader(const uint8_t* image, size_t size, int position)
      : image_(image), size_(size), next_byte_(static_cast<size_t>(position) >> 3) {
    refill();
    const int skip = position & 7;
    cache_ <<= skip;
    bits_ -= skip;
  }
  uint32_t take(int count) {
    if (bits_ < count) refill();
    const auto value = static_cast<uint32_t>(cache_ >> (64 - count));
    cache_ <<= count;
    bits_ -= count;
    return value;
  }

 private:
  void refill() {
    if (next_byte_ + 8 <= size_) {
      // Eight bytes at once; the bits past the whole bytes taken are the
      // stream's too and are ORed in again, the same, by the next refill.
      uint64_t word;
      std::memcpy(&word, image_ + next_byte_, 8);
      cache_ |= __builtin_bswap64(word) >> bits_;
      const int bytes = (63 - bits_) >> 3;
      next_byte_ += static_cast<size_t>(bytes);
      bits_ += bytes * 8;
      return;
    }
    while (bits_ <= 56) {
      const uint64_t byte = next_byte_ < size_ ? image_[next_byte_] : 0;
      ++next_byte_;
      cache_ |= byte << (56 - bits_);
      bits_ += 8;
    }
  }
  const uint8_t* image_;
  size_t size_;
  size_t next_byte_;
  uint64_t cache_ = 0;
  int bits_ = 0;
};

// A grouped codeword as three base-`levels` digits, lowest first. The
// divisors are constants in each branch, so no division is done.
void split_codeword(uint32_t word, int levels, int32_t* codes) {
  const auto split = [&](uint32_t base) {
    for (int i = 0; i < 3; ++i) {
      codes[i] = static_cast<int32_t>(word % base);
      word /= base;
    }
  };
  if (levels == 3) {
    split(3);
  } else if (levels == 5) {
    split(5);
  } else {
    split(9);
  }
}

}  // namespace

mpeg_audio::mpeg_audio(const uint8_t* image, size_t size) : image_(image), size_(size) {
  clear();
}

void mpeg_audio::clear() {
  for (synthesis_history& channel : history_) {
    channel.transformed.fill(0.0);
  }
}

[[gnu::always_inline]] inline uint32_t mpeg_audio::take_bits(int count) {
  if (count == 0) return 0;
  // The limit lies within the image, so only the bytes after the last one
  // needed may be missing.
  const size_t byte = static_cast<size_t>(position_) >> 3;
  uint32_t window = 0;
  if (byte + 4 <= size_) {
    window = static_cast<uint32_t>(image_[byte]) << 24 |
             static_cast<uint32_t>(image_[byte + 1]) << 16 |
             static_cast<uint32_t>(image_[byte + 2]) << 8 | image_[byte + 3];
  } else {
    for (size_t i = 0; i < 4; ++i) {
      window = window << 8 | (byte + i < size_ ? image_[byte + i] : 0u);
    }
  }
  window <<= position_ & 7;
  position_ += count;
  return window >> (32 - count);
}

uint32_t mpeg_audio::read_bits(int count) {
  if (count > limit_ - position_) throw limit_hit{};
  return take_bits(count);
}

// Leaves the working position after the first sync word that is followed by
// a Layer II kind; false when none lies before the limit.
bool mpeg_audio::find_frame() {
  uint32_t sync = read_bits(12);
  for (;;) {
    while (sync != sync_word) {
      if (position_ >= limit_) return false;
      // A zero register over a zero byte stays zero: skip the byte at once.
      if (sync == 0 && (position_ & 7) == 0 && limit_ - position_ >= 8 &&
          image_[position_ >> 3] == 0) {
        position_ += 8;
        continue;
      }
      sync = ((sync << 1) | read_bits(1)) & 0xfff;
    }
    if (limit_ - position_ < 4) return false;
    if (read_bits(3) == layer_two_kind) return true;
    // Not a frame we play: the search goes on one bit after this sync.
    position_ -= 3;
    sync = 0xffe | read_bits(1);
  }
}

bool mpeg_audio::decode_frame(int& position, int limit, int16_t* out, int& samples, int& rate,
                              int& channels) {
  const long long image_bits = static_cast<long long>(size_) * 8;
  limit = static_cast<int>(std::min<long long>({limit, image_bits, INT_MAX}));
  if (position < 0 || limit - position < 16) return false;
  position_ = position;
  limit_ = limit;
  try {
    if (!find_frame()) return false;
    if (!decode_at_sync(out, rate, channels)) return false;
  } catch (const limit_hit&) {
    return false;
  }
  position = position_;
  samples = frame_samples;
  return true;
}

bool mpeg_audio::decode_at_sync(int16_t* out, int& rate, int& channels) {
  const int protection = static_cast<int>(read_bits(1));
  const int rate_index = static_cast<int>(read_bits(4));
  const int frequency_index = static_cast<int>(read_bits(2));
  read_bits(2);  // padding and private bits: the frame's length is not used
  const int mode = static_cast<int>(read_bits(2));
  const int mode_extension = static_cast<int>(read_bits(2));
  read_bits(4);                        // copyright, original, emphasis
  if (protection == 0) read_bits(16);  // the CRC is not checked

  const int channel_count = mode == 3 ? 1 : 2;
  const mpeg_tables::allocation_table* table =
      choose_table(rate_index, frequency_index, channel_count);
  if (table == nullptr) return false;
  const int subbands = table->subbands;
  const int bound = mode == 1 ? std::min(joint_bounds[mode_extension], subbands) : subbands;

  // Allocation: per subband one field per channel below the bound, one shared
  // field from it on.
  uint8_t allocation[2][32] = {};
  for (int sb = 0; sb < subbands; ++sb) {
    const int bits = table->rows[sb]->allocation_bits;
    if (sb < bound) {
      for (int ch = 0; ch < channel_count; ++ch)
        allocation[ch][sb] = static_cast<uint8_t>(read_bits(bits));
    } else {
      allocation[0][sb] = allocation[1][sb] = static_cast<uint8_t>(read_bits(bits));
    }
  }
  uint8_t selection[2][32] = {};
  for (int sb = 0; sb < subbands; ++sb) {
    for (int ch = 0; ch < channel_count; ++ch) {
      if (allocation[ch][sb] != 0) selection[ch][sb] = static_cast<uint8_t>(read_bits(2));
    }
  }
  // Scale factors per part of the frame (four granules each); the selection
  // says which parts share one.
  const std::array<double, 64>& factors = mpeg_tables::scale_factors();
  double scale[2][32][3] = {};
  for (int sb = 0; sb < subbands; ++sb) {
    for (int ch = 0; ch < channel_count; ++ch) {
      if (allocation[ch][sb] == 0) continue;
      double* part = scale[ch][sb];
      switch (selection[ch][sb]) {
        case 0:
          part[0] = factors[read_bits(6)];
          part[1] = factors[read_bits(6)];
          part[2] = factors[read_bits(6)];
          break;
        case 1:
          part[0] = part[1] = factors[read_bits(6)];
          part[2] = factors[read_bits(6)];
          break;
        case 2:
          part[0] = part[1] = part[2] = factors[read_bits(6)];
          break;
        default:
          part[0] = factors[read_bits(6)];
          part[1] = part[2] = factors[read_bits(6)];
          break;
      }
    }
  }

  // The sample codes' length follows from the allocation: a frame cut short
  // fails here, before the synthesis history changes.
  const std::array<mpeg_tables::quant_class, 17>& classes = mpeg_tables::quant_classes();
  long long code_bits = 0;
  for (int sb = 0; sb < subbands; ++sb) {
    const int coded_channels = sb < bound ? channel_count : 1;
    for (int ch = 0; ch < coded_channels; ++ch) {
      if (allocation[ch][sb] == 0) continue;
      const mpeg_tables::quant_class& kind = classes[table->rows[sb]->classes[allocation[ch][sb]]];
      code_bits += kind.grouped ? kind.code_bits : 3 * kind.code_bits;
    }
  }
  if (code_bits * 12 > limit_ - position_) return false;

  // The sample codes come granule by granule, subband by subband; they are
  // kept per channel and subband as 36 codes in time (a shared subband's go to
  // both channels), then requantised subband by subband. `bands` lists the
  // coded subbands of a granule in stream order.
  struct coded_band {
    int32_t* codes;   // the first channel's 36 codes of the subband
    int32_t* shared;  // the second channel's, for a shared subband; else null
    int bits;
    int grouped_levels;  // 3, 5 or 9 for a grouped class, else 0
  };
  alignas(64) int32_t codes[2][32][36];
  coded_band bands[64];
  int band_count = 0;
  for (int sb = 0; sb < subbands; ++sb) {
    const int coded_channels = sb < bound ? channel_count : 1;
    for (int ch = 0; ch < coded_channels; ++ch) {
      const int value = allocation[ch][sb];
      if (value == 0) continue;
      const mpeg_tables::quant_class& kind = classes[table->rows[sb]->classes[value]];
      const bool shared = sb >= bound && channel_count == 2;
      bands[band_count++] = {codes[ch][sb], shared ? codes[1][sb] : nullptr, kind.code_bits,
                             kind.grouped ? kind.levels : 0};
    }
  }
  code_reader codes_in(image_, size_, position_);
  for (int n = 0; n < 36; n += 3) {
    for (int b = 0; b < band_count; ++b) {
      const coded_band& band = bands[b];
      int32_t* three = band.codes + n;
      if (band.grouped_levels != 0) {
        split_codeword(codes_in.take(band.bits), band.grouped_levels, three);
      } else {
        three[0] = static_cast<int32_t>(codes_in.take(band.bits));
        three[1] = static_cast<int32_t>(codes_in.take(band.bits));
        three[2] = static_cast<int32_t>(codes_in.take(band.bits));
      }
      if (band.shared != nullptr) std::copy_n(three, 3, band.shared + n);
    }
  }
  for (int ch = 0; ch < channel_count; ++ch) {
    for (int sb = 0; sb < 32; ++sb) {
      double* samples = subband_samples_[ch].data() + sb * frame_rows;
      if (sb >= subbands || allocation[ch][sb] == 0) {
        std::fill(samples, samples + frame_rows, 0.0);
        continue;
      }
      const mpeg_tables::quant_class& kind = classes[table->rows[sb]->classes[allocation[ch][sb]]];
      const int half = 1 << (kind.sample_bits - 1);
      for (int part = 0; part < 3; ++part) {
        const double factor = scale[ch][sb][part];
        for (int n = part * 12; n < part * 12 + 12; ++n) {
          const double fraction =
              (static_cast<double>(codes[ch][sb][n] - half) * kind.inverse_half + kind.offset) *
              kind.multiplier;
          samples[n] = fraction * factor;
        }
      }
    }
  }
  position_ += static_cast<int>(code_bits * 12);
  if (channel_count == 1) {
    synthesise(0, out);
  } else {
    alignas(64) int16_t planes[2][frame_samples];
    synthesise(0, planes[0]);
    synthesise(1, planes[1]);
    for (int n = 0; n < frame_samples; ++n) {
      out[2 * n] = planes[0][n];
      out[2 * n + 1] = planes[1][n];
    }
  }
  rate = sample_rates[frequency_index];
  channels = channel_count;
  return true;
}
