// The records of objects the game leaves out of a wide picture: the game's
// object tables and model part lists, model bounds, an object repeated on a
// lattice around the camera, the test against the view widened by the side
// width, and the pending records handed out at the camera's list word.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

// Recorded objects pass through here in two steps. record_object copies position, rotation and
// parts out of game memory into state.pending; emit_pending_objects later repeats each recorded
// object with lattice_cells, filters the copies in push_visible_object and converts the accepted
// records to the frame's camera matrix. push_object_parts feeds the same filter with cells
// supplied by its caller. The shared state is that one pending frame, which begin_list_base
// restarts when the list address changes base or moves backwards, dropping what was collected. The
// other functions decode table entries, measure models and convert positions and records.
constexpr float binary_angle = static_cast<float>(2.0 * std::numbers::pi / 65536.0);
// Bounds on what one display list can collect, whatever the game's RAM holds.
constexpr size_t most_pending_records = 8192;
// Counts objects before lattice expansion, so one of them can still yield many pending records;
// the limit above bounds those separately.
constexpr size_t most_recorded_objects = 1024;

// A full turn is 65536 units, so 0x4000 gives a quarter turn, about 1.5708.
float radians(uint16_t angle) {
  return static_cast<float>(angle) * binary_angle;
}

// The low `bits` bits of v as a signed number.
int32_t signed_bits(int64_t v, int bits) {
  // The shift is undefined for bits = 32; wrap_position passes 13, 15 and 16. With 15 bits, 0x7fff
  // has its top bit 0x4000 set and becomes 0x7fff - 0x8000 = -1, while 0x3fff stays 16383.
  const uint32_t mask = (1u << bits) - 1;
  const uint32_t low = static_cast<uint32_t>(v) & mask;
  return (low & (1u << (bits - 1))) ? static_cast<int32_t>(low) - static_cast<int32_t>(1u << bits)
                                    : static_cast<int32_t>(low);
}

// Rotations for row vectors (v' = v × R).
mat3 rotation_y(float t) {
  const float c = std::cos(t), s = std::sin(t);
  return {c, 0, -s, 0, 1, 0, s, 0, c};
}
mat3 rotation_z(float t) {
  const float c = std::cos(t), s = std::sin(t);
  return {c, s, 0, -s, c, 0, 0, 0, 1};
}

// Cofactors divided by the determinant. A uniform scale s has determinant s cubed, so the 1e-12
// limit turns away scales below about 0.0001, and a NaN or infinite determinant is turned away
// too. Callers must handle the empty result.
std::optional<mat3> inverse(const mat3& m) {
  const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return std::nullopt;
  const float f = 1.0f / det;
  return mat3{(m[4] * m[8] - m[5] * m[7]) * f, (m[2] * m[7] - m[1] * m[8]) * f,
              (m[1] * m[5] - m[2] * m[4]) * f, (m[5] * m[6] - m[3] * m[8]) * f,
              (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
              (m[3] * m[7] - m[4] * m[6]) * f, (m[1] * m[6] - m[0] * m[7]) * f,
              (m[0] * m[4] - m[1] * m[3]) * f};
}

// The short part list, and the full one; the entry at -1 is 0xdc8c8 when
// bit 1 of the flags is set, else 0xdc8c0.
constexpr uint32_t flag_entry = 0xffffffff;
constexpr std::array<uint32_t, 7> short_entries{0x9a644,    0x9aa84, 0x9aaa4, 0x9b104,
                                                flag_entry, 0x9b5e4, 0x9acd4};
constexpr std::array<uint32_t, 30> full_entries{
    0x9b584, 0x9acf4, 0x9b09c, 0x9a65c, 0x9a764, 0x9a86c, 0x9a974,    0x9b374, 0x9aabc, 0x9b37c,
    0x9abc4, 0x9b0a4, 0x9b0ac, 0x9b0cc, 0x9b0dc, 0x9b0d4, flag_entry, 0x9b59c, 0x9b5b4, 0x9b5bc,
    0x9b5d4, 0x9b5c4, 0x9b5cc, 0x9ad04, 0x9ad24, 0x9ad0c, 0x9ad1c,    0x9ad3c, 0x9ad44, 0x9ad2c};

}  // namespace

