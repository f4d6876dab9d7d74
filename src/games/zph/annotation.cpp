// The display-list hook: extra object records attached to chosen list words.
// It copies objects beside the view in wide pictures, adds the field rows and
// the scenery of the grid and area scenes (scene_lookup.cpp), and, with
// tracking, the objects the game left out of the list, attached at the
// camera's word.

#include <cmath>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

// Recognises which step of the game's drawing code wrote a list word, from the program counter and
// the board's registers, and returns the objects to attach there. annotate_list_word handles the
// one-shot replacement, grid, field, side-copy and area cases itself and, with tracking on, passes
// other words to object_command. That function finds the command's start in the list, notes the
// objects the game drew and, at the camera's command, stores the matrix and attach word that the
// pending objects depend on. The shared state must therefore see the list words in the order they
// are written.
constexpr uint32_t camera_object = 0x1f46a4;
constexpr size_t most_shadow_parts = 256;

// Counts 16-bit units within a 64 KiB block, so the block's base drops out: 0x600044 gives 0x22.
// Callers compare against this value plus one, the second half of a 32-bit list word.
uint32_t list_index(uint32_t address) {
  return (address >> 1) & 0x7fff;
}

bool wide(const karvex& board) {
  const auto& geometry = board.compositor().geometry;
  return geometry.wide_frame && geometry.side_width > 0;
}

uint8_t flight_mode(const karvex& board) {
  return mem8(board, reg_address(board, 25, 0x7009));
}

float deep_cells(const karvex& board, const gameplay_state& state) {
  // The special frame flag or either of bits 15 and 0 of the game's word is enough.
  const bool deep =
      state.special_frame || (mem16(board, reg_address(board, 25, 0x77c4)) & 0x8001) != 0;
  return deep ? 131072.0f : 0.0f;
}

lattice_range small_lattice(const karvex& board) {
  // Flight modes 0 to 3 get the 65536 value; the same cutoff decides in handle_object whether
  // shadows are handled.
  return {32768.0f, 0.0f, flight_mode(board) > 3 ? 0.0f : 65536.0f, 65536.0f, 8192.0f};
}

lattice_range large_lattice(const karvex& board, const gameplay_state& state) {
  return {131072.0f, 0.0f, deep_cells(board, state), 262144.0f, 0.0f};
}

// The command's list matrix: the 12 words before the command at h.
std::array<float, 12> command_matrix(const karvex& board, uint32_t h) {
  // These 48 bytes end right before h: elements 0 to 8 are the rotation and 9 to 11 the
  // translation.
  std::array<float, 12> m{};
  for (int k = 0; k < 12; ++k) m[k] = mem_float(board, h - 48 + 4 * k);
  return m;
}

std::vector<list_object> emit_check(karvex& board, gameplay_state& state, uint32_t& index) {
  // An attach index of 0 means no camera command has been found yet. The block comparison keeps
  // objects collected for one list from being emitted while R11 is writing in another.
  if (state.pending.attach_index != 0 && state.pending.base == (reg(board, 11) & 0xffff0000))
    return emit_pending_objects(board, state, index);
  return {};
}

std::vector<list_object> side_copies(karvex& board, gameplay_state& state, uint32_t index) {
  // The word right after a handled one is its second half and must not produce the copies twice.
  // After word 100, word 101 is skipped and 102 is taken again. The 64-bit comparison avoids
  // wrapping.
  if (static_cast<int64_t>(index) == int64_t{state.last_row_word} + 1) return {};
  state.last_row_word = static_cast<int32_t>(index);
  const uint32_t row = reg(board, 3);
  if (row < 101 || row > 120) return {};
  const double side = board.compositor().geometry.side_width;
  // Converts the extra width to the row's units, 270 per 248 pixels, and rounds up to whole steps
  // of 45. A side width of 248 gives 270 / 45 = 6 copies, and 100 gives 3.
  const int n = static_cast<int>(std::ceil(((side + 248.0) * 270.0 / 248.0 - 270.0) / 45.0));
  // Odd rows are repeated towards positive x and even rows towards negative x, so the second copy
  // of row 101 sits at x = 90.
  const float step = (row & 1) ? 45.0f : -45.0f;
  std::vector<list_object> out;
  for (int t = 1; t <= n; ++t) {
    list_object record;
    record.first_word = reg(board, 1);
    record.second_word = reg(board, 2);
    record.rotation = identity_times(1.0f);
    record.position = {static_cast<float>(t) * step, 0.0f, 0.0f};
    out.push_back(record);
  }
  return out;
}

