// The paint hooks' costs: the face table of two 600-face models (built once
// per model pair while a race runs), and the hook time of one frame of 16
// drawn cars with rival paint on the player's models, the video effects with
// shadows and reflections on, the standalone colour and every face's surface
// hook; with an in-car replay camera on a rival, that frame's player sample,
// captured car poses, cockpit and wheels, and the replay car panel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "games/qd/paint.h"
#include "qd_paint_fixture.h"

namespace {

constexpr uint32_t rival_polygon = 0x10;
constexpr uint32_t player_polygon = 0x2000;
// 600 faces make 15 rings of 40. A model takes 6 + 600 * 10 + 1 = 6007 words, so the rival's ends
// at word 6023, below the player's start at 8192, and the player's ends at 14199, below the 16384
// words of the ROM.
constexpr int model_faces = 600;

// A closed strip of 600 quads wound round a cylinder, each on its own
// texture entry with a paint colour.
void put_cylinder(qd_test::paint_board& b, uint32_t polygon, uint32_t entry, float radius,
                  uint16_t colour) {
  std::vector<qd_test::model_face> faces;
  const auto at = [&](int k, float y) {
    // Forty steps make a full turn, so corner 40 falls on corner 0 and closes the ring.
    const float a = 6.2831853f * k / 40.0f;
    return qd_test::vec3{radius * std::cos(a), y, radius * std::sin(a)};
  };
  for (int n = 0; n < model_faces; ++n) {
    // Face 85, for example, is number 5 in the ring at height 2.
    const int k = n % 40;
    const float y = static_cast<float>(n / 40);
    const float a = 6.2831853f * (k + 0.5f) / 40.0f;
    // Only the two new corners are given, since a face starts from the last two of the face before
    // it. The normal points out at the middle of the face, hence the half step in its angle.
    faces.push_back({0x201 | qd_test::next_texture,
                     {std::cos(a), 0, std::sin(a)},
                     at(k + 1, y),
                     at(k + 1, y + 1)});
    // The texture flag advances the entry before each face, so face 0 uses entry + 1. The rival's
    // colours fill 0x101 to 0x358 and the player's 0x801 to 0xa58, without overlap.
    b.put_colour(entry + 1 + n, colour);
  }
  b.put_model(polygon, at(0, 0), at(0, 1), faces);
}

struct paint_scene : qd_test::paint_board {
  paint_scene() {
    // Must come before the models are written: the writer checks its bounds against the size set
    // here.
    machine.images().polygons.assign(4 * 0x4000, 0);
    put_cylinder(*this, rival_polygon, 0x100, 1.0f, 238);
    // The radius differs slightly from the rival's, so matching faces are close together but not
    // identical.
    put_cylinder(*this, player_polygon, 0x800, 1.1f, 486);
    put_descriptor(0x200000, rival_polygon, texture_word(0x100));
    put_descriptor(0x20000c, player_polygon, texture_word(0x800));
    put32(0xfcd3b5, 0x200000);
    put32(0xfcd3b9, 0x200000);
    put32(0xfcd239, 0x20000c);
    put32(0xfcd399, 0x20000c);
    put32(0x501320, car(0));
    // Fills the word at +16 of each colour row; the row for colour 3, chosen just below, has it at
    // 0xfcd205.
    for (uint32_t c = 0; c <= 7; ++c) put32(0xfcd195 + 32 * c + 16, 0x20000c);
    put8(0x40dca2, 3);
    set_phase(20);
    game::qd::enable_standalone_car_color(machine);
    game::qd::set_rival_cars(machine, true);
    shadows(true);
    reflections(true);
  }
  // Every car racing with a computer driver's record, the cockpit's models,
  // the driver pictures and names, and the camera in car 3.
  void add_replay() {
    put8(0x40d826, 8);
    put8(0x40d833, 0xff);
    for (int n = 0; n < 16; ++n) {
      const uint32_t record = car(n);
      put32(record, 0x80000000);
      put8(record + 4, static_cast<uint8_t>(n < 8 ? n : 12));
      put8(record + 0xb6, static_cast<uint8_t>(n % 8));
      put8(record + 0x1b0, static_cast<uint8_t>(n % 8));
      put32(record + 0x18, 0x200000);
      put32(record + 0xa8, 0x200000);
      put16(record + 0x14, static_cast<uint16_t>(100 + n));
      put_float(record + 0x44, 12.0f + n);
      put8(record + 0x1ac, static_cast<uint8_t>(n % 13));
    }
    // Has to follow the loop, which gave car 0 the rival's model like all the others.
    put32(car(0) + 0x18, 0x20000c);
    for (uint32_t d : {0x2e0740u, 0x2e91a0u, 0x2e07f0u, 0x2e0780u, 0x2e0790u, 0x2e07b0u, 0x2e05c0u,
                       0x2e05d0u, 0x2e05e0u, 0x2e05f0u, 0x200018u})
      put_descriptor(d, rival_polygon, texture_word(0x100));
    // Fourteen pointers, 56 bytes in all, share one descriptor.
    for (uint32_t a = 0xfd49c1; a < 0xfd49f9; a += 4) put32(a, 0x200018);
    for (uint32_t g = 0; g < 7; ++g) {
      put_float(0xfd37ba + 4 * g, 1.0f / static_cast<float>(g + 1));
      put32(0xfd37f2 + 4 * g, 9000);
    }
    put_float(0xff9e26, 1.0f);
    for (uint32_t c = 0; c < 8; ++c) {
      const uint32_t image = 0x2e4000 + 0x40 * c;
      put32(0xfd49a1 + 4 * c, image);
      put32(0xfd42b5 + 4 * c, image);
      put16(image + 2, 1);
      put32(image + 4, 2);
      put32(image + 8, 3);
    }
    put32(0xfd59ad, 0x2e1000);
    put8(0x2e1000, 1);
    put16(0x2e1000 + 1 + 14, 0xffff);
    put32(0xfd5aec, 0x2f0000);
    put32(0xfd5af0, 0x2f0000);
    auto& o = machine.compositor().replay_override;
    // Clears the whole override first, so fields not set below hold their defaults.
    o = {};
    o.valid = 1;
    o.mounted = 1;
    o.view = 5;
    o.car = car(3);
    o.recorded_view = 1;
    machine.compositor().replay_camera_set = true;
    // Comes last because the poses are captured from the records and the camera set up above.
    machine.frames().newer.poses = hooks().capture_object_poses();
  }
  // Runs before the base is destroyed, while the machine can still be reached, and clears the
  // camera and poses whether or not add_replay was called.
  ~paint_scene() {
    machine.compositor().replay_override = {};
    machine.compositor().replay_camera_set = false;
    machine.frames().newer.poses.clear();
  }
};

// Both models are walked before the timed loop, so only the building of the table is measured.
void face_table_600(benchmark::State& state) {
  paint_scene b;
  const auto rival = game::qd::walk_model(b.machine, rival_polygon, b.texture_word(0x100));
  const auto player = game::qd::walk_model(b.machine, player_polygon, b.texture_word(0x800));
  for (auto _ : state) {
    const std::vector<int32_t> table = game::qd::build_face_table(player, rival);
    benchmark::DoNotOptimize(table.data());
  }
  state.counters["faces"] = static_cast<double>(player.size());
}
BENCHMARK(face_table_600)->Unit(benchmark::kMillisecond);

void frame_of_16_cars(benchmark::State& state) {
  paint_scene b;
  const bool replay = state.range(0) != 0;
  if (replay) b.add_replay();
  size_t extra_count = 0, panel_blocks = 0;
  game::gameplay_callbacks& hooks = b.hooks();
  const float* rom = reinterpret_cast<const float*>(b.machine.images().polygons.data());
  uint32_t texture = 0, polygon = rival_polygon, size = 0;
  // Makes the first remap outside the timing, since that one pays for the face table. The
  // arguments are references, and polygon should come back as the player's model.
  hooks.remap_model_paint(b.car(1), texture, polygon, size);  // the table, built once
  // After this call the timed loop does not run, so a scene that was set up wrongly reports an
  // error instead of a time.
  if (polygon != player_polygon) state.SkipWithError("the rival kept its model");
  for (auto _ : state) {
    for (int n = 0; n < 16; ++n) {
      // The remap overwrites all three variables, so each car must start again from the rival's
      // values.
      texture = b.texture_word(0x100);
      polygon = rival_polygon;
      size = 0;
      hooks.remap_model_paint(b.car(n), texture, polygon, size);
      game::object_hooks h = hooks.draw_object(b.car(n), texture, polygon, size, rom);
      for (int face = 0; face < model_faces; ++face) {
        game::surface_effects s;
        // 486 is the colour written to the player's faces, the model the rivals are now drawn
        // with.
        s.texture_word = 486;
        // The colour hook may be empty and is tested first. The surface hook is called untested
        // and relies on the shadows and reflections that the scene switches on. One frame makes 16
        // * 600 = 9600 such calls.
        if (h.colour_modifier) s.texture_word = h.colour_modifier(s.texture_word);
        h.surface_effects(face, 0x201, {0, -0.99f, -0.1f}, true, s);
        benchmark::DoNotOptimize(s);
      }
      if (replay) {
        const std::vector<game::extra_model> extras = hooks.extra_models(b.car(n), polygon);
        benchmark::DoNotOptimize(extras.data());
        // Starts over at car 0, so the counter reports the extra models of one frame and not a
        // total over all iterations.
        extra_count = n == 0 ? extras.size() : extra_count + extras.size();
      }
    }
    if (replay) {
      // The result is dropped; the call is made as part of the frame's replay work, ahead of the
      // captures.
      hooks.filter_read32(0xfe48dc, 0x501a2c, 0);
      const game::logic_record record = hooks.capture_logic_record();
      benchmark::DoNotOptimize(record);
      const std::vector<game::object_pose> poses = hooks.capture_object_poses();
      const std::vector<game::side_panel_item> panel = hooks.side_panel();
      benchmark::DoNotOptimize(poses.data());
      benchmark::DoNotOptimize(panel.data());
      panel_blocks = panel.size();
      // Guards the measurement: with a pose or most of the panel missing, the time would describe
      // less work than intended.
      if (poses.size() != 16 || panel.size() < 20)
        state.SkipWithError("the replay parts are missing");
    }
  }
  // Both counters stay 0 in the run without the replay.
  state.counters["extra_models"] = static_cast<double>(extra_count);
  state.counters["panel_blocks"] = static_cast<double>(panel_blocks);
}
BENCHMARK(frame_of_16_cars)->Arg(0)->Arg(1)->ArgName("replay")->Unit(benchmark::kMicrosecond);

}  // namespace
