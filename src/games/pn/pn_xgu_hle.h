// Pugnara's consumer of the high-level coprocessor's FIFO-in: it decodes the
// command words the game writes, waits until a command's input words have all
// arrived, and runs the board's high-level function of that number or one of
// the game's own five.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "board/xgu/xgu.h"

class karvex;

// --- pn_xgu_hle.cpp ---

class pn_xgu_hle {
 public:
  // One function number: a board function or one of the game's, and the
  // number of input words that follow the command word.
  struct entry {
    void (xgu::hle::*board)() = nullptr;
    uint32_t inputs = 0;
    void (pn_xgu_hle::*own)() = nullptr;
  };
  static constexpr size_t function_count = 104;  // numbers 0x00-0x67
  static const std::array<entry, function_count> functions;
  // push_random_values pushes at most this many values a command.
  static constexpr uint32_t max_random_values = 0x10000;

  // The board's high-level registers and its two call-count maps (by number).
  pn_xgu_hle(const xgu::hle::registers& fields, std::map<int, uint64_t>& call_counts,
             std::map<int, uint64_t>& undecoded_calls);

  // Consumes every complete command FIFO-in holds.
  void run();
  // Ends a running skip and forgets the value count.
  void reset();

  void test_point_ranges();   // x, y, z -> out of range x, 1, out of range z
  void set_value_count();     // four words; the fourth is the count
  void skip_words();          // one word; then drops the next `value_count` words
  void push_random_values();  // -> `value_count` floats 0.00-9.99
  void set_ranges();          // seven words; the fourth to seventh are the ranges

  uint32_t skipped = 0;            // input words dropped so far by the running skip
  uint32_t skip_target = 0;        // words the running skip drops; 0: none
  std::array<float, 2> range_x{};  // low, high
  std::array<float, 2> range_z{};
  uint32_t lcg = 1;  // the value generator; never reset
  uint32_t value_count = 0;

 private:
  xgu::hle board_;
  std::map<int, uint64_t>& call_counts_;
  std::map<int, uint64_t>& undecoded_calls_;
};

// --- pn_xgu_board.cpp ---

namespace game {

// The fighting game's high-level coprocessor on the board: the consumer (run
// after every FIFO-in push) and the reset, sharing one pn_xgu_hle.
std::pair<std::function<void()>, std::function<void()>> create_pn_xgu_hle(karvex& board);

}  // namespace game
