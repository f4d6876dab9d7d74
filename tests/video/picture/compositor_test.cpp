// The compositor on its own: a record of tile layers, a renderer and a palette
// without any board, composed plain and as parts.
#include "video/picture/compositor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

#include "support/render_rig.h"
#include "video/tiles/layer_scene.h"

namespace {

struct compositor_rig {
  kx_test::render_rig render;
  tiles_test::layer_fixture tiles;

  picture::frame_inputs inputs() {
    return {.layers = &tiles.layers,
            .tiles = &tiles.generator,
            .renderer = &render.renderer,
            .palette_colours = tiles_test::scene_colours().data(),
            .frame_counter = render.frame_counter,
            .scene = 18,
            .presentation = &tiles.presentation,
            .gameplay = &tiles.hooks};
  }
};

void shape(picture::compositor& c, int scale, float aspect) {
  c.set_render_scale(scale, false);
  c.set_aspect(aspect);
}

// The parts of a frame, put together by the pixel rule, are the plain
// frame's pixels, and the layers stand in slots of their own.
TEST(compositor, parts_of_a_record_compose_to_the_plain_picture) {
  for (const float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
    compositor_rig rig;
    tiles_test::build_scene(rig.tiles, 2);
    picture::compositor plain, parts;
    shape(plain, 2, aspect);
    shape(parts, 2, aspect);
    parts.compose_parts = true;
    std::vector<unsigned> composed;
    for (int frame = 0; frame < 3; ++frame) {
      plain.draw_frame(rig.inputs());
      parts.draw_frame(rig.inputs());
      ASSERT_EQ(plain.frame_parts, nullptr);
      ASSERT_NE(parts.frame_parts, nullptr) << aspect << " " << frame;
      EXPECT_NE(parts.frame_parts->slots[1].pixels, nullptr);  // layer 4
      const bitmap_rgb32& picture = plain.geometry.frame_bitmap;
      parts.compose_cpu(*parts.frame_parts, picture.width, picture.height, composed);
      ASSERT_EQ(composed.size(), picture.pixels.size());
      size_t differ = 0;
      for (size_t i = 0; i < composed.size(); ++i)
        differ += composed[i] != (picture.pixels[i] & 0xffffff);
      EXPECT_EQ(differ, 0u) << "aspect " << aspect << " frame " << frame;
      // The scene shows: sky, hills, curtain, floor, box and HUD.
      const std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
      EXPECT_GT(colours.size(), 20u);
      rig.render.frame_counter += 1;
    }
    EXPECT_EQ(plain.pictures_drawn, 3u);
    EXPECT_TRUE(plain.geometry.picture_ready);
  }
}

// The backdrop colour is entry 0 of the palette the record names, and with
// every tilemap off it is the whole plain picture.
TEST(compositor, a_record_without_layers_draws_its_backdrop) {
  compositor_rig rig;
  std::vector<uint32_t> palette(8192, 0);
  palette[0] = 0x123456;
  picture::frame_inputs in = rig.inputs();
  in.palette_colours = palette.data();
  for (const int scale : {1, 3}) {
    picture::compositor c;
    shape(c, scale, 16.0f / 9.0f);
    c.draw_frame(in);
    for (uint32_t p : c.geometry.frame_bitmap.pixels) ASSERT_EQ(p, 0x123456u) << scale;
  }
}

// A change that makes the frame bitmap anew leaves no finished parts: theirs
// read the old bitmap at its size. The next frame's parts read the new one
// and compose to the plain picture of the new shape.
TEST(compositor, a_new_frame_bitmap_leaves_no_parts_of_the_old_one) {
  struct change_case {
    const char* what;
    int scale;
    float aspect;
    std::function<void(picture::compositor&)> change;
  };
  const change_case table[] = {
      {"a lower scale", 3, 16.0f / 9.0f,
       [](picture::compositor& c) { c.set_render_scale(1, false); }},
      {"a higher scale", 1, 16.0f / 9.0f,
       [](picture::compositor& c) { c.set_render_scale(3, false); }},
      {"a new aspect", 2, 16.0f / 9.0f, [](picture::compositor& c) { c.set_aspect(4.0f / 3.0f); }},
      {"the bitmap sized again", 2, 16.0f / 9.0f,
       [](picture::compositor& c) { c.alloc_frame_buffer(); }},
  };
  for (const change_case& test : table) {
    SCOPED_TRACE(test.what);
    compositor_rig rig;
    tiles_test::build_scene(rig.tiles, 2);
    picture::compositor parts;
    shape(parts, test.scale, test.aspect);
    parts.compose_parts = true;
    parts.draw_frame(rig.inputs());
    ASSERT_NE(parts.frame_parts, nullptr);
    test.change(parts);
    EXPECT_EQ(parts.frame_parts, nullptr);
    EXPECT_FALSE(parts.picture_in_parts);
    picture::compositor plain;
    shape(plain, parts.geometry.render_scale, parts.geometry.aspect);
    plain.draw_frame(rig.inputs());
    parts.draw_frame(rig.inputs());
    ASSERT_NE(parts.frame_parts, nullptr);
    const bitmap_rgb32& frame = parts.geometry.frame_bitmap;
    const picture::part_slot& slot_3d = parts.frame_parts->slots[picture::slot_3d];
    EXPECT_EQ(slot_3d.pixels, frame.pixels.data());
    EXPECT_EQ(slot_3d.width, frame.width);
    EXPECT_EQ(slot_3d.height, frame.height);
    const bitmap_rgb32& picture = plain.geometry.frame_bitmap;
    ASSERT_EQ(picture.width, frame.width);
    ASSERT_EQ(picture.height, frame.height);
    std::vector<unsigned> composed;
    parts.compose_cpu(*parts.frame_parts, picture.width, picture.height, composed);
    size_t differ = 0;
    for (size_t i = 0; i < composed.size(); ++i)
      differ += composed[i] != (picture.pixels[i] & 0xffffff);
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace
