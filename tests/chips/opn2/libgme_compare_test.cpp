// Our FM chip against libgme's YM2612 emulation, run as a black box on VGM
// files made from the same register streams: pitch, levels, envelope times,
// the LFO, feedback, channel 3's special mode, SSG-EG and the DAC.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "chips/opn2/fm_stream.h"

namespace {

using fm_test::fm_stream;

// Plays one register stream on both chips and checks that pitch, level or timing agree, in many
// cases against a computed value as well. A test fills a voice of four op_voice records, start()
// quiets the chips, load() turns the voice into register writes, and a key-on followed by a wait
// gives the note its length. render() then yields a pair of recordings, measured over windows
// given in seconds because each recording carries its own rate. Settings go in before key-on, and
// a wait must follow it, since writes alone take no time in a stream.
struct op_voice {
  // Detune sits in bits 4 to 6, the multiple in the low four: 0x01 is the channel's own frequency
  // without detune, and a multiple of 0 means one half.
  uint8_t detune_multiple = 0x01;
  // Attenuation in steps of 0.75 dB, so 127 puts an operator about 95 dB down and a voice is heard
  // through the operators a test turns up.
  uint8_t total_level = 127;
  // Key scale in the top two bits, attack rate in the low five; 31 is the fastest, which keeps the
  // attack out of the level and decay measurements.
  uint8_t scale_attack = 0x1f;
  // Bit 7 lets the LFO move the level, the low five bits are the decay rate; rate 0 leaves the
  // level where the attack ended.
  uint8_t am_decay = 0x00;
  uint8_t sustain_rate = 0x00;
  // Sustain level in the high nibble, release rate in the low one: 0x0f holds at full level and
  // releases at the fastest rate.
  uint8_t level_release = 0x0f;
  uint8_t ssg = 0x00;
};

struct voice {
  // Algorithm 7 makes the four operators parallel carriers, so one of them can be measured without
  // modulation from the others.
  int algorithm = 7;
  int feedback = 0;
  std::array<op_voice, 4> ops{};
  // Bits 7 and 6 enable left and right. The LFO sensitivities share this byte, so a test that sets
  // them must keep 0xc0 or the channel falls silent.
  uint8_t pan = 0xc0;
  // With block 4 this is 617 * 8 * 55555.6 / 2^20, about 261.5 Hz.
  uint16_t fnum = 617;
  int block = 4;
};

// Turns off the LFO, the timers with channel 3's special mode, and the DAC, then keys off the six
// channels, all at time 0. A test that needs one of these has to enable it after this call.
fm_stream start() {
  fm_stream s;
  s.write(0, 0x22, 0x00);
  s.write(0, 0x27, 0x00);
  s.write(0, 0x2b, 0x00);
  for (int ch = 0; ch < 6; ++ch) s.key(ch, 0);
  return s;
}

void load(fm_stream& s, int ch, const voice& v) {
  for (int i = 0; i < 4; ++i) {
    const op_voice& o = v.ops[i];
    s.op(ch, i, 0x30, o.detune_multiple);
    s.op(ch, i, 0x40, o.total_level);
    s.op(ch, i, 0x50, o.scale_attack);
    s.op(ch, i, 0x60, o.am_decay);
    s.op(ch, i, 0x70, o.sustain_rate);
    s.op(ch, i, 0x80, o.level_release);
    s.op(ch, i, 0x90, o.ssg);
  }
  s.channel_reg(ch, 0xb0, static_cast<uint8_t>(v.feedback << 3 | v.algorithm));
  s.channel_reg(ch, 0xb4, v.pan);
  // The high byte goes first because the chip holds it back until the low byte arrives and then
  // takes both together. For 617 (0x269) at block 4 the writes are 4 << 3 | 2 = 0x22, then 0x69.
  s.channel_reg(ch, 0xa4, static_cast<uint8_t>(v.block << 3 | v.fnum >> 8));
  s.channel_reg(ch, 0xa0, static_cast<uint8_t>(v.fnum));
}

// One carrier (S4) at the given total level.
voice sine(uint8_t total_level = 0) {
  voice v;
  v.ops[3].total_level = total_level;
  return v;
}

// The phase step is proportional to fnum and doubles with each block, over a cycle of 2^20: 1234
// at block 3 and 617 at block 4 both step by 4936 per sample. Detune is left out, so a detuned
// operator is slightly off this value.
double nominal(uint16_t fnum, int block, double multiple = 1) {
  return fnum * std::exp2(block - 1) * fm_test::fm_rate / 1048576.0 * multiple;
}

struct both {
  measure::stereo ours, theirs;
};

both render(const fm_stream& s) {
  return {fm_test::render_ours(s), fm_test::render_libgme(s)};
}

// Keys the four operators (mask 15) and sends no key-off, so the measured windows see attack,
// decay and sustain but no release.
both tone(const voice& v, double seconds = 1.0) {
  fm_stream s = start();
  load(s, 0, v);
  s.key(0, 15);
  s.wait(seconds);
  return render(s);
}

TEST(opn2_libgme, pitch_of_a_sine_across_blocks_multiples_and_detune) {
  struct row {
    uint16_t fnum;
    int block;
    uint8_t detune_multiple;
    double multiple;
  };
  // The first two rows reach one pitch through different blocks, 0x00 is the half multiple, and
  // the last three add a detune.
  const row rows[] = {{617, 4, 0x01, 1},   {1234, 3, 0x01, 1}, {700, 5, 0x02, 2},
                      {617, 4, 0x00, 0.5}, {900, 2, 0x03, 3},  {1000, 6, 0x01, 1},
                      {617, 4, 0x31, 1},   {617, 4, 0x71, 1},  {300, 1, 0x21, 1}};
  for (const row& r : rows) {
    voice v = sine();
    v.fnum = r.fnum;
    v.block = r.block;
    v.ops[3].detune_multiple = r.detune_multiple;
    const double f0 = nominal(r.fnum, r.block, r.multiple);
    const both b = tone(v);
    const double ours = measure::frequency(b.ours.left, b.ours.rate, 0.2, 0.9, f0);
    const double theirs = measure::frequency(b.theirs.left, b.theirs.rate, 0.2, 0.9, f0);
    std::printf("pitch fnum %u block %d dt/mul %02x: ours %.3f Hz, libgme %.3f Hz (%.2f cents)\n",
                r.fnum, r.block, r.detune_multiple, ours, theirs, measure::cents(ours, theirs));
    EXPECT_NEAR(measure::cents(ours, theirs), 0.0, 1.0) << r.fnum << " " << r.block;
    // nominal() knows nothing of detune, so rows such as 0x31 and 0x71 are checked against libgme
    // alone.
    if ((r.detune_multiple & 0x70) == 0) {
      EXPECT_NEAR(measure::cents(ours, f0), 0.0, 1.0);
    }
  }
}

TEST(opn2_libgme, total_level_and_carrier_count_set_the_level) {
  // Each chip is measured against its own full-scale sine, so a constant gain between the two
  // renderers drops out of the comparison.
  const both reference = tone(sine(0));
  const double ours0 = measure::level_db(reference.ours.left, reference.ours.rate, 0.2, 0.9);
  const double theirs0 = measure::level_db(reference.theirs.left, reference.theirs.rate, 0.2, 0.9);
  std::printf("full-scale sine: ours %.2f dB, libgme %.2f dB\n", ours0, theirs0);
  for (uint8_t tl : {4, 8, 16, 32, 64}) {
    const both b = tone(sine(tl));
    const double ours = measure::level_db(b.ours.left, b.ours.rate, 0.2, 0.9) - ours0;
    const double theirs = measure::level_db(b.theirs.left, b.theirs.rate, 0.2, 0.9) - theirs0;
    std::printf("total level %u: ours %.2f dB, libgme %.2f dB\n", tl, ours, theirs);
    // Steps of 0.75 dB: total level 4 should give -3 dB and 64 should give -48 dB.
    EXPECT_NEAR(ours, -0.75 * tl, 1.0) << int(tl);
    EXPECT_NEAR(ours, theirs, 1.0) << int(tl);
  }
}

TEST(opn2_libgme, a_tone_per_algorithm) {
  for (int algorithm = 0; algorithm < 8; ++algorithm) {
    voice v;
    v.algorithm = algorithm;
    v.feedback = 3;
    // S4 is a carrier in each algorithm and is the strongest here at -18 dB; the others, at -27 to
    // -33 dB, modulate or add to it depending on the algorithm.
    const uint8_t levels[4] = {36, 40, 44, 24};
    for (int i = 0; i < 4; ++i) v.ops[i].total_level = levels[i];
    // S2 runs at twice the frequency, so the mix still repeats at f0 and the pitch stays
    // measurable.
    v.ops[1].detune_multiple = 0x02;
    const double f0 = nominal(v.fnum, v.block);
    const both b = tone(v);
    const double ours_f = measure::frequency(b.ours.left, b.ours.rate, 0.2, 0.9, f0);
    const double theirs_f = measure::frequency(b.theirs.left, b.theirs.rate, 0.2, 0.9, f0);
    const double ours_db = measure::level_db(b.ours.left, b.ours.rate, 0.2, 0.9);
    const double theirs_db = measure::level_db(b.theirs.left, b.theirs.rate, 0.2, 0.9);
    std::printf("algorithm %d: ours %.3f Hz %.2f dB, libgme %.3f Hz %.2f dB\n", algorithm, ours_f,
                ours_db, theirs_f, theirs_db);
    EXPECT_NEAR(measure::cents(ours_f, theirs_f), 0.0, 1.0) << algorithm;
    // Absolute levels are compared here, so both renderers must deliver samples on the same scale.
    EXPECT_NEAR(ours_db, theirs_db, 1.0) << algorithm;
  }
}

TEST(opn2_libgme, envelope_times) {
  struct row {
    const char* what;
    op_voice op;
    double key_off;  // seconds, or 0 for held
    double seconds;
  };
  auto with = [](uint8_t scale_attack, uint8_t decay, uint8_t sustain_rate, uint8_t level_release) {
    op_voice o;
    o.total_level = 0;
    o.scale_attack = scale_attack;
    o.am_decay = decay;
    o.sustain_rate = sustain_rate;
    o.level_release = level_release;
    return o;
  };
  // Sustain level 15 (0xff) lets the decay rate run through the whole measured fall. In the
  // sustain-rate row, level 0 ends the decay at once, so the second slope is what gets timed. 0xdf
  // is key scale 3 with attack rate 31.
  const row rows[] = {{"attack 8", with(0x08, 0, 0, 0x0f), 0, 2.0},
                      {"attack 12", with(0x0c, 0, 0, 0x0f), 0, 1.0},
                      {"decay 12", with(0x1f, 12, 0, 0xff), 0, 2.0},
                      {"decay 16", with(0x1f, 16, 0, 0xff), 0, 1.0},
                      {"decay 12 key scale 3", with(0xdf, 12, 0, 0xff), 0, 1.0},
                      {"sustain rate 13", with(0x1f, 31, 13, 0x0f), 0, 2.0},
                      {"release 5", with(0x1f, 0, 0, 0x05), 0.2, 2.0},
                      {"release 9", with(0x1f, 0, 0, 0x09), 0.2, 1.0}};
  for (const row& r : rows) {
    voice v;
    v.ops[3] = r.op;
    fm_stream s = start();
    load(s, 0, v);
    s.key(0, 15);
    if (r.key_off > 0) {
      s.wait(r.key_off);
      s.key(0, 0);
    }
    // The total stays r.seconds either way: release 5 is held for 0.2 s and then left 1.8 s to
    // fade, a held row gets its full time here.
    s.wait(r.seconds - r.key_off);
    const both b = render(s);
    double ours = 0, theirs = 0;
    // The mask drops the key scale bits: 0xdf & 0x1f is 31, so that row is timed by its fall,
    // while attack rates 8 and 12 are timed by their rise.
    if ((r.op.scale_attack & 0x1f) < 0x1f) {
      ours = measure::time_to_rise(b.ours.left, b.ours.rate, 0, r.seconds - 0.1, 3);
      theirs = measure::time_to_rise(b.theirs.left, b.theirs.rate, 0, r.seconds - 0.1, 3);
    } else {
      // For held rows key_off is 0, so the fall is timed from key-on; for release rows it is timed
      // from the key-off.
      ours = measure::time_to_fall(b.ours.left, b.ours.rate, r.key_off, 30);
      theirs = measure::time_to_fall(b.theirs.left, b.theirs.rate, r.key_off, 30);
    }
    std::printf("%s: ours %.3f s, libgme %.3f s\n", r.what, ours, theirs);
    // A time that was not found must stop the test here, before it enters the ratio below.
    ASSERT_GT(ours, 0) << r.what;
    ASSERT_GT(theirs, 0) << r.what;
    EXPECT_NEAR(ours / theirs, 1.0, 0.1) << r.what;
  }
}

// The loudest 5 ms of the first 50 ms.
double peak(const measure::stereo& x) {
  double high = 0, low = 0;
  measure::level_range(x.left, x.rate, 0, 0.05, high, low);
  return high;
}

TEST(opn2_libgme, sustain_level_holds_the_decay) {
  for (uint8_t level : {2, 4, 8}) {
    voice v = sine();
    // With the sustain rate left at 0 the level stays put once the decay reaches the sustain
    // level, which the window from 1.0 to 1.4 s relies on.
    v.ops[3].am_decay = 14;
    v.ops[3].level_release = static_cast<uint8_t>(level << 4 | 0x0f);
    const both b = tone(v, 1.5);
    const double ours = measure::level_db(b.ours.left, b.ours.rate, 1.0, 1.4) - peak(b.ours);
    const double theirs =
        measure::level_db(b.theirs.left, b.theirs.rate, 1.0, 1.4) - peak(b.theirs);
    std::printf("sustain level %u: ours %.2f dB, libgme %.2f dB\n", level, ours, theirs);
    // Each step of the sustain level is 3 dB: level 8 should hold 24 dB below the peak.
    EXPECT_NEAR(ours, -3.0 * level, 1.0);
    EXPECT_NEAR(ours, theirs, 1.0);
  }
}

TEST(opn2_libgme, lfo_tremolo_depth_by_sensitivity) {
  // Indexed by sensitivity; entry 0 is there for the indexing and is not tested.
  const double depth[4] = {0, 1.4, 5.9, 11.8};
  for (int sensitivity = 1; sensitivity < 4; ++sensitivity) {
    voice v = sine();
    // A high tone, so that each 5 ms window holds whole periods.
    v.fnum = 1200;
    v.block = 6;
    // Without bit 7 the operator ignores the LFO, whatever the channel's sensitivity.
    v.ops[3].am_decay = 0x80;
    v.pan = static_cast<uint8_t>(0xc0 | sensitivity << 4);
    fm_stream s = start();
    // Bit 3 switches the LFO on and the low three bits choose its rate. This has to follow
    // start(), which switches it off.
    s.write(0, 0x22, 0x08 | 3);
    load(s, 0, v);
    s.key(0, 15);
    s.wait(1.5);
    const both b = render(s);
    double high = 0, low = 0;
    measure::level_range(b.ours.left, b.ours.rate, 0.2, 1.4, high, low);
    // Taken before the next call overwrites high and low with libgme's values.
    const double ours = high - low;
    measure::level_range(b.theirs.left, b.theirs.rate, 0.2, 1.4, high, low);
    const double theirs = high - low;
    std::printf("tremolo sensitivity %d: ours %.2f dB, libgme %.2f dB\n", sensitivity, ours,
                theirs);
    EXPECT_NEAR(ours, depth[sensitivity], 1.0);
    EXPECT_NEAR(ours, theirs, 1.0);
  }
}

// The LFO's rate, from the tremolo in the level of 1 ms windows.
double tremolo_rate(const measure::stereo& x, double guess) {
  std::vector<double> curve;
  // Cut to whole samples: 55 at 55556 Hz, slightly less than a millisecond.
  const auto w = static_cast<size_t>(x.rate * 0.001);
  for (size_t i = static_cast<size_t>(x.rate * 0.1); i + w < x.left.size(); i += w) {
    double s = 0;
    for (size_t j = i; j < i + w; ++j) s += x.left[j] * x.left[j];
    curve.push_back(std::sqrt(s / static_cast<double>(w)));
  }
  double mean = 0;
  for (double c : curve) mean += c;
  mean /= static_cast<double>(curve.size());
  // With the mean removed the curve swings around zero, as a tone does, so the pitch measurement
  // can be used on it.
  for (double& c : curve) c -= mean;
  // The rate must come from the truncated window: 55556 / 55 is 1010.1 windows per second, and
  // assuming 1000 would use up the whole 1% tolerance of the rate test.
  const double curve_rate = x.rate / static_cast<double>(w);
  return measure::frequency(curve, curve_rate, 0, curve.size() / curve_rate, guess);
}

TEST(opn2_libgme, lfo_rates) {
  for (int rate = 0; rate < 8; ++rate) {
    voice v = sine();
    v.fnum = 1200;
    v.block = 6;
    v.ops[3].am_decay = 0x80;
    v.pan = 0xf0;
    fm_stream s = start();
    s.write(0, 0x22, static_cast<uint8_t>(0x08 | rate));
    load(s, 0, v);
    s.key(0, 15);
    s.wait(1.5);
    const both b = render(s);
    // One LFO cycle is 128 steps of lfo_divider samples each.
    const double guess = fm_test::fm_rate / (opn2_tables::lfo_divider[rate] * 128.0);
    const double ours = tremolo_rate(b.ours, guess);
    const double theirs = tremolo_rate(b.theirs, guess);
    std::printf("lfo rate %d: ours %.3f Hz, libgme %.3f Hz\n", rate, ours, theirs);
    EXPECT_NEAR(ours / theirs, 1.0, 0.01) << rate;
    EXPECT_NEAR(ours / guess, 1.0, 0.01) << rate;
  }
}

// The vibrato's swing in cents, from the pitch of 20 ms stretches.
double vibrato_swing(const measure::stereo& x, double f0) {
  double high = -1e9, low = 1e9;
  // The stretches overlap by half, and the last one ends before the 1.5 s note does.
  for (double t = 0.3; t < 1.4; t += 0.01) {
    const double c = measure::cents(measure::frequency(x.left, x.rate, t, t + 0.02, f0), f0);
    high = std::max(high, c);
    low = std::min(low, c);
  }
  return high - low;
}

TEST(opn2_libgme, lfo_vibrato_depth_by_sensitivity) {
  // Deviation to one side of the centre, so the swing measured from lowest to highest is twice the
  // entry: 160 cents for sensitivity 7, with 8 cents of tolerance.
  const double top_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
  for (int sensitivity : {4, 6, 7}) {
    voice v = sine();
    v.fnum = 1200;
    v.block = 5;
    v.pan = static_cast<uint8_t>(0xc0 | sensitivity);
    fm_stream s = start();
    // The slowest LFO rate, so the pitch moves little within one 20 ms stretch.
    s.write(0, 0x22, 0x08 | 0);
    load(s, 0, v);
    s.key(0, 15);
    s.wait(1.5);
    const both b = render(s);
    const double f0 = nominal(v.fnum, v.block);
    const double ours = vibrato_swing(b.ours, f0);
    const double theirs = vibrato_swing(b.theirs, f0);
    std::printf("vibrato sensitivity %d: ours %.1f cents, libgme %.1f cents\n", sensitivity, ours,
                theirs);
    EXPECT_NEAR(ours, 2 * top_cents[sensitivity], 0.1 * top_cents[sensitivity]) << sensitivity;
    EXPECT_NEAR(ours, theirs, 3.0) << sensitivity;
  }
}

TEST(opn2_libgme, channel_3_special_mode_gives_operators_their_own_pitch) {
  voice v;
  v.ops[0].total_level = 0;  // S1 alone sounds, at A9/AD's frequency
  fm_stream s = start();
  s.write(0, 0x27, 0x40);
  load(s, 2, v);
  // The high byte again comes first: 5 << 3 | 3 and then 0x10 make fnum 0x310 at block 5, about
  // 665 Hz. If the special mode were ignored, S1 would sound at the channel's 261.5 Hz instead.
  s.write(0, 0xad, 5 << 3 | 3);
  s.write(0, 0xa9, 0x10);
  s.key(2, 15);
  s.wait(1.0);
  const both b = render(s);
  const double f0 = nominal(0x310, 5);
  const double ours = measure::frequency(b.ours.left, b.ours.rate, 0.2, 0.9, f0);
  const double theirs = measure::frequency(b.theirs.left, b.theirs.rate, 0.2, 0.9, f0);
  std::printf("channel 3 special: ours %.3f Hz, libgme %.3f Hz, nominal %.3f Hz\n", ours, theirs,
              f0);
  EXPECT_NEAR(measure::cents(ours, f0), 0.0, 1.0);
  EXPECT_NEAR(measure::cents(ours, theirs), 0.0, 1.0);
}

TEST(opn2_libgme, left_and_right_enables) {
  for (uint8_t pan : {0x80, 0x40}) {
    voice v = sine();
    v.pan = pan;
    const both b = tone(v, 0.5);
    for (const measure::stereo* x : {&b.ours, &b.theirs}) {
      const double left = measure::level_db(x->left, x->rate, 0.1, 0.4);
      const double right = measure::level_db(x->right, x->rate, 0.1, 0.4);
      if (pan == 0x80) {
        EXPECT_GT(left, right + 60);
      } else {
        EXPECT_GT(right, left + 60);
      }
    }
  }
}

TEST(opn2_libgme, dac_square_wave) {
  struct row {
    uint8_t high, low;
  };
  double reference_ours = 0, reference_theirs = 0;
  // The values lie evenly around the midpoint 0x80, at 127, 64 and 16 steps to either side. The
  // loudest pair must stay first, because the other two are measured relative to it.
  for (const row& r : {row{0xff, 0x01}, row{0xc0, 0x40}, row{0x90, 0x70}}) {
    fm_stream s = start();
    // The DAC takes the place of channel 6, so that channel's pan bits decide where it is heard.
    s.channel_reg(5, 0xb4, 0xc0);
    s.write(0, 0x2b, 0x80);
    // 882 writes, 25 samples apart, last 22050 samples or 0.5 s; two writes make a period of 50
    // samples, hence 882 Hz.
    for (int i = 0; i < 441 * 2; ++i) {
      s.write(0, 0x2a, (i & 1) ? r.low : r.high);
      // Added as a whole number because wait() truncates a product of seconds and could lose a
      // sample, which would shift the pitch.
      s.now += 25;
    }
    const both b = render(s);
    const double f0 = 44100.0 / 50;
    const double ours_f = measure::frequency(b.ours.left, b.ours.rate, 0.1, 0.45, f0);
    const double theirs_f = measure::frequency(b.theirs.left, b.theirs.rate, 0.1, 0.45, f0);
    const double ours = measure::level_db(b.ours.left, b.ours.rate, 0.1, 0.45);
    const double theirs = measure::level_db(b.theirs.left, b.theirs.rate, 0.1, 0.45);
    if (r.high == 0xff) reference_ours = ours, reference_theirs = theirs;
    std::printf("dac %02x/%02x: ours %.3f Hz %.2f dB, libgme %.3f Hz %.2f dB\n", r.high, r.low,
                ours_f, ours, theirs_f, theirs);
    EXPECT_NEAR(measure::cents(ours_f, f0), 0.0, 1.0);
    EXPECT_NEAR(measure::cents(ours_f, theirs_f), 0.0, 1.0);
    EXPECT_NEAR(ours - reference_ours, theirs - reference_theirs, 1.0);
  }
}

TEST(opn2_libgme, ssg_eg_repeats_its_ramp) {
  voice v = sine();
  v.ops[3].am_decay = 12;
  // Sustain level 15 leaves the decay rate in charge down to the end of the ramp, where the repeat
  // happens.
  v.ops[3].level_release = 0xff;
  v.ops[3].ssg = 0x08;
  const both b = tone(v, 2.0);
  // The repeating ramp is a saw of the level: each restart is a jump back to
  // full level within a millisecond; the period is the mean time between.
  auto period = [](const measure::stereo& x) {
    const auto w = static_cast<size_t>(x.rate * 0.001);
    std::vector<double> jumps;
    double previous = 0;
    for (size_t i = static_cast<size_t>(0.05 * x.rate); i + w < x.left.size(); i += w) {
      double s = 0;
      for (size_t j = i; j < i + w; ++j) s += x.left[j] * x.left[j];
      // The small term keeps the logarithm finite for a silent window, at -300 dB.
      const double db = 10 * std::log10(s / w + 1e-30);
      // The level falls gradually between restarts, so a rise of more than 20 dB from one window
      // to the next marks a restart.
      if (db > previous + 20) jumps.push_back(static_cast<double>(i) / x.rate);
      previous = db;
    }
    // n jumps enclose n - 1 periods. With fewer than two there is no period, and the 0 returned
    // fails the assertions below.
    return jumps.size() < 2 ? 0.0 : (jumps.back() - jumps.front()) / (jumps.size() - 1);
  };
  const double ours = period(b.ours), theirs = period(b.theirs);
  std::printf("ssg-eg repeat: ours %.4f s, libgme %.4f s\n", ours, theirs);
  ASSERT_GT(ours, 0.0);
  ASSERT_GT(theirs, 0.0);
  EXPECT_NEAR(ours / theirs, 1.0, 0.1);
}

}  // namespace

