// The Layer II decoder against libmpg123 on streams from two independent
// encoders, and on crafted streams for the sync search, the limit, the table
// choice, free format, channel layout and clamping.
#include "chips/mpeg/mpeg_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "chips/mpeg/mpeg_streams.h"

namespace {

using mpeg_test::encoder;
using mpeg_test::recipe;

struct decode_result {
  std::vector<int16_t> samples;
  int rate = 0;
  int channels = 0;
  int frames = 0;
  int end_position = 0;
};

decode_result decode_all(const std::vector<uint8_t>& image, int start_bit = 0) {
  mpeg_audio decoder(image.data(), image.size());
  decode_result result;
  std::vector<int16_t> frame(2 * mpeg_audio::frame_samples);
  int position = start_bit;
  int samples = 0;
  const int limit = static_cast<int>(image.size() * 8);
  while (
      decoder.decode_frame(position, limit, frame.data(), samples, result.rate, result.channels)) {
    result.samples.insert(result.samples.end(), frame.begin(),
                          frame.begin() + samples * result.channels);
    ++result.frames;
  }
  result.end_position = position;
  return result;
}

// Writes bits most significant first (counts above 32 lead with zeros).
struct bit_writer {
  std::vector<uint8_t> bytes;
  int bit = 0;
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bit % 8 == 0) bytes.push_back(0);
      const bool set = i < 32 && ((value >> i) & 1);
      if (set) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
      ++bit;
    }
  }
};

// A Layer II header without CRC: rate index, frequency index, mode.
void put_header(bit_writer& out, int rate_index, int frequency_index, int mode) {
  out.put(0xfff, 12);
  out.put(6, 3);
  out.put(1, 1);  // no CRC
  out.put(static_cast<uint32_t>(rate_index), 4);
  out.put(static_cast<uint32_t>(frequency_index), 2);
  out.put(0, 2);
  out.put(static_cast<uint32_t>(mode), 2);
  out.put(0, 6);
}

// --- against libmpg123 ------------------------------------------------------

class reference_streams : public testing::TestWithParam<recipe> {};

TEST_P(reference_streams, agree_with_libmpg123_within_one_step) {
  const std::vector<uint8_t> stream = mpeg_test::make_stream(GetParam());
  const mpeg_test::decoded reference = mpeg_test::reference_decode(stream);
  const decode_result ours = decode_all(stream);
  ASSERT_GT(ours.frames, 0);
  EXPECT_EQ(ours.rate, GetParam().rate);
  EXPECT_EQ(ours.rate, reference.rate);
  EXPECT_EQ(ours.channels, reference.channels);
  EXPECT_EQ(ours.samples.size(), reference.samples.size());
  const mpeg_test::comparison figures = mpeg_test::compare(ours.samples, reference.samples);
  EXPECT_LE(figures.max_difference, 1);
  EXPECT_GT(figures.snr_db, 90.0);
  RecordProperty("max_difference", figures.max_difference);
  RecordProperty("snr_db", std::to_string(figures.snr_db));
}

// The board's streams are 32 kHz; the other rates, the modes, the tables
// (the low rates choose the narrow ones), CRC and free format come from
// two encoders. Free format is compared at 48 kHz only: at 44.1 and 32 kHz
// libmpg123 reads it with another table than the encoder wrote (see the free
// format test below for those rates).
INSTANTIATE_TEST_SUITE_P(streams, reference_streams,
                         testing::Values(recipe{encoder::ffmpeg, 48000, 's', 192},
                                         recipe{encoder::ffmpeg, 44100, 's', 384},
                                         recipe{encoder::ffmpeg, 32000, 'm', 64},
                                         recipe{encoder::ffmpeg, 44100, 'm', 48},
                                         recipe{encoder::twolame, 48000, 'j', 64, true},
                                         recipe{encoder::twolame, 44100, 'j', 128},
                                         recipe{encoder::twolame, 32000, 's', 64, true},
                                         recipe{encoder::twolame, 32000, 'j', 256, true},
                                         recipe{encoder::twolame, 32000, 'd', 192},
                                         recipe{encoder::twolame, 44100, 'm', 32, true},
                                         recipe{encoder::twolame, 48000, 'j', 160, false, true}),
                         [](const testing::TestParamInfo<recipe>& info) {
                           return mpeg_test::name_of(info.param);
                         });

