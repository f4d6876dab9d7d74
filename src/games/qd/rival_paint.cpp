// The faces of a model in the polygon ROM and the nearest-face table that
// paints the player car's model in a rival's livery.

#include <algorithm>
#include <cmath>
#include <limits>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"

namespace game::qd {

// Entry n is the two bytes at 2n, low byte first, so entry 3 comes from bytes 6 and 7. An entry
// outside the table reads as 0, which a real entry may hold too; colour_code_at tells the two
// apart with -1.
uint16_t texture_entry(const karvex& machine, int64_t entry) {
  if (entry < 0 || entry >= texture_entries) return 0;
  const auto& ram = machine.renderer().texture_ram;
  const size_t byte = static_cast<size_t>(entry) * 2;
  return static_cast<uint16_t>(ram[byte] | ram[byte + 1] << 8);
}

int32_t colour_code_at(const karvex& machine, int64_t entry) {
  if (entry < 0 || entry >= texture_entries) return -1;
  return texture_entry(machine, entry) & 0x3ff;
}

// The +1 names the entry after the descriptor's first, the one walk_model gives to a first face
// with flag 0x1000. The subtraction is done in 64 bits so that an address below the base goes
// negative and yields -1 instead of wrapping to a large index.
int32_t reference_colour(const karvex& machine, uint32_t descriptor) {
  if (!descriptor_address(descriptor) || !rom_block(machine, descriptor, 8)) return -1;
  const uint32_t texture = rom_word_unchecked(machine, descriptor + 4);
  return colour_code_at(machine, int64_t{texture} - texture_word_base + 1);
}

bool paint_colour_code(int32_t code) {
  switch (code) {
    case 2:
    case 7:
    case 8:
    case 19:
    case 31:
    case 238:
    case 246:
    case 260:
    case 486:
    case 496:
      return true;
    default:
      return code >= 262 && code <= 271;
  }
}

namespace {

[[noreturn]] void geometry_fault() {
  raise_fault("rival paint geometry", "QD rival paint: invalid or unterminated body geometry");
}

// A view of the ROM that owns nothing. word() does not check its index, so walk_model compares
// against `words` before each read.
struct polygon_reader {
  const uint8_t* bytes;
  uint64_t words;
  uint32_t word(uint64_t index) const {
    const uint8_t* at = bytes + 4 * index;
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
  }
  // Infinities and NaNs stop the walk here, before they can upset the distance comparisons.
  float real(uint64_t index) const {
    const float value = std::bit_cast<float>(word(index));
    if (!std::isfinite(value)) geometry_fault();
    return value;
  }
  vec3 point(uint64_t index) const { return {real(index), real(index + 1), real(index + 2)}; }
};

vec3 minus(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The foot of the perpendicular is held to the segment by clamping t. For a = (0,0,0), b = (2,0,0)
// and p = (3,1,0), t is 6 / 4 = 1.5, clamped to 1, so the distance is measured to b. A segment of
// no length counts as the point a.
float segment_distance(const vec3& p, const vec3& a, const vec3& b) {
  const vec3 ab = minus(b, a);
  const vec3 ap = minus(p, a);
  const float length = dot(ab, ab);
  float t = length > 0.0f ? dot(ap, ab) / length : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const vec3 foot{a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
  const vec3 d = minus(p, foot);
  return std::sqrt(dot(d, d));
}

float triangle_distance(const vec3& p, const vec3& a, const vec3& b, const vec3& c) {
  const vec3 n = cross(minus(b, a), minus(c, a));
  const float area = dot(n, n);
  if (area > 0.0f) {
    const float height = dot(minus(p, a), n) / area;  // along n, in units of n
    const vec3 foot{p[0] - height * n[0], p[1] - height * n[1], p[2] - height * n[2]};
    // The foot lies inside when it is on the inner side of all three edges.
    const bool inside = dot(cross(minus(b, a), minus(foot, a)), n) >= 0.0f &&
                        dot(cross(minus(c, b), minus(foot, b)), n) >= 0.0f &&
                        dot(cross(minus(a, c), minus(foot, c)), n) >= 0.0f;
    if (inside) return std::fabs(height) * std::sqrt(area);
  }
  return std::min(
      {segment_distance(p, a, b), segment_distance(p, b, c), segment_distance(p, c, a)});
}

}  // namespace

// The quad is split along its corner 0 to corner 2 diagonal. A triangle repeats its third corner,
// so its second half has no area and only measures an edge the first half already has.
float face_distance(const vec3& point, const paint_face& face) {
  const auto& c = face.corners;
  return std::min(triangle_distance(point, c[0], c[1], c[2]),
                  triangle_distance(point, c[0], c[2], c[3]));
}

// The model is a strip: two starting points, then ten-word records of flags, normal and two
// points, each making a face with the edge carried from before. A record with its low two bits
// clear ends it; running off the ROM or the texture table raises a fault.
std::vector<paint_face> walk_model(const karvex& machine, uint32_t polygon, uint32_t texture) {
  const auto& rom = machine.images().polygons;
  const polygon_reader model{rom.data(), rom.size() / 4};
  uint64_t record = polygon;
  if (record > model.words || model.words - record < 6) geometry_fault();
  vec3 first = model.point(record);
  vec3 second = model.point(record + 3);
  record += 6;
  int64_t cursor = int64_t{texture} - texture_word_base;
  std::vector<paint_face> faces;
  for (;;) {
    if (record >= model.words) geometry_fault();
    const uint32_t flags = model.word(record);
    if ((flags & 3) == 0) break;
    if (faces.size() == paint_face_limit)
      raise_fault("rival paint model size", "QD rival paint: model too long");
    const bool triangle = (flags & 3) == 2;
    if (model.words - record < (triangle ? 7u : 10u)) geometry_fault();
    // The step comes before the colour is read and lasts: faces without the flag share the entry
    // of the face before them.
    if (flags & 0x1000) cursor += 1;
    if (cursor < 0 || cursor >= texture_entries) geometry_fault();
    paint_face face;
    face.flags = flags;
    face.triangle = triangle;
    face.normal = model.point(record + 1);
    const vec3 a = model.point(record + 4);
    const vec3 b = triangle ? a : model.point(record + 7);
    // The corners run round the outline, as face_distance's diagonal split needs.
    face.corners = {second, first, a, b};
    face.entry = static_cast<int32_t>(cursor);
    face.colour = colour_code_at(machine, cursor);
    face.paintable = (flags & 0x300) != 0 && !(flags & 0x2000) && paint_colour_code(face.colour);
    faces.push_back(face);
    // Bits 8 and 9 choose the edge the next record builds on: 1 keeps `first`, 3 keeps `second`,
    // and 0 or 2 move on to the new edge a-b.
    switch ((flags >> 8) & 3) {
      case 1:
        second = a;
        break;
      case 3:
        first = b;
        break;
      default:
        first = a;
        second = b;
        break;
    }
    // A triangle's record takes ten words as well, though only seven of them are read.
    record += 10;
  }
  return faces;
}

// The table runs parallel to `player`: a rival texture entry for each face to repaint, -1 for a
// face left alone.
std::vector<int32_t> build_face_table(const std::vector<paint_face>& player,
                                      const std::vector<paint_face>& rival) {
  std::vector<int32_t> table(player.size(), -1);
  for (size_t j = 0; j < player.size(); ++j) {
    const paint_face& face = player[j];
    if (!face.paintable || (face.colour != 486 && face.colour != 19 && face.colour != 31)) continue;
    const auto& c = face.corners;
    // Counting a repeated corner once keeps the centre true: (0,0,0), (3,0,0), (0,3,0) gives
    // (1,1,0), where four corners would pull it to (0.75,1.5,0).
    const bool three = c[3] == c[2];
    const float count = three ? 3.0f : 4.0f;
    vec3 centre{};
    for (int k = 0; k < (three ? 3 : 4); ++k)
      for (int axis = 0; axis < 3; ++axis) centre[axis] += c[k][axis];
    for (float& value : centre) value /= count;
    // Faces turned the same way first; any paint face when none is.
    for (bool facing : {true, false}) {
      float best = std::numeric_limits<float>::infinity();
      int32_t found = -1;
      bool any = false;
      for (const paint_face& source : rival) {
        if (!source.paintable) continue;
        if (facing && dot(source.normal, face.normal) < 0.25f) continue;
        const float distance = face_distance(centre, source);
        // The strict comparison leaves a tie with the earlier rival face, so the result depends on
        // the rival's face order.
        if (!any || distance < best) {
          best = distance;
          found = source.entry;
          any = true;
        }
      }
      if (any) {
        table[j] = found;
        break;
      }
    }
    // walk_model's entries are never negative, so -1 here means that the rival has no paintable
    // face.
    if (table[j] < 0)
      raise_fault("rival paint surface", "QD rival paint: no painted surface for player face %zu",
                  j);
  }
  return table;
}

}  // namespace game::qd
