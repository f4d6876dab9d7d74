// A cabinet's picture in its view on SDL2's software renderer (which refuses
// the doubled product, so the screen filter modulates): fitted to its
// machine's aspect inside the view, the screen filter's rows at 576, 720 and
// 1080 picture rows and its mask; and F12's screenshot of the window with
// its numbering and its failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/log/log_capture.h"
#include "host/pictures/picture_file.h"
#include "host/render/sdl2_renderer.h"
#include "host/session/cabinet_screenshot.h"
#include "host/session/session_display.h"
#include "host/settings/host_settings.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A display drawn offscreen, its view a white picture over the whole target.
struct rig {
  local_display display;
  cabinet_view view;
  host_settings settings;
  int width, height;

  rig(int w, int h) : width(w), height(h) {
    display.renderer = kxr::sdl2_renderer::create_offscreen(w, h);
    view.picture = display.renderer->create_texture(kxr::pixel_format::argb8888,
                                                    kxr::texture_access::streaming, 8, 6);
    const std::vector<uint32_t> white(48, 0xffffffffu);
    display.renderer->update_texture(view.picture, nullptr, white.data(), 8 * 4);
    view.place.rect = {0, 0, w, h};
    view.place.machine_aspect = static_cast<float>(w) / static_cast<float>(h);
  }
  ~rig() { view.release(display.renderer.get()); }

  std::vector<uint32_t> draw() {
    kxr::renderer& r = *display.renderer;
    r.set_draw_colour(0, 0, 0, 255);
    r.clear();
    EXPECT_TRUE(draw_cabinet_view(display, view, settings, 0));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    EXPECT_TRUE(r.read_pixels(nullptr, kxr::pixel_format::argb8888, pixels.data(), width * 4));
    return pixels;
  }
};

int channel(uint32_t pixel, int c) {
  return static_cast<int>((pixel >> (16 - 8 * c)) & 0xff);
}

TEST(cabinet_picture, fits_its_aspect_centred_in_the_view) {
  rig r(160, 60);
  r.view.place.machine_aspect = 4.0f / 3.0f;
  const std::vector<uint32_t> pixels = r.draw();
  // 80 x 60 in the middle of 160 x 60: x 40 to 119.
  EXPECT_EQ(pixels[30 * 160 + 39] & 0xffffff, 0u);
  EXPECT_EQ(pixels[30 * 160 + 40] & 0xffffff, 0xffffffu);
  EXPECT_EQ(pixels[30 * 160 + 119] & 0xffffff, 0xffffffu);
  EXPECT_EQ(pixels[30 * 160 + 120] & 0xffffff, 0u);
}

TEST(cabinet_picture, screen_filter_rows_by_picture_height) {
  struct case_ {
    int width, height;
    std::vector<int> rows;  // the brightness of rows 0, 1, 2 ... on a white picture
  } cases[] = {
      // 1.5 window rows per arcade row or fewer: no scanlines.
      {768, 576, {255, 255, 255}},
      // Two a row: 1 - 0.15 and 1 in turn.
      {960, 720, {217, 255, 217, 255}},
      // Three a row: the middle one whole, the outer ones at 1 - 0.5 x 0.525.
      {1440, 1080, {188, 255, 188, 188, 255, 188}},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.height);
    rig r(c.width, c.height);
    r.settings.screen_filter = 1;
    const std::vector<uint32_t> pixels = r.draw();
    for (size_t y = 0; y < c.rows.size(); ++y) {
      const uint32_t pixel = pixels[y * static_cast<size_t>(c.width) + c.width / 2];
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(pixel, ch), c.rows[y], 1) << y;
    }
  }
}

TEST(cabinet_picture, the_crt_filter_keeps_each_columns_colour_and_darkens_the_corners) {
  // No scanlines at 576 rows: only the mask and the vignette.
  rig r(768, 576);
  r.settings.screen_filter = 2;
  const std::vector<uint32_t> pixels = r.draw();
  const int y = 288;
  for (int x = 384; x < 387; ++x) {
    const uint32_t pixel = pixels[static_cast<size_t>(y) * 768 + static_cast<size_t>(x)];
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(channel(pixel, ch), ch == x % 3 ? 255 : 199, 1) << x << " " << ch;
  }
  // The corner: c = 1, so 1 - 0.22 of the column's own channel.
  EXPECT_NEAR(channel(pixels[0], 0), 199, 2);
  EXPECT_NEAR(channel(pixels[0], 1), 155, 2);
}

TEST(cabinet_screenshot, numbers_the_window_pictures_and_skips_taken_names) {
  temp_folder data;
  auto renderer = kxr::sdl2_renderer::create_offscreen(64, 48);
  renderer->set_draw_colour(10, 20, 30, 255);
  renderer->clear();
  int32_t counter = 0;
  const cabinet_screenshot_result first =
      save_cabinet_screenshot(*renderer, data.path(), "kxtest", counter);
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.path, data.path() + "/Screenshots/kxtest_0001.png");
  EXPECT_EQ(first.words, "Screenshot saved");
  const decoded_picture picture = decode_picture_file(first.path);
  ASSERT_EQ(picture.result, decoded_picture::outcome::decoded);
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
  EXPECT_EQ(rgb_pixels(picture)[100], 0x0a141eu);

  std::ofstream(data.path() + "/Screenshots/kxtest_0002.png") << "someone else's";
  const cabinet_screenshot_result second =
      save_cabinet_screenshot(*renderer, data.path(), "kxtest", counter);
  EXPECT_EQ(second.path, data.path() + "/Screenshots/kxtest_0003.png");
  EXPECT_EQ(counter, 3);
}

TEST(cabinet_screenshot, one_that_cannot_be_written_is_told_and_play_goes_on) {
  temp_folder data;
  std::ofstream(data.path() + "/Screenshots") << "a file where the folder goes";
  auto renderer = kxr::sdl2_renderer::create_offscreen(16, 16);
  int32_t counter = 0;
  log_capture log;
  log_scope scope{log.record()};
  const cabinet_screenshot_result shot =
      save_cabinet_screenshot(*renderer, data.path(), "kxtest", counter);
  EXPECT_FALSE(shot.written);
  EXPECT_EQ(shot.words.rfind("Screenshot failed: ", 0), 0u) << shot.words;
  EXPECT_NE(log.text().find("two cabinets: could not save screenshot"), std::string::npos);
}

}  // namespace
