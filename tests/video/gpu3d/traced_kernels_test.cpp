// The traced kernels through the backend's traced draws, on both roads: the
// read-back picture and a render target on a device the test made. Every
// case is a small hand-made frame in a view where one view unit at depth 10
// is one pixel, so the expected colours follow from the colour steps alone.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gpu_device.h"
#include "video/gpu3d/traced_gpu.h"
#include "video/gpu3d/traced_scene.h"

namespace {

using traced_test::frame;

constexpr uint32_t wall_colour = 0x604020;
constexpr uint32_t wall_shadowed = 0x302010;  // each channel (c x 128 + 127) / 255
constexpr uint32_t empty = 0xff000000;        // a pixel nothing drew
constexpr int32_t wall_id = 1;
constexpr int32_t blocker_id = 7;

// The surface at depth 10 over the whole picture, receiving with `mode`.
void add_wall(frame& f, int32_t mode, uint32_t colour = wall_colour) {
  const int wall = f.add_rectangle(0, 0, f.width - 1, f.height - 1, colour);
  f.add_wall_receiver(wall, wall_id, mode);
}

// The sun straight behind the camera; a panel halfway to it covers view x < 3,
// so the sun shadow's edge falls between columns 2 and 3 (block column 1).
void shadow_edge(frame& f, int32_t blocker = blocker_id, uint32_t packed = 0x808080) {
  add_wall(f, raytrace::receiver_sun_shadow);
  f.batch().light_direction[2] = -1.0f;
  f.add_panel(-50.0f, -50.0f, 3.0f, 50.0f, 5.0f, blocker, packed);
  f.finish();
}

// The shading point's ray origin at pixel (x, y) of the wall: the pixel
// centre lifted 0.002 toward the camera.
glm::vec3 wall_origin(int x, int y) {
  return glm::vec3(float(x) + 0.5f, float(y) + 0.5f, 10.0f - 0.002f);
}

// A light `distance` straight in front of pixel (5, 3) of a wall that only
// takes light.
void light_ahead(frame& f, float distance, float strength, int32_t id = 9,
                 uint32_t colour = wall_colour) {
  add_wall(f, 0, colour);
  f.add_light(wall_origin(5, 3) - glm::vec3(0.0f, 0.0f, distance), id, strength);
}

// A mirror wall facing a panel halfway to the camera that every reflection
// ray meets.
void mirror(frame& f, int32_t mode, uint32_t packed, bool panel_faces_camera = false,
            int32_t panel_id = blocker_id) {
  add_wall(f, mode);
  f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 5.0f, panel_id, packed, panel_faces_camera);
  f.finish();
}

// A mirror wall facing two panels at the same place, 0x80c040 (triangles 0
// and 1) and 0x4080c0 (2 and 3), each in a leaf of its own: the latter's
// leaf on the right, which the walk meets first, or on the left.
void equal_panels(frame& f, bool later_leaf_on_the_left) {
  add_wall(f, raytrace::receiver_reflect_strong);
  f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 5.0f, blocker_id, 0x80c040, false);
  f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 5.0f, blocker_id, 0x4080c0, false);
  if (later_leaf_on_the_left) {
    f.finish_split(2, 2, 0, 2);
  } else {
    f.finish_split(0, 2, 2, 2);
  }
}

struct probe {
  int x;
  int y;
  uint32_t expected;  // the read-back picture's pixel
};

struct traced_case {
  const char* name;
  void (*build)(frame&);
  std::vector<probe> probes;
};