namespace {

TEST(opn2_libgme, ssg_eg_hold_patterns_end_loud_or_silent) {
  const both full = tone(sine(), 1.0);
  // By 0.7 s the first ramp is over: decay 10 needs about 0.88 s and decay 12 at most half of
  // that, so this window sees the held level.
  const double ours_full = measure::level_db(full.ours.left, full.ours.rate, 0.7, 0.95);
  const double theirs_full = measure::level_db(full.theirs.left, full.theirs.rate, 0.7, 0.95);
  struct row {
    uint8_t ssg;
    bool loud;
  };
  for (const row r : {row{0x09, false}, row{0x0b, true}, row{0x0d, true}, row{0x0f, false}}) {
    voice v = sine();
    v.ops[3].am_decay = 12;
    v.ops[3].level_release = 0xff;
    v.ops[3].ssg = r.ssg;
    const both b = tone(v, 1.0);
    const double ours = measure::level_db(b.ours.left, b.ours.rate, 0.7, 0.95) - ours_full;
    const double theirs = measure::level_db(b.theirs.left, b.theirs.rate, 0.7, 0.95) - theirs_full;
    std::printf("ssg-eg %x held: ours %.2f dB, libgme %.2f dB\n", r.ssg, ours, theirs);
    if (r.loud) {
      EXPECT_NEAR(ours, 0.0, 1.0) << std::hex << int(r.ssg);
      EXPECT_NEAR(ours, theirs, 1.0) << std::hex << int(r.ssg);
    } else {
      EXPECT_LT(ours, -60.0) << std::hex << int(r.ssg);
      EXPECT_LT(theirs, -60.0) << std::hex << int(r.ssg);
    }
  }
}

// The loudest sample of [t, t + 1 ms) in dB; the tone below has a whole
// period in every window.
double peak_db(const measure::stereo& x, double t) {
  const auto begin = static_cast<size_t>(t * x.rate);
  // Clamped, so a window past the end is short or empty; an empty one gives the floor of -180 dB.
  const auto end = std::min(x.left.size(), static_cast<size_t>((t + 0.001) * x.rate));
  double high = 0;
  for (size_t i = begin; i < end; ++i) high = std::max(high, std::abs(x.left[i]));
  return 20 * std::log10(high + 1e-9);
}

// Seconds after `from` until the peak level is `db` below its level at
// `from` (negative when never).
double fall_time(const measure::stereo& x, double from, double db) {
  const double start = peak_db(x, from);
  // Moves in steps of 0.25 ms, which is the resolution of the result, and stops when a full window
  // no longer fits.
  for (double t = from; t + 0.001 < static_cast<double>(x.left.size()) / x.rate; t += 0.00025)
    if (peak_db(x, t) <= start - db) return t - from;
  return -1;
}

bool silent(const measure::stereo& x, double from, double to) {
  // Looks for exact zeros in the left channel, not merely a low level. A range past the end of the
  // recording counts as silent.
  const auto end = std::min(x.left.size(), static_cast<size_t>(to * x.rate));
  for (auto i = static_cast<size_t>(from * x.rate); i < end; ++i)
    if (x.left[i] != 0) return false;
  return true;
}

// A carrier whose first SSG-EG ramp (DR 10 down to the ramp's end) takes
// about 0.88 s, released at RR 8; 1.5 kHz at key code 7, below any key
// scaling of the rates.
both ssg_release(uint8_t ssg, double key_off) {
  voice v = sine();
  v.fnum = 2000;
  v.block = 1;
  // Multiple 15 lifts the 106 Hz of fnum 2000 at block 1 to about 1.6 kHz. That fits a period into
  // each 1 ms window while the block, and with it the key code, stays low.
  v.ops[3].detune_multiple = 0x0f;
  v.ops[3].am_decay = 10;
  v.ops[3].level_release = 0xf8;
  v.ops[3].ssg = ssg;
  fm_stream s = start();
  load(s, 0, v);
  s.key(0, 15);
  s.wait(key_off);
  s.key(0, 0);
  // The recording ends 0.25 s after key-off, which bounds the windows the test below may look at.
  s.wait(0.25);
  return render(s);
}

// In release SSG-EG still steps four times as fast below the ramp's end, and
// reaching the end silences the operator; an inverted ramp is released from
// the level heard.
TEST(opn2_libgme, ssg_eg_keeps_acting_in_release) {
  // Key-off times on the 44.1 kHz grid of the streams.
  auto grid = [](double t) {
    // Repeats the truncation in wait(), so the time measured from is the sample at which the
    // key-off was written.
    return static_cast<uint32_t>(t * fm_test::vgm_rate) / double{fm_test::vgm_rate};
  };
  const both plain = ssg_release(0x00, 0.1);
  const double full = peak_db(plain.ours, 0.01);
  const double plain_fall = fall_time(plain.ours, grid(0.1), 12);
  struct row {
    uint8_t ssg;
    double key_off;  // seconds
    bool loud;       // heard at key-off
  };
  // Early in the first ramp where it falls, late where it rises (inverted);
  // the second ramp of the alternating modes; and in the hold.
  const row rows[] = {{0x08, 0.1, true},  {0x09, 0.1, true},  {0x0a, 0.1, true},
                      {0x0b, 0.1, true},  {0x0c, 0.78, true}, {0x0d, 0.78, true},
                      {0x0e, 0.78, true}, {0x0f, 0.78, true}, {0x0a, 1.67, true},
                      {0x0e, 0.99, true}, {0x0b, 1.2, true},  {0x0d, 1.2, true},
                      {0x09, 1.2, false}, {0x0f, 1.2, false}};
  for (const row& r : rows) {
    const both b = ssg_release(r.ssg, r.key_off);
    const double off = grid(r.key_off);
    if (!r.loud) {
      // Starts 50 ms before the key-off: the hold must already be silent, and the release must not
      // bring the tone back.
      EXPECT_TRUE(silent(b.ours, off - 0.05, off + 0.25)) << std::hex << int(r.ssg);
      EXPECT_TRUE(silent(b.theirs, off - 0.05, off + 0.25)) << std::hex << int(r.ssg);
      continue;
    }
    const double ours = fall_time(b.ours, off, 12), theirs = fall_time(b.theirs, off, 12);
    std::printf("ssg-eg %x off at %.2f s from %.1f dB: 12 dB in ours %.2f ms, libgme %.2f ms\n",
                r.ssg, r.key_off, peak_db(b.ours, off) - full, 1000 * ours, 1000 * theirs);
    EXPECT_GT(peak_db(b.ours, off), full - 8) << std::hex << int(r.ssg) << " " << r.key_off;
    ASSERT_GT(ours, 0) << std::hex << int(r.ssg);
    ASSERT_GT(theirs, 0) << std::hex << int(r.ssg);
    EXPECT_NEAR(ours / theirs, 1.0, 0.1) << std::hex << int(r.ssg) << " " << r.key_off;
    // The plain release at the same rate is the yardstick: four times the SSG-EG fall time should
    // equal it.
    EXPECT_NEAR(ours * 4 / plain_fall, 1.0, 0.1) << std::hex << int(r.ssg) << " " << r.key_off;
    // 48 dB at the fourfold rate, well inside 150 ms.
    EXPECT_TRUE(silent(b.ours, off + 0.15, off + 0.25)) << std::hex << int(r.ssg);
    EXPECT_TRUE(silent(b.theirs, off + 0.15, off + 0.25)) << std::hex << int(r.ssg);
  }
}

}  // namespace
