// Measurements of rendered sound: levels, pitch, envelope times.
#pragma once

#include <vector>

namespace measure {

// Stereo samples as doubles (full scale 1.0), left and right apart.
struct stereo {
  std::vector<double> left, right;
  double rate = 0;
};

// Root-mean-square level in dB (full scale 1.0 = 0 dB) of [from, to) seconds.
double level_db(const std::vector<double>& x, double rate, double from, double to);
// Fundamental frequency of [from, to) seconds of a periodic signal whose
// frequency is within 20% of `guess`.
double frequency(const std::vector<double>& x, double rate, double from, double to, double guess);
// Seconds after `from` at which the level in 5 ms windows first falls to
// `db` below the highest window level after `from` (negative when never).
double time_to_fall(const std::vector<double>& x, double rate, double from, double db);
// Seconds after `from` at which the level first rises to `db` below the
// level at `settled` seconds.
double time_to_rise(const std::vector<double>& x, double rate, double from, double settled,
                    double db);
// The highest and lowest 5 ms window levels in [from, to) seconds, in dB.
void level_range(const std::vector<double>& x, double rate, double from, double to, double& high,
                 double& low);

double cents(double f, double reference);

}  // namespace measure