// Rotation and position are both expressed in a frame turned by base_angle: the yaw has it
// subtracted, and (b, c) is turned by the same angle in the x-z plane. With base_angle 0 the
// position is simply (b, 0, c). Height stays 0 here, so a caller that needs one has to set it.
list_object make_object_record(uint32_t first_word, uint32_t second_word, float yaw,
                               float base_angle, float b, float c) {
  list_object record;
  record.first_word = first_word;
  record.second_word = second_word;
  const float theta = yaw - base_angle;
  record.rotation = rotation_y(theta);
  const float cb = std::cos(base_angle), sb = std::sin(base_angle);
  record.position = {b * cb - c * sb, 0.0f, b * sb + c * cb};
  return record;
}

// Coordinates wrap through the mask, so the table repeats endlessly in both directions. With mask
// 0x1f and shift 5, x = -1 and y = 2 give cell 2 * 32 + 31 = 95, whose entry lies 190 bytes into
// the table.
grid_entry read_grid_entry(const karvex& board, uint32_t table, uint32_t mask, uint32_t shift,
                           int32_t x, int32_t y) {
  const uint32_t cell = static_cast<uint32_t>(shift_left(static_cast<int32_t>(y & mask), shift)) +
                        (static_cast<uint32_t>(x) & mask);
  const uint32_t entry = (table + 2 * cell) & 0xffffff;
  // The 16-bit value in the table is an offset from its own address, not from the table's start.
  const uint32_t record = entry + mem16(board, entry);
  grid_entry out;
  const uint16_t kind = mem16(board, record);
  if (kind == 0) {
    out.first_word = mem32(board, record + 2);
    out.second_word = mem32(board, record + 6);
  } else if (kind == 3) {
    // Kind 3 has an angle ahead of the two words, which moves them up by two bytes. In
    // read_cell_entry kind 3 also carries a height, so the two record formats cannot share a
    // decoder.
    out.angle = radians(mem16(board, record + 2));
    out.first_word = mem32(board, record + 4);
    out.second_word = mem32(board, record + 8);
  } else {
    return {};
  }
  out.present = true;
  return out;
}

// Unlike read_grid_entry, a coordinate at or past width or height gives an empty entry instead of
// wrapping around. The row stride comes from shift, not from width, so a table can be narrower
// than its stride.
grid_entry read_cell_entry(const karvex& board, uint32_t table, uint32_t shift, int32_t width,
                           int32_t height, int32_t x, int32_t y) {
  if (x >= width || y >= height) return {};
  const uint32_t cell = static_cast<uint32_t>(x) + static_cast<uint32_t>(shift_left(y, shift));
  const uint32_t entry = (table + 2 * cell) & 0xffffff;
  const uint32_t record = entry + mem16(board, entry);
  grid_entry out;
  // Default place of the two model words, straight after the kind. Kinds with inline fields move
  // it past them: one field puts the words at +4, two fields at +6.
  uint32_t words = record + 2;
  switch (static_cast<int16_t>(mem16(board, record))) {
    case 0:
      break;
    case 1:
      out.angle = radians(mem16(board, record + 2));
      words = record + 4;
      break;
    case 2:
      out.height = static_cast<int16_t>(mem16(board, record + 2));
      words = record + 4;
      break;
    case 3:
      out.height = static_cast<int16_t>(mem16(board, record + 2));
      out.angle = radians(mem16(board, record + 4));
      words = record + 6;
      break;
    case 4:
      // The height comes from a game variable and not from the record, so nothing is stored inline
      // and the words stay at +2.
      out.height = static_cast<int16_t>(mem16(board, reg_address(board, 25, 0x7730)));
      break;
    default:
      return {};
  }
  out.first_word = mem32(board, words);
  out.second_word = mem32(board, words + 4);
  out.present = true;
  return out;
}

// Resolves flag_entry at call time, so the same constant tables serve objects with different
// flags. The parts keep the table's order.
part_list model_parts(const karvex& board, bool use_short_list, uint32_t flags) {
  part_list parts;
  const auto add = [&](uint32_t entry) {
    if (entry == flag_entry) entry = (flags & 2) ? 0xdc8c8 : 0xdc8c0;
    list_object part;
    // The entry stores the second word first, hence the crossed offsets.
    part.first_word = mem32(board, entry + 4);
    part.second_word = mem32(board, entry);
    parts.push_back(part);
  };
  if (use_short_list) {
    for (uint32_t entry : short_entries) add(entry);
  } else {
    for (uint32_t entry : full_entries) add(entry);
  }
  return parts;
}

// Results are cached under the low 24 bits of the model word, including the default bounds stored
// for a start outside the data, so a model is scanned once for as long as its cache entry exists.
// Bit 23 selects polygon RAM over the polygon image, and the lower 23 bits count 32-bit floats,
// not bytes.
bounds model_bounds(const karvex& board, gameplay_state& state, uint32_t model_word) {
  const uint32_t key = model_word & 0xffffff;
  if (const auto found = state.model_bounds.find(key); found != state.model_bounds.end())
    return found->second;
  const std::span<const uint8_t> data =
      (model_word & 0x800000)
          ? std::span<const uint8_t>(board.renderer().polygon_ram.data(),
                                     board.renderer().polygon_ram.size())
          : std::span<const uint8_t>(board.images().polygons);
  const size_t floats = data.size() / 4;
  const size_t start = model_word & 0x7fffff;
  bounds out;
  // Checking start first keeps the unsigned subtraction from wrapping. Six floats are the two
  // leading points, which are read unconditionally.
  if (start <= floats && floats - start >= 6) {
    const auto value = [&](size_t index) {
      uint32_t bits = 0;
      // Assembles the float from little-endian bytes, independent of the host's byte order.
      for (int k = 0; k < 4; ++k) bits |= uint32_t{data[4 * index + k]} << (8 * k);
      return std::bit_cast<float>(bits);
    };
    vec3 low{}, high{};
    float radius = 0.0f;
    bool first = true;
    const auto take = [&](size_t index) {
      const vec3 p{value(index), value(index + 1), value(index + 2)};
      for (int a = 0; a < 3; ++a) {
        low[a] = first ? p[a] : std::fmin(low[a], p[a]);
        high[a] = first ? p[a] : std::fmax(high[a], p[a]);
      }
      first = false;
      // The radius is measured from the model's origin, not from the box centre, because
      // push_visible_object tests a sphere around the placed origin.
      radius = std::fmax(radius, scaled_length(p));
    };
    take(start);
    take(start + 3);
    // After the two leading points come entries of ten floats: four that are skipped here, then
    // two points at +4 and +7. An entry whose first word has its low two bits clear ends the
    // model, and the length test stops a model without such an end at the end of the data.
    for (size_t entry = start + 6; entry + 10 <= floats && (data[4 * entry] & 3) != 0;
         entry += 10) {
      take(entry + 4);
      take(entry + 7);
    }
    for (int a = 0; a < 3; ++a) {
      // Points spanning x from -2 to 6 give centre 2 and half 4.
      out.centre[a] = 0.5f * (low[a] + high[a]);
      out.half[a] = 0.5f * (high[a] - low[a]);
    }
    out.radius = radius;
  }
  state.model_bounds[key] = out;
  return out;
}

// Finds a descriptor for the object, which emit_pending_objects later uses as its tag. The
// recorded map is searched by value first, then the game's own object list; if neither knows the
// object, its address stands in, so a caller gets an identifier either way.
uint32_t object_descriptor(const karvex& board, const gameplay_state& state, uint32_t address) {
  for (const auto& [descriptor, object] : state.descriptor_objects) {
    if (object == address) return descriptor;
  }
  const uint32_t base = state.descriptor_base;
  // The list is read only if the word at +36 identifies the expected kind of object, since the
  // offsets below would mean something else in another one.
  if (base != 0 && mem32(board, base + 36) == 0xdbedc) {
    // The smaller of the two counts keeps i within both the object list and the descriptor table.
    const uint32_t n = std::min(mem16(board, 0xdf2ee), mem16(board, base + 50));
    for (uint32_t i = 0; i < n; ++i) {
      // List items are 16-bit offsets from 0x400000, paired by index with 20-byte descriptors: a
      // match at i = 3 returns 0xdf2f0 + 60 = 0xdf32c.
      if (mem16(board, base + 54 + 2 * i) + 0x400000u == address) return 0xdf2f0 + 20 * i;
    }
  }
  return address;
}

