// The Layer II tables: quantisation classes, the four allocation tables and
// the synthesis window. Internal to the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace mpeg_tables {

// A quantisation class: `levels` steps coded in `code_bits` per sample, or for
// the grouped classes in one codeword of `code_bits` for three samples of
// `sample_bits` each. A code f requantises to ((f - o) / o + offset) x
// multiplier with o = 2^(sample_bits - 1).
struct quant_class {
  int levels;
  int code_bits;
  int sample_bits;
  bool grouped;
  double offset;
  double multiplier;
  double inverse_half;  // 1 / o, exact
};

// One subband's allocation: the width of its allocation field and the class
// of each nonzero allocation value (index 0 is unused).
struct allocation_row {
  int allocation_bits;
  std::array<uint8_t, 16> classes;
};

struct allocation_table {
  int subbands;  // subbands transmitted; the rest are zero
  std::array<const allocation_row*, 30> rows;
};

const std::array<quant_class, 17>& quant_classes();

// The tables by their use: `wide_high_rate` for 48 kHz from 56 kbit/s a
// channel and the middle rates at 44.1 and 32 kHz, `wide_full` for the high
// rates at 44.1 and 32 kHz, `narrow_8` and `narrow_12` for the low rates.
const allocation_table& wide_high_rate();
const allocation_table& wide_full();
const allocation_table& narrow_8();
const allocation_table& narrow_12();

// Scale factor multipliers by their 6-bit index; index 63 gives 0.
const std::array<double, 64>& scale_factors();

// The synthesis window, signs included, 512 coefficients.
const std::array<double, 512>& synthesis_window();

}  // namespace mpeg_tables