const std::vector<traced_case> edge_cases = {
    {"a uniformly owned block takes the shadow of its first pixel",
     [](frame& f) { shadow_edge(f); },
     {{1, 2, wall_shadowed},
      {2, 2, wall_shadowed},
      {3, 2, wall_shadowed},
      {3, 3, wall_shadowed},
      {4, 2, wall_colour}}},
    {"a block split between two polygons traces each of its pixels",
     [](frame& f) {
       shadow_edge(f);
       f.add_rectangle(2, 3, 2, 3, 0x0000ff);
     },
     {{2, 2, wall_shadowed}, {3, 2, wall_colour}, {3, 3, wall_colour}, {2, 3, 0x0000ff}}},
    {"a block cut by the first drawn row is sampled on it, and cached when its drawn pixels "
     "share one owner",
     [](frame& f) {
       shadow_edge(f);
       f.add_rectangle(2, 2, 2, 2, 0x0000ff);
       f.first_row = 3;
     },
     {{3, 3, wall_shadowed}, {2, 2, empty}, {3, 2, empty}, {4, 3, wall_colour}}},
    {"with tracing mode 0 no cache is read and every pixel traces its own rays",
     [](frame& f) {
       shadow_edge(f);
       f.shadows_on = 0;
       f.reflections_on = 0;
     },
     {{2, 2, wall_shadowed}, {3, 2, wall_colour}, {3, 3, wall_colour}}},
    {"a receiver facing away from the sun is never darkened by it",
     [](frame& f) {
       add_wall(f, raytrace::receiver_sun_shadow);
       f.batch().light_direction[2] = 1.0f;
       f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 15.0f, blocker_id, 0x808080);
       f.finish();
     },
     {{0, 0, wall_colour}, {3, 3, wall_colour}, {15, 7, wall_colour}}},
    {"the receiver's own triangles never shadow it",
     [](frame& f) { shadow_edge(f, wall_id); },
     {{0, 0, wall_colour}, {2, 2, wall_colour}}},
    {"a triangle that casts no shadow lets the sun through",
     [](frame& f) { shadow_edge(f, blocker_id, 0x808080 | raytrace::gpu_triangle_no_shadow); },
     {{0, 0, wall_colour}, {2, 2, wall_colour}}},
    {"a shadow polygon drawn over a traced pixel halves its traced colour",
     [](frame& f) {
       shadow_edge(f);
       f.add_rectangle(0, 2, 4, 2, 0x1204060, render3d::gpu_poly_shadow);
     },
     {{1, 2, 0x01283038}, {4, 2, 0x01404040}, {1, 3, wall_shadowed}}},
    {"a light 12 straight ahead adds strength x 2 x (1 - 12 / 16)^2 = 1",
     [](frame& f) { light_ahead(f, 12.0f, 8.0f); },
     {{5, 3, 0xc49228}}},
    {"a light sum of 3 adds 100, 82 and 8, as a sum of 1 does",
     [](frame& f) { light_ahead(f, 12.0f, 24.0f, 9, 0x102030); },
     {{5, 3, 0x747238}}},
    {"a light's red, green and blue stop at 255",
     [](frame& f) { light_ahead(f, 12.0f, 8.0f, 9, 0xf0f0f0); },
     {{5, 3, 0xfffff8}}},
    {"a light 16 or more away adds nothing",
     [](frame& f) { light_ahead(f, 20.0f, 8.0f); },
     {{5, 3, wall_colour}}},
    {"a light at the shading point adds nothing",
     [](frame& f) { light_ahead(f, 0.0f, 8.0f); },
     {{5, 3, wall_colour}}},
    {"the receiver's own light never lights it",
     [](frame& f) { light_ahead(f, 12.0f, 8.0f, wall_id); },
     {{5, 3, wall_colour}}},
    {"a triangle between the light and the point blocks it",
     [](frame& f) {
       light_ahead(f, 12.0f, 8.0f);
       f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 4.0f, blocker_id, 0x808080);
       f.finish();
     },
     {{5, 3, wall_colour}}},
    {"a triangle beyond the light does not block it",
     [](frame& f) {
       light_ahead(f, 12.0f, 8.0f);
       f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, -5.0f, blocker_id, 0x808080);
       f.finish();
     },
     {{5, 3, 0xc49228}}},
    {"a strong reflection blends the colour met with weight 96",
     [](frame& f) { mirror(f, raytrace::receiver_reflect_strong, 0x80c040); },
     {{0, 0, 0x6c702c}, {3, 3, 0x6c702c}, {15, 7, 0x6c702c}}},
    {"a weak reflection blends it with weight 64",
     [](frame& f) { mirror(f, raytrace::receiver_reflect_weak, 0x80c040); },
     {{3, 3, 0x686028}}},
    {"a reflection meeting the back of a one-sided triangle shows 0x202020",
     [](frame& f) {
       mirror(f, raytrace::receiver_reflect_strong, 0x80c040 | raytrace::gpu_triangle_one_sided,
              true);
     },
     {{0, 0, 0x483420}, {3, 3, 0x483420}}},
    {"a reflection meeting the front of a one-sided triangle shows its colour",
     [](frame& f) {
       mirror(f, raytrace::receiver_reflect_strong, 0x80c040 | raytrace::gpu_triangle_one_sided,
              false);
     },
     {{3, 3, 0x6c702c}}},
    {"a triangle that casts no shadow is still seen in reflections",
     [](frame& f) {
       mirror(f, raytrace::receiver_reflect_strong, 0x80c040 | raytrace::gpu_triangle_no_shadow);
     },
     {{3, 3, 0x6c702c}}},
    {"the receiver's own triangles are never seen in its reflection",
     [](frame& f) { mirror(f, raytrace::receiver_reflect_strong, 0x80c040, false, wall_id); },
     {{3, 3, wall_colour}}},
    {"the receiver's reflection normal replaces its face's",
     [](frame& f) {
       // Mirrored about +y the view rays go on away from the camera and meet
       // the panel behind the wall instead of the one in front of it.
       const int wall = f.add_rectangle(0, 0, f.width - 1, f.height - 1, wall_colour);
       std::array<glm::vec3, 4> corners;
       for (int k = 0; k < 4; ++k)
         corners[k] = glm::vec3(f.polys[0].x[k], f.polys[0].y[k], traced_test::focal);
       f.add_receiver(wall, corners, wall_id, raytrace::receiver_reflect_strong,
                      glm::vec3(0.0f, 1.0f, 0.0f));
       f.add_panel(-50.0f, -50.0f, 50.0f, 50.0f, 5.0f, blocker_id, 0x80c040);
       f.add_panel(-100.0f, -100.0f, 100.0f, 100.0f, 20.0f, blocker_id, 0x4080c0);
       f.finish();
     },
     {{3, 3, 0x54585c}}},
    {"of two equally near triangles a reflection shows the one in the later leaf",
     [](frame& f) { equal_panels(f, false); },
     {{3, 3, 0x54585c}}},
    {"it does so whichever leaf the walk meets first",
     [](frame& f) { equal_panels(f, true); },
     {{3, 3, 0x54585c}}},
    // Records that name what is not there trace nothing from it and read
    // nothing outside their buffers.
    {"a polygon naming a receiver that does not exist keeps its colour",
     [](frame& f) {
       shadow_edge(f);
       f.receiver_indices[0] = 1000000;
     },
     {{2, 2, wall_colour}}},
    {"a receiver naming a batch that does not exist keeps its colour",
     [](frame& f) {
       shadow_edge(f);
       f.receivers[0].batch = 1000000;
     },
     {{2, 2, wall_colour}}},
    {"a batch whose hierarchy starts past the node list has no hierarchy",
     [](frame& f) {
       shadow_edge(f);
       f.batch().node_base = 1000000;
     },
     {{2, 2, wall_colour}}},
    {"a leaf whose triangles run past the triangle list tests those there are",
     [](frame& f) {
       shadow_edge(f);
       f.nodes[0].count = 1000000;
     },
     {{2, 2, wall_shadowed}, {4, 2, wall_colour}}},
    {"a node naming children other than its own is not walked into",
     [](frame& f) {
       shadow_edge(f);
       // The root turned inner node whose children are itself: a walk that
       // followed them would never end.
       f.nodes[0].count = 0;
       f.nodes[0].left = 0;
       f.nodes[0].right = 0;
     },
     {{2, 2, wall_colour}}},
};

