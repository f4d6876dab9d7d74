/*
 * Supplies the constant tables that the Layer II decoder and its synthesis filterbank read. A
 * subband's allocation value selects an entry in its row, and that entry is an index into the
 * quantisation classes, which give the code length and the requantisation constants. Classes and
 * allocation tables are compile-time constants, while the scale factors and the window are
 * computed on first use. The accessors return references to static data, so callers may keep
 * pointers to it.
 */
#include "chips/mpeg/mpeg_tables.h"

#include <cmath>

namespace mpeg_tables {

namespace {

// Offset and multiplier make the levels symmetric about zero inside (-1, 1):
// the multiplier is 2^bits / levels, the offset moves the middle level to 0.
constexpr quant_class make_class(int levels, int code_bits, int sample_bits, bool grouped) {
  // For 3 levels and 2 sample bits, top is 4, the offset 0.5, the multiplier 4/3 and the last
  // value 0.5. The decoder subtracts 2 from codes 0, 1 and 2, scales by 0.5, adds the offset and
  // multiplies, which gives -2/3, 0 and 2/3.
  const double top = static_cast<double>(1 << sample_bits);
  return {levels,       code_bits, sample_bits, grouped, (top - levels + 1) / top,
          top / levels, 2.0 / top};
}

// In a grouped class the code bits cover three samples in one codeword: 3^3 = 27 fits in 5 bits,
// 5^3 = 125 in 7 and 9^3 = 729 in 10. Otherwise they are the bits of one sample.
constexpr std::array<quant_class, 17> classes = {{
    make_class(3, 5, 2, true),
    make_class(5, 7, 3, true),
    make_class(7, 3, 3, false),
    make_class(9, 10, 4, true),
    make_class(15, 4, 4, false),
    make_class(31, 5, 5, false),
    make_class(63, 6, 6, false),
    make_class(127, 7, 7, false),
    make_class(255, 8, 8, false),
    make_class(511, 9, 9, false),
    make_class(1023, 10, 10, false),
    make_class(2047, 11, 11, false),
    make_class(4095, 12, 12, false),
    make_class(8191, 13, 13, false),
    make_class(16383, 14, 14, false),
    make_class(32767, 15, 15, false),
    make_class(65535, 16, 16, false),
}};

// Class indices above: 0 = 3 levels, 1 = 5, 2 = 7, 3 = 9, 4 = 15, 5 = 31,
// 6 = 63, ... 15 = 32767, 16 = 65535.
constexpr allocation_row wide_low_bands{4, {0, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
// The leading 0 is a filler, because allocation 0 means no samples and the decoder skips it. The
// last entry jumps from 13 to 16, so allocation 15 selects 65535 levels.
constexpr allocation_row wide_mid_bands{4, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr allocation_row wide_high_bands{3, {0, 0, 1, 2, 3, 4, 5, 16}};
// A 2-bit field needs four entries: allocations 1, 2 and 3 select 3, 5 and 65535 levels.
constexpr allocation_row wide_top_bands{2, {0, 0, 1, 16}};
// Unlike the wide rows, the narrow ones skip class 2, so 9 levels follow 5.
constexpr allocation_row narrow_low_bands{4,
                                          {0, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr allocation_row narrow_high_bands{3, {0, 0, 1, 3, 4, 5, 6, 7}};

// Rows past `subbands` stay null, so loops over a table must stop at its subband count. The rows
// point at the shared constants above and own nothing.
constexpr allocation_table make_wide(int subbands) {
  allocation_table table{subbands, {}};
  for (int sb = 0; sb < subbands; ++sb) {
    table.rows[sb] = sb < 3    ? &wide_low_bands
                     : sb < 11 ? &wide_mid_bands
                     : sb < 23 ? &wide_high_bands
                               : &wide_top_bands;
  }
  return table;
}

constexpr allocation_table make_narrow(int subbands) {
  allocation_table table{subbands, {}};
  for (int sb = 0; sb < subbands; ++sb) {
    table.rows[sb] = sb < 2 ? &narrow_low_bands : &narrow_high_bands;
  }
  return table;
}

// The two wide tables differ only in the number of top bands, 4 against 7.
constexpr allocation_table table_27 = make_wide(27);
constexpr allocation_table table_30 = make_wide(30);
constexpr allocation_table table_8 = make_narrow(8);
constexpr allocation_table table_12 = make_narrow(12);

// The first 257 window coefficients in units of 2^-16, before the sign that
// alternates every 64 coefficients; the window is symmetric about 256.
constexpr std::array<int32_t, 257> window_half = {
    0,     -1,    -1,    -1,    -1,    -1,    -1,    -2,    -2,    -2,    -2,    -3,    -3,
    -4,    -4,    -5,    -5,    -6,    -7,    -7,    -8,    -9,    -10,   -11,   -13,   -14,
    -16,   -17,   -19,   -21,   -24,   -26,   -29,   -31,   -35,   -38,   -41,   -45,   -49,
    -53,   -58,   -63,   -68,   -73,   -79,   -85,   -91,   -97,   -104,  -111,  -117,  -125,
    -132,  -139,  -147,  -154,  -161,  -169,  -176,  -183,  -190,  -196,  -202,  -208,  -213,
    -218,  -222,  -225,  -227,  -228,  -228,  -227,  -224,  -221,  -215,  -208,  -200,  -189,
    -177,  -163,  -146,  -127,  -106,  -83,   -57,   -29,   2,     36,    72,    111,   153,
    197,   244,   294,   347,   401,   459,   519,   581,   645,   711,   779,   848,   919,
    991,   1064,  1137,  1210,  1283,  1356,  1428,  1498,  1567,  1634,  1698,  1759,  1817,
    1870,  1919,  1962,  2001,  2032,  2057,  2075,  2085,  2087,  2080,  2063,  2037,  2000,
    1952,  1893,  1822,  1739,  1644,  1535,  1414,  1280,  1131,  970,   794,   605,   402,
    185,   -45,   -288,  -545,  -814,  -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910,
    -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959, -9966, -9935,
    -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134, -6574, -5959, -5288,
    -4561, -3776, -2935, -2037, -1082, -70,   998,   2122,  3300,  4533,  5818,  7154,  8540,
    9975,  11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112,
    31947, 33791, 35640, 37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534,
    55178, 56778, 58333, 59838, 61289, 62684, 64019, 65290, 66494, 67629, 68692, 69679, 70590,
    71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992, 75038,
};

std::array<double, 512> make_window() {
  std::array<double, 512> window{};
  for (int i = 0; i < 512; ++i) {
    // Index 256 is the last stored entry; beyond it the lookup mirrors, so 257 reads 255 and 511
    // reads 1.
    const int32_t base = window_half[i <= 256 ? i : 512 - i];
    // Odd blocks of 64 are negated: entry 64 holds -213 and becomes 213 / 65536.
    const double sign = (i >> 6) & 1 ? -1.0 : 1.0;
    window[i] = sign * base / 65536.0;
  }
  return window;
}

std::array<double, 64> make_scale_factors() {
  std::array<double, 64> factors{};
  // Three steps halve the factor: index 0 gives 2, 3 gives 1 and 6 gives 0.5. Index 63 is set to
  // zero apart, so all 64 values of a 6-bit field have an entry.
  for (int i = 0; i < 63; ++i) factors[i] = 2.0 * std::exp2(-i / 3.0);
  factors[63] = 0.0;
  return factors;
}

}  // namespace

const std::array<quant_class, 17>& quant_classes() {
  return classes;
}
const allocation_table& wide_high_rate() {
  return table_27;
}
const allocation_table& wide_full() {
  return table_30;
}
const allocation_table& narrow_8() {
  return table_8;
}
const allocation_table& narrow_12() {
  return table_12;
}

const std::array<double, 64>& scale_factors() {
  static const std::array<double, 64> factors = make_scale_factors();
  return factors;
}

const std::array<double, 512>& synthesis_window() {
  // Built on the first call, so the filterbank's own static table can read it whatever the
  // initialisation order between source files.
  static const std::array<double, 512> window = make_window();
  return window;
}

}  // namespace mpeg_tables
