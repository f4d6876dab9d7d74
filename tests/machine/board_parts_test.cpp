// The frame as parts: the pixel rule over small placements, the dirty
// rectangles of slot 7, and the synthetic game's frames composed from their
// parts on the CPU against the same frames drawn whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "support/part_placements.h"
#include "support/test_sample.h"
#include "tests/machine/synthetic_game.h"
#include "video/picture/picture_parts.h"

namespace {

using picture::compose_pixel;
using picture::gpu_parts;
using picture::part_placement;
using picture_test::placed;

TEST(picture_parts, the_pixel_rule) {
  gpu_parts parts;
  EXPECT_EQ(compose_pixel(parts, 3, 3, -1), 0x000000u);  // no placements: black

  // A white solid, then one texel of each kind over it, one column each.
  const std::vector<uint32_t> texels = {0x00123456, 0x80000000, 0xff000000, 0xff123456, 0x00abcdef};
  parts.slots[0] = {texels.data(), static_cast<int32_t>(texels.size()), 1,
                    static_cast<int64_t>(texels.size()), 1};
  part_placement white = placed(-1, {0, 0, 0, 0}, {0, 0, 16, 4});
  white.colour = 0xffffffff;  // the top byte is dropped
  parts.placements = {white, placed(0, {0, 0, 5, 1}, {0, 0, 5, 4})};
  parts.placements.back().clip_x1 = 4;  // column 4 is clipped away
  struct row {
    int x;
    uint32_t colour;
  };
  const row table[] = {
      {0, 0x123456},  // top byte 0 replaces
      {1, 0x808080},  // (255 * 255 * 128 + 32512) / 65025 = 128 from white under black
      {2, 0xffffff},  // empty
      {3, 0xffffff},  // fully transparent
      {4, 0xffffff},  // outside the clip
      {5, 0xffffff},  // outside the destination
  };
  for (const row& r : table) EXPECT_EQ(compose_pixel(parts, r.x, 1, -1), r.colour) << r.x;

  // Stopping at slot 7 gives what lay under the first slot-7 placement.
  std::vector<uint32_t> red(16, 0x00ff0000);
  parts.slots[7] = {red.data(), 4, 4, 4, 1};
  parts.placements.push_back(placed(7, {0, 0, 4, 4}, {0, 0, 4, 4}));
  EXPECT_EQ(compose_pixel(parts, 1, 1, -1), 0xff0000u);
  EXPECT_EQ(compose_pixel(parts, 1, 1, 7), 0x808080u);

  // A 2x upscale: output column 1 is source column 0, column 2 source 1.
  std::vector<uint32_t> ramp = {0x000001, 0x000002, 0x000003};
  gpu_parts scaled;
  scaled.slots[1] = {ramp.data(), 3, 1, 3, 1};
  scaled.placements = {placed(1, {0, 0, 3, 1}, {0, 0, 6, 2})};
  EXPECT_EQ(compose_pixel(scaled, 1, 0, -1), 0x000001u);
  EXPECT_EQ(compose_pixel(scaled, 2, 1, -1), 0x000002u);
}

// The 3D's footprints of two frames through parts_begin and parts_end.
TEST(picture_parts, dirty_rectangles_cover_the_3d_drawn_and_cleared) {
  karvex board{synthetic_game::make_regions()};
  struct frame_case {
    const char* name;
    int width, height;
    std::vector<picture::dirty_rect> first, second;  // 3D drawn in frame 1, frame 2
    std::vector<picture::dirty_rect> expected;       // frame 2's rectangles
  };
  const frame_case table[] = {
      {"nothing either time", 496, 128, {}, {}, {}},
      {"cleared only", 496, 128, {{10, 40, 20, 50}}, {}, {{10, 32, 20, 64}}},
      {"two groups merge", 496, 128, {}, {{0, 0, 100, 64}}, {{0, 0, 100, 64}}},
      {"far apart stay two",
       1986,
       128,
       {},
       {{0, 0, 10, 32}, {1900, 32, 1986, 64}},
       {{0, 0, 10, 32}, {1900, 32, 1986, 64}}},
  };
  for (const frame_case& c : table) {
    bitmap_rgb32 frame;
    frame.resize(c.width, c.height);
    picture::gpu_parts parts;
    board.compositor().collecting_parts = &parts;
    board.compositor().geometry.whole_picture_dirty = true;
    for (const auto* drawn : {&c.first, &c.second}) {
      parts.clear();
      board.parts_begin(frame);
      for (const picture::dirty_rect& r : *drawn) {
        for (int y = r.y0; y < r.y1; ++y) {
          for (int x = r.x0; x < r.x1; ++x) frame.row(y)[x] = 0x00336699;
          board.renderer().raster.dirty_rows.widen(y);
        }
      }
      board.parts_end(frame);
    }
    board.compositor().collecting_parts = nullptr;
    EXPECT_FALSE(parts.full_3d_upload) << c.name;
    EXPECT_EQ(parts.dirty_rects, c.expected) << c.name;
    EXPECT_FALSE(board.compositor().geometry.whole_picture_dirty) << c.name;
  }
}

// The synthetic game drawn whole and in parts, frame after frame, with and
// without edge smoothing: not one pixel differs.
TEST(picture_parts, composed_parts_equal_the_plain_frame) {
  struct shape {
    float aspect;
    bool smoothing;
    bool stretch_sky;  // layers 6 and 4 spread over the wide frame
    bool free_camera = false;
  };
  const shape table[] = {{4.0f / 3.0f, false, false},  {4.0f / 3.0f, true, false},
                         {16.0f / 9.0f, false, false}, {16.0f / 9.0f, true, false},
                         {16.0f / 9.0f, false, true},  {16.0f / 9.0f, false, false, true}};
  for (const shape& c : table) {
    {
      const float aspect = c.aspect;
      const bool smoothing = c.smoothing;
      game::presentation presentation;
      presentation.overlay_parts = true;  // the overlay cube goes to slot 9
      presentation.stretch_sky = c.stretch_sky;
      std::unique_ptr<karvex> boards[2];
      for (int k = 0; k < 2; ++k) {
        boards[k] = std::make_unique<karvex>(synthetic_game::make_picture_regions());
        boards[k]->set_render_scale(2);
        boards[k]->set_aspect(aspect);
        boards[k]->create_sound_board();
        boards[k]->reset();
        boards[k]->compositor().edge_smoothing_on = smoothing;
        boards[k]->compositor().compose_parts = k == 1;
        boards[k]->set_presentation(&presentation);
        boards[k]->set_free_camera_mode(c.free_camera);
      }
      std::vector<unsigned> composed;
      for (int frame = 1; frame <= 12; ++frame) {
        for (auto& board : boards) board->run_frame();
        karvex& parts_board = *boards[1];
        ASSERT_NE(parts_board.compositor().frame_parts, nullptr) << frame;
        if (frame > 1) {  // the layers, the 3D and the overlay cube are slots of their own
          for (int slot : {1, 4, 5, 7, 9}) {
            // The free camera leaves out the game's layers and its overlay objects.
            const bool game_layer = slot == 4 || slot == 5 || slot == 9;
            EXPECT_EQ(parts_board.compositor().frame_parts->slots[slot].pixels != nullptr,
                      !(c.free_camera && game_layer))
                << slot;
          }
          const int32_t layer_4_width = parts_board.compositor().frame_parts->slots[1].width;
          EXPECT_EQ(layer_4_width, c.stretch_sky
                                       ? parts_board.picture().width
                                       : parts_board.compositor().geometry.one_scale_width());
        }
        const bitmap_rgb32& plain = boards[0]->picture();
        parts_board.compose_cpu(*parts_board.compositor().frame_parts, plain.width, plain.height,
                                composed);
        size_t differ = 0;
        for (size_t i = 0; i < composed.size(); ++i)
          differ += composed[i] != (plain.pixels[i] & 0xffffff);
        EXPECT_EQ(differ, 0u) << "aspect " << aspect << " smoothing " << smoothing << " stretch "
                              << c.stretch_sky << " frame " << frame << " of " << composed.size();
      }
    }
  }
}

// The CPU composition of the synthetic game's parts frames at render scale 2
// in 16:9 (layers, padded and stretched copies, the 3D and the overlay cube)
// is the pixel rule's, pixel for pixel (a sample of the rows under the
// sanitizers).
TEST(picture_parts, the_cpu_composition_is_the_pixel_rule) {
  karvex board{synthetic_game::make_picture_regions()};
  board.set_render_scale(2);
  board.set_aspect(16.0f / 9.0f);
  board.create_sound_board();
  board.reset();
  game::presentation presentation = *board.presentation();
  presentation.overlay_parts = true;
  board.set_presentation(&presentation);
  board.compositor().compose_parts = true;
  std::vector<unsigned> composed;
  for (int frame = 1; frame <= 3; ++frame) {
    board.run_frame();
    const picture::gpu_parts* parts = board.compositor().frame_parts;
    ASSERT_NE(parts, nullptr) << frame;
    const int w = board.picture().width, h = board.picture().height;
    board.compose_cpu(*parts, w, h, composed);
    ASSERT_EQ(composed.size(), static_cast<size_t>(w) * h);
    size_t differ = 0;
    for (int y = 0; y < h; ++y) {
      if (!kx_test::in_sample(static_cast<size_t>(y))) continue;
      for (int x = 0; x < w; ++x)
        differ += composed[static_cast<size_t>(y) * w + x] != compose_pixel(*parts, x, y, -1);
    }
    EXPECT_EQ(differ, 0u) << "frame " << frame;
  }
}

}  // namespace