std::array<float, 3> read_position(const karvex& board, uint32_t address) {
  return {mem_float(board, address + 12), mem_float(board, address + 16),
          mem_float(board, address + 20)};
}

// With row vectors the left factor acts first, so the turn by b about z comes before the turn by a
// about y. Both angles are negated, and the scale is uniform.
std::array<float, 9> yaw_pitch_matrix(float scale, uint16_t a, uint16_t b) {
  const mat3 m = multiply(rotation_z(-radians(b)), rotation_y(-radians(a)));
  mat3 out{};
  for (int k = 0; k < 9; ++k) out[k] = scale * m[k];
  return out;
}

// An address in the same 64 KB block that does not go backwards continues the current list. After
// 0x500120, address 0x500140 continues, while 0x500100 or 0x510000 starts afresh. A restart
// discards objects, records and noted addresses but carries the camera position over, as it does
// not belong to one list.
void begin_list_base(gameplay_state& state, uint32_t address) {
  list_frame& frame = state.pending;
  if ((address & 0xffff0000) == frame.base && address >= frame.last) {
    frame.last = address;
    return;
  }
  const vec3 camera = frame.camera_position;
  const uint8_t camera_valid = frame.camera_valid;
  frame = list_frame{};
  frame.camera_position = camera;
  frame.camera_valid = camera_valid;
  frame.base = address & 0xffff0000;
  frame.last = address;
}

void record_object(karvex& board, gameplay_state& state, uint32_t address, bool camera_list) {
  recorded_object object;
  object.position = read_position(board, address);
  object.descriptor = object_descriptor(board, state, address);
  if (camera_list) {
    // Parts known for this very address win over the shared shadow parts, and the game's tables
    // are the last resort. An entry that exists but is empty stops the search, and the object is
    // then left out by the test below.
    if (const auto found = state.shadow_objects.find(address);
        found != state.shadow_objects.end()) {
      object.parts = found->second;
    } else if (!state.shadow_parts.empty()) {
      object.parts = state.shadow_parts;
    } else {
      object.parts = model_parts(board, state.bypass != 0, mem8(board, address + 59));
    }
    if (object.parts.empty()) return;
    object.rotation = identity_times(2.48f);
  } else {
    list_object part;
    part.first_word = mem32(board, address + 6);
    // The second word is reached through a pointer at +2, while the first is stored in the object
    // itself.
    part.second_word = mem32(board, mem32(board, address + 2));
    object.parts.push_back(part);
    // This kind takes a fixed scale and one angle, and small_lattice makes emit_pending_objects
    // repeat it at a closer spacing. Other kinds bring their own scale and two angles.
    if (mem32(board, address + 36) == 0xdb88c) {
      object.small_lattice = 1;
      object.rotation = yaw_pitch_matrix(2.5f, 0, mem16(board, address + 28));
    } else {
      object.rotation = yaw_pitch_matrix(mem_float(board, address + 56), mem16(board, address + 64),
                                         mem16(board, address + 66));
    }
  }
  // Must come before the object is stored, because it may clear the frame the object goes into.
  begin_list_base(state, mem32(board, reg_address(board, 25, 0x7068)));
  // Noted even when the object list is full, so noted can hold addresses that have no stored
  // object.
  if (!camera_list) state.pending.noted.insert(address);
  if (state.pending.objects.size() < most_recorded_objects)
    state.pending.objects.push_back(std::move(object));
}

