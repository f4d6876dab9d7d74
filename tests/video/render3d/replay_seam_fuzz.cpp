// Recorded poses, list words and model edges from outside input: the replay
// camera and seam closing must never fault or hang, and what they hand on is
// finite or marked invalid.
//
// Input: a flags byte; then the request, a car slot's matrix and two car
// poses (raw bytes, every float hostile), the camera object's list words;
// then the rest as the words of a model, whose seam edges are extracted and,
// moved by a hostile matrix, matched at a flush.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fuzz_input.h"
#include "support/render_rig.h"
#include "video/render3d/replay_camera.h"

namespace {

using input = kx_test::fuzz_input;

render3d::matrix34 matrix(input& in) {
  render3d::matrix34 m{};
  for (float& v : m) v = in.real();
  return m;
}

void fuzz_replay_camera(input& in, uint8_t flags) {
  render3d::replay_camera_inputs camera;
  camera.isolated_playback = true;
  camera.request = {in.real(),        in.real(),
                    in.real(),        in.real(),
                    in.real(),        static_cast<int32_t>(in.value() % 6),
                    (flags & 1) != 0, in.byte() % 3u,
                    (flags & 2) != 0, true};
  camera.look_back_view = (flags & 4) != 0;
  camera.smoothed = (flags & 8) != 0;
  camera.frame1_drawn = (flags & 16) != 0;
  camera.weight = in.real();
  camera.camera_rotation_valid = (flags & 32) != 0;
  for (float& v : camera.camera_rotation) v = in.real();
  std::vector<uint32_t> words{in.value(), in.value()};
  std::vector<render3d::replay_slot> slots(2);
  for (size_t k = 0; k < slots.size(); ++k) {
    slots[k].matrix = matrix(in);
    slots[k].words = words;
    slots[k].object_number = in.byte() % 3u;
    slots[k].is_car = (in.byte() & 1) != 0;
  }
  std::vector<render3d::car_pose> poses(2);
  for (render3d::car_pose& pose : poses) {
    std::array<uint8_t, 1316> bytes{};
    for (uint8_t& b : bytes) b = in.byte();
    pose = render3d::read_car_pose(bytes);
    pose.object_number %= 3;
  }
  std::vector<uint16_t> list(0x8000);
  for (size_t k = 0; k < 64; ++k) list[k] = static_cast<uint16_t>(in.value());
  std::vector<int32_t> numbers(64);
  for (int32_t& n : numbers) n = static_cast<int32_t>(in.byte() % 3u);
  camera.list = list.data();
  camera.camera_seen = (flags & 64) != 0;
  camera.camera_word = in.value();
  camera.object_numbers = numbers;
  camera.drawn_slots = slots;
  camera.drawn_poses = poses;
  camera.list_poses = poses;
  camera.frame0_poses = std::span<const render3d::car_pose>(poses).subspan(1);
  camera.previous_scroll = (flags & 128) != 0;
  camera.scroll_words = {static_cast<uint16_t>(in.value()), static_cast<uint16_t>(in.value())};
  const std::function<bool(uint32_t, uint32_t)> hook = [](uint32_t object, uint32_t word) {
    return ((object ^ word) & 1) == 0;
  };
  camera.is_replay_car = &hook;
  const render3d::replay_camera_outputs out = render3d::replay_camera(camera);
  if (out.active) {
    for (float v : out.matrix) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  if (out.projection_scale_valid &&
      !(out.projection_scale[0] > 0.0f && std::isfinite(out.projection_scale[1]))) {
    std::abort();
  }
  if (out.sky_scroll_valid &&
      !(std::isfinite(out.sky_scroll[0]) && std::isfinite(out.sky_scroll[1]))) {
    std::abort();
  }
  render3d::replay_camera_cars(slots, poses, &hook);
}

void fuzz_seams(input& in, uint8_t flags) {
  // One renderer for every input: its stores are large; the seams start empty.
  static kx_test::render_rig rig;
  render3d::renderer_state& r = rig.renderer;
  r.seams = {};
  r.store.rewind();
  render3d::view_t& v = *r.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  v.matrix = matrix(in);
  v.update_turn();
  r.store.begin_frame();
  std::vector<uint8_t> model;
  while (!in.empty() && model.size() < 8192) model.push_back(in.byte());
  model.resize(model.size() & ~size_t{3});
  const auto& edges = r.extract_seam_edges(model.data(), flags & 7u, model.size() / 4, 0, 0);
  std::vector<int64_t> colours(16, flags & 8 ? 0x123456 : -1);
  // The same model twice, the second a little higher, as two objects.
  r.store_object_seams(edges, colours, false);
  v.matrix[10] += 3.0f;
  r.store_object_seams(edges, colours, (flags & 16) != 0);
  r.close_seams();
  if (!r.seams.edges.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{data, size};
  const uint8_t flags = in.byte();
  fuzz_replay_camera(in, flags);
  fuzz_seams(in, flags);
  return 0;
}