namespace {

// Without the presentation's permission a frame with overlay objects cannot
// be parts: it is drawn whole, the same as a plain board's.
TEST(picture_parts, a_refused_frame_is_drawn_plain) {
  std::unique_ptr<karvex> boards[2];
  for (int k = 0; k < 2; ++k) {
    boards[k] = std::make_unique<karvex>(synthetic_game::make_picture_regions());
    boards[k]->set_render_scale(2);
    boards[k]->create_sound_board();
    boards[k]->reset();
    boards[k]->compositor().compose_parts = k == 1;
  }
  for (int frame = 1; frame <= 4; ++frame) {
    for (auto& board : boards) board->run_frame();
  }
  EXPECT_EQ(boards[1]->compositor().frame_parts, nullptr);
  EXPECT_FALSE(boards[1]->compositor().picture_in_parts);
  EXPECT_TRUE(boards[1]->renderer().overlay_objects_seen);
  EXPECT_TRUE(boards[0]->picture().pixels == boards[1]->picture().pixels);
}

}  // namespace

namespace {

// The host's one-shot hand-off runs once, inside the frame that has parts,
// and never for a plain frame.
TEST(picture_parts, the_hand_off_runs_once_when_parts_are_complete) {
  game::presentation allowed;
  allowed.overlay_parts = true;
  for (bool parts : {false, true}) {
    auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
    board->set_render_scale(2);
    board->create_sound_board();
    board->reset();
    board->set_presentation(&allowed);
    board->compositor().compose_parts = parts;
    for (int frame = 0; frame < 3; ++frame) board->run_frame();
    int calls = 0;
    size_t placements = 0;
    board->compositor().parts_hand_off = [&] {
      calls += 1;
      placements = board->compositor().collecting_parts->placements.size();
    };
    board->run_frame();
    board->run_frame();
    EXPECT_EQ(calls, parts ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(board->compositor().parts_hand_off), !parts);
    // Handed off after the overlay cube's slot 9 was placed: nothing follows it.
    if (parts) {
      ASSERT_NE(board->compositor().frame_parts, nullptr);
      EXPECT_EQ(placements, board->compositor().frame_parts->placements.size());
    }
  }
}

}  // namespace