std::vector<list_object> field_rows(karvex& board, gameplay_state& state) {
  const uint32_t r1 = reg(board, 1);
  // The negated comparison also rejects a NaN, which a plain "greater than" test would let
  // through.
  if (!state.tracking || reg(board, 3) != 1 || reg(board, 4) != 1 || r1 < 0x269516 ||
      r1 > 0x269b15 || !(mem_float(board, reg_address(board, 25, 0x7424)) <= -511.0f))
    return {};
  std::vector<list_object> out;
  int row = 1;
  // Each pass reads the 32 bytes that end at a, four pairs of words, so the bound keeps every row
  // wholly below 0x269b16. The first row starts at R1 + 8.
  for (uint32_t a = r1 + 40; a <= 0x269b16; a += 32, ++row) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t cell = a - 32 + 8 * k;
      out.push_back(make_object_record(mem32(board, cell), mem32(board, cell + 4), 0.0f, 0.0f,
                                       static_cast<float>(row) * -2048.0f,
                                       static_cast<float>(3 - k) * 2048.0f));
    }
  }
  state.field_records += out.size();
  return out;
}

// Pushes one object's parts at every cell of its lattice; the camera's copied
// matrix takes the object into the view.
void push_around(karvex& board, gameplay_state& state, const part_list& parts, const mat3& rotation,
                 const vec3& position, const lattice_range& range, uint32_t tag) {
  // Must already hold this list's camera; object_command stores it before calling
  // add_special_objects.
  const std::array<float, 12>& camera = state.pending.camera_matrix;
  const mat3 turn{camera[0], camera[1], camera[2], camera[3], camera[4],
                  camera[5], camera[6], camera[7], camera[8]};
  view_transform view;
  // Vectors multiply from the left here, so the object's own rotation comes first and the camera's
  // second. The position is likewise turned by the camera before the camera's translation is
  // added.
  view.rotation = multiply(rotation, turn);
  view.position = add(times(position, turn), {camera[9], camera[10], camera[11]});
  push_object_parts(board, state, view, parts, turn,
                    lattice_cells(board, position, true, range, {}), tag, range.radius);
}

list_object object_part(const karvex& board, uint32_t object) {
  list_object part;
  part.first_word = mem32(board, object + 6);
  // The second word is reached through a pointer held in the object, unlike the first, which is
  // stored in it directly.
  part.second_word = mem32(board, mem32(board, object + 2));
  return part;
}

