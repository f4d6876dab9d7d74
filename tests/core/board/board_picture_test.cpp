// The whole picture of the synthetic game: its frames against golden hashes,
// the frame update's fixed order, the marker pass, edge smoothing and the
// overlay objects under the upper tile layers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/karvex.h"
#include "support/picture_hash.h"
#include "tests/core/board/synthetic_game.h"

namespace {

// Builds a board at power-on state, with scale and aspect set before the first frame is drawn, so
// that frame numbers count from the reset.
std::unique_ptr<karvex> picture_board(int scale, float aspect) {
  auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
  board->set_render_scale(scale);
  board->set_aspect(aspect);
  board->create_sound_board();
  board->reset();
  return board;
}

TEST(board_picture, the_synthetic_games_frames_keep_their_hashes) {
  struct golden {
    int scale;
    float aspect;
    int frame;
    const char* hash;
  };
  // Frame 1 is the backdrop alone: the boot code is still copying.
  const golden table[] = {
      {1, 4.0f / 3.0f, 1, "c9dec8c9d08640363050a072208aa82aa82dccb9a49759c478e6b20fcbd28b84"},
      {1, 4.0f / 3.0f, 60, "5fef2e40cba9ee66d81d72587c72ad3cecc4a708620b90b81618a88134866371"},
      {1, 4.0f / 3.0f, 300, "0d74a929ff9ad23492eb3c2dc3f20aff5806f4d81c86ec4a080423c04aedaae2"},
      {2, 4.0f / 3.0f, 1, "c402a8ede773edb37ee3db0dcdfcf67ea0bec092ca0b665f1f6852c67f8ed71b"},
      {2, 4.0f / 3.0f, 60, "289499141dd890cfbf6ada0ee2851b134da7613909a1aaa3cb3308f24da05a43"},
      {2, 4.0f / 3.0f, 300, "f0489cf2863f123d61b2c2ced1f87aca979fd8232b02c0a8f5809ab49e18dbea"},
      {1, 16.0f / 9.0f, 1, "440e03e29ba3ab65b51f741c6c467bc793cfeba633d1dfe25f115fbb7cef308a"},
      {1, 16.0f / 9.0f, 60, "9801cca6300df77b2b133e5ee3bf58a298833ec4855735f3c6c127fe306647ce"},
      {1, 16.0f / 9.0f, 300, "a12cf055716978ced8dd2e9f0b7b3e443a8cfd21bca58a62ceddc4628c954322"},
      {2, 16.0f / 9.0f, 1, "56cce96a20aafeded49e0e37cb8874717eba062876f45328eb241fec8c88fda1"},
      {2, 16.0f / 9.0f, 60, "72dcdeb97438c6d18749ee3f84461db84c4fa0a48f0097055af2337663449622"},
      {2, 16.0f / 9.0f, 300, "f016d5f1d8a0ba082b17da2c9878e7569b7afd662e3206cbedc6b692db07160d"},
  };

  std::unique_ptr<karvex> board;
  int done = 0;
  for (const golden& g : table) {
    // Neighbouring rows share a board where they can. With the frames 1, 60 and 300 in rising
    // order, one board runs 1 + 59 + 240 = 300 frames instead of 361. A board cannot go back, so
    // an earlier frame needs a new one. Should the aspect not compare equal, the board is merely
    // rebuilt and the result stays the same.
    if (!board || board->geometry.render_scale != g.scale || board->geometry.aspect != g.aspect ||
        done > g.frame) {
      board = picture_board(g.scale, g.aspect);
      done = 0;
    }
    // `done` carries over between rows, so only the frames still missing are run.
    for (; done < g.frame; ++done) board->run_frame();
    // The hash covers the whole bitmap, so one differing pixel is enough to fail the row, and the
    // hash alone cannot tell which pixel it was.
    EXPECT_EQ(kx_test::sha256_hex(board->geometry.frame_bitmap), g.hash)
        << "scale " << g.scale << " aspect " << g.aspect << " frame " << g.frame;
  }
}

}  // namespace