namespace {

// A layer shifted by a sub-pixel scroll goes through its padded copy; the
// placement rounds horizontal offsets up and vertical ones down.
TEST(picture_parts, shifted_and_stretched_layer_placements) {
  struct placement_case {
    int scale;
    float aspect;
    float dx, dy;
    float dst_x, dst_y;
    int32_t clip_x0, clip_x1;
  };
  const placement_case table[] = {
      {2, 16.0f / 9.0f, 0.25f, 0.0f, 101, -64, 166, 1158},
      {3, 4.0f / 3.0f, 0.0f, -0.5f, -96, -94, 0, 1488},
  };
  for (const placement_case& c : table) {
    karvex board{synthetic_game::make_regions()};
    board.set_render_scale(c.scale);
    board.set_aspect(c.aspect);
    bitmap_rgb32 layer;
    layer.resize(board.compositor().geometry.one_scale_width(), 384);
    picture::gpu_parts parts;
    board.compositor().collecting_parts = &parts;
    board.add_layer_part(2, 0, layer, 1, false, c.dx, c.dy);
    board.compositor().collecting_parts = nullptr;
    ASSERT_EQ(parts.placements.size(), 1u);
    const picture::part_placement& p = parts.placements[0];
    EXPECT_EQ(p.slot, 2);
    EXPECT_EQ(p.dst_x, c.dst_x) << c.dx;
    EXPECT_EQ(p.dst_y, c.dst_y) << c.dy;
    EXPECT_EQ(p.clip_x0, c.clip_x0);
    EXPECT_EQ(p.clip_x1, c.clip_x1);
    EXPECT_EQ(parts.slots[2].width, 560);
    EXPECT_EQ(parts.slots[2].height, 448);
  }

  // Stretching a 4:3 picture at scale 1 keeps its columns; a padded one
  // moved 40 columns left starts on the 4:3 area's first column.
  karvex board{synthetic_game::make_regions()};
  bitmap_rgb32 ramp;
  ramp.resize(560, 448);
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 560; ++x) ramp.row(y)[x] = static_cast<uint32_t>(x);
  const bitmap_rgb32& plain = board.stretched(0, ramp, 0, 384, 0.0f, false, 1);
  ASSERT_EQ(plain.width, 496);
  for (int j : {0, 1, 247, 495}) EXPECT_EQ(plain.row(5)[j], static_cast<uint32_t>(j));
  const bitmap_rgb32& moved = board.stretched(1, ramp, 0, 448, -40.0f, true, 1);
  EXPECT_EQ(moved.row(0)[0], 32u);
  EXPECT_EQ(moved.row(0)[39], 32u);
  EXPECT_EQ(moved.row(0)[41], 33u);
}

