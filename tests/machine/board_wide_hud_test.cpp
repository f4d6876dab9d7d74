// The wide-screen HUD shift on the 3D path, through the board's memory map:
// listed window and projection centres move to their side, a listed model
// lands a side width to the right of an unlisted one, and inline HUD pieces
// move out to the edges; outside a HUD scene nothing moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "support/display_list_builder.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr int32_t side = 83;  // the side width of a 16:9 picture

struct captured_quad {
  uint32_t polygon = 0;
  std::array<float, 4> sx{};
  std::array<float, 4> sy{};
};

// A 16:9 board of the plain game that draws the lists it is given: each list
// is written into list 0 through the memory map with the scene byte and drawn
// by the board's picture; the quads of every flush are kept.
class wide_board {
 public:
  wide_board(int scale, uint8_t scene) : scene_(scene) {
    synthetic_game::display_scene idle;
    idle.list = kx_test::display_list_builder().end().words();
    idle.polygons = kx_test::cube_mesh(1).bytes();
    board_ = std::make_unique<karvex>(synthetic_game::make_scene_regions(idle));
    board_->reset();
    board_->set_render_scale(scale);
    board_->set_aspect(16.0f / 9.0f);
    board_->renderer().quad_sink = [this](std::span<render3d::quad* const> pending,
                                        const render3d::view_t&, bitmap_rgb32&, const rectangle&) {
      for (const render3d::quad* q : pending) {
        captured_quad c{q->polygon_address};
        const render3d::point* corners[] = {q->p0, q->p1, q->p2, q->p3};
        for (int k = 0; k < 4; ++k) {
          c.sx[k] = corners[k]->sx;
          c.sy[k] = corners[k]->sy;
        }
        quads.push_back(c);
      }
    };
  }

  void draw(const kx_test::display_list_builder& list) {
    const std::vector<uint16_t>& words = list.words();
    for (size_t i = 0; i < words.size(); ++i)
      board_->write16(0x600000 + 2 * static_cast<uint32_t>(i), words[i]);
    board_->write16(0x680002, 0x1f);
    board_->write8(synthetic_game::scene_byte_address, scene_);
    quads.clear();
    bitmap_rgb32& frame = board_->compositor().geometry.frame_bitmap;
    board_->screen_update(frame, frame.whole());
  }

  const render3d::view_t& view() const { return *board_->renderer().view; }
  karvex& board() { return *board_; }

  std::vector<captured_quad> quads;

 private:
  uint8_t scene_;
  std::unique_ptr<karvex> board_;
};

// Whether a scene of the table moves the HUD, and its shift for a side.
struct scene_case {
  uint8_t scene;
  bool moves;
  float shift(int32_t direction) const { return moves ? static_cast<float>(direction * side) : 0; }
};
constexpr scene_case scenes[] = {{synthetic_game::hud_scene, true}, {0, false}};

TEST(board_wide_hud, listed_window_and_projection_centres_move_to_their_side) {
  const game::hud_centre& left_window = synthetic_game::hud_windows[0];
  const game::hud_centre& right_window = synthetic_game::hud_windows[1];
  const game::hud_centre& left_view = synthetic_game::hud_views[0];
  const game::hud_centre& right_view = synthetic_game::hud_views[1];
  ASSERT_EQ(left_window.side, -1);
  ASSERT_EQ(right_window.side, 1);
  ASSERT_EQ(left_view.side, -1);
  ASSERT_EQ(right_view.side, 1);
  struct window_case {
    int cx, cy, x0, x1;
    int32_t direction;  // the side the centre is listed on; 0 not listed
  };
  const window_case windows[] = {
      {static_cast<int>(left_window.x), static_cast<int>(left_window.y), 0, 120, -1},
      {static_cast<int>(right_window.x), static_cast<int>(right_window.y), 376, 480, 1},
      {100, static_cast<int>(left_window.y), 40, 160, 0},
  };
  struct view_case {
    float x, y;
    int32_t direction;
  };
  const view_case views[] = {
      {left_view.x, left_view.y, -1}, {right_view.x, right_view.y, 1}, {right_view.x, -100, 0}};
  for (const scene_case& s : scenes) {
    wide_board board(1, s.scene);
    for (const window_case& w : windows) {
      kx_test::display_list_builder list;
      list.scale(64, 64).screen_window(w.cx, w.cy, w.x0, w.x1, 300, 380).end();
      board.draw(list);
      // set_window(cx + s, cy, x0 + s, x1 + s, y0, y1).
      const float shift = s.shift(w.direction);
      EXPECT_EQ(board.view().centre_x, w.cx + static_cast<int32_t>(shift)) << w.cx << s.moves;
      EXPECT_EQ(board.view().window_x0, static_cast<float>(w.x0) + shift) << w.cx << s.moves;
      EXPECT_EQ(board.view().window_x1, static_cast<float>(w.x1) + shift) << w.cx << s.moves;
      EXPECT_EQ(board.view().centre_y, w.cy);
    }
    for (const view_case& c : views) {
      kx_test::display_list_builder list;
      list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(c.x, c.y).end();
      board.draw(list);
      // centre_offset_x := x + s.
      EXPECT_EQ(board.view().centre_offset_x, c.x + s.shift(c.direction)) << c.x << s.moves;
      EXPECT_EQ(board.view().centre_offset_y, c.y);
    }
  }
}