// The objects a special frame shows that the game's list leaves out.
void add_special_objects(karvex& board, gameplay_state& state) {
  const uint32_t base = state.descriptor_base;
  if (!state.hit_flag) {
    const mat3 scale = identity_times(2.48f);
    // The zero test must come first, as the read would otherwise use address 36. With this kind of
    // descriptor, live objects are listed as 16-bit offsets from 0x400000, starting at base + 54;
    // the third is at base + 58.
    if (base != 0 && mem32(board, base + 36) == 0xdbedc) {
      const uint32_t count = mem16(board, base + 50);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t object = 0x400000 + mem16(board, base + 54 + 2 * i);
        push_around(board, state, model_parts(board, state.bypass != 0, mem8(board, object + 59)),
                    scale, read_position(board, object), large_lattice(board, state),
                    object_descriptor(board, state, object));
      }
    } else {
      // Without such a descriptor the positions come from a fixed table of 20-byte entries holding
      // integers. The tag is the address 8 bytes before the entry's x value.
      const uint32_t count = mem16(board, 0xdf2ee);
      const int32_t lift = static_cast<int32_t>(mem32(board, reg_address(board, 25, 0x773a)));
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = 0xdf2f8 + 20 * i;
        const vec3 position{
            static_cast<float>(static_cast<int32_t>(mem32(board, entry))),
            static_cast<float>(static_cast<int32_t>(mem32(board, entry + 4) + lift)),
            static_cast<float>(static_cast<int32_t>(mem32(board, entry + 8)))};
        push_around(board, state, model_parts(board, state.bypass != 0, 0), scale, position,
                    large_lattice(board, state), 0xdf2f0 + 20 * i);
      }
    }
  }
  // Covers 38 descriptors of 28 bytes each.
  for (uint32_t d = 0xdf38a; d < 0xdf7b2; d += 28) {
    const auto named = state.descriptor_objects.find(d);
    const uint32_t kind = mem32(board, d);
    // The kind is compared again because the remembered object may since have become something
    // else; its live position and angles are then not used, and the descriptor's own integers are.
    if (named != state.descriptor_objects.end() && !state.pending.noted.count(named->second) &&
        mem32(board, named->second + 36) == kind) {
      const uint32_t object = named->second;
      push_around(board, state, {object_part(board, object)},
                  yaw_pitch_matrix(mem_float(board, object + 56), mem16(board, object + 64),
                                   mem16(board, object + 66)),
                  read_position(board, object), large_lattice(board, state), d);
    } else {
      list_object part;
      part.first_word = kind == 0xdb200 ? 0x51962 : 0x51961;
      part.second_word = mem32(board, kind == 0xdb200 ? 0x23ba7a : 0x23ba76);
      const vec3 position{static_cast<float>(static_cast<int32_t>(mem32(board, d + 8))),
                          static_cast<float>(static_cast<int32_t>(mem32(board, d + 12))),
                          static_cast<float>(static_cast<int32_t>(mem32(board, d + 16)))};
      push_around(board, state, {part}, yaw_pitch_matrix(mem_float(board, d + 20), 0, 0), position,
                  large_lattice(board, state), d);
    }
  }
  const vec3 eye{mem_float(board, reg_address(board, 25, 0x7700)),
                 mem_float(board, reg_address(board, 25, 0x7704)),
                 mem_float(board, reg_address(board, 25, 0x7708))};
  // Five descriptors of 20 bytes, placed relative to the eye. The position stays empty when
  // wrap_position gives none, and the descriptor is then skipped.
  for (uint32_t d = 0xdf7b2; d < 0xdf816; d += 20) {
    const auto named = state.descriptor_objects.find(d);
    std::optional<vec3> position;
    list_object part;
    mat3 rotation = yaw_pitch_matrix(2.5f, 0, 0);
    if (named != state.descriptor_objects.end()) {
      const uint32_t object = named->second;
      // The game has already put this object in the list, so adding it would show it twice.
      if (state.pending.noted.count(object)) continue;
      // An object seen with this kind is remembered. If it later has another kind while still
      // remembered, it is left out; one never seen with the kind is still added.
      if (mem32(board, object + 36) == 0xdb88c) {
        state.frame_objects.insert(object);
      } else if (state.frame_objects.count(object)) {
        continue;
      }
      part = object_part(board, object);
      position = wrap_position(board, eye, mem16(board, object + 48), mem16(board, object + 50),
                               mem32(board, object + 20));
      rotation = yaw_pitch_matrix(2.5f, 0, mem16(board, object + 28));
    } else {
      part.first_word = 0x5222b;
      part.second_word = mem32(board, 0x23beba);
      position = wrap_position(board, eye, mem32(board, d + 8), mem32(board, d + 12),
                               mem32(board, d + 16));
    }
    if (position) push_around(board, state, {part}, rotation, *position, small_lattice(board), d);
  }
}

// Step 5 of an object command: the object at R20, with the command's words
// at h when it has them.
std::vector<list_object> handle_object(karvex& board, gameplay_state& state, uint32_t& index,
                                       uint32_t pc, uint32_t h, uint32_t l, bool words) {
  const uint32_t object = reg(board, 20);
  const uint32_t kind = mem32(board, object + 36);
  const bool shadow = kind == 0xdd612;
  if (shadow) {
    if (!((state.hit_flag || state.special_frame) && flight_mode(board) <= 3)) return {};
  } else if (kind != 0xdb502 && kind != 0xdb200 && kind != 0xdb88c) {
    return {};
  }
  // Lets add_special_objects tell what the game drew itself. Shadows are not noted.
  if (!shadow) state.pending.noted.insert(object);
  const mat3 turn = read_matrix(board, reg_address(board, 25, 0x7570));
  if (pc == 0xc18c1 || (shadow && pc == 0xc1a63)) {
    const vec3 eye{mem_float(board, reg_address(board, 25, 0x7700)),
                   mem_float(board, reg_address(board, 25, 0x7704)),
                   mem_float(board, reg_address(board, 25, 0x7708))};
    // The translation of a world-to-view transform is the turned eye negated: with no rotation, an
    // eye at (10, 20, 30) gives (-10, -20, -30).
    const vec3 turned = times(eye, turn);
    state.pending.camera_position = {-turned[0], -turned[1], -turned[2]};
    state.pending.camera_valid = 1;
  }
  // This instruction opens a shadow: its old parts are dropped and l is remembered, so that later
  // commands with the same l add to the new set.
  if (shadow && pc == 0xc1a63) {
    state.shadow_list = l;
    state.shadow_objects[object].clear();
  }
  part_list parts;
  if (words) {
    list_object part;
    part.first_word = mem32(board, h + 4);
    part.second_word = mem32(board, h + 8);
    part.extra_word = mem32(board, h + 12);
    parts.push_back(part);
    if (shadow && l == state.shadow_list) {
      part_list& entry = state.shadow_objects[object];
      // The cap bounds the stored parts; past it the command is still drawn but no longer
      // recorded.
      if (entry.size() < most_shadow_parts) entry.push_back(part);
      state.shadow_parts = entry;
    }
  }
  if (!parts.empty()) {
    const std::array<float, 12> m = command_matrix(board, h);
    view_transform view;
    // This matrix comes from the list and already includes the camera, so unlike in push_around
    // nothing is multiplied in.
    view.rotation = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
    view.position = {m[9], m[10], m[11]};
    const lattice_range range =
        kind == 0xdb88c ? small_lattice(board) : large_lattice(board, state);
    push_object_parts(board, state, view, parts, turn,
                      lattice_cells(board, read_position(board, object), false, range, {}),
                      object_descriptor(board, state, object), range.radius);
  }
  if (state.pending.attach_index != 0) return emit_pending_objects(board, state, index);
  return {};
}