// --- sync search ------------------------------------------------------------

std::vector<uint8_t> shifted(const std::vector<uint8_t>& bytes, int zero_bytes, int zero_bits) {
  bit_writer out;
  out.put(0, zero_bytes * 8 + zero_bits);
  for (uint8_t byte : bytes) out.put(byte, 8);
  return out.bytes;
}

TEST(mpeg_audio_sync, leading_zeros_and_bit_offsets_are_searched_past) {
  const std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::ffmpeg, 32000, 's', 128, false, false, 0.25});
  const decode_result aligned = decode_all(stream);
  ASSERT_GT(aligned.frames, 0);
  struct offset {
    int bytes, bits;
  };
  for (offset shift : {offset{0, 3}, offset{1, 0}, offset{513, 5}, offset{4096, 7}}) {
    SCOPED_TRACE(testing::Message() << shift.bytes << " bytes " << shift.bits << " bits");
    const decode_result moved = decode_all(shifted(stream, shift.bytes, shift.bits));
    EXPECT_EQ(moved.frames, aligned.frames);
    EXPECT_EQ(moved.samples, aligned.samples);
  }
}

TEST(mpeg_audio_sync, other_layers_are_skipped_and_the_search_goes_on) {
  const std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::ffmpeg, 32000, 's', 128, false, false, 0.25});
  const decode_result plain = decode_all(stream);
  // A Layer III header and an MPEG-2 Layer II header. (A Layer I header
  // cannot be skipped this way: its 15 ones hold a Layer II sync one or two
  // bits further on.)
  const std::vector<uint8_t> foreign = {0xff, 0xfb, 0x90, 0x00, 0xff, 0xf5, 0x80, 0x00, 0x00};
  std::vector<uint8_t> image = foreign;
  image.insert(image.end(), stream.begin(), stream.end());
  const decode_result after_foreign = decode_all(image);
  EXPECT_EQ(after_foreign.frames, plain.frames);
  EXPECT_EQ(after_foreign.samples, plain.samples);

  std::vector<uint8_t> only_foreign = foreign;
  only_foreign.resize(64, 0);
  EXPECT_EQ(decode_all(only_foreign).frames, 0);
}

// A damaged stretch costs the frames it hits; the search finds the frames
// after it and they play as in the undamaged stream.
TEST(mpeg_audio_sync, a_damaged_stream_resynchronises) {
  const std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::ffmpeg, 32000, 's', 128, false, false, 0.5});
  const decode_result clean = decode_all(stream);
  constexpr size_t frame_bytes = 576;  // 128 kbit/s at 32 kHz, no padding
  const size_t damage_at = 5 * frame_bytes;
  struct damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const damage cases[] = {
      {"sync cleared", [&](std::vector<uint8_t>& s) { s[damage_at] = s[damage_at + 1] = 0; }},
      {"ones inserted",
       [&](std::vector<uint8_t>& s) { s.insert(s.begin() + damage_at, 300, uint8_t{0xff}); }},
      {"half a frame lost",
       [&](std::vector<uint8_t>& s) {
         s.erase(s.begin() + damage_at + 100, s.begin() + damage_at + 100 + frame_bytes / 2);
       }},
      {"bytes scrambled",
       [&](std::vector<uint8_t>& s) {
         for (size_t i = 0; i < frame_bytes; ++i) s[damage_at + i] ^= static_cast<uint8_t>(i * 37);
       }},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> damaged = stream;
    d.apply(damaged);
    const decode_result result = decode_all(damaged);
    EXPECT_GE(result.frames, clean.frames - 3);
    // The last frame, once the window holds none of the damage.
    const size_t frame_values = 2 * mpeg_audio::frame_samples;
    ASSERT_GE(result.samples.size(), frame_values);
    EXPECT_TRUE(std::equal(result.samples.end() - frame_values + 1024, result.samples.end(),
                           clean.samples.end() - frame_values + 1024));
  }
}

// --- limit ------------------------------------------------------------------

