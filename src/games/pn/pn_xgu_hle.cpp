/*
 * Decodes a stream of command words and runs each one either on the shared board object or in a
 * handler of its own. A table indexed by the top nine bits of a word gives the handler and how
 * many input words it needs. Commands are taken from the board's input queue, and the handlers pop
 * their inputs from the board and push answers back to it. Skip progress, a value count, two
 * ranges and a random state persist between commands, so a count or range must be set before the
 * command that uses it.
 */
#include "games/pn/pn_xgu_hle.h"

#include <algorithm>
#include <bit>

namespace {

using entry = pn_xgu_hle::entry;

// The function table, numbers 0x00-0x67; numbers without a row are empty.
std::array<entry, pn_xgu_hle::function_count> make_functions() {
  using hle = xgu::hle;
  // Value-initialised, so a number without a row has both handler pointers null, which run() takes
  // as undecoded.
  std::array<entry, pn_xgu_hle::function_count> table{};
  // Each row sets either a board method or, after nullptr, a method of this class. The number is
  // the count of input words that must be queued before the call, so it has to match what the
  // handler pops.
  const std::pair<int, entry> rows[] = {
      {0x00, {&hle::add, 2}},
      {0x01, {&hle::sub, 2}},
      {0x02, {&hle::mul, 2}},
      {0x03, {&hle::div, 2}},
      {0x05, {&hle::stack_push, 0}},
      {0x06, {&hle::stack_pop, 0}},
      {0x07, {&hle::load_matrix, 12}},
      {0x08, {&hle::stack_clear, 0}},
      {0x09, {&hle::multiply_matrix, 12}},
      {0x0a, {&hle::atan2, 2}},
      {0x0f, {&hle::direction_angle, 4}},
      {0x10, {&hle::load_identity, 0}},
      {0x11, {&hle::read_matrix, 0}},
      {0x12, {&hle::translate, 3}},
      {0x13, {&hle::scale, 3}},
      {0x14, {&hle::rotate_x, 1}},
      {0x15, {&hle::rotate_y, 1}},
      {0x16, {&hle::rotate_z, 1}},
      {0x1a, {&hle::transform_point, 3}},
      {0x1b, {&hle::sin, 1}},
      {0x1c, {&hle::cos, 1}},
      {0x1d, {&hle::scaled_sin, 2}},
      {0x1e, {&hle::scaled_cos, 2}},
      {0x1f, {&hle::distance3, 6}},
      {0x24, {&hle::scalar_load, 1}},
      {0x25, {&hle::scalar_read, 0}},
      {0x26, {&hle::scalar_add, 1}},
      {0x27, {&hle::scalar_sub, 1}},
      {0x28, {&hle::scalar_mul, 1}},
      {0x29, {&hle::scalar_div, 1}},
      {0x2a, {&hle::zeros6, 3}},
      {0x2b, {&hle::zeros4, 6}},
      {0x2d, {&hle::sqrt, 1}},
      {0x43, {&hle::distance2, 4}},
      {0x48, {&hle::closest_approach, 12}},
      {0x4a, {&hle::slot_store, 1}},
      {0x4b, {&hle::slot_load, 1}},
      {0x4d, {&hle::slot_multiply, 2}},
      {0x4e, {&hle::slot_read, 1}},
      {0x4f, {&hle::reset_rotation, 0}},
      {0x50, {&hle::nop, 0}},
      {0x52, {&hle::read_translation, 0}},
      {0x54, {&hle::slots_to_ram, 1}},
      {0x55, {&hle::slots_from_ram, 1}},
      {0x56, {&hle::set_read_pos, 1}},
      {0x57, {nullptr, 3, &pn_xgu_hle::test_point_ranges}},
      {0x59, {nullptr, 4, &pn_xgu_hle::set_value_count}},
      {0x5c, {&hle::discard4, 4}},
      {0x5d, {&hle::discard1, 1}},
      {0x5e, {&hle::discard1, 1}},
      {0x5f, {&hle::flatten_slots, 0}},
      {0x60, {&hle::load_matrix_from_ram, 1}},
      {0x61, {&hle::translate_from_ram, 0}},
      {0x62, {nullptr, 1, &pn_xgu_hle::skip_words}},
      {0x63, {&hle::nop, 0}},
      {0x64, {nullptr, 0, &pn_xgu_hle::push_random_values}},
      {0x65, {nullptr, 7, &pn_xgu_hle::set_ranges}},
      {0x66, {&hle::translate_echo, 8}},
      {0x67, {&hle::set_read_pos_odd, 1}},
  };
  for (const auto& [number, row] : rows) table[static_cast<size_t>(number)] = row;
  return table;
}

// Both bounds count as inside, and a NaN value does too, since both comparisons are then false.
bool outside(float value, const std::array<float, 2>& range) {
  return value < range[0] || value > range[1];
}

}  // namespace

