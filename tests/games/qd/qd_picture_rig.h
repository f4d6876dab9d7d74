// Pictures of the racing game's scenes drawn by the CPU renderer from a
// display list: flat-coloured textures (one palette entry a face, a little
// darker or lighter), box and ground models in polygon ROM, a look-at
// camera, and the drawing itself with the options a scene needs (the racing
// hooks, object numbers, ray tracing, a replay camera). Pictures are kept as
// PNGs in the test output folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/pictures/png_writer.h"
#include "support/display_list_builder.h"
#include "video/render3d/raster_rig.h"

namespace qd_picture {

using kx_test::display_list_builder;
using kx_test::model_builder;
using kx_test::polygon_bits;

struct colour {
  uint32_t r, g, b;  // 0-31
};
// A texture of six words at `address`: face k's colour code is codes[k], or,
// when codes[0] is 0, the next free entry of the list's palette.
struct texture {
  uint32_t address;
  colour base;
  std::array<uint16_t, 6> codes{};
};

// The six faces of a box (front, back, left, right, top, bottom) a little
// darker or lighter than its base colour.
inline constexpr float face_light[6] = {0.8f, 0.65f, 0.55f, 0.7f, 1.0f, 0.4f};

inline uint16_t palette_entry(colour c, float light) {
  const auto scaled = [light](uint32_t v) {
    return static_cast<uint16_t>(std::lround(std::min(31.0f, static_cast<float>(v) * light)));
  };
  return static_cast<uint16_t>(scaled(c.r) | scaled(c.g) << 5 | scaled(c.b) << 10);
}

// The picture's colour of a face: the palette's 5 bits widened to 8.
inline uint32_t shown(colour c, float light) {
  const uint16_t e = palette_entry(c, light);
  const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return widen(e & 0x1f) << 16 | widen((e >> 5) & 0x1f) << 8 | widen((e >> 10) & 0x1f);
}

// A flat quad on y = `y` over [x0, x1] x [z0, z1], seen from either side.
inline model_builder ground_quad(float x0, float x1, float z0, float z1, float y,
                                 uint32_t depth_mode) {
  model_builder mesh({x0, y, z1}, {x0, y, z0});
  mesh.record(polygon_bits{.type = 1, .link = 2, .depth_mode = depth_mode, .double_sided = true},
              {0, 1, 0}, {x1, y, z1}, {x1, y, z0});
  mesh.end();
  return mesh;
}

// A box of half sizes (hx, hy, hz) standing on y = 0 round the origin: the
// unit cube's words with its vertices scaled and lifted (its faces keep their
// turn), one texture word a face.
inline std::vector<uint32_t> box(float hx, float hy, float hz, bool standing = true) {
  std::vector<uint32_t> words = kx_test::cube_mesh(1.0f).words();
  const auto place = [&words, hx, hy, hz, standing](size_t at) {
    const float scale[3] = {hx, hy, hz};
    const float lift[3] = {0, standing ? hy : 0.0f, 0};
    for (size_t k = 0; k < 3; ++k) {
      const float f = std::bit_cast<float>(words[at + k]);
      words[at + k] = std::bit_cast<uint32_t>(f * scale[k] + lift[k]);
    }
  };
  // The first edge's two vertices, then a header, normal and two vertices a record.
  place(0);
  place(3);
  for (size_t record = 6; record + 10 <= words.size(); record += 10) {
    place(record + 4);
    place(record + 7);
  }
  return words;
}

// A car body of half sizes (hx, hy, hz) standing on y = 0: five faces and no
// placing records, so that every face carries a corner link (the paint
// faces of the racing game): front, right, back and left round the sides,
// then the top; texture words 0-4 in that order.
inline std::vector<uint32_t> car_body(float hx, float hy, float hz) {
  const float x0 = -hx, x1 = hx, y0 = 0.0f, y1 = 2.0f * hy, z0 = -hz, z1 = hz;
  const auto bits = [](uint32_t link, uint32_t n) {
    return polygon_bits{
        .type = 1, .link = link, .depth_mode = 1, .colour_index = n, .texture_step = n > 0};
  };
  model_builder m({x0, y1, z0}, {x0, y0, z0});
  m.record(bits(2, 0), {0, 0, -1}, {x1, y1, z0}, {x1, y0, z0});
  m.record(bits(2, 1), {1, 0, 0}, {x1, y1, z1}, {x1, y0, z1});
  m.record(bits(2, 2), {0, 0, 1}, {x0, y1, z1}, {x0, y0, z1});
  // The first start stays and the first new corner becomes the second: the
  // top's edge along the left.
  m.record(bits(1, 3), {-1, 0, 0}, {x0, y1, z0}, {x0, y0, z0});
  m.record(bits(2, 4), {0, 1, 0}, {x1, y1, z1}, {x1, y1, z0});
  m.end();
  return m.words();
}

inline void put_model(std::vector<uint8_t>& rom, uint32_t at, const std::vector<uint32_t>& words) {
  ASSERT_LE(4 * (at + words.size()), rom.size());
  for (size_t n = 0; n < words.size(); ++n)
    for (size_t k = 0; k < 4; ++k)
      rom[4 * (at + n) + k] = static_cast<uint8_t>(words[n] >> (8 * k));
}

// A camera at `eye` looking at `target`, y up; rows right, up and forward,
// as the list's matrix.
inline std::array<float, 12> look_at(std::array<float, 3> eye, std::array<float, 3> target) {
  const auto normal = [](std::array<float, 3> v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<float, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  const auto cross = [](std::array<float, 3> a, std::array<float, 3> b) {
    return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
  };
  const std::array<float, 3> forward =
      normal({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
  const std::array<float, 3> right = normal(cross({0, 1, 0}, forward));
  const std::array<float, 3> up = cross(forward, right);
  const std::array<float, 3> rows[3] = {right, up, forward};
  std::array<float, 12> m{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) m[column * 3 + row] = rows[row][column];
    m[9 + row] = -(rows[row][0] * eye[0] + rows[row][1] * eye[1] + rows[row][2] * eye[2]);
  }
  return m;
}

// The six words of each texture as the list writes them into texture RAM.
inline std::vector<std::pair<uint32_t, std::vector<uint16_t>>> texture_words(
    std::span<const texture> looks) {
  std::vector<std::pair<uint32_t, std::vector<uint16_t>>> out;
  uint16_t entry = 1;
  for (const texture& t : looks) {
    std::vector<uint16_t> words;
    for (size_t k = 0; k < 6; ++k) {
      const uint16_t code = t.codes[0] != 0 ? t.codes[k] : entry++;
      words.push_back(static_cast<uint16_t>(0x400 | code));
    }
    out.emplace_back(t.address, std::move(words));
  }
  return out;
}

// What a scene adds to the plain drawing.
struct picture_options {
  int scale = 2;
  const game::gameplay_callbacks* hooks = nullptr;  // none: the rig's empty hooks
  std::span<const uint8_t> polygon_rom;             // empty: the models given
  bool reflections = false;                         // ray-traced reflections on
  // Object numbers by the list word of their matrix load, filled while the
  // list is built.
  std::map<uint32_t, uint32_t>* objects = nullptr;
  // Set: an isolated playback machine's walk, this placing its replay camera.
  std::function<void(render3d::renderer_state&)> replay_camera;
};

// A display list drawn by the CPU renderer: the textures' face colours, the
// camera's matrix with `extra` attached to it, then what `draw` adds.
template <typename draw_objects>
bitmap_rgb32 draw_list(const std::vector<uint8_t>& models, std::span<const texture> looks,
                       const std::array<float, 12>& camera,
                       const std::vector<game::extra_model>& extra, draw_objects draw,
                       const picture_options& options = {}) {
  kx_test::raster_rig raster(options.scale);
  kx_test::render_rig& rig = raster.rig;
  rig.polygon_rom = models;
  display_list_builder list = kx_test::full_window_view();
  uint16_t entry = 1;
  for (const texture& t : looks) {
    for (size_t k = 0; k < 6; ++k) {
      const uint16_t code = t.codes[0] != 0 ? t.codes[k] : entry++;
      rig.set_palette(0x1000 + code, palette_entry(t.base, face_light[k]));
    }
  }
  for (const auto& [address, words] : texture_words(looks)) list.texture_words(address, words);
  const uint32_t camera_word = list.position();
  list.matrix(camera);
  draw(list);
  list.end();
  rig.load_list(0, list.words());
  render3d::list_objects& observed = rig.renderer.observed_lists[0];
  observed.object_numbers.assign(0x8000, 0);
  if (options.objects != nullptr)
    for (const auto& [word, object] : *options.objects) observed.object_numbers[word] = object;
  observed.extra_records[camera_word] = extra;
  rig.renderer.board.polygon_rom =
      options.polygon_rom.empty() ? std::span<const uint8_t>(rig.polygon_rom) : options.polygon_rom;
  if (options.hooks != nullptr) rig.renderer.board.gameplay = options.hooks;
  if (options.reflections) {
    rig.presentation.raytrace_allowed = 1;
    rig.renderer.switches.from_start.rt_reflections = true;
  }
  if (options.replay_camera) {
    rig.renderer.board.isolated_playback = true;
    rig.renderer.place_replay_camera = [&rig, &options] { options.replay_camera(rig.renderer); };
  }
  rig.renderer.view->take_frame_geometry(static_cast<float>(options.scale),
                                         rig.picture.hi_res_raster, 0.0f);
  rig.renderer.view->update_turn();
  rig.renderer.display_list_walk(raster.bitmap, raster.bitmap.whole(), 0);
  return raster.bitmap;
}

inline void keep_png(const bitmap_rgb32& got, const std::string& name) {
  std::vector<uint32_t> pixels(got.pixels.size());
  std::transform(got.pixels.begin(), got.pixels.end(), pixels.begin(), [](uint32_t p) {
    return p == picture::pixel_empty ? 0xff000000u : p | 0xff000000u;
  });
  std::string path = KX_TEST_OUTPUT_DIR "/";
  path.append(name).append(".png");
  EXPECT_TRUE(write_png(path, pixels.data(), got.width, got.height)) << path;
}

// Pixels of the picture in a colour.
inline size_t colour_pixels(const bitmap_rgb32& picture, uint32_t rgb) {
  return static_cast<size_t>(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                           [rgb](uint32_t p) { return (p & 0xffffff) == rgb; }));
}

// Pixels of the picture in any face colour of a texture.
inline size_t texture_pixels(const bitmap_rgb32& picture, const texture& t) {
  size_t n = 0;
  for (float light : face_light) n += colour_pixels(picture, shown(t.base, light));
  return n;
}

}  // namespace qd_picture
