/*
 * Collects timed register writes for a sound chip, renders them by two routes and measures the
 * resulting sound. The register helpers all end in write, which fills the event list; one renderer
 * feeds that list straight to the opn2 chip, the other packs it as a VGM file and plays it through
 * libgme. Both return samples scaled by 1/32768 together with their own rate, so the measuring
 * functions take a rate and times in seconds. Events have to be in time order, because each route
 * walks the list forward once.
 */
#include "sound/opn2/fm_stream.h"

#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fm_test {

namespace {

// The second and third entries are out of numeric order: index 1 maps to offset 8 and index 2 to
// offset 4.
constexpr int slot_offset[4] = {0, 8, 4, 12};  // S1, S2, S3, S4

// Overwrites four existing bytes, low byte first; v must already reach at + 4.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Gives the mean power in dB of consecutive stretches of about 5 ms, dropping an incomplete last
// one. The rate must be high enough for w to be at least 1, since the loop advances by w. The
// 1e-30 term turns pure silence into -300 dB instead of minus infinity.
std::vector<double> windows_db(const std::vector<double>& x, double rate, double from,
                               size_t& first) {
  const size_t w = static_cast<size_t>(rate * 0.005);
  first = static_cast<size_t>(from * rate);
  std::vector<double> db;
  for (size_t i = first; i + w <= x.size(); i += w) {
    double s = 0;
    for (size_t j = i; j < i + w; ++j) s += x[j] * x[j];
    db.push_back(10.0 * std::log10(s / static_cast<double>(w) + 1e-30));
  }
  return db;
}

// Normalised correlation of x with itself at a lag over [begin, end - lag).
double correlation(const std::vector<double>& x, size_t begin, size_t end, size_t lag) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = begin; i + lag < end; ++i) {
    xy += x[i] * x[i + lag];
    xx += x[i] * x[i];
    yy += x[i + lag] * x[i + lag];
  }
  // The small term makes a silent stretch correlate as 0 instead of dividing 0 by 0.
  return xy / std::sqrt(xx * yy + 1e-30);
}

// The lag in [low, high] with the best correlation, refined between samples.
double best_lag(const std::vector<double>& x, size_t begin, size_t end, size_t low, size_t high) {
  size_t best = low;
  double best_value = -2;
  // One extra lag is kept on each side, so that the best lag has two neighbours even at the ends
  // of the range. This needs low to be at least 1, as low - 1 is unsigned.
  std::vector<double> c(high - low + 3);
  for (size_t lag = low - 1; lag <= high + 1; ++lag)
    c[lag - low + 1] = correlation(x, begin, end, lag);
  for (size_t lag = low; lag <= high; ++lag) {
    if (c[lag - low + 1] > best_value) best_value = c[lag - low + 1], best = lag;
  }
  // Fits a parabola through the best value and its neighbours and takes its vertex. With 0.7, 0.9
  // and 0.8, den is -0.3 and the shift is +0.17 samples. The clamp matters when the best lag lies
  // at the edge of the range and is no real peak.
  const double a = c[best - low], b = c[best - low + 1], d = c[best - low + 2];
  const double den = a - 2 * b + d;
  const double shift = den == 0 ? 0 : 0.5 * (a - d) / den;
  return static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
}

}  // namespace

// Channels 0-2 belong to part 0 and 3-5 to part 1. Channel 4, op 1, base 0x40 gives part 1,
// address 0x40 + 8 + 1 = 0x49.
void fm_stream::op(int channel, int op, uint8_t base, uint8_t data) {
  write(channel / 3, static_cast<uint8_t>(base + slot_offset[op] + channel % 3), data);
}

void fm_stream::channel_reg(int channel, uint8_t base, uint8_t data) {
  write(channel / 3, static_cast<uint8_t>(base + channel % 3), data);
}

