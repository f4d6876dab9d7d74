// The player car's standalone colour (the coloured models copied into its
// record each frame, its paint faces recoloured while drawn), rival cars
// drawn on the player car's models in their own paint, and the draw hook
// that joins them with the video effects and the skip flag.

#include <map>
#include <memory>
#include <utility>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

using face_table = std::vector<int32_t>;

// The car the paint hook last drew on the player's models, and the face
// tables of every (rival colour source, player model) pair seen so far; a
// null table marks a pair whose models cannot be a paint source.
struct rival_paint_mapping {
  // The car whose model was last replaced. It is 0 when the latest remap call replaced nothing,
  // which is why the draw hook tests for 0 before comparing.
  uint32_t object = 0;
  // The player model's polygon word put in place of the rival's. The draw hook compares it as well
  // as the object, so other models drawn for the same car are not painted from this table.
  uint32_t polygon = 0;
  std::shared_ptr<const face_table> table;
  std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const face_table>> tables;
};

// Phase 19 does not pass, although it lies between the two accepted values. The frame-end copy and
// the recolouring while drawing both rely on this test, so a change here affects both.
bool racing_colour_phase(const karvex& machine) {
  const int phase = race_phase(machine);
  return (phase == 18 || phase == 20) && ram_byte(machine, colour_lock_address) == 0;
}

// A descriptor's words: polygon word index and texture word.
struct model_words {
  uint32_t polygon;
  uint32_t texture;
};
model_words descriptor_words(const karvex& machine, uint32_t descriptor) {
  return {rom_word(machine, descriptor), rom_word(machine, descriptor + 4)};
}

// A failure in either walk gives a null table. A fault from build_face_table is not caught here:
// it passes through remap_model_paint to the hook's own handler, before the texture or polygon
// word has been changed.
std::shared_ptr<const face_table> make_table(const karvex& machine, uint32_t rival,
                                             uint32_t player) {
  const model_words r = descriptor_words(machine, rival);
  const model_words p = descriptor_words(machine, player);
  std::vector<paint_face> player_faces;
  std::vector<paint_face> rival_faces;
  try {
    player_faces = walk_model(machine, p.polygon, p.texture);
    rival_faces = walk_model(machine, r.polygon, r.texture);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    return nullptr;  // the same ROM gives the same answer: kept as no source
  }
  return std::make_shared<const face_table>(build_face_table(player_faces, rival_faces));
}

void remap_model_paint(karvex& machine, const gameplay_state& state, rival_paint_mapping& mapping,
                       uint32_t object, uint32_t& texture, uint32_t& polygon, uint32_t& size) {
  // Cleared ahead of every early return, so that a model left as it is cannot be painted with the
  // table of the one before.
  mapping.object = 0;
  mapping.polygon = 0;
  mapping.table.reset();
  if (!state.player_rival_cars || car_index(object) < 0 ||
      object == ram_word(machine, player_car_address)) {
    return;
  }
  // Finds the row by content: the first row with a descriptor whose polygon word equals the one
  // being drawn names the rival. Row 3, for example, starts at 0xfcd395 + 96 = 0xfcd3f5.
  for (uint32_t r = 1; r <= 15; ++r) {
    const uint32_t row = rival_model_rows + 32 * r;
    for (uint32_t field : {0u, 4u, 12u}) {
      const uint32_t named = rom_word(machine, row + field);
      if (!descriptor_address(named) || rom_word(machine, named) != polygon) continue;
      uint32_t player_word = field == 12 ? player_parts_word : player_body_word;
      const auto& override = machine.compositor().replay_override;
      // A valid replay override for this car decides the model whichever field matched, so it also
      // replaces the parts choice made for +12.
      if (override.valid && override.car == object)
        player_word = override.mounted ? player_seat_word : player_body_word;
      const uint32_t player = rom_word(machine, player_word);
      // The colour source is the row's word +4 even when +0 or +12 matched.
      const uint32_t rival = rom_word(machine, row + 4);
      if (!descriptor_address(player) || !descriptor_address(rival)) {
        raise_fault("rival paint row", "QD rival paint: invalid body descriptor in row %d",
                    static_cast<int>(r));
      }
      const auto key = std::make_pair(rival, player);
      auto found = mapping.tables.find(key);
      // A null result is stored too, so a pair that cannot be walked is tried and reported once.
      if (found == mapping.tables.end())
        found = mapping.tables.emplace(key, make_table(machine, rival, player)).first;
      if (!found->second) return;  // no paint source: the rival keeps its own model
      const model_words p = descriptor_words(machine, player);
      polygon = p.polygon;
      texture = p.texture;
      size = 0;
      // Filled in only after everything that can raise a fault, so the mapping and the replaced
      // words agree.
      mapping.object = object;
      mapping.polygon = p.polygon;
      mapping.table = found->second;
      return;
    }
  }
}

// Compares the polygon word behind 20 descriptor addresses: one in row 0 of the rival table, 16
// paint models and 3 seat models. The last word read ends at 0xfd4a39 + 12 = 0xfd4a45, the length
// standalone_colour_rom_bytes asks for.
bool standalone_paint_model(const karvex& machine, uint32_t polygon) {
  const auto names = [&](uint32_t word) {
    const uint32_t descriptor = rom_word(machine, word);
    return descriptor_address(descriptor) && rom_word(machine, descriptor) == polygon;
  };
  if (names(rival_model_rows + 4)) return true;
  for (uint32_t k = 0; k < 16; ++k)
    if (names(player_paint_models + 4 * k)) return true;
  for (uint32_t k = 0; k < 3; ++k)
    if (names(player_seat_models + 4 * k)) return true;
  return false;
}