// Returns the offsets that bring a copy of the object within the radius of the eye. Without a
// valid camera the eye comes from game variables, two of them integers and the height a float.
// Non-finite distances or an unusable radius give no cells.
std::vector<lattice_cell> lattice_cells(const karvex& board, const std::array<float, 3>& position,
                                        bool include_origin, const lattice_range& range,
                                        const camera_point& camera) {
  vec3 eye = camera.position;
  if (!camera.valid) {
    eye = {static_cast<float>(static_cast<int32_t>(mem32(board, reg_address(board, 25, 0x7724)))),
           mem_float(board, reg_address(board, 25, 0x7704)),
           static_cast<float>(static_cast<int32_t>(mem32(board, reg_address(board, 25, 0x7728))))};
  }
  const vec3 d = subtract(position, eye);
  const std::array<float, 3> cell{range.cell_x, range.cell_y, range.cell_z};
  const double radius = range.radius;
  if (!finite(d) || !std::isfinite(radius) || radius < 0) return {};
  // Index ranges per axis, in double precision; an axis whose distance
  // exceeds the radius holds no cell.
  std::array<int32_t, 3> first{}, last{};
  for (int a = 0; a < 3; ++a) {
    // A zero cell size means no repetition on this axis: both indices stay 0, and the distance
    // along it counts only in the sphere test below.
    if (cell[a] == 0.0f) continue;
    if (std::fabs(d[a]) > radius || !std::isfinite(cell[a]) || cell[a] < 0.0f) return {};
    // No lattice of the game has more cells than this on an axis.
    if (2.0 * radius / cell[a] > 4096.0) return {};
    // Solves |d + k * cell| <= radius for k. With d = 30, cell = 100 and radius = 250 the range is
    // ceil(-2.8) = -2 to floor(2.2) = 2, so the copies lie between -170 and 230.
    first[a] = static_cast<int32_t>(std::ceil((-radius - d[a]) / cell[a]));
    last[a] = static_cast<int32_t>(std::floor((radius - d[a]) / cell[a]));
  }
  struct layer {
    float offset;
    float weight;
  };
  std::vector<layer> layers{{0.0f, 1.0f}};
  const float h = range.layer_height;
  if (h != 0.0f) {
    // A second layer fades in as the eye nears the halfway height between two layers. With h =
    // 8192 it starts at a distance of 2048; at d[1] = 3072 its weight is 1024 / 2048 = 0.5, and at
    // 4096, where both layers are equally far, it reaches 1. The sign of the offset puts it on the
    // other side of the eye.
    const float g = std::fabs(d[1]) - (0.5f * h - 2048.0f);
    if (g > 0.0f) layers.push_back({d[1] > 0.0f ? -h : h, std::fmin(g / 2048.0f, 1.0f)});
  }
  std::vector<lattice_cell> cells;
  for (size_t l = 0; l < layers.size(); ++l) {
    for (int32_t z = first[2]; z <= last[2]; ++z) {
      for (int32_t y = first[1]; y <= last[1]; ++y) {
        for (int32_t x = first[0]; x <= last[0]; ++x) {
          // Skips only the object's own place in the base layer; its copy in the second layer is
          // kept.
          if (!include_origin && l == 0 && x == 0 && y == 0 && z == 0) continue;
          const vec3 offset{static_cast<float>(x) * cell[0],
                            static_cast<float>(y) * cell[1] + layers[l].offset,
                            static_cast<float>(z) * cell[2]};
          // The index ranges describe a box, so its corners still have to be tested against the
          // sphere.
          if (scaled_length(add(d, offset)) <= range.radius)
            cells.push_back({offset[0], offset[1], offset[2], layers[l].weight});
        }
      }
    }
  }
  return cells;
}

