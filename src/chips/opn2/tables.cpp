#include "chips/opn2/tables.h"

#include <cmath>
#include <numbers>

namespace opn2_tables {

namespace {

// Highest vibrato depth of each sensitivity, in cents.
constexpr double vibrato_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};

tables build() {
  tables t{};
  for (int i = 0; i < 256; ++i) {
    const double angle = (i + 0.5) * std::numbers::pi / 512.0;
    t.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin(angle)) * 256.0));
    const double mantissa = std::exp2((255 - i) / 256.0) - 1.0;
    t.exponent[i] = static_cast<uint16_t>((std::lround(mantissa * 1024.0) + 1024) << 2);
  }
  constexpr uint8_t detune[4][32] = {{0},
                                     {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                      2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
                                     {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
                                      5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
                                     {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
                                      8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22}};
  for (int d = 0; d < 4; ++d)
    for (int k = 0; k < 32; ++k) t.detune[d][k] = detune[d][k];
  // The LFO's vibrato is a triangle over 32 steps: up to the peak, back,
  // down to the trough and back, in eight levels each way.
  for (int s = 0; s < 8; ++s) {
    for (int step = 0; step < 32; ++step) {
      const int quarter = step & 15;
      const int level = quarter < 8 ? quarter : 15 - quarter;
      const double cents = vibrato_cents[s] * level / 7.0 * (step < 16 ? 1.0 : -1.0);
      t.vibrato[s][step] =
          static_cast<int32_t>(std::lround((std::exp2(cents / 1200.0) - 1.0) * 65536.0));
    }
  }
  return t;
}

}  // namespace

const tables& get() {
  static const tables t = build();
  return t;
}

}  // namespace opn2_tables