class traced_kernels : public kx_test::gpu_test, public ::testing::WithParamInterface<size_t> {};

TEST_P(traced_kernels, read_back_and_target_pictures) {
  const traced_case& c = edge_cases[GetParam()];
  SCOPED_TRACE(c.name);
  traced_test::gpu_rig& rig = traced_test::gpu_rig::get(dev);
  ASSERT_TRUE(rig.ready()) << rig.why_not();
  frame f;
  c.build(f);

  const std::vector<uint32_t> picture = rig.draw_read_back(f);
  ASSERT_EQ(picture.size(), size_t(f.width * f.height));
  for (const probe& p : c.probes)
    EXPECT_EQ(picture[size_t(p.y * f.width + p.x)], p.expected)
        << "read-back pixel " << p.x << "," << p.y;

  if (!rig.has_target_road()) return;
  const std::vector<uint32_t> target = rig.draw_target(f);
  ASSERT_EQ(target.size(), size_t(f.width * f.height));
  for (const probe& p : c.probes) {
    // (R, G, B, alpha) in memory order: alpha 0 where drawn, 255 where not.
    const uint32_t rgb = p.expected & 0xffffff;
    const uint32_t wanted =
        p.expected == empty ? 0xff000000u : (rgb >> 16) | (rgb & 0xff00) | ((rgb & 0xff) << 16);
    EXPECT_EQ(target[size_t(p.y * f.width + p.x)], wanted) << "target pixel " << p.x << "," << p.y;
  }
}

// Each case named by its description, in identifier characters.
std::string case_name(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (const char* c = edge_cases[info.param].name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(edge_cases, traced_kernels, ::testing::Range(size_t(0), edge_cases.size()),
                         case_name);

}  // namespace