// Tests a bounding sphere against the view and queues the record if it may be seen. False means
// out of range, out of view or a full queue, so callers count only records really added.
bool push_visible_object(const karvex& board, gameplay_state& state, const view_transform& view,
                         const list_object& record, float max_distance, uint32_t tag) {
  const vec3& p = view.position;
  const float dist = scaled_length(p);
  // Written as a negation so that a NaN distance is rejected as well.
  if (!(dist < max_distance)) return false;
  float longest = 0.0f;
  for (int r = 0; r < 3; ++r) {
    // Rows are the images of the model's axes, so the longest one gives the scale to apply to the
    // model radius.
    longest = std::fmax(longest, scaled_length({view.rotation[r * 3], view.rotation[r * 3 + 1],
                                                view.rotation[r * 3 + 2]}));
  }
  const float g = longest * model_bounds(board, state, record.second_word).radius;
  const auto& geometry = board.compositor().geometry;
  // Slope of the side planes. A side width of 248 gives 496 * 1.5 / 248 = 3, twice the slope of
  // the normal view.
  const float l = geometry.wide_frame
                      ? (static_cast<float>(geometry.side_width) + 248.0f) * 1.5f / 248.0f
                      : 1.5f;
  if (p[2] < -g) return false;
  // The square root is the length of the side plane's normal; it turns g into the same units as
  // the left side, so a sphere that still touches the plane is kept. The next test does the same
  // with slope 1 and the square root of 2.
  if (std::fabs(p[0]) - p[2] * l > std::sqrt(l * l + 1.0f) * g) return false;
  if (std::fabs(p[1]) - p[2] > g * 1.4142135f) return false;
  if (state.pending.records.size() >= most_pending_records) return false;
  pending_record out;
  out.rotation = view.rotation;
  out.position = p;
  out.part = record;
  // Fades over the last quarter of the range: with a maximum of 1000, a distance of 875 leaves 125
  // / 250 = half the scale.
  out.part.scale = record.scale * std::fmin((max_distance - dist) / (max_distance * 0.25f), 1.0f);
  out.part.draw_flag = record.cell_flag != 0 ? record.cell_flag : 1;
  // The model address fills the low 24 bits and the caller's tag sits above them, so parts of one
  // object keep distinct tags as long as their models differ.
  out.tag = (record.second_word & 0xffffff) | (uint64_t{tag} << 24);
  out.part.tag = out.tag;
  state.pending.records.push_back(out);
  state.pending.changed = 1;
  return true;
}

// Cell offsets are turned by the given rotation before they are added to the view position, so
// they must be in the space that rotation maps into view space. The parts' own orientation stays
// that of the view passed in.
void push_object_parts(const karvex& board, gameplay_state& state, const view_transform& view,
                       const part_list& parts, const std::array<float, 9>& rotation,
                       const std::vector<lattice_cell>& cells, uint32_t tag, float max_distance) {
  for (const lattice_cell& cell : cells) {
    view_transform placed = view;
    placed.position = add(view.position, times({cell.x, cell.y, cell.z}, rotation));
    for (const list_object& part : parts) {
      list_object scaled = part;
      scaled.scale = cell.weight * part.scale;
      if (push_visible_object(board, state, placed, scaled, max_distance, tag))
        ++state.lattice_parts;
    }
  }
}

