// The racing game's paint: the colour codes its liveries use, the faces of a
// model as the polygon ROM lays them out, and the table that gives each
// paint face of the player car's model the colour of the nearest painted
// face of a rival's own model. Internal to the racing game's hooks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "games/qd/qd.h"

class karvex;

namespace game::qd {

// ROM tables of the liveries (program ROM addresses, rows of 32 bytes).
inline constexpr uint32_t coloured_model_rows = 0xfcd195;  // r = 0..7, five descriptors a row
inline constexpr uint32_t rival_model_rows = 0xfcd395;     // r = 1..15: +0, +4, +12 (+16)
inline constexpr uint32_t player_body_word = 0xfcd239;     // the player car's body (outside)
inline constexpr uint32_t player_seat_word = 0xfcd23d;     // the body seen from the seat
inline constexpr uint32_t player_parts_word = 0xfcd241;    // the part a row's word +12 names
inline constexpr uint32_t player_own_body_word = 0xfcd39d;
inline constexpr uint32_t player_paint_models = 0xfd377a;  // 16 descriptor addresses
inline constexpr uint32_t player_seat_models = 0xfd4a39;   // 3 descriptor addresses
inline constexpr uint32_t colour_byte_address = 0x40dca2;  // the standalone colour, 0 = none
inline constexpr uint32_t colour_lock_address = 0x40dc8c;  // non-zero: the colour is not applied
// The first texture-RAM entry a texture word names.
inline constexpr uint32_t texture_word_base = 0x40000;
inline constexpr uint32_t texture_entries = 0xc0000;

// Whether an address is a model descriptor the liveries read (12 bytes of
// ROM in 0x200000..0x2ffff8).
inline bool descriptor_address(uint32_t address) {
  return address >= 0x200000 && address <= 0x2ffff8;
}
// The 16-bit word at a texture-RAM entry (0 outside texture RAM).
uint16_t texture_entry(const karvex& machine, int64_t entry);
// The colour code (low 10 bits) at texture-RAM entry `entry`; -1 outside
// texture RAM.
int32_t colour_code_at(const karvex& machine, int64_t entry);
// The colour code of the entry after the one descriptor `descriptor`'s
// texture word names (its reference colour); -1 when the address is no
// descriptor or the entry lies outside texture RAM.
int32_t reference_colour(const karvex& machine, uint32_t descriptor);

// A colour code of car paint: the paint test's codes for a rival body
// without a reference colour, and 486.
bool paint_colour_code(int32_t code);

using vec3 = std::array<float, 3>;

// One face of a model: its corners (a triangle's fourth repeats its third),
// unit normal, texture-RAM entry and whether it carries paint.
struct paint_face {
  std::array<vec3, 4> corners{};
  vec3 normal{};
  int32_t entry = 0;
  uint8_t paintable = 0;
  uint8_t triangle = 0;
  uint32_t flags = 0;
  int32_t colour = -1;  // the colour code at the entry
};

// Models longer than this are no paint source.
inline constexpr size_t paint_face_limit = 4096;

// The faces of the model at polygon word `polygon` with texture word
// `texture`. A fault ("QD rival paint: invalid or unterminated body geometry")
// on a non-finite value, an entry outside texture RAM, a model running past
// the polygon ROM or one without its end; "QD rival paint: model too long"
// past paint_face_limit faces.
std::vector<paint_face> walk_model(const karvex& machine, uint32_t polygon, uint32_t texture);

// Distance from a point to a face (the nearer of its two triangles).
float face_distance(const vec3& point, const paint_face& face);

// The face table of player model `player` painted from `rival`: for every
// paint face of the player model with colour 486, 19 or 31 the entry of the
// nearest paintable rival face (first among those facing the same way), -1
// elsewhere. A fault ("QD rival paint: no painted surface for player face %zu")
// when the rival has no paintable face.
std::vector<int32_t> build_face_table(const std::vector<paint_face>& player,
                                      const std::vector<paint_face>& rival);

// Whether the video effects' surface hook can change anything the renderer
// reads for object word `object` drawing polygon word `polygon` with texture
// word `texture` from `model`: always while traced shadows or reflections
// are on; without them only for a static object whose model, walked as the
// renderer walks it, has a drawn upward face in a lifted colour (the lift's
// depth offset is the one member read without tracing), or a model outside
// the polygon ROM. An object without the hook keeps the renderer's decode
// cache and its repeated shading.
bool surface_effects_matter(const karvex& machine, uint32_t object, uint32_t texture,
                            uint32_t polygon, const float* model);

}  // namespace game::qd