const std::array<entry, pn_xgu_hle::function_count> pn_xgu_hle::functions = make_functions();

pn_xgu_hle::pn_xgu_hle(const xgu::hle::registers& fields, std::map<int, uint64_t>& call_counts,
                       std::map<int, uint64_t>& undecoded_calls)
    : board_(fields), call_counts_(call_counts), undecoded_calls_(undecoded_calls) {}

void pn_xgu_hle::run() {
  std::deque<uint32_t>& words = board_.fields().in.words;
  // A skip can span several runs: with a target of 5 and 3 words queued, this run drops 3 and
  // returns, and the next drops 2 more before decoding resumes.
  if (skip_target != 0) {
    while (skipped < skip_target && !words.empty()) {
      words.pop_front();
      skipped += 1;
    }
    if (skipped < skip_target) return;
    skipped = skip_target = 0;
  }
  while (!words.empty()) {
    const uint32_t word = words.front();
    const int number = static_cast<int>(word >> 23);
    // 0x33ffffff >> 23 is 0x67, the last table number, so this test also keeps the index in
    // bounds.
    const entry* row = word <= 0x33ffffff ? &functions[static_cast<size_t>(number)] : nullptr;
    if (row == nullptr || (row->board == nullptr && row->own == nullptr)) {
      undecoded_calls_[number] += 1;
      words.pop_front();
      return;
    }
    // The extra 1 is the command word itself. It stays queued until its inputs have arrived, so a
    // later run decodes it again and it is counted just once.
    if (words.size() < uint64_t{row->inputs} + 1) return;
    words.pop_front();
    call_counts_[number] += 1;
    if (row->own) {
      (this->*row->own)();
    } else {
      (board_.*row->board)();
    }
  }
}

// The ranges and the random state are left as they are.
void pn_xgu_hle::reset() {
  skipped = skip_target = 0;
  value_count = 0;
}

// Where the point lands under the current matrix, against the two ranges. The
// middle answer is always 1.
void pn_xgu_hle::test_point_ranges() {
  const float x = board_.pop_float(), y = board_.pop_float(), z = board_.pop_float();
  const xgu::hle::matrix& m = board_.fields().current;
  // Elements 9 to 11 are the translation. The transformed y is not needed, as its answer is fixed.
  const float across = m[0] * x + m[3] * y + m[6] * z + m[9];
  const float deep = m[2] * x + m[5] * y + m[8] * z + m[11];
  board_.push(outside(across, range_x) ? 1 : 0);
  board_.push(1);
  board_.push(outside(deep, range_z) ? 1 : 0);
}

void pn_xgu_hle::set_value_count() {
  // The first three inputs are popped only to reach the fourth, which is the count.
  for (int n = 0; n < 3; ++n) board_.pop();
  value_count = board_.pop();
}

void pn_xgu_hle::skip_words() {
  board_.pop();
  skipped = 0;
  // A count of zero leaves no skip pending.
  skip_target = value_count;
}

// The count comes from the game; a runaway count must not fill the host's
// memory, so one command sends at most max_random_values values.
void pn_xgu_hle::push_random_values() {
  const uint32_t count = std::min(value_count, max_random_values);
  for (uint32_t n = 0; n < count; ++n) {
    lcg = lcg * 1103515245u + 12345u;
    // Gives 0.00 to 9.99 in steps of a hundredth: 12345 % 1000 is 345, sent as 3.45.
    const uint32_t value = ((lcg >> 16) & 0x7fff) % 1000;
    board_.push_float(static_cast<float>(value) / 100.0f);
  }
}

void pn_xgu_hle::set_ranges() {
  uint32_t p[7];
  for (uint32_t& word : p) word = board_.pop();
  // Inputs hold float bit patterns, with the upper bound ahead of the lower, hence the swapped
  // indices. The first three are popped but not used.
  range_x = {std::bit_cast<float>(p[4]), std::bit_cast<float>(p[3])};
  range_z = {std::bit_cast<float>(p[6]), std::bit_cast<float>(p[5])};
}
