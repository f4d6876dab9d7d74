// The paint hooks' costs: the face table of two 600-face models (built once
// per model pair while a race runs), and the hook time of one frame of 16
// drawn cars with rival paint on the player's models, the video effects with
// shadows and reflections on, the standalone colour and every face's surface
// hook.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "games/qd/paint.h"
#include "qd_paint_fixture.h"

namespace {

constexpr uint32_t rival_polygon = 0x10;
constexpr uint32_t player_polygon = 0x2000;
constexpr int model_faces = 600;

// A closed strip of 600 quads wound round a cylinder, each on its own
// texture entry with a paint colour.
void put_cylinder(qd_test::paint_board& b, uint32_t polygon, uint32_t entry, float radius,
                  uint16_t colour) {
  std::vector<qd_test::model_face> faces;
  const auto at = [&](int k, float y) {
    const float a = 6.2831853f * k / 40.0f;
    return qd_test::vec3{radius * std::cos(a), y, radius * std::sin(a)};
  };
  for (int n = 0; n < model_faces; ++n) {
    const int k = n % 40;
    const float y = static_cast<float>(n / 40);
    const float a = 6.2831853f * (k + 0.5f) / 40.0f;
    faces.push_back({0x201 | qd_test::next_texture,
                     {std::cos(a), 0, std::sin(a)},
                     at(k + 1, y),
                     at(k + 1, y + 1)});
    b.put_colour(entry + 1 + n, colour);
  }
  b.put_model(polygon, at(0, 0), at(0, 1), faces);
}

struct paint_scene : qd_test::paint_board {
  paint_scene() {
    machine.images().polygons.assign(4 * 0x4000, 0);
    put_cylinder(*this, rival_polygon, 0x100, 1.0f, 238);
    put_cylinder(*this, player_polygon, 0x800, 1.1f, 486);
    put_descriptor(0x200000, rival_polygon, texture_word(0x100));
    put_descriptor(0x20000c, player_polygon, texture_word(0x800));
    put32(0xfcd3b5, 0x200000);
    put32(0xfcd3b9, 0x200000);
    put32(0xfcd239, 0x20000c);
    put32(0xfcd399, 0x20000c);
    put32(0x501320, car(0));
    for (uint32_t c = 0; c <= 7; ++c) put32(0xfcd195 + 32 * c + 16, 0x20000c);
    put8(0x40dca2, 3);
    set_phase(20);
    game::qd::enable_standalone_car_color(machine);
    game::qd::set_rival_cars(machine, true);
    shadows(true);
    reflections(true);
  }
};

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
  game::gameplay_callbacks& hooks = b.hooks();
  const float* rom = reinterpret_cast<const float*>(b.machine.images().polygons.data());
  uint32_t texture = 0, polygon = rival_polygon, size = 0;
  hooks.remap_model_paint(b.car(1), texture, polygon, size);  // the table, built once
  if (polygon != player_polygon) state.SkipWithError("the rival kept its model");
  for (auto _ : state) {
    for (int n = 0; n < 16; ++n) {
      texture = b.texture_word(0x100);
      polygon = rival_polygon;
      size = 0;
      hooks.remap_model_paint(b.car(n), texture, polygon, size);
      game::object_hooks h = hooks.draw_object(b.car(n), texture, polygon, size, rom);
      for (int face = 0; face < model_faces; ++face) {
        game::surface_effects s;
        s.texture_word = 486;
        if (h.colour_modifier) s.texture_word = h.colour_modifier(s.texture_word);
        h.surface_effects(face, 0x201, {0, -0.99f, -0.1f}, true, s);
        benchmark::DoNotOptimize(s);
      }
    }
  }
}
BENCHMARK(frame_of_16_cars)->Unit(benchmark::kMicrosecond);

}  // namespace
