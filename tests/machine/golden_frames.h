// The synthetic game's whole picture at render scales 1 and 2, in 4:3 and
// 16:9, against its golden hashes: the CPU's own frames and the frames whose
// 3D the GPU draws must both keep them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "machine/karvex.h"
#include "support/golden_picture.h"
#include "support/test_sample.h"
#include "tests/machine/synthetic_game.h"

namespace synthetic_game {

inline std::unique_ptr<karvex> picture_board(int scale, float aspect) {
  auto board = std::make_unique<karvex>(make_picture_regions());
  board->set_render_scale(scale);
  board->set_aspect(aspect);
  board->create_sound_board();
  board->reset();
  return board;
}

struct golden_frame {
  int scale;
  float aspect;
  int frame;
  const char* hash;
};

// Frame 1 is the backdrop alone: the boot code is still copying.
inline constexpr golden_frame golden_frames[] = {
    {1, 4.0f / 3.0f, 1, "c9dec8c9d08640363050a072208aa82aa82dccb9a49759c478e6b20fcbd28b84"},
    {1, 4.0f / 3.0f, 60, "f9a087c516fed55c88b6da36abb791e3294b624fca30c72f1d73fb7400326532"},
    {1, 4.0f / 3.0f, 300, "a63f3ac42e7e5fcc815a2108bd43a44bc09a629bb595945b55edf4d87ab8dc67"},
    {2, 4.0f / 3.0f, 1, "c402a8ede773edb37ee3db0dcdfcf67ea0bec092ca0b665f1f6852c67f8ed71b"},
    {2, 4.0f / 3.0f, 60, "f08a276acf239e3f7a52f1443520ea2ac399d3a1742aa9131d54ecc8039024f7"},
    {2, 4.0f / 3.0f, 300, "2b1a5dadc686588affd73f79d7da7d373f1781b126a12009d3ecd95ef5018465"},
    {1, 16.0f / 9.0f, 1, "440e03e29ba3ab65b51f741c6c467bc793cfeba633d1dfe25f115fbb7cef308a"},
    {1, 16.0f / 9.0f, 60, "951630758a663553b81cca2380eed35aef01ea4467dbc7f696af1f486d6343e1"},
    {1, 16.0f / 9.0f, 300, "ab3d7f1bc270554f885c138610977909d7eddd8997ee7d55fff7dd119fcc8649"},
    {2, 16.0f / 9.0f, 1, "56cce96a20aafeded49e0e37cb8874717eba062876f45328eb241fec8c88fda1"},
    {2, 16.0f / 9.0f, 60, "7920af1fc3167ea1044ed7d539e291f63d53d7fbf32edde69ed48020ad2d784e"},
    {2, 16.0f / 9.0f, 300, "203555a41ca63de3f5954b4e2e6cefd54b7fe701584c25cf81012ebfc6b56c37"},
};

// Runs the game to each golden frame of the sample (under the sanitizers a
// fixed part of the table) up to frame `last` on boards that `prepare` sets
// up, and checks the picture, then hands the board to `checked`; a picture
// that misses is written beside the golden one as `prefix` + its name.
inline void check_golden_frames(const std::function<void(karvex&)>& prepare,
                                const std::string& prefix = "", int last = 1 << 30,
                                const std::function<void(const karvex&)>& checked = nullptr) {
  std::unique_ptr<karvex> board;
  int done = 0;
  for (size_t index = 0; index < std::size(golden_frames); ++index) {
    if (!kx_test::in_sample(index)) continue;
    const golden_frame& g = golden_frames[index];
    if (g.frame > last) continue;
    if (!board || board->compositor().geometry.render_scale != g.scale ||
        board->compositor().geometry.aspect != g.aspect || done > g.frame) {
      board = picture_board(g.scale, g.aspect);
      prepare(*board);
      done = 0;
    }
    for (; done < g.frame; ++done) board->run_frame();
    const std::string name = prefix + "kxtest_" + std::to_string(g.scale) + "x_" +
                             (g.aspect > 1.5f ? "16x9" : "4x3") + "_" + std::to_string(g.frame);
    EXPECT_TRUE(kx_test::matches_golden(board->picture(), g.hash, name));
    if (checked) checked(*board);
  }
}

}  // namespace synthetic_game