TEST(mpeg_audio_limit, a_frame_cut_short_fails_and_leaves_everything_as_it_was) {
  const std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::twolame, 32000, 'j', 192, true, false, 0.25});
  std::vector<int16_t> expected(2 * mpeg_audio::frame_samples);
  std::vector<int16_t> out(expected.size());
  int samples = 0, rate = 0, channels = 0;
  int end_of_first = 0;
  mpeg_audio fresh(stream.data(), stream.size());
  ASSERT_TRUE(fresh.decode_frame(end_of_first, static_cast<int>(stream.size() * 8), expected.data(),
                                 samples, rate, channels));

  mpeg_audio decoder(stream.data(), stream.size());
  for (int limit : {0, 15, 16, 40, end_of_first - 1}) {
    int position = 0;
    EXPECT_FALSE(decoder.decode_frame(position, limit, out.data(), samples, rate, channels))
        << "limit " << limit;
    EXPECT_EQ(position, 0);
  }
  int position = 0;
  ASSERT_TRUE(decoder.decode_frame(position, end_of_first, out.data(), samples, rate, channels));
  EXPECT_EQ(position, end_of_first);
  EXPECT_EQ(out, expected) << "a failed frame changed the synthesis history";
}

TEST(mpeg_audio_limit, positions_and_limits_outside_the_image_read_nothing_outside_it) {
  std::vector<uint8_t> stream =
      mpeg_test::make_stream({encoder::ffmpeg, 32000, 'm', 64, false, false, 0.1});
  const decode_result whole = decode_all(stream);
  mpeg_audio decoder(stream.data(), stream.size());
  std::vector<int16_t> out(2 * mpeg_audio::frame_samples);
  int samples = 0, rate = 0, channels = 0;
  const int image_bits = static_cast<int>(stream.size() * 8);
  for (int start : {-8, image_bits, image_bits + 1000}) {
    int position = start;
    EXPECT_FALSE(
        decoder.decode_frame(position, image_bits + 4096, out.data(), samples, rate, channels));
    EXPECT_EQ(position, start);
  }
  // A limit past the image ends where the image ends.
  int frames = 0;
  int position = 0;
  while (decoder.decode_frame(position, 0x7fffffff, out.data(), samples, rate, channels)) ++frames;
  EXPECT_EQ(frames, whole.frames);
}

// --- headers and tables -----------------------------------------------------

struct header_case {
  const char* name;
  int rate_index, frequency_index, mode;
  bool decodes;
};

class mpeg_audio_headers : public testing::TestWithParam<header_case> {};