std::vector<list_object> object_command(karvex& board, gameplay_state& state, uint32_t& index,
                                        uint32_t pc) {
  const uint32_t r11 = reg(board, 11);
  if (pc == 0xc19b4 || pc == 0xc1a88) {
    const uint32_t h = r11 - 16;
    // These two instructions match on the command word at h instead of the matrix start at l, and
    // need a list base left by an earlier command.
    if (index == list_index(h) + 1 && state.last_list_base != 0)
      return handle_object(board, state, index, pc, h, h - 0x34, true);
    return emit_check(board, state, index);
  }
  uint32_t h = 0;
  if (pc == 0xc18c1 || pc == 0xc191b || pc == 0xc1995 || pc == 0xc1a12 || pc == 0xc1ae6) {
    h = r11 - 16;
  } else if (pc == 0xc1a63) {
    // Here R11 itself is the command's address, not 16 bytes past it, and handle_object is told
    // not to read words from h.
    h = r11;
  } else {
    return emit_check(board, state, index);
  }
  // 0x34 is 52 bytes: one 4-byte word at l followed by the 48-byte matrix that command_matrix
  // reads.
  const uint32_t l = h - 0x34;
  if (index != list_index(l) + 1) return emit_check(board, state, index);
  begin_list_base(state, l);
  state.last_list_base = static_cast<int32_t>(l);
  if (l == 0) return emit_check(board, state, index);
  // Has to precede the camera test, which reads the command word at h + 8.
  if (pc == 0xc1a63) return handle_object(board, state, index, pc, h, l, false);
  if ((mem32(board, h + 8) & 0x7fffff) != camera_object)
    return handle_object(board, state, index, pc, h, l, true);
  // The attach word and matrix are stored before the special objects are added, since push_around
  // works from the stored matrix, and everything pending is emitted last.
  state.pending.attach_index = static_cast<int32_t>(list_index(l));
  const std::array<float, 12> m = command_matrix(board, h);
  state.pending.camera_matrix = m;
  if (state.special_frame) add_special_objects(board, state);
  state.pending.changed = 1;
  return emit_pending_objects(board, state, index);
}

}  // namespace

std::vector<list_object> annotate_list_word(karvex& board, gameplay_state& state, uint32_t& index) {
  const bool is_wide = wide(board);
  // Wide pictures still need their side copies, so bypass alone does not end the work here.
  if (state.bypass && !state.tracking && !is_wide) return {};
  const uint32_t pc = program_counter(board);
  switch (pc) {
    case 0xc18c1:
      // R11 - 0x44 is the same l as in object_command (16 + 0x34). The flag is cleared so that one
      // replacement yields one record, and the index steps back to the first half of the word.
      if (state.pointer_replaced && index == list_index(reg(board, 11) - 0x44) + 1) {
        state.pointer_replaced = 0;
        index = list_index(reg(board, 11) - 0x44);
        list_object record;
        record.first_word = 0x53777;
        record.second_word = mem32(board, 0x23c022);
        return {record};
      }
      break;
    case 0xeadae:
      return annotate_grid(board, state);
    case 0xd5525:
      return field_rows(board, state);
    case 0xc191b:
      // A matching word returns here even when no copies result, so it does not reach
      // object_command.
      if (is_wide && mem32(board, reg(board, 31)) == 0xc57d6)
        return side_copies(board, state, index);
      break;
    case 0xeb1eb:
      if (state.tracking || is_wide) return annotate_area(board, state);
      return {};
    default:
      break;
  }
  if (!state.tracking) return {};
  return object_command(board, state, index, pc);
}

}  // namespace game::zph
