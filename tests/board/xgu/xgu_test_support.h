// Shared pieces of the coprocessor tests: images made of 32-bit little-endian
// words and the three small DSP programs the FIFO tests run.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "board/xgu/xgu.h"
#include "hle_home.h"
#include "mb86233_test_support.h"

namespace xgu_test {

using mb86233_test::bits;
using mb86233_test::value_of;

// An image of `words` little-endian words, word n = pattern(n).
template <class Pattern>
std::vector<uint8_t> image_of(size_t words, Pattern pattern) {
  std::vector<uint8_t> image(words * 4);
  for (size_t n = 0; n < words; ++n) {
    const uint32_t word = pattern(n);
    for (int b = 0; b < 4; ++b) image[n * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return image;
}

inline std::vector<uint8_t> program_image(const std::vector<uint32_t>& words) {
  std::vector<uint32_t> padded(xgu::lle::program_words, mb86233_test::nop());
  std::copy(words.begin(), words.end(), padded.begin());
  return image_of(padded.size(), [&](size_t n) { return padded[n]; });
}

// What the FIFO programs do with each pair (or single word) they read.
enum class dsp_program { echo, add, multiply };

// The DSP programs: generator 1 reads FIFO-in through x1 = 0x100 and writes
// FIFO-out through b1 + x1 = 0x400. Echo sends every word back; add and
// multiply read two floats and send back their sum or product.
inline std::vector<uint32_t> fifo_program(dsp_program which) {
  using namespace mb86233_test;
  constexpr unsigned read_fifo = 0x1a0;   // x1, unchanged
  constexpr unsigned write_fifo = 0x180;  // b1 + x1, unchanged
  constexpr unsigned to_register = 0x0c0, from_register = 0x000;
  std::vector<uint32_t> words = {set_register(0x01, 0x300), set_register(0x03, 0x100)};
  switch (which) {
    case dsp_program::echo:
      words.push_back(move(0, 7, read_fifo, to_register | reg_a));
      words.push_back(move(0, 7, write_fifo, from_register | reg_a));
      break;
    case dsp_program::add:
      words.push_back(move(0, 7, read_fifo, to_register | reg_a));
      words.push_back(move(0, 7, read_fifo, to_register | reg_d));
      words.push_back(with_delayed(6));  // d = d + a
      words.push_back(move(0, 7, write_fifo, from_register | reg_d));
      break;
    case dsp_program::multiply:
      words.push_back(move(0, 7, read_fifo, to_register | reg_a));
      words.push_back(move(0, 7, read_fifo, to_register | reg_b));
      words.push_back(with_delayed(8));  // p = b x a
      words.push_back(move(0, 7, write_fifo, from_register | reg_p));
      break;
  }
  words.push_back(jump(0x16, 2));
  return words;
}

}  // namespace xgu_test
