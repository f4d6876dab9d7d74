// lroundf without the library call, for the renderer's per-edge and
// per-polygon rounding, and the rounded angle of a direction.
#pragma once

#include <cmath>

namespace render3d {

// The same value as std::lroundf(x): halves away from zero. A float below
// 2^28 plus one half is exact in a double, so truncating that sum rounds as
// lroundf does; anything larger, infinite or NaN is left to the library.
inline long round_half_away(float x) {
  if (!(std::fabs(x) < 268435456.0f)) return std::lroundf(x);
  const double d = static_cast<double>(x);
  return d >= 0.0 ? static_cast<long>(d + 0.5) : -static_cast<long>(0.5 - d);
}

// The arc tangent of y / x in the quadrant of (x, y), within 1e-9 for finite
// inputs not both zero: the ratio is taken into [-tan(pi/12), tan(pi/12)] and
// its series summed to the 13th power (the first term left out is below
// 2e-10).
inline double arc_tangent(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  double t = steep ? ax / ay : ay / ax;
  double base = 0.0;
  if (t > 0.2679491924311227) {
    // atan(t) = pi/6 + atan((sqrt(3) t - 1) / (sqrt(3) + t))
    t = (t * 1.7320508075688772 - 1.0) / (1.7320508075688772 + t);
    base = 0.5235987755982988;
  }
  const double t2 = t * t;
  double r =
      t * (1.0 + t2 * (-1.0 / 3.0 +
                       t2 * (1.0 / 5.0 +
                             t2 * (-1.0 / 7.0 +
                                   t2 * (1.0 / 9.0 + t2 * (-1.0 / 11.0 + t2 * (1.0 / 13.0)))))));
  r += base;
  if (steep) r = 1.5707963267948966 - r;
  if (std::signbit(x)) r = 3.141592653589793 - r;
  return std::signbit(y) ? -r : r;
}

// The same value as std::lroundf(std::atan2(y, x) / step), for steps from
// 1e-3 to 1. The library's atan2f lies within a few units in the last place
// of the true angle (well under 2e-6), arc_tangent within 1e-9, and the
// float division adds at most 2^-24 of the quotient, itself below 4000: the
// library's quotient lies within 2e-6 / step + 3e-4 of the estimate's. When
// no half lies that close, rounding the estimate gives its value; otherwise
// the library is asked. `angle` is the estimate of atan2(y, x).
inline long rounded_quotient(double angle, float y, float x, float step) {
  const double quotient = angle / static_cast<double>(step);
  const double margin = 2e-6 / static_cast<double>(step) + 3e-4;
  if (std::fabs(quotient) < 1e6) {
    const double shifted = quotient + 0.5;
    auto whole = static_cast<long>(shifted);
    if (static_cast<double>(whole) > shifted) whole -= 1;  // floor
    const double above = shifted - static_cast<double>(whole);
    // With shifted in (whole + margin, whole + 1 - margin), every quotient
    // within the margin rounds (halves away from zero) to `whole`.
    if (above > margin && above < 1.0 - margin) return whole;
  }
  return std::lroundf(std::atan2(y, x) / step);
}

inline long rounded_angle(float y, float x, float step) {
  return rounded_quotient(arc_tangent(y, x), y, x, step);
}

// rounded_angle of (y, x) and of (-y, -x) from one arc tangent: negating
// both flips both signs, which turns the angle r into r - pi (or r + pi when
// y is negative) exactly; the sum adds one rounding of 2^-53 of pi.
inline void rounded_angles(float y, float x, float step, long& forward, long& reversed) {
  const double r = arc_tangent(y, x);
  forward = rounded_quotient(r, y, x, step);
  const double turned = std::signbit(y) ? r + 3.141592653589793 : r - 3.141592653589793;
  reversed = rounded_quotient(turned, -y, -x, step);
}

}  // namespace render3d
