// Blended pictures: a walk of 2,000 objects drawn from a logic frame with
// blended matrices and two-light shading (objects that move, and objects that
// also turn between the frames) against the same walk drawn plainly;
// seam closing over 10,000 edges; one replay camera call.

#include <benchmark/benchmark.h>

#include <map>

#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "video/render3d/replay_camera.h"

namespace {

using kx_test::display_list_builder;
using render3d::matrix34;

// Every slot has a blended matrix and both frames' matrices.
struct every_slot_blended : render3d::smoothed_lookups {
  // Read by smoothed_matrix only, so it has no effect in a run that does not install these
  // lookups.
  bool turning = false;
  // Places a slot on the same 10 x 10 grid at depth 40 that the plain list uses, so both walks
  // draw the same scene: slot 37 goes to x = 2, y = -2, and slot 137 lands on the same spot. It
  // returns true for every slot, so no object drops out of the blended walk.
  bool smoothed_matrix(int32_t slot, uint32_t, matrix34& out,
                       render3d::blend_matrices& blend) override {
    out = kx_test::translation_matrix(static_cast<float>(slot % 10) - 5.0f,
                                      static_cast<float>(slot / 10 % 10) - 5.0f, 40.0f);
    blend.active = true;
    blend.first = out;
    blend.second = out;
    // Entry 9 lies past the nine rotation entries that the turn below edits. Moving it alone gives
    // two matrices that differ by a shift and share one rotation.
    blend.second[9] += 0.1f;
    if (turning) {
      // A small turn about y between the two frames.
      blend.second[0] = blend.second[8] = 0.9998f;
      // 0.9998 and 0.02 are the cosine and sine of 0.02 radians. Their squares add up to 1 almost
      // exactly, so the matrix stays a rotation and does not scale the object.
      blend.second[2] = -0.02f;
      blend.second[6] = 0.02f;
    }
    blend.light = {0.3f, -0.8f, 0.5f, 1.0f};
    return true;
  }
  // Leaves both floats as the caller passed them.
  void lookup_view_override(const std::array<uint32_t, 8>&, float&, float&) override {}
  void smoothed_object_matrix(int32_t, int32_t, const matrix34& in, matrix34& out) override {
    out = in;
  }
  // Returning false leaves both output arguments unwritten.
  bool record_counterpart(int32_t, int32_t, render3d::blend_matrices&, matrix34&) override {
    return false;
  }
};

// Builds one display list of 200 matrices with 10 objects under each, loads it once and times
// nothing but repeated walks over it. The plain and the blended runs share that list, so the
// difference between their times is the cost of smoothing.
void smoothed_walk(benchmark::State& state) {
  const bool smoothed = state.range(0) != 0;
  const bool turning = state.range(1) != 0;
  kx_test::render_rig rig;
  rig.polygon_rom = kx_test::cube_mesh(0.4f).bytes();
  display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  list.light(0, -1, 1).colour_entries(
      0, {0x00408080, 0x00408080, 0x00408080, 0x00408080, 0x00408080, 0x00408080});
  // The address must match the one given to draw_object below, since every object names these
  // words by it.
  list.texture_words(0x40100, {1, 2, 3, 4, 5, 6});
  // The 200 slots fill the 10 x 10 grid twice, so slots 0 and 100 stand on one spot.
  for (int slot = 0; slot < 200; ++slot) {
    list.matrix(kx_test::translation_matrix(static_cast<float>(slot % 10) - 5.0f,
                                            static_cast<float>(slot / 10 % 10) - 5.0f, 40.0f));
    for (int object = 0; object < 10; ++object) list.draw_object(0x40100, 0, 0);
  }
  list.end();
  // Taken after end(), so that it holds the finished list. The renderer gets a bare pointer into
  // it below, so the vector has to stay alive and unchanged through the timed loop.
  const std::vector<uint16_t> ring = list.ring();
  // One more slot than the list has matrices, each left at its default; the matrices come from the
  // lookups.
  std::vector<render3d::smoothed_slot> slots(201);
  every_slot_blended lookups;
  lookups.turning = turning;
  rig.load_list(0, list.words());
  // The plain run skips this block and leaves the renderer's smoothing settings as the rig made
  // them.
  if (smoothed) {
    rig.renderer.smooth.on = true;
    rig.renderer.smooth.weight = 0.5f;
    rig.renderer.smooth.list = ring.data();
    rig.renderer.smooth.slots = slots;
    rig.renderer.smooth.lookups = &lookups;
  }
  size_t quads = 0;
  // Counts the quads it is handed and adds them up, so a walk that calls it several times still
  // gives one total.
  rig.renderer.quad_sink = [&quads](std::span<render3d::quad* const> pending,
                                    const render3d::view_t&, bitmap_rgb32&,
                                    const rectangle&) { quads += pending.size(); };
  for (auto _ : state) {
    // Reset for each walk; otherwise the counter would grow with the number of iterations.
    quads = 0;
    rig.walk();
    benchmark::DoNotOptimize(quads);
  }
  state.counters["quads"] = static_cast<double>(quads);
}
// There is no {0, 1} case because turning matters only when the lookups are installed.
BENCHMARK(smoothed_walk)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"smoothed", "turning"})
    ->Unit(benchmark::kMillisecond);