TEST(picture_parts, versions_move_only_when_pixels_change) {
  karvex board{synthetic_game::make_regions()};
  karvex::content_copy copy;
  bitmap_rgb32 a, b;
  a.resize(4, 4);
  b.resize(4, 4);
  const uint64_t first = board.content_version(copy, a, 1);
  EXPECT_EQ(board.content_version(copy, a, 1), first);
  EXPECT_EQ(board.content_version(copy, b, 2), first);  // the same pixels elsewhere
  b.pixels[3] = 7;
  EXPECT_EQ(board.content_version(copy, b, 3), first + 1);

  // Layer buffers of empty layers: all empty, and built once.
  bitmap_rgb32 target;
  uint64_t key = 0, version = 0;
  board.layer_buffer(target, key, version, {2, 0});
  const uint64_t built = version;
  for (uint32_t p : target.pixels) ASSERT_EQ(p, 0xff000000u);
  board.layers().caches[2].version += 1;  // rebuilt with the same (empty) pixels
  board.layer_buffer(target, key, version, {2, 0});
  EXPECT_EQ(version, built);
}

}  // namespace

namespace {

// A new render scale or picture shape makes the frame bitmap anew, which the
// finished frame's 3D slot reads: those parts go with the old bitmap (none
// is handed on at the old size, reading a buffer that is gone), and the
// next frame's parts are made at the new size from the new bitmap.
TEST(picture_parts, a_new_scale_or_shape_hands_on_no_part_of_the_old_one) {
  struct change_case {
    const char* what;
    int scale;
    float aspect;
    std::function<void(karvex&)> change;
  };
  const change_case table[] = {
      {"a lower scale", 3, 16.0f / 9.0f, [](karvex& b) { b.set_render_scale(1); }},
      {"a higher scale", 1, 16.0f / 9.0f, [](karvex& b) { b.set_render_scale(3); }},
      {"a narrower shape", 2, 16.0f / 9.0f, [](karvex& b) { b.set_aspect(4.0f / 3.0f); }},
  };
  game::presentation allowed;
  allowed.overlay_parts = true;
  for (const change_case& c : table) {
    SCOPED_TRACE(c.what);
    karvex board{synthetic_game::make_picture_regions()};
    board.set_render_scale(c.scale);
    board.set_aspect(c.aspect);
    board.create_sound_board();
    board.reset();
    board.set_presentation(&allowed);
    board.compositor().compose_parts = true;
    for (int frame = 0; frame < 2; ++frame) board.run_frame();
    ASSERT_NE(board.compositor().frame_parts, nullptr);
    c.change(board);
    EXPECT_FALSE(board.compositor().picture_in_parts && board.compositor().frame_parts)
        << "parts of a " << board.compositor().frame_parts->slots[picture::slot_3d].width
        << "-pixel-wide frame handed on for a " << board.picture().width << "-pixel-wide one";
    board.run_frame();
    const picture::gpu_parts* parts = board.compositor().frame_parts;
    ASSERT_NE(parts, nullptr);
    const picture::part_slot& slot_3d = parts->slots[picture::slot_3d];
    EXPECT_EQ(slot_3d.pixels, board.picture().pixels.data());
    EXPECT_EQ(slot_3d.width, board.picture().width);
    EXPECT_EQ(slot_3d.height, board.picture().height);
  }
}

}  // namespace