TEST(board_wide_hud, a_listed_model_lands_a_side_width_right_of_an_unlisted_one) {
  for (const scene_case& s : scenes) {
    for (int scale : {1, 2}) {
      wide_board board(scale, s.scene);
      kx_test::display_list_builder list;
      list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
      list.matrix(kx_test::translation_matrix(0, 0, 8));
      list.draw_object(0x40100, 0x30000000, 0)
          .draw_object(0x40100, synthetic_game::hud_model_polygon, 0)
          .draw_object(0x40100, 0x30000000, 0)
          .end();
      board.draw(list);
      // The cube's front face (z = 7) from the unlisted model: corners at
      // (248 + 83 +- 4 * 64 / 7) * scale; the listed one is side_width further
      // right in a HUD scene, and the centre is back for the third model.
      std::vector<captured_quad> unlisted, listed;
      for (const captured_quad& q : board.quads)
        (q.polygon == synthetic_game::hud_model_polygon ? listed : unlisted).push_back(q);
      ASSERT_FALSE(listed.empty());
      ASSERT_EQ(unlisted.size(), 2 * listed.size());
      float low = unlisted[0].sx[0], high = low;
      for (float x : unlisted[0].sx) low = std::min(low, x), high = std::max(high, x);
      EXPECT_NEAR(low, (248 + side - 256.0f / 7) * scale, 1e-3) << scale;
      EXPECT_NEAR(high, (248 + side + 256.0f / 7) * scale, 1e-3) << scale;
      for (size_t i = 0; i < listed.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(listed[i].sx[k] - unlisted[i].sx[k], s.shift(1) * scale, 1e-3)
              << i << " " << k << " " << scale << s.moves;
          EXPECT_EQ(listed[i].sy[k], unlisted[i].sy[k]);
          EXPECT_EQ(unlisted[listed.size() + i].sx[k], unlisted[i].sx[k]);
        }
      }
      EXPECT_EQ(board.view().centre_offset_x, 0.0f);
    }
  }
}

TEST(board_wide_hud, inline_hud_pieces_move_out_to_the_edges) {
  // Three rectangles in the full window (centre 248): x 20-200 (moves left),
  // 300-480 (moves right) and 150-350 (stays), each on rows of its own.
  struct piece {
    float x0, x1, y;
    int32_t direction;
  };
  const piece pieces[] = {{20, 200, 300, -1}, {300, 480, 320, 1}, {150, 350, 340, 0}};
  for (const scene_case& s : scenes) {
    for (int scale : {1, 2}) {
      wide_board board(scale, s.scene);
      kx_test::display_list_builder list;
      list.screen_window(248, 192, 0, 495, 0, 383);
      for (const piece& p : pieces) {
        const float x0 = p.x0 - 248, x1 = p.x1 - 248, top = 192 - p.y, bottom = 192 - p.y - 16;
        list.inline_polygons(
            0x40100, {x0, top, 1}, {x0, bottom, 1},
            {{.control = 0x0201, .g = {x1, top, 1}, .depth = 1, .o = {x1, bottom, 1}}});
      }
      board.draw(list.end());
      ASSERT_EQ(board.quads.size(), 3u) << scale;
      for (const piece& p : pieces) {
        const captured_quad* found = nullptr;
        for (const captured_quad& q : board.quads) {
          if (q.sy[1] == p.y * static_cast<float>(scale)) found = &q;
        }
        ASSERT_NE(found, nullptr) << p.x0;
        // Corners (B, A, G, O): x0, x0, x1, x1 at (x + side + shift) * scale.
        const float shift = s.shift(p.direction);
        const float expected[] = {p.x0, p.x0, p.x1, p.x1};
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(found->sx[k], (expected[k] + side + shift) * static_cast<float>(scale))
              << p.x0 << " " << k << " " << scale << s.moves;
        }
      }
    }
  }
}

}  // namespace