// A header followed by zeros is a silent frame when its combination is
// allowed, and no frame when it is not.
TEST_P(mpeg_audio_headers, allowed_combinations_decode) {
  const header_case& c = GetParam();
  bit_writer out;
  put_header(out, c.rate_index, c.frequency_index, c.mode);
  out.bytes.resize(2048, 0);
  mpeg_audio decoder(out.bytes.data(), out.bytes.size());
  std::vector<int16_t> samples(2 * mpeg_audio::frame_samples, 0x7777);
  int position = 0, count = 0, rate = 0, channels = 0;
  ASSERT_EQ(decoder.decode_frame(position, static_cast<int>(out.bytes.size() * 8), samples.data(),
                                 count, rate, channels),
            c.decodes);
  if (!c.decodes) {
    EXPECT_EQ(position, 0);
    return;
  }
  EXPECT_EQ(count, 1152);
  EXPECT_EQ(channels, c.mode == 3 ? 1 : 2);
  constexpr int rates[] = {44100, 48000, 32000};
  EXPECT_EQ(rate, rates[c.frequency_index]);
  const auto written = samples.begin() + 1152 * channels;
  EXPECT_TRUE(std::all_of(samples.begin(), written, [](int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::all_of(written, samples.end(), [](int16_t s) { return s == 0x7777; }));
}

INSTANTIATE_TEST_SUITE_P(cases, mpeg_audio_headers,
                         testing::Values(header_case{"stereo_64k_48k", 4, 1, 0, true},
                                         header_case{"joint_384k_44k", 14, 0, 1, true},
                                         header_case{"dual_112k_32k", 7, 2, 2, true},
                                         header_case{"mono_32k_32k", 1, 2, 3, true},
                                         header_case{"mono_192k_48k", 10, 1, 3, true},
                                         header_case{"free_format_stereo_48k", 0, 1, 0, true},
                                         header_case{"free_format_mono_32k", 0, 2, 3, true},
                                         header_case{"mono_224k_not_allowed", 11, 1, 3, false},
                                         header_case{"stereo_32k_not_allowed", 1, 1, 0, false},
                                         header_case{"stereo_56k_not_allowed", 3, 0, 0, false},
                                         header_case{"joint_80k_not_allowed", 5, 2, 1, false},
                                         header_case{"rate_index_15", 15, 1, 0, false},
                                         header_case{"frequency_index_3", 4, 3, 0, false}),
                         [](const testing::TestParamInfo<header_case>& info) {
                           return info.param.name;
                         });

// Free format uses the wide table at 48 kHz and the full wide table at 44.1
// and 32 kHz: a stream whose rate chooses the same table decodes the same when
// its rate index is cleared.
TEST(mpeg_audio_free_format, free_format_chooses_the_rate_independent_table) {
  for (recipe stream : {recipe{encoder::ffmpeg, 48000, 's', 128, false, false, 0.25},
                        recipe{encoder::ffmpeg, 44100, 's', 192, false, false, 0.25},
                        recipe{encoder::ffmpeg, 32000, 's', 192, false, false, 0.25}}) {
    SCOPED_TRACE(mpeg_test::name_of(stream));
    const std::vector<uint8_t> original = mpeg_test::make_stream(stream);
    std::vector<uint8_t> free = original;
    int frames = 0;
    for (size_t at = 0; at + 4 <= free.size();) {
      ASSERT_EQ(free[at], 0xff);
      const int padding = (free[at + 2] >> 1) & 1;
      free[at + 2] &= 0x0f;
      at += 144000 * stream.kbps / stream.rate + padding;
      ++frames;
    }
    const decode_result expected = decode_all(original);
    const decode_result got = decode_all(free);
    EXPECT_EQ(got.frames, frames);
    EXPECT_EQ(got.samples, expected.samples);
  }
}

// --- output values ----------------------------------------------------------

// One mono frame at 64 kbit/s, 48 kHz: only subband 0 carries 16-bit codes,
// all `code`, with scale factor index `scale`.
std::vector<uint8_t> subband_zero_frame(uint32_t code, int scale) {
  bit_writer out;
  put_header(out, 4, 1, 3);
  out.put(15, 4);  // subband 0: the 65535-level class
  for (int sb = 1; sb < 27; ++sb) out.put(0, sb < 11 ? 4 : sb < 23 ? 3 : 2);
  out.put(2, 2);  // one scale factor for the frame
  out.put(static_cast<uint32_t>(scale), 6);
  for (int i = 0; i < 36; ++i) out.put(code, 16);
  out.bytes.resize(out.bytes.size() + 4, 0);
  return out.bytes;
}

TEST(mpeg_audio_output, full_scale_values_clamp_and_never_wrap) {
  struct level {
    uint32_t code;
    int16_t extreme;
  };
  for (level l : {level{0xfffe, 32767}, level{0x0000, -32768}}) {
    const std::vector<uint8_t> frame = subband_zero_frame(l.code, 0);
    const decode_result result = decode_all(frame);
    ASSERT_EQ(result.frames, 1);
    const auto steady = result.samples.begin() + 512;
    EXPECT_TRUE(
        std::all_of(steady, result.samples.end(), [&](int16_t s) { return s == l.extreme; }))
        << "code " << l.code;
  }
  // Scale factor index 63 silences the subband.
  const decode_result silent = decode_all(subband_zero_frame(0xfffe, 63));
  EXPECT_TRUE(
      std::all_of(silent.samples.begin(), silent.samples.end(), [](int16_t s) { return s == 0; }));
}

TEST(mpeg_audio_output, rounding_is_to_nearest_with_halves_up_on_both_signs) {
  struct rounding {
    double steps;  // the value in 16-bit steps
    int16_t expected;
  };
  for (rounding r : {rounding{0.4, 0}, rounding{0.5, 1}, rounding{-0.4, 0}, rounding{-0.5, 0},
                     rounding{-0.6, -1}, rounding{-1.5, -1}, rounding{-2.7, -3},
                     rounding{32766.4, 32766}, rounding{32766.5, 32767}, rounding{40000.0, 32767},
                     rounding{-32767.6, -32768}, rounding{-40000.0, -32768}}) {
    EXPECT_EQ(mpeg_audio::to_pcm(r.steps / 32768.0), r.expected) << r.steps;
  }
}

}  // namespace
