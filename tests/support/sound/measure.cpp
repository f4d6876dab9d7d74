/*
 * Turns sample vectors into levels, pitches and envelope times. Seconds become sample indices by
 * multiplying by the rate and dropping the fraction. The envelope functions share windows_db,
 * which cuts the signal into 5 ms blocks, while frequency relies on best_lag, which finds where
 * the signal best matches a shifted copy of itself. The tiny 1e-30 terms keep silence finite, at
 * -300 dB or a correlation of 0.
 */
#include "support/sound/measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace measure {

namespace {

std::vector<double> windows_db(const std::vector<double>& x, double rate, double from,
                               size_t& first) {
  // At 48000 Hz a window is 240 samples; a last stretch shorter than that is left out.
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
  return xy / std::sqrt(xx * yy + 1e-30);
}

// The lag in [low, high] with the best correlation, refined between samples.
double best_lag(const std::vector<double>& x, size_t begin, size_t end, size_t low, size_t high) {
  size_t best = low;
  double best_value = -2;
  // Holds one lag more on each side of the range, so the fit below has both neighbours even at its
  // ends; `low` must therefore be at least 1.
  std::vector<double> c(high - low + 3);
  for (size_t lag = low - 1; lag <= high + 1; ++lag)
    c[lag - low + 1] = correlation(x, begin, end, lag);
  for (size_t lag = low; lag <= high; ++lag) {
    // The strict comparison keeps the shortest lag when several match equally well.
    if (c[lag - low + 1] > best_value) best_value = c[lag - low + 1], best = lag;
  }
  // The top of a parabola through the three values: 0.8, 1.0, 0.9 give 0.5 * -0.1 / -0.3, about
  // 0.17 of a sample above `best`.
  const double a = c[best - low], b = c[best - low + 1], d = c[best - low + 2];
  const double den = a - 2 * b + d;
  const double shift = den == 0 ? 0 : 0.5 * (a - d) / den;
  return static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
}

}  // namespace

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
  // For a guess of 440 Hz at 48000 Hz the period is 109.09 and lags 87 to 136 are tried; the range
  // spans less than a factor of two, so it cannot hold both a period and its double.
  period = best_lag(x, begin, end, static_cast<size_t>(period * 0.8),
                    static_cast<size_t>(period * 1.25));
  // Refine over more periods at a time, up to half the stretch.
  for (double k = 8; k * period < (end - begin) / 2.0; k *= 8) {
    const double centre = k * period;
    const double lag = best_lag(x, begin, end, static_cast<size_t>(centre - period / 3),
                                static_cast<size_t>(centre + period / 3));
    // An error in the lag is divided by k, so each round sharpens the period; searching a third of
    // a period either way keeps to the same peak.
    period = lag / k;
  }
  return rate / period;
}

double time_to_fall(const std::vector<double>& x, double rate, double from, double db) {
  size_t first = 0;
  const std::vector<double> w = windows_db(x, rate, from, first);
  size_t peak = 0;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] > w[peak]) peak = i;
  // Starting at the peak keeps the quiet attack from counting as the fall. The time still runs
  // from `from`: a fall in window 40 gives 0.2 s wherever the peak was.
  for (size_t i = peak; i < w.size(); ++i)
    if (w[i] <= w[peak] - db) return static_cast<double>(i) * 0.005;
  return -1;
}

double time_to_rise(const std::vector<double>& x, double rate, double from, double settled,
                    double db) {
  size_t first = 0;
  const std::vector<double> w = windows_db(x, rate, from, first);
  // `settled` must lie at or after `from` and inside the signal's whole windows, since this window
  // is the reference level.
  const auto at = static_cast<size_t>((settled - from) / 0.005);
  for (size_t i = 0; i < w.size() && i <= at; ++i)
    if (w[i] >= w[at] - db) return static_cast<double>(i) * 0.005;
  return -1;
}

void level_range(const std::vector<double>& x, double rate, double from, double to, double& high,
                 double& low) {
  size_t first = 0;
  std::vector<double> w = windows_db(x, rate, from, first);
  // The minimum matters: growing the vector would add zeros, which read as 0 dB, full scale. The
  // stretch must hold at least one window.
  w.resize(std::min(w.size(), static_cast<size_t>((to - from) / 0.005)));
  high = *std::max_element(w.begin(), w.end());
  low = *std::min_element(w.begin(), w.end());
}

double cents(double f, double reference) {
  return 1200.0 * std::log2(f / reference);
}

}  // namespace measure
