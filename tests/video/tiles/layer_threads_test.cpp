#include <gtest/gtest.h>

#include <filesystem>

#include "host/pictures/png_writer.h"
#include "layer_scene.h"

namespace {

using tiles_test::build_scene;
using tiles_test::draw_scene;
using tiles_test::layer_fixture;

// The scene over several frames, each with a scroll change, on eight workers
// and on the calling thread alone: the same pictures, layer by layer.
TEST(layer_threads, prepare_layers_in_parallel_equals_one_thread) {
  layer_fixture parallel(8), serial(0);
  build_scene(parallel, 2);
  build_scene(serial, 2);
  for (int frame = 0; frame < 4; ++frame) {
    for (layer_fixture* f : {&parallel, &serial}) {
      f->layers.inputs.frame_counter = frame;
      f->generator.write_tile_ram(0x5002, static_cast<unsigned>(frame * 3), 0xffff);
      f->generator.update(tiles_test::scene_colours().data());
      std::fill(f->frame.pixels.begin(), f->frame.pixels.end(), tiles::no_pixel);
      draw_scene(*f);
    }
    ASSERT_TRUE(parallel.frame.pixels == serial.frame.pixels) << "frame " << frame;
    for (int n = 0; n < 8; ++n) {
      EXPECT_TRUE(parallel.layers.caches[n].picture.pixels ==
                  serial.layers.caches[n].picture.pixels)
          << "frame " << frame << " layer " << n;
    }
  }
  EXPECT_EQ(parallel.layers.rebuilt_layers, serial.layers.rebuilt_layers);
  EXPECT_GT(parallel.layers.rebuilt_layers, 0u);
}

// Layer 6 nearly one colour: its side fill draws the tilemap's continuation
// into its own working picture while the other layers are built beside it.
TEST(layer_threads, side_fill_continuation_beside_other_builds) {
  layer_fixture parallel(8), serial(0);
  for (layer_fixture* f : {&parallel, &serial}) {
    build_scene(*f, 2);
    f->solid_character(70, 6);
    f->solid_character(71, 2);
    f->fill_tilemap(3, 70);
    f->entry(3, 5, 63, 71);  // one differing tile, in the left side area
    for (unsigned w = 0x6800; w < 0x7000; ++w) f->generator.write_tile_ram(w, 0xffff, 0xffff);
    f->generator.update(tiles_test::scene_colours().data());
    draw_scene(*f);
  }
  ASSERT_TRUE(parallel.frame.pixels == serial.frame.pixels);
  const bitmap_rgb32& sky = parallel.layers.caches[6].picture;
  EXPECT_EQ(sky.row(42)[parallel.layers.inputs.side_width - 4],
            tiles_test::scene_colours()[2]);  // tilemap column 511 = layer column -1..-8
  EXPECT_EQ(sky.row(100)[0], tiles_test::scene_colours()[6]);
}

// The scene written for a person to look at; its sides are filled, the HUD
// moved out, the curtain continued into the sides.
TEST(layer_threads, wide_scene_picture) {
  layer_fixture f(8);
  build_scene(f, 2);
  draw_scene(f);
  const int side = f.layers.inputs.side_width;
  const int s = 2;
  const bitmap_rgb32& frame = f.frame;
  // No empty pixel left: the sky covers everything under the other layers.
  EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), tiles::no_pixel), 0);
  // The left HUD group (4:3 columns 8..71 of rows 96..103) now starts at
  // frame column 16; its old place shows what lies under it.
  const uint32_t hud_left = tiles_test::scene_colour(tiles_test::hud_left_word, 14);
  EXPECT_EQ(frame.row(100 * s)[8 * s], hud_left);
  EXPECT_NE(frame.row(100 * s)[(side + 72) * s - 1], hud_left);
  // The middle group stays.
  EXPECT_EQ(frame.row(362 * s)[(side + 28 * 8) * s],
            tiles_test::scene_colour(tiles_test::hud_middle_word, 13));
  // The curtain (and the floor) reach both edges of the frame, and the
  // backdrop's sides continue its rows.
  const bitmap_rgb32& curtain = f.layers.caches[2].picture;
  for (int y : {0, 40, 79, 300}) {
    EXPECT_NE(curtain.row(y)[0], tiles::no_pixel) << y;
    EXPECT_NE(curtain.row(y)[curtain.width - 1], tiles::no_pixel) << y;
  }
  EXPECT_EQ(curtain.row(100)[0], tiles::no_pixel);
  EXPECT_EQ(frame.row(150 * s)[0], frame.row(150 * s)[(side + 200) * s]);
  const std::filesystem::path folder = std::filesystem::path(KX_TEST_PICTURES);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "tile_layers_wide.png").string();
  ASSERT_TRUE(write_png(path, frame.pixels.data(), frame.width, frame.height));
  std::printf("picture: %s\n", path.c_str());
}

}  // namespace
