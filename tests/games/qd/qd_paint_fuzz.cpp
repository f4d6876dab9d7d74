// Any ROM tables, polygon ROM, texture RAM and game memory: the liveries,
// rival paint and video effects, the replay cockpit, the captured car poses
// and the replay car panel answer without a crash or a sanitizer report, a
// remapped rival's polygon lies inside the polygon ROM, every face table
// entry inside texture RAM, every pose names a car record and every panel
// block holds its width times height codes.
//
// Input: a settings byte (bit 0 rival cars on the player's models, bit 1
// shadows, bit 2 reflections, bit 3 the standalone colour, bit 4 a replay
// override in the car, bit 5 a replay override of any view), a byte choosing the polygon ROM's
// size, a seed, then bytes taken directly as the first words of the polygon ROM.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

  // The replay side: car records and tables of any content, mostly near the
  // values the game keeps.
  for (int k = 0; k < 16; ++k) {
    const uint32_t car = 0x400d00 + 640 * static_cast<uint32_t>(k);
    for (uint32_t at :
         {0x4u,  0x14u, 0x44u, 0x4cu, 0x4eu,  0x50u,  0x52u,  0x70u,  0xa6u,  0xb4u,
          0xb6u, 0xe5u, 0xe7u, 0xe9u, 0x10du, 0x15eu, 0x162u, 0x191u, 0x1acu, 0x1b0u}) {
      b.put32(car + at, (r.next() & 1) ? r.next() % 16 : r.next());
    }
    if (r.next() & 1) b.put_float(car + 0x44, small_float(r));
    if (r.next() & 1) b.put8(car + 0x1ac, static_cast<uint8_t>(r.next() % 14));
    b.put32(car, (r.next() & 3) ? 0x80000000 | (r.next() & 0x1e0000) : r.next());
    b.put32(car + 0x18, descriptor());
    b.put32(car + 0xa8, descriptor());
    b.put32(car + 0xa2, descriptor());
  }
  for (uint32_t a : {0x2e0740u, 0x2e91a0u, 0x2e07f0u, 0x2e0780u, 0x2e0790u, 0x2e07b0u, 0x2e05c0u,
                     0x2e05d0u, 0x2e05e0u, 0x2e05f0u}) {
    b.put32(a, (r.next() & 3) ? 1 + r.next() % words : r.next());
  }
  for (uint32_t a = 0xfd49c1; a < 0xfd49f9; a += 4) b.put32(a, descriptor());
  for (uint32_t a = 0xfd37ba; a < 0xfd3890; a += 4) b.put_float(a, small_float(r));
  for (uint32_t a = 0xff15ca; a < 0xff15fa; a += 4) b.put_float(a, small_float(r));
  for (uint32_t a = 0x501b00; a < 0x501b30; a += 4) b.put_float(a, small_float(r));
  b.put32(0xff9e26, (r.next() & 1) ? 0x3fc00000 : r.next());
  // Tables of ROM images (some at the ROM's end), driver tables and names.
  const auto rom_address = [&] {
    return (r.next() & 3) ? 0x2e4000 + (r.next() % 64) * 16 : 0xffff00 + r.next() % 0x100;
  };
  for (uint32_t a = 0xfd49a1; a < 0xfd49c1; a += 4) b.put32(a, rom_address());
  for (uint32_t a = 0xfd42b5; a < 0xfd42d5; a += 4) b.put32(a, rom_address());
  for (uint32_t a = 0x2e4000; a < 0x2e4400; a += 4) b.put32(a, r.next() % 5);
  for (uint32_t a = 0xfd59ad; a < 0xfd59b9; a += 4) b.put32(a, rom_address());
  for (uint32_t a = 0xfd5aec; a < 0xfd5b30; a += 4) b.put32(a, r.next());
  for (uint32_t a : {0x40d826u, 0x40d833u, 0x501120u, 0x5011a4u, 0x501934u, 0x40dc8bu, 0x50140au})
    b.put32(a, (r.next() & 1) ? r.next() % 9 : r.next());
  b.put8(0x501138, (r.next() & 1) ? 20 : static_cast<uint8_t>(r.next()));
  override = {};
  if (settings & 32) {
    override.valid = 1;
    override.mounted = r.next() & 1;
    override.view = static_cast<int32_t>(r.next() % 7);
    override.car = (r.next() & 3) ? 0x400d00 + 640 * (r.next() % 16) : r.next() % 2;
  }
  b.machine.compositor().replay_camera_set = r.next() & 1;

  hooks.filter_read32(0xfe48dc, 0x501a2c, r.next());
  const game::logic_record record = hooks.capture_logic_record();
  check(record.valid <= 1, "sample flag");
  b.machine.frames().newer.poses = hooks.capture_object_poses();
  for (const game::object_pose& pose : b.machine.frames().newer.poses) {
    uint32_t car = 0;
    std::memcpy(&car, pose.bytes.data(), 4);
    check(game::qd::car_record_index(car) > 0, "pose car");
  }
  for (int n = 0; n < 8; ++n) {
    const uint32_t object = 0x400d00 + 640 * (r.next() % 16);
    const uint32_t polygon = b.word_at(0x200000 + 12 * (r.next() % 85));
    for (const game::extra_model& m : hooks.extra_models(object, polygon))
      check(m.polygon > 0 && m.polygon < words && m.object_number == object, "extra model");
  }
  for (const game::side_panel_item& item : hooks.side_panel()) {
    check(item.width > 0 && item.height > 0 &&
              item.tiles.size() == size_t(item.width) * size_t(item.height),
          "panel block");
  }
  b.machine.frames().newer.poses.clear();
  override = {};
  return 0;
}
