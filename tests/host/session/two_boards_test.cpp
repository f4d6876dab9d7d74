// Two synthetic boards in one process, both recording logic frames and
// drawing smoothed pictures, as the session runs its cabinets: their
// pictures must be the ones each board draws alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/machine/synthetic_game.h"

namespace {

constexpr int frames = 90;

std::unique_ptr<karvex> recording_board() {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(4.0f / 3.0f);
  board->set_smoothing(true);
  board->set_record_logic_frames(true);
  board->create_sound_board();
  board->reset();
  return board;
}

uint32_t picture_hash(const karvex& board) {
  uint32_t hash = 2166136261u;
  for (uint32_t pixel : board.picture().pixels) hash = (hash ^ pixel) * 16777619u;
  return hash;
}

// One frame and two smoothed pictures between it and the next, as the
// runner draws them at twice the machine's rate.
void step(karvex& board, std::vector<uint32_t>& hashes) {
  board.run_frame();
  for (double t : {0.5, 1.0}) {
    board.render_smooth(t, false);
    hashes.push_back(picture_hash(board));
  }
}

std::vector<uint32_t> alone() {
  auto board = recording_board();
  std::vector<uint32_t> hashes;
  for (int f = 0; f < frames; ++f) step(*board, hashes);
  return hashes;
}

TEST(two_boards, interleaved_on_one_thread_draw_what_each_draws_alone) {
  const std::vector<uint32_t> want = alone();
  // The game moves: the pictures are not one picture over and over.
  EXPECT_GT(std::set<uint32_t>(want.begin(), want.end()).size(), 20u);
  auto a = recording_board();
  auto b = recording_board();
  std::vector<uint32_t> got_a, got_b;
  for (int f = 0; f < frames; ++f) {
    step(*a, got_a);
    step(*b, got_b);
  }
  EXPECT_EQ(got_a, want);
  EXPECT_EQ(got_b, want);
}

// The frame thread runs one board's frames while the main thread draws.
TEST(two_boards, on_two_threads_draw_what_each_draws_alone) {
  const std::vector<uint32_t> want = alone();
  auto a = recording_board();
  auto b = recording_board();
  std::vector<uint32_t> got_a, got_b;
  std::thread other([&] {
    for (int f = 0; f < frames; ++f) step(*b, got_b);
  });
  for (int f = 0; f < frames; ++f) step(*a, got_a);
  other.join();
  EXPECT_EQ(got_a, want);
  EXPECT_EQ(got_b, want);
}

}  // namespace