// Expands the recorded objects first, then returns the whole queue. word is written only when a
// list is returned, so an empty result leaves the caller's value as it was.
std::vector<list_object> emit_pending_objects(karvex& board, gameplay_state& state,
                                              uint32_t& word) {
  list_frame& frame = state.pending;
  if (!frame.objects.empty()) {
    const mat3 m = read_matrix(board, reg_address(board, 25, 0x7570));
    vec3 camera = frame.camera_position;
    if (!frame.camera_valid) {
      const vec3 eye{mem_float(board, reg_address(board, 25, 0x7700)),
                     mem_float(board, reg_address(board, 25, 0x7704)),
                     mem_float(board, reg_address(board, 25, 0x7708))};
      const vec3 turned = times(eye, m);
      // Moves the world origin into view space: with p' = p * m + camera, the eye itself must land
      // on zero.
      camera = {-turned[0], -turned[1], -turned[2]};
    }
    // Taking the list out of the frame makes sure an object is expanded once, even if this runs
    // again before the next list begins.
    const std::vector<recorded_object> objects = std::move(frame.objects);
    frame.objects.clear();
    for (const recorded_object& object : objects) {
      view_transform view;
      view.rotation = multiply(object.rotation, m);
      lattice_range range;
      if (object.small_lattice) {
        // A zero spacing turns repetition off along that axis, here depending on the mode byte.
        range = {32768.0f, 0.0f, mem8(board, reg_address(board, 25, 0x7009)) > 3 ? 0.0f : 65536.0f,
                 65536.0f, 8192.0f};
      } else {
        const bool deep =
            state.special_frame || (mem16(board, reg_address(board, 25, 0x77c4)) & 0x8001) != 0;
        range = {131072.0f, 0.0f, deep ? 131072.0f : 0.0f, 262144.0f, 0.0f};
      }
      for (const lattice_cell& cell : lattice_cells(board, object.position, true, range, {})) {
        view.position = add(times(add(object.position, {cell.x, cell.y, cell.z}), m), camera);
        for (const list_object& part : object.parts) {
          list_object scaled = part;
          scaled.scale = cell.weight * part.scale;
          if (push_visible_object(board, state, view, scaled, range.radius, object.descriptor)) {
            ++state.added_parts;
            if (object.small_lattice) ++state.added_small_parts;
          }
        }
      }
    }
  }
  // Without an attach index the queue and its changed mark are kept for a later call. The records
  // are not cleared after being returned either, so a later addition returns the full set again.
  if (frame.attach_index == 0 || !frame.changed) return {};
  frame.changed = 0;
  const mat3 rotation{frame.camera_matrix[0], frame.camera_matrix[1], frame.camera_matrix[2],
                      frame.camera_matrix[3], frame.camera_matrix[4], frame.camera_matrix[5],
                      frame.camera_matrix[6], frame.camera_matrix[7], frame.camera_matrix[8]};
  const vec3 translation{frame.camera_matrix[9], frame.camera_matrix[10], frame.camera_matrix[11]};
  const std::optional<mat3> undo = inverse(rotation);
  if (!undo) return {};
  std::vector<list_object> out;
  out.reserve(frame.records.size());
  for (const pending_record& record : frame.records) {
    list_object placed = record.part;
    placed.rotation = multiply(record.rotation, *undo);
    // Reverses p = q * rotation + translation: the translation has to come off before the inverse
    // is applied. The rotation above needs just the inverse.
    placed.position = times(subtract(record.position, translation), *undo);
    out.push_back(placed);
  }
  word = static_cast<uint32_t>(frame.attach_index);
  return out;
}

// Rebuilds a full position from wrapped coordinates by choosing the value nearest the reference.
// For a reference x of 32760 and a = 5, the difference -32755 wraps to 13 in 15 bits, giving
// 32773, which is 5 + 32768. A reference that whole cannot convert gives no position.
std::optional<std::array<float, 3>> wrap_position(const karvex& board,
                                                  const std::array<float, 3>& reference, uint32_t a,
                                                  uint32_t b, uint32_t c) {
  const std::optional<int32_t> rx = whole(std::round(reference[0]));
  const std::optional<int32_t> ry = whole(std::round(reference[1]));
  const std::optional<int32_t> rz = whole(std::round(reference[2]));
  if (!rx || !ry || !rz) return std::nullopt;
  std::array<float, 3> out;
  // Widening to 64 bits keeps the unsigned input and the signed reference from overflowing in the
  // subtraction.
  out[0] = reference[0] + static_cast<float>(signed_bits(int64_t{a} - *rx, 15));
  out[1] = static_cast<float>(*ry) + static_cast<float>(signed_bits(int64_t{b} - *ry, 13));
  out[2] = std::bit_cast<float>(c);
  // In the low flight modes the depth is wrapped from a, not from c, as the
  // game itself does.
  if (mem8(board, reg_address(board, 25, 0x7009)) <= 3)
    out[2] = reference[2] + static_cast<float>(signed_bits(int64_t{a} - *rz, 16));
  return out;
}

// The matrix holds nine rotation values followed by the position, the same layout as
// camera_matrix. Scale goes out as brightness, so the distance fade and layer weights dim a model
// instead of shrinking it. A box is attached only to records with a cell flag.
game::extra_model to_extra_model(const list_object& record) {
  game::extra_model out;
  out.texture = record.first_word;
  out.polygon = record.second_word;
  out.size = record.extra_word;
  for (int k = 0; k < 9; ++k) out.matrix[k] = record.rotation[k];
  for (int k = 0; k < 3; ++k) out.matrix[9 + k] = record.position[k];
  out.has_matrix = 1;
  out.brightness = record.scale;
  if (record.cell_flag != 0) {
    out.box = {record.model.centre, record.model.half};
    out.has_box = 1;
  }
  out.anchor = record.tag;
  return out;
}

}  // namespace game::zph
