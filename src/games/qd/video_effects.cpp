// How the racing game's objects and faces take part in the ray-traced
// shadows and reflections: traced objects, water, car paint, lamp and tunnel
// light faces, and upward faces lifted against shadow artefacts.

#include <algorithm>
#include <bit>
#include <memory>

#include "base/log/log.h"
#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"
#include "video/render3d/render_state.h"

namespace game::qd {

namespace {

// Set on a polygon word whose model data is not the polygon ROM: it then
// matches no model list.
constexpr uint32_t outside_rom_bit = 0x800000;
// Programs shorter than this lack the coloured-model table.
constexpr size_t livery_rom_bytes = 16599621;

// What classify learns about one object's model, gathered once and then read by surface for each
// face. The defaults stand for a model that matches nothing.
struct effect_record {
  bool shadows = false;
  bool reflections = false;
  uint32_t polygon = 0;
  bool light_model = false;
  bool is_static = false;
  bool lamp1 = false;
  bool lamp2 = false;
  bool body = false;
  bool car = false;
  bool livery_match = false;
  bool player_body = false;
  bool rival_body = false;
  // One byte per face in model order, nonzero where the face is paint; consulted only when
  // livery_match is set.
  std::vector<uint8_t> face_table;
  // The colour code that also counts as paint on this model, or -1 for none.
  int32_t reference = -1;
  bool player_own = false;
  bool player_seat = false;
};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Whether b = first + step k for some k in 0..count-1.
bool in_family(uint32_t b, uint32_t first, uint32_t step, uint32_t count) {
  // The first test guards the unsigned subtraction. With first 0x180004, step 1421 and count 32,
  // the last member is 0x180004 + 31 * 1421 = 0x18ac17.
  return b >= first && (b - first) % step == 0 && (b - first) / step < count;
}

// The polygon word of the descriptor named at a ROM word; ~0 when the word
// names no descriptor.
uint32_t named_polygon(const karvex& machine, uint32_t word_address) {
  // Both the word and the descriptor it names are checked first, because the unchecked reads rely
  // on it.
  if (!rom_block(machine, word_address, 4)) return ~0u;
  const uint32_t descriptor = rom_word_unchecked(machine, word_address);
  if (!descriptor_address(descriptor) || !rom_block(machine, descriptor, 8)) return ~0u;
  return rom_word_unchecked(machine, descriptor);
}

// Marks the paint faces of the reference model named at `field` of row 0.
void walk_reference(const karvex& machine, effect_record& e, uint32_t field) {
  const uint32_t descriptor = rom_word(machine, coloured_model_rows + field);
  const uint64_t words = polygon_words(machine);
  // The order matters: the descriptor must pass before its words are read unchecked. The 16 words
  // are the two starting points and one record, added in 64 bits so that the sum cannot wrap.
  const bool valid = descriptor_address(descriptor) && rom_block(machine, descriptor, 8) &&
                     uint64_t{rom_word_unchecked(machine, descriptor)} + 16 <= words &&
                     rom_word_unchecked(machine, descriptor + 4) < 0x100000;
  if (!valid) {
    log_once({"qd", "reference livery"}, "QD: invalid reference livery model at table field %d\n",
             static_cast<int>(field));
    return;
  }
  const uint32_t p = rom_word_unchecked(machine, descriptor);
  int64_t entry = int64_t{rom_word_unchecked(machine, descriptor + 4)} - texture_word_base;
  const auto& rom = machine.images().polygons;
  // Six words of starting points are skipped, then each ten-word record adds one byte, which keeps
  // the table's index equal to the face number. An early stop leaves the table short, and surface
  // takes faces past its end as unpainted.
  for (uint64_t flag = uint64_t{p} + 6; flag < words; flag += 10) {
    const uint8_t* at = rom.data() + 4 * flag;
    const uint32_t w = at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
    if ((w & 3) == 0) break;
    if (w & 0x1000) entry += 1;
    if (entry < 0 || entry >= texture_entries) break;
    const int32_t code = colour_code_at(machine, entry);
    e.face_table.push_back(code == 2 || code == 19 || code == 31 || code == 394);
  }
}

// Tests run from general to particular and return early: scenery stops at is_static, and an object
// that is no car keeps only its body flag. Only cars with reflections on reach the livery tables.
void classify(karvex& machine, effect_record& e, uint32_t a, uint32_t b) {
  // Body: the 32-model and 128-model scenery families.
  e.body = in_family(b, 0x180004, 1421, 32) ||
           ((b < 0x180004 || b > 0x18ac17) && in_family(b, 0x18b1a4, 1331, 128));
  if (a < 0x400000 || a > 0x40ffff) {
    e.is_static = true;
    if (b == 0x8168 || b == 0x101c0 || b == 0x16210 || b == 0x1c2f6) {
      e.light_model = true;
      e.body = false;
    }
    return;
  }
  if (car_index(a) < 0) return;
  e.car = true;
  e.lamp1 = in_family(b, 0x241664, 2401, 16);
  static constexpr uint32_t lamp2_models[] = {0x280019, 0x280402, 0x28dbbe, 0x28e097};
  e.lamp2 = listed(lamp2_models, b) || in_family(b, 0x2809df, 2001, 27);
  // What follows serves reflections alone, so the table searches are spared when they are off.
  if (!e.reflections) return;
  const uint32_t player = ram_word(machine, player_car_address);
  if (machine.images().maincpu.size() >= livery_rom_bytes) {
    // The first match wins: the break leaves the row and livery_match ends the outer loop.
    for (uint32_t r = 0; r < 8 && !e.livery_match; ++r) {
      const uint32_t row = coloured_model_rows + 32 * r;
      for (uint32_t field : {0u, 4u, 8u, 12u, 16u}) {
        if (named_polygon(machine, row + field) != b) continue;
        e.livery_match = true;
        e.player_seat = field == 8 && a == player;
        // The reference colour comes from the matched row, but the face table always from row 0's
        // model in the same field. A match in row 5 at field 4 takes its colour from row 5, field
        // 16, and its faces from row 0, field 4.
        e.reference = reference_colour(machine, rom_word(machine, row + 16));
        walk_reference(machine, e, field);
        break;
      }
    }
  }
  if (a == player && named_polygon(machine, player_own_body_word) == b) {
    e.player_own = true;
    e.player_seat = true;
  }
  // Row 0 of the rival table is tested here as a player model, which is why the rival search below
  // starts at row 1.
  bool named_player_model = named_polygon(machine, rival_model_rows + 4) == b;
  for (uint32_t k = 0; k < 16 && !named_player_model; ++k)
    named_player_model = named_polygon(machine, player_paint_models + 4 * k) == b;
  for (uint32_t k = 0; k < 3 && !named_player_model; ++k)
    named_player_model = named_polygon(machine, player_seat_models + 4 * k) == b;
  e.player_body = e.livery_match || e.player_own || named_player_model;
  for (uint32_t j = 1; j <= 15 && !e.rival_body; ++j) {
    const uint32_t row = rival_model_rows + 32 * j;
    for (uint32_t field : {0u, 4u, 12u, 16u})
      if (named_polygon(machine, row + field) == b) e.rival_body = true;
  }
  // This comes after the livery search so that the player's current colour replaces the reference
  // found there. Colour byte 3 reads the word at 16 + 32 * 3 = 112 bytes into the table; 0 or a
  // value above 7 leaves the reference as it was.
  if (a == player && e.player_body) {
    const uint8_t c = ram_byte(machine, colour_byte_address);
    if (c >= 1 && c <= 7)
      e.reference = reference_colour(machine, rom_word(machine, coloured_model_rows + 16 + 32 * c));
  }
}

// Up is negative y. Comparing squares asks for a y share of at least 0.8 of the length, about 37
// degrees from vertical, without a root or a unit normal; a zero normal fails the first test.
bool up_face(const std::array<float, 3>& n) {
  const float y2 = n[1] * n[1];
  return n[1] < 0.0f && y2 >= 0.64f * (n[0] * n[0] + y2 + n[2] * n[2]);
}

bool lifted_colour(int32_t f) {
  switch (f) {
    case 573:
    case 579:
    case 590:
    case 591:
    case 688:
    case 690:
    case 691:
    case 836:
    case 865:
    case 866:
      return true;
    default:
      return f >= 652 && f <= 655;
  }
}

// The upper bound also turns away models outside the polygon ROM, whose word carries
// outside_rom_bit.
bool water(uint32_t b, int32_t f, const std::array<float, 3>& n) {
  if (b > 0x7ffff) return false;
  const bool colour = f == 601 || f == 602 || f == 603 || f == 629 || f == 631 || f == 632 ||
                      (f >= 699 && f <= 702) || (f >= 789 && f <= 791);
  return colour && up_face(n);
}

bool paint_test(int32_t f, int32_t reference, bool rival) {
  if (f == 2 || f == 31 || f == 238 || f == 246) return true;
  if (reference != -1 && f == reference) return true;
  return rival && (f == 7 || f == 8 || f == 19 || f == 260 || (f >= 262 && f <= 271) || f == 496);
}

// Light group, emission, shadow, tracing and hiding are written for every face, but reflect_kind
// and the reflection normal are only set when they apply, so otherwise the caller's values stand.
void surface(const effect_record& e, int n, uint32_t w, const std::array<float, 3>& normal,
             bool tracing, game::surface_effects& s) {
  // Taken before any recolouring, so every later test sees the face's own colour.
  const int32_t f = s.texture_word & 0x3ff;
  const bool up = up_face(normal);
  const float y = normal[1];
  bool plain = false;
  s.light_group = 0;
  s.emission = 0.0f;
  if (tracing && e.shadows) {
    if (e.light_model && y < 0.0f) {
      // Only the ten colour bits change and the upper six stay: 0x061b (colour 539) becomes 0x061d
      // (colour 541).
      if (f == 539) s.texture_word = static_cast<uint16_t>((s.texture_word & 0xfc00) | 541);
      if (f == 542) s.texture_word = static_cast<uint16_t>((s.texture_word & 0xfc00) | 540);
    }
    // Only triangles of a lamp model glow. A model that is lamp2, or both kinds, gets the weaker
    // emission.
    if (e.reflections && (w & 3) == 2 && (e.lamp1 || e.lamp2)) {
      s.light_group = 1;
      s.emission = e.lamp1 && !e.lamp2 ? 1.0f : 0.125f;
    } else if (e.reflections && f == 867 && e.is_static) {
      static constexpr uint32_t tunnel_lights[] = {0xa41d3, 0xa4a12, 0xa7be5, 0xa9b08};
      s.emission = listed(tunnel_lights, e.polygon) ? 1.0f : 0.0f;
      plain = true;
    }
  }
  // Faces from the 101st of a body model onward are kept out of ray tracing.
  const bool deep_body_face = e.body && n > 99;
  // Lifted faces take no shadow and are traced only with reflections on. This branch does not
  // depend on `tracing` or shadows, which is why surface_effects_matter must look for such faces
  // even with both effects off.
  if (!plain && e.is_static && lifted_colour(f) && up) {
    s.no_shadow = 1;
    s.depth_offset = 0.05f;
    s.ray_trace = !e.reflections || deep_body_face ? 0 : 1;
  } else {
    s.no_shadow = 0;
    s.ray_trace = deep_body_face ? 0 : 1;
  }
  s.hide = tracing && e.shadows && (w & 0x2000) && (e.polygon == 0x12a822 || e.polygon == 0x12a927);
  if (!e.reflections) return;
  // Water returns at once, so the paint test below cannot overwrite its kind.
  if (water(e.polygon, f, normal)) {
    s.reflect_kind = 1;
    return;
  }
  if (e.car || e.player_body || e.rival_body) {
    // A livery match is decided by face number alone, with n checked against the table; the colour
    // tests serve the other models.
    const bool marked =
        e.livery_match ? n >= 0 && static_cast<size_t>(n) < e.face_table.size() &&
                             e.face_table[static_cast<size_t>(n)]
                       : paint_test(f, e.reference, e.rival_body) || (e.player_own && f == 244);
    if (marked) s.reflect_kind = 2;
  }
  // A painted face that points almost straight up with a slight lean to negative z reflects as if
  // level: (0, -0.97, -0.2) is replaced by (0, -1, 0).
  if (s.reflect_kind == 2 && e.player_seat && y < -0.95f && normal[2] < -0.15f) {
    s.reflect_normal = {0.0f, -1.0f, 0.0f};
    s.has_reflect_normal = 1;
  }
}

}  // namespace

// Tells whether the surface hook could matter for this model. False is given only for an object in
// the non-static range or a model read to its end without a lifted face; any doubt gives true.
bool surface_effects_matter(const karvex& machine, uint32_t object, uint32_t texture,
                            uint32_t polygon, const float* model) {
  const render3d::renderer_state& r = machine.renderer();
  if (r.rt_shadows_on() || r.rt_reflections_on()) return true;
  if (object >= 0x400000 && object <= 0x40ffff) return false;  // not static: nothing is lifted
  const auto& rom = machine.images().polygons;
  // Model data held elsewhere is not read here, so the answer must be the cautious one.
  if (model != reinterpret_cast<const float*>(rom.data())) return true;
  const uint64_t words = rom.size() / 4;
  const auto word = [&rom](uint64_t index) {
    const uint8_t* at = rom.data() + 4 * index;
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
  };
  int64_t entry = int64_t{texture} - texture_word_base;
  // Records as the renderer reads them: the texture entry steps before the
  // record's word is read, and a record that only places an edge is not drawn.
  for (uint64_t record = uint64_t{polygon} + 6; record + 9 < words; record += 10) {
    const uint32_t h = word(record);
    if ((h & 3) == 0) return false;
    if (h & 0x1000) entry += 1;
    // The skip has to follow the entry step, since an undrawn record can still move the entry for
    // the faces after it.
    if (((h >> 8) & 3) == 0) continue;
    const uint16_t colour = texture_entry(machine, entry);
    if (colour == 0xffff) return true;  // a paint code's face, which the renderer decides
    const std::array<float, 3> normal{std::bit_cast<float>(word(record + 1)),
                                      std::bit_cast<float>(word(record + 2)),
                                      std::bit_cast<float>(word(record + 3))};
    if (lifted_colour(colour & 0x3ff) && up_face(normal)) return true;
  }
  return true;  // a model the renderer finds broken: left as it is
}

// Reads the effect settings and classifies the model now, for a hook that runs later; a change of
// settings needs new hooks. The hook shares ownership of the record, which keeps it alive after
// this returns.
game::object_hooks video_effects(karvex& machine, unsigned int object, unsigned int polygon,
                                 const float* model) {
  game::object_hooks hooks;
  auto e = std::make_shared<effect_record>();
  e->shadows = machine.renderer().rt_shadows_on();
  e->reflections = machine.renderer().rt_reflections_on();
  const auto* rom = reinterpret_cast<const float*>(machine.images().polygons.data());
  e->polygon = polygon | (model != rom ? outside_rom_bit : 0);
  const uint32_t b = e->polygon;
  // One model is never traced, and a second is left out only while shadows are on.
  hooks.traced = (b == 0x100ede || (b == 0x106ec4 && e->shadows)) ? 0 : 1;
  try {
    // A fault in the game's data is reported and not passed on: the hook is still installed, with
    // whatever classify had set by then.
    classify(machine, *e, object, b);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
  hooks.surface_effects = [e](int n, uint32_t w, const std::array<float, 3>& normal, bool tracing,
                              game::surface_effects& s) { surface(*e, n, w, normal, tracing, s); };
  return hooks;
}

}  // namespace game::qd
