// lroundf without the library call, for the renderer's per-edge and
// per-polygon rounding.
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

}  // namespace render3d