void fm_stream::key(int channel, int ops_mask) {
  // Every channel's key write goes to part 0; the part is carried in bit 2 of the data instead.
  // Channel 4 with mask 0xf gives 0xf5, and a mask of 0 releases all four operators.
  write(0, 0x28, static_cast<uint8_t>(ops_mask << 4 | (channel / 3) << 2 | channel % 3));
}

std::vector<uint8_t> fm_stream::vgm() const {
  std::vector<uint8_t> v(0x40, 0);
  std::memcpy(v.data(), "Vgm ", 4);
  put32(v, 0x08, 0x150);
  put32(v, 0x2c, 8000000);
  // This offset counts from its own field, so the commands start at 0x40, right after the header.
  put32(v, 0x34, 0x40 - 0x34);
  uint32_t time = 0;
  auto wait_until = [&](uint32_t t) {
    while (time < t) {
      // A wait command holds a 16-bit count, so longer gaps are split: 70000 becomes 65535 and
      // 4465.
      const uint32_t n = std::min<uint32_t>(t - time, 65535);
      v.push_back(0x61);
      v.push_back(static_cast<uint8_t>(n));
      v.push_back(static_cast<uint8_t>(n >> 8));
      time += n;
    }
  };
  for (const event& e : events) {
    wait_until(e.time);
    v.push_back(static_cast<uint8_t>(0x52 + e.part));
    v.push_back(e.address);
    v.push_back(e.data);
  }
  // Lets the sound run on after the last write, up to the stream's full length.
  wait_until(now);
  v.push_back(0x66);
  // Filled in last because it needs the finished size; it counts from its own position at byte 4.
  put32(v, 0x04, static_cast<uint32_t>(v.size() - 4));
  put32(v, 0x18, now);
  return v;
}

void timer_owner::step(opn2& chip, int32_t* out) {
  chip.generate(out);
  for (int t = 0; t < 2; ++t) {
    // A negative countdown means the timer is stopped.
    if (countdown[t] < 0) continue;
    countdown[t] -= opn2::clocks_per_sample;
    if (countdown[t] > 0) continue;
    // The timer is marked stopped before the chip is told, so a countdown of 0 or more afterwards
    // means it was started again. The overshoot is then taken off the new period: ending at -20
    // and restarting with 1000 leaves 980, which keeps repeated periods from drifting.
    const int64_t carried = countdown[t];
    countdown[t] = -1;
    chip.timer_expired(t);
    if (countdown[t] >= 0) countdown[t] += carried;
  }
}

stereo render_ours(const fm_stream& stream) {
  timer_owner owner;
  opn2 chip(owner);
  chip.reset();
  stereo s;
  s.rate = fm_rate;
  const auto total = static_cast<uint64_t>(stream.now * fm_rate / vgm_rate);
  size_t next = 0;
  for (uint64_t n = 0; n < total; ++n) {
    // Applies all writes due by sample n before generating it, in list order.
    while (next < stream.events.size() &&
           static_cast<uint64_t>(stream.events[next].time * fm_rate / vgm_rate) <= n) {
      const fm_stream::event& e = stream.events[next++];
      // Each part has an address port and a data port, and the address must be written first.
      chip.write(e.part * 2, e.address);
      chip.write(e.part * 2 + 1, e.data);
    }
    int32_t out[2];
    owner.step(chip, out);
    s.left.push_back(out[0] / 32768.0);
    s.right.push_back(out[1] / 32768.0);
  }
  return s;
}

