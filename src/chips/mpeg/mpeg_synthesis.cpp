// The polyphase synthesis filterbank, computed through a 32-point cosine
// transform: the 64 matrixing outputs of a row are the transform's 32 values
// with signs and mirroring, and each output sample is the window applied to
// the 16 newest rows. The transform and the window run on all 36 rows of a
// frame at once, row by row in the innermost loops, so that they vectorise.
#include <array>
#include <cmath>
#include <numbers>

#include "base/util/sanitizers.h"
#include "chips/mpeg/mpeg_audio.h"
#include "chips/mpeg/mpeg_tables.h"

namespace {

constexpr int rows = 36;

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
// the mirrored halves (even m) and their scaled differences (odd m). Value m
// of row r is at [m * pitch + r]; the even values are written in place.
template <int n>
[[gnu::always_inline]] inline void cosine_transform(const double* in, int in_pitch, double* out,
                                                    int out_pitch, const double* halving) {
  if constexpr (n == 1) {
    for (int r = 0; r < rows; ++r) out[r] = in[r];
  } else {
    constexpr int half = n / 2;
    alignas(64) double sums[half][rows];
    alignas(64) double differences[half][rows];
    alignas(64) double odd[half][rows];
    for (int k = 0; k < half; ++k) {
      const double factor = halving[half + k];
      const double* low = in + k * in_pitch;
      const double* high = in + (n - 1 - k) * in_pitch;
      for (int r = 0; r < rows; ++r) {
        sums[k][r] = low[r] + high[r];
        differences[k][r] = (low[r] - high[r]) * factor;
      }
    }
    cosine_transform<half>(sums[0], rows, out, 2 * out_pitch, halving);
    cosine_transform<half>(differences[0], rows, odd[0], rows, halving);
    for (int m = 0; m < half; ++m) {
      double* target = out + (2 * m + 1) * out_pitch;
      if (m + 1 < half) {
        for (int r = 0; r < rows; ++r) target[r] = odd[m][r] + odd[m + 1][r];
      } else {
        for (int r = 0; r < rows; ++r) target[r] = odd[m][r];
      }
    }
  }
}

// The 64 matrixing values of a row are the transform's values 16 + i folded
// back with the cosine's symmetries about 32 and 64: i < 16 gives value
// 16 + i, i = 16 gives 0, 17..47 give -(48 - i), 48 gives -0, 49..63 give
// -(i - 48). Output j takes matrixing value j of rows of even age and 32 + j of
// rows of odd age; the sign goes into the window coefficient.
struct signed_window {
  std::array<std::array<double, 16>, 32> coefficients{};
  std::array<std::array<int, 2>, 32> values{};
  signed_window() {
    const std::array<double, 512>& window = mpeg_tables::synthesis_window();
    for (int j = 0; j < 32; ++j) {
      int even = 0;
      double even_sign = 0.0;
      if (j < 16) {
        even = 16 + j;
        even_sign = 1.0;
      } else if (j > 16) {
        even = 48 - j;
        even_sign = -1.0;
      }
      values[j] = {even, j <= 16 ? 16 - j : j - 16};
      for (int age = 0; age < 16; ++age) {
        const double sign = age & 1 ? -1.0 : even_sign;
        coefficients[j][age] = sign * window[32 * age + j];
      }
    }
  }
};

const signed_window& window_by_output() {
  static const signed_window table;
  return table;
}

}  // namespace

// The versions are chosen by an ifunc resolver when the program loads. Under
// ThreadSanitizer that runs before the sanitizer's runtime is up and faults,
// so that build has the one plain version; so has the AddressSanitizer build,
// whose checks are the same on every version and which compiled the three in
// half as long again as the one.
#if !defined(KX_THREAD_SANITIZER) && !defined(KX_ADDRESS_SANITIZER)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void mpeg_audio::synthesise(int channel, int16_t* out) {
  synthesis_history& history = history_[channel];
  constexpr int pitch = synthesis_history::pitch;
  double* transformed = history.transformed.data();
  cosine_transform<32>(subband_samples_[channel].data(), rows, transformed + 15, pitch,
                       factors().values.data());

  // Output j of a row is the window over the 16 newest rows, each row's
  // value chosen by the row's age (see signed_window); computed for all 36
  // rows of the frame at once.
  const signed_window& window = window_by_output();
  for (int j = 0; j < 32; ++j) {
    alignas(64) double sum[rows] = {};
#pragma GCC unroll 16
    for (int age = 0; age < 16; ++age) {
      const double coefficient = window.coefficients[j][age];
      const double* values = transformed + window.values[j][age & 1] * pitch + 15 - age;
      for (int r = 0; r < rows; ++r) sum[r] += coefficient * values[r];
    }
    for (int r = 0; r < rows; ++r) out[r * 32 + j] = to_pcm(sum[r]);
  }
  // The frame's last 15 rows are the next frame's history.
  for (int m = 0; m < 32; ++m) {
    double* value = transformed + m * pitch;
    std::copy(value + rows, value + rows + 15, value);
  }
}