// The colour hook of the player's paint in the standalone colour, or none.
void add_standalone_colour(const karvex& machine, const gameplay_state& state, uint32_t object,
                           uint32_t polygon, game::object_hooks& hooks) {
  if (!state.standalone_car_color || !racing_colour_phase(machine)) return;
  if (object != ram_word(machine, player_car_address)) return;
  const uint8_t c = ram_byte(machine, colour_byte_address);
  if (c == 0) return;
  if (c > 7)
    raise_fault("standalone livery", "QD: invalid standalone livery color %u", unsigned{c});
  if (!standalone_paint_model(machine, polygon)) return;
  // The fifth descriptor of the colour's row. For colour 3 its address is read at 0xfcd195 + 96 +
  // 16 = 0xfcd205.
  const uint32_t descriptor = rom_word(machine, coloured_model_rows + 32 * c + 16);
  if (!descriptor_address(descriptor)) return;
  const int32_t k = reference_colour(machine, descriptor);
  if (k < 0) return;  // an entry outside texture RAM: the game's own colours
  // Only three colour codes are replaced, and the upper six bits of the word stay. With k = 19,
  // the word 0x80ee (code 238) becomes 0x8013.
  hooks.colour_modifier = [k](uint16_t word) -> uint16_t {
    const uint16_t code = word & 0x3ff;
    if (code != 2 && code != 238 && code != 246) return word;
    return static_cast<uint16_t>((word & 0xfc00) | k);
  };
}

// The order matters: rival paint wraps whatever surface hook the video effects left, and the
// standalone colour comes last because a hidden object needs none.
game::object_hooks draw_car_object(karvex& machine, const gameplay_state& state,
                                   const rival_paint_mapping& mapping, uint32_t object,
                                   uint32_t texture, uint32_t polygon, uint32_t size,
                                   const float* model) {
  game::object_hooks hooks = video_effects(machine, object, polygon, model);
  // Faces whose effects the renderer would not read take no hook, so that
  // the object keeps the decode cache.
  if (!surface_effects_matter(machine, object, texture, polygon, model))
    hooks.surface_effects = nullptr;
  if (state.player_rival_cars && object != 0 && object == mapping.object &&
      polygon == mapping.polygon && mapping.table) {
    // The hook shares ownership of the table, so it stays valid after the mapping is cleared for
    // the next model. The earlier surface hook may be empty, hence the test before calling it.
    hooks.surface_effects = [table = mapping.table, previous = std::move(hooks.surface_effects),
                             board = &machine](int n, uint32_t w,
                                               const std::array<float, 3>& normal, bool tracing,
                                               game::surface_effects& s) {
      if (n >= 0 && static_cast<size_t>(n) < table->size()) {
        const int32_t entry = (*table)[static_cast<size_t>(n)];
        if (entry != -1) {
          // The table holds texture-RAM entries, not colours, so the code is read at the time of
          // the call and follows changes in texture RAM.
          s.texture_word = static_cast<uint16_t>((s.texture_word & 0xfc00) |
                                                 (texture_entry(*board, entry) & 0x3ff));
        }
      }
      // Runs after the repaint, so the video effects receive the texture word already changed.
      if (previous) previous(n, w, normal, tracing, s);
    };
  }
  if (draw_object(machine, state, object, size).hidden) {
    hooks.hidden = 1;
    return hooks;
  }
  // Caught here so that a fault costs only the standalone colour; the hooks built so far are still
  // returned.
  try {
    add_standalone_colour(machine, state, object, polygon, hooks);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
  return hooks;
}

}  // namespace

void copy_standalone_colour(karvex& machine, const gameplay_state& state) {
  if (!state.standalone_car_color || !racing_colour_phase(machine)) return;
  const uint8_t c = ram_byte(machine, colour_byte_address);
  if (c == 0) return;
  const uint32_t record = ram_word(machine, player_car_address);
  try {
    if (car_index(record) < 0 || c > 7) {
      raise_fault("standalone livery copy",
                  "QD: invalid standalone livery color %u or player record %06x", unsigned{c},
                  record);
    }
    const uint32_t row = coloured_model_rows + 32 * c;
    // Pairs of an offset in the ROM row and an offset in the car record. For colour 2 the row is
    // 0xfcd1d5, and its word +4 goes to record + 0x18.
    static constexpr std::pair<uint32_t, uint32_t> copies[] = {
        {4, 0x18}, {0, 0xac}, {8, 0xa2}, {12, 0xa8}, {16, 0xb0}};
    std::array<uint32_t, 5> words{};
    // All five words are read before the first is written, so a fault while reading would leave
    // the record unchanged.
    for (size_t n = 0; n < 5; ++n) words[n] = rom_word(machine, row + copies[n].first);
    for (size_t n = 0; n < 5; ++n) machine.write32(record + copies[n].second, words[n]);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
}

void install_liveries(karvex& board, const std::shared_ptr<gameplay_state>& state,
                      game::gameplay_callbacks& hooks) {
  // One mapping is shared by both hooks: the remap hook fills it and the draw hook reads it. The
  // board is held by plain pointer and must outlive them.
  auto mapping = std::make_shared<rival_paint_mapping>();
  karvex* machine = &board;
  hooks.remap_model_paint = [machine, state, mapping](uint32_t object, uint32_t& texture,
                                                      uint32_t& polygon, uint32_t& size) {
    try {
      remap_model_paint(*machine, *state, *mapping, object, texture, polygon, size);
    } catch (const game_data_fault& fault) {
      report_fault(fault);
    }
  };
  hooks.draw_object = [machine, state, mapping](uint32_t object, uint32_t texture, uint32_t polygon,
                                                uint32_t size, const float* model) {
    return draw_car_object(*machine, *state, *mapping, object, texture, polygon, size, model);
  };
}

}  // namespace game::qd
