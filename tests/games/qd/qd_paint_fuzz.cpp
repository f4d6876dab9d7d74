// Any ROM tables, polygon ROM, texture RAM and game memory: the liveries,
// rival paint and video effects answer without a crash or a sanitizer report,
// a remapped rival's polygon lies inside the polygon ROM and every face
// table entry inside texture RAM.
//
// Input: a settings byte (bit 0 rival cars on the player's models, bit 1
// shadows, bit 2 reflections, bit 3 the standalone colour, bit 4 a replay
// override in the car), a byte choosing the polygon ROM's size, a seed, then
// bytes taken directly as the first words of the polygon ROM.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "qd_fuzz_support.h"
#include "qd_paint_fixture.h"
#include "support/fuzz_input.h"

namespace {

using qd_test::random_bytes;

void check(bool condition, const char* what) {
  qd_test::fuzz_check(condition, "qd paint fuzz", what);
}

float small_float(random_bytes& r) {
  return static_cast<float>(static_cast<int32_t>(r.next() % 2001) - 1000) / 100.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  qd_test::paint_board b;
  kx_test::fuzz_input in{data, size};
  const uint8_t settings = in.byte();
  const uint32_t words = 64 * (uint32_t{in.byte()} + 1);
  b.machine.images().polygons.assign(4 * size_t{words}, 0);
  random_bytes r{in.value() | 1};
  game::qd::set_rival_cars(b.machine, settings & 1);
  b.shadows(settings & 2);
  b.reflections(settings & 4);
  b.state().standalone_car_color = (settings & 8) ? 1 : 0;

  // Models: mostly well-formed faces with any flag bits, sometimes any word.
  for (uint32_t w = 0; w < words; ++w) {
    const uint32_t pick = r.next() % 10;
    if (pick == 0) {
      b.put_polygon_word(w, r.next());
    } else if (w % 10 == 6) {
      b.put_polygon_word(w, (r.next() & 0x3301) | ((r.next() & 7) == 0 ? 0 : 1 + (r.next() & 1)));
    } else {
      b.put_polygon_float(w, small_float(r));
    }
  }
  for (uint32_t w = 0; !in.empty() && w < words; ++w) b.put_polygon_word(w, in.value());
  // Descriptors naming those models, and the tables pointing at them.
  for (uint32_t d = 0x200000; d < 0x200400; d += 12) {
    b.put32(d, (r.next() & 3) ? (r.next() % words) / 10 * 10 : r.next());
    b.put32(d + 4, (r.next() & 3) ? 0x40000 + r.next() % 0x800 : r.next());
  }
  const auto descriptor = [&] {
    return (r.next() & 7) ? 0x200000 + 12 * (r.next() % 85) : r.next();
  };
  for (uint32_t a = 0xfcd195; a < 0xfcd595; a += 4) b.put32(a, descriptor());
  for (uint32_t a = 0xfd377a; a < 0xfd37ba; a += 4) b.put32(a, descriptor());
  for (uint32_t a = 0xfd4a39; a < 0xfd4a45; a += 4) b.put32(a, descriptor());
  for (uint32_t e = 0; e < 0x1000; ++e) b.put_colour(e, static_cast<uint16_t>(r.next()));
  const uint16_t paint[] = {2, 7, 19, 31, 238, 246, 394, 486, 601, 867};
  for (uint32_t e = 0; e < 0x1000; e += 1 + r.next() % 5) b.put_colour(e, paint[r.next() % 10]);
  b.put32(0x501320, 0x400d00 + 640 * (r.next() % 17));
  b.put8(0x501138, (r.next() & 1) ? 20 : 18);
  b.put8(0x40dca2, static_cast<uint8_t>(r.next() % 10));
  auto& override = b.machine.compositor().replay_override;
  override = {};
  if (settings & 16) {
    override.valid = 1;
    override.mounted = r.next() & 1;
    override.car = 0x400d00 + 640 * (r.next() % 16);
  }

  game::gameplay_callbacks& hooks = b.hooks();
  const float* rom = reinterpret_cast<const float*>(b.machine.images().polygons.data());
  for (int n = 0; n < 24; ++n) {
    const uint32_t object = (r.next() & 1)
                                ? 0x400d00 + 640 * (r.next() % 17) + ((r.next() & 7) == 0 ? 4 : 0)
                                : r.next();
    uint32_t polygon = b.word_at(0x200000 + 12 * (r.next() % 85));
    uint32_t texture = 0x40000;
    uint32_t model_size = 0;
    hooks.remap_model_paint(object, texture, polygon, model_size);
    game::object_hooks h = hooks.draw_object(object, texture, polygon & 0x7fffff, model_size,
                                             (r.next() & 3) ? rom : nullptr);
    for (int face = 0; face < 6 && h.surface_effects; ++face) {
      game::surface_effects s;
      s.texture_word = static_cast<uint16_t>(r.next());
      const std::array<float, 3> normal{small_float(r), small_float(r), small_float(r)};
      h.surface_effects(static_cast<int>(r.next() % 200), r.next(), normal, r.next() & 1, s);
      check(s.reflect_kind <= 2, "reflection kind");
    }
    if (h.colour_modifier) h.colour_modifier(static_cast<uint16_t>(r.next()));
  }
  hooks.on_frame_end();

  // The walk and the face table straight over the model at any word.
  for (int n = 0; n < 4; ++n) {
    try {
      const auto a =
          game::qd::walk_model(b.machine, r.next() % (words + 8), 0x40000 + r.next() % 64);
      const auto c =
          game::qd::walk_model(b.machine, r.next() % (words + 8), 0x40000 + r.next() % 64);
      const auto table = game::qd::build_face_table(a, c);
      check(table.size() == a.size(), "table size");
      for (int32_t entry : table)
        check(entry == -1 || (entry >= 0 && entry < int32_t(game::qd::texture_entries)), "entry");
    } catch (const game::qd::game_data_fault&) {
    }
  }
  override = {};
  return 0;
}
