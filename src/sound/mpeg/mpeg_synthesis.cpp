// The polyphase synthesis filterbank, computed through a 32-point cosine
// transform: the 64 matrixing outputs of a row are the transform's 32 values
// with signs and mirroring, and each output sample is the window applied to
// the 16 newest rows. The transform runs on all 36 rows of a frame at once,
// row by row in the innermost loops, so that it vectorises.
#include <array>
#include <cmath>
#include <numbers>

#include "sound/mpeg/mpeg_audio.h"
#include "sound/mpeg/mpeg_tables.h"

namespace {

constexpr int rows = 36;
using lanes = std::array<double, rows>;

// Halving factors of the transform's recursion, 1 / (2 cos((2k + 1) pi / 2n))
// for each size n, stored from offset n / 2 (so 16 for n = 32, 1 for n = 2).
struct transform_factors {
  std::array<double, 32> values{};
  transform_factors() {
    for (int n = 2; n <= 32; n *= 2) {
      for (int k = 0; k < n / 2; ++k) {
        values[n / 2 + k] = 1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2 * n)));
      }
    }
  }
};

const transform_factors& factors() {
  static const transform_factors table;
  return table;
}

// out[m] = sum over k of in[k] cos(m (2k + 1) pi / 2n), split into the sums of
// the mirrored halves (even m) and their scaled differences (odd m).
template <int n>
[[gnu::always_inline]] inline void cosine_transform(const lanes* in, lanes* out,
                                                    const double* halving) {
  if constexpr (n == 1) {
    out[0] = in[0];
  } else {
    constexpr int half = n / 2;
    lanes sums[half], differences[half], even[half], odd[half];
    for (int k = 0; k < half; ++k) {
      const double factor = halving[half + k];
      for (int r = 0; r < rows; ++r) {
        sums[k][r] = in[k][r] + in[n - 1 - k][r];
        differences[k][r] = (in[k][r] - in[n - 1 - k][r]) * factor;
      }
    }
    cosine_transform<half>(sums, even, halving);
    cosine_transform<half>(differences, odd, halving);
    for (int m = 0; m < half; ++m) {
      out[2 * m] = even[m];
      if (m + 1 < half) {
        for (int r = 0; r < rows; ++r) out[2 * m + 1][r] = odd[m][r] + odd[m + 1][r];
      } else {
        out[2 * m + 1] = odd[m];
      }
    }
  }
}

}  // namespace

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void
mpeg_audio::synthesise(int channel, int16_t* out) {
  synthesis_history& history = history_[channel];
  alignas(64) lanes transformed[32];
  cosine_transform<32>(subband_samples_[channel].data(), transformed, factors().values.data());

  const std::array<double, 512>& window = mpeg_tables::synthesis_window();
  for (int r = 0; r < rows; ++r) {
    // Matrixing value i is the transform's value 16 + i, folded back with the
    // cosine's symmetries about 32 and 64.
    const int slot = history.next;
    std::array<double, 64>& row = history.rows[slot];
    for (int i = 0; i < 16; ++i) row[i] = transformed[16 + i][r];
    row[16] = 0.0;
    for (int i = 17; i < 48; ++i) row[i] = -transformed[48 - i][r];
    row[48] = -transformed[0][r];
    for (int i = 49; i < 64; ++i) row[i] = -transformed[i - 48][r];
    history.next = (slot + 1) & 15;

    // Output j takes the first half of the rows of even age and the second
    // half of the rows of odd age.
    alignas(64) double sum[32] = {};
#pragma GCC unroll 16
    for (int age = 0; age < 16; ++age) {
      const double* coefficients = window.data() + 32 * age;
      const double* values = history.rows[(slot - age) & 15].data() + 32 * (age & 1);
      for (int j = 0; j < 32; ++j) sum[j] += coefficients[j] * values[j];
    }
    int16_t* row_out = out + r * 32;
    for (int j = 0; j < 32; ++j) row_out[j] = to_pcm(sum[j]);
  }
}