stereo render_libgme(const fm_stream& stream) {
  const std::vector<uint8_t> file = stream.vgm();
  Music_Emu* emu = nullptr;
  if (gme_err_t e = gme_open_data(file.data(), static_cast<long>(file.size()), &emu, libgme_rate))
    throw std::runtime_error(std::string("libgme: ") + e);
  // Silence must stay in the output, or later sounds would move away from their event times.
  gme_ignore_silence(emu, 1);
  gme_set_autoload_playback_limit(emu, 0);
  gme_start_track(emu, 0);
  // The size counts single values, two per stereo frame, which is also the unit gme_play takes.
  // The 64-bit product avoids overflow on long streams.
  std::vector<short> pcm(static_cast<size_t>(uint64_t{stream.now} * libgme_rate / vgm_rate) * 2);
  // Played in small pieces: one long call stops short of the whole length.
  for (size_t at = 0; at < pcm.size(); at += 4096) {
    gme_play(emu, static_cast<int>(std::min<size_t>(4096, pcm.size() - at)), pcm.data() + at);
  }
  gme_delete(emu);
  stereo s;
  s.rate = libgme_rate;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    s.left.push_back(pcm[i] / 32768.0);
    s.right.push_back(pcm[i + 1] / 32768.0);
  }
  return s;
}

// Mean power over the stretch, where a constant 1.0 gives 0 dB. The stretch must hold at least one
// sample of x, as the sum is divided by its length.
double level_db(const std::vector<double>& x, double rate, double from, double to) {
  const auto begin = static_cast<size_t>(from * rate);
  const auto end = std::min(x.size(), static_cast<size_t>(to * rate));
  double s = 0;
  for (size_t i = begin; i < end; ++i) s += x[i] * x[i];
  return 10.0 * std::log10(s / static_cast<double>(end - begin) + 1e-30);
}

double frequency(const std::vector<double>& x, double rate, double from, double to, double guess) {
  const auto begin = static_cast<size_t>(from * rate);
  const auto end = std::min(x.size(), static_cast<size_t>(to * rate));
  double period = rate / guess;
  // The guess must be fairly close: at rate 44100 and guess 441 the period is 100, and lags 80 to
  // 125 are searched.
  period = best_lag(x, begin, end, static_cast<size_t>(period * 0.8),
                    static_cast<size_t>(period * 1.25));
  // Refine over more periods at a time, up to half the stretch.
  for (double k = 8; k * period < (end - begin) / 2.0; k *= 8) {
    const double centre = k * period;
    const double lag = best_lag(x, begin, end, static_cast<size_t>(centre - period / 3),
                                static_cast<size_t>(centre + period / 3));
    period = lag / k;
  }
  return rate / period;
}

// Starts looking at the loudest window, so a quiet attack does not count as the fall, but the time
// returned is measured from `from`. With windows -10, -4, -9, -16 and db = 10, the limit is -14
// and the result 0.015. It is -1 when the level never falls that far.
double time_to_fall(const std::vector<double>& x, double rate, double from, double db) {
  size_t first = 0;
  const std::vector<double> w = windows_db(x, rate, from, first);
  size_t peak = 0;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] > w[peak]) peak = i;
  for (size_t i = peak; i < w.size(); ++i)
    if (w[i] <= w[peak] - db) return static_cast<double>(i) * 0.005;
  return -1;
}

double time_to_rise(const std::vector<double>& x, double rate, double from, double settled,
                    double db) {
  size_t first = 0;
  const std::vector<double> w = windows_db(x, rate, from, first);
  // The window at `settled` is the reference level, so x must reach past that time.
  const auto at = static_cast<size_t>((settled - from) / 0.005);
  for (size_t i = 0; i < w.size() && i <= at; ++i)
    if (w[i] >= w[at] - db) return static_cast<double>(i) * 0.005;
  return -1;
}

void level_range(const std::vector<double>& x, double rate, double from, double to, double& high,
                 double& low) {
  size_t first = 0;
  std::vector<double> w = windows_db(x, rate, from, first);
  // Taking the smaller size only ever shortens the list; growing it would add false 0 dB windows.
  // At least one window must remain for the two lookups below.
  w.resize(std::min(w.size(), static_cast<size_t>((to - from) / 0.005)));
  high = *std::max_element(w.begin(), w.end());
  low = *std::min_element(w.begin(), w.end());
}

double cents(double f, double reference) {
  return 1200.0 * std::log2(f / reference);
}

}  // namespace fm_test