// 2,500 ground squares of 4 units, 10,000 edges: in a 50 x 50 grid with every
// other square 3 units higher (4,900 seams between neighbours, every edge on
// a line with a hundred others), or scattered over a 2,000-unit field at
// random heights, a quarter of them beside a partner.
std::vector<render3d::view_seam_edge> ground_edges(bool grid) {
  // Four edges are appended per square, in corner order. The partner squares below rely on this
  // when they look four entries back.
  std::vector<render3d::view_seam_edge> edges;
  uint32_t serial = 0;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    // A fixed seed and unsigned wraparound give the same field on each run. The top 24 bits
    // divided by 2^24 fit a float exactly and stay below 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int row = 0; row < 50; ++row) {
    for (int column = 0; column < 50; ++column) {
      // Counted up before use, so serials run from 1 to 2,500. The first partner is square 4, when
      // 12 edges already exist, so looking back never leaves the vector.
      serial += 1;
      float x = static_cast<float>(column) * 4.0f - 100.0f;
      float z = static_cast<float>(row) * 4.0f + 10.0f;
      float y = -5.0f + ((row + column) % 2 != 0 ? 3.0f : 0.0f);
      if (!grid) {
        if (serial % 4 != 0) {
          x = next() * 2000.0f - 1000.0f;
          z = next() * 2000.0f + 10.0f;
        } else {
          // Beside the square before it, 3 units higher.
          x = edges[edges.size() - 4].start[0] + 4.0f;
          z = edges[edges.size() - 4].start[2];
        }
        y = -5.0f + next() * 3.0f;
      }
      const std::array<std::array<float, 3>, 4> c{
          {{x, y, z}, {x + 4, y, z}, {x + 4, y, z + 4}, {x, y, z + 4}}};
      for (int k = 0; k < 4; ++k) {
        render3d::view_seam_edge e;
        // The modulo closes the outline: edge 3 runs from corner 3 back to corner 0. All squares
        // go round the same way, so a side shared by two neighbours is listed once in each
        // direction.
        e.start = c[k];
        e.end = c[(k + 1) % 4];
        e.centre = {x + 2, y, z + 2};
        e.normal = {0, 1, 0};
        e.tolerance = 2.0f;
        e.colour = 0x808080;
        // One serial for the four edges of a square, a different one for each square.
        e.object_serial = serial;
        edges.push_back(e);
      }
    }
  }
  return edges;
}

// Times seam closing alone on edges built beforehand; the store is emptied and the edges are
// assigned again in each pass, so each pass does the same work.
void close_seams(benchmark::State& state) {
  kx_test::render_rig rig;
  render3d::view_t& v = *rig.renderer.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  const std::vector<render3d::view_seam_edge> edges = ground_edges(state.range(0) != 0);
  size_t made = 0;
  for (auto _ : state) {
    // Without these two calls the quads of earlier passes would pile up in the store and be
    // counted again.
    rig.renderer.store.rewind();
    rig.renderer.store.begin_frame();
    rig.renderer.seams.edges = edges;
    rig.renderer.close_seams();
    made = rig.renderer.store.pending_quads();
    benchmark::DoNotOptimize(made);
  }
  state.counters["edges"] = static_cast<double>(edges.size());
  state.counters["quads"] = static_cast<double>(made);
}
BENCHMARK(close_seams)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMicrosecond);

// Times one camera call on inputs that stay the same: 10 car poses and 40 drawn slots. The inputs
// hold pointers to the locals here, which must outlive the loop.
void replay_camera(benchmark::State& state) {
  std::vector<render3d::car_pose> poses(10);
  std::vector<render3d::replay_slot> slots(40);
  std::vector<uint32_t> words{1, 2, 3};
  for (size_t k = 0; k < poses.size(); ++k) {
    poses[k].object_number = static_cast<uint32_t>(k + 1);
    poses[k].valid = 1;
    poses[k].rotations_valid = 1;
    poses[k].car_matrix = kx_test::translation_matrix(1, 2, static_cast<float>(k) + 10);
    for (auto& m : poses[k].view_matrices) m = kx_test::translation_matrix(0, -2, 6);
    for (auto& r : poses[k].view_rotations) r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto& a : poses[k].projection_scale) a = {64, 64};
  }
  for (size_t k = 0; k < slots.size(); ++k) {
    slots[k].matrix = kx_test::translation_matrix(0, 0, static_cast<float>(k));
    slots[k].words = words;
    // Object numbers run from 0 to 11 while the hook below accepts 1 to 10, so 7 of the 40 slots
    // (four with 0, three with 11) are no replay car.
    slots[k].object_number = static_cast<uint32_t>(k % 12);
  }
  const std::function<bool(uint32_t, uint32_t)> hook = [](uint32_t object, uint32_t) {
    return object != 0 && object <= 10;
  };
  std::vector<uint16_t> list(0x8000);
  render3d::replay_camera_inputs in;
  in.isolated_playback = true;
  in.request = {0, 0, 0, 0, 0, 2, false, 7, true, true};
  in.is_replay_car = &hook;
  in.list = list.data();
  in.smoothed = true;
  in.frame1_drawn = true;
  in.weight = 0.5f;
  in.camera_rotation_valid = true;
  in.camera_rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  in.drawn_slots = slots;
  in.drawn_poses = poses;
  // Both pose lists are the same, so no car moves between them.
  in.frame0_poses = poses;
  bool active = false;
  for (auto _ : state) {
    const render3d::replay_camera_outputs out = render3d::replay_camera(in);
    active = out.active;
    benchmark::DoNotOptimize(out);
  }
  // Shows whether the last call reported an active camera, so that a fast time from calls that
  // placed nothing can be told apart.
  state.counters["placed"] = active ? 1 : 0;
}
BENCHMARK(replay_camera)->Unit(benchmark::kMicrosecond);

}  // namespace
