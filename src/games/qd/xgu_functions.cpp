// The racing game's own coprocessor functions: road and collision queries
// over the road records the game keeps in the coprocessor data ROM.

#include <bit>
#include <cmath>

#include "machine/karvex.h"
#include "games/qd/qd.h"

namespace game::qd {

// Runs numbered coprocessor functions: call looks the number up in this table and runs its
// handler, which pops its arguments from hle_ and, for most queries, pushes the results back. The
// second column must equal the number of words the handler pops, since input_count reports it.
// Some handlers only store state for later ones, so set_road_base has to run before the record and
// ground queries, set_sphere before sphere_distance and set_circle before circle_distance.
// ground_query leaves its answer in coprocessor RAM instead of pushing it.
const std::array<xgu_functions::entry, 12> xgu_functions::table = {{
    {0x0d, 1, &xgu_functions::set_road_base},
    {0x0e, 4, &xgu_functions::set_sphere},
    {0x18, 1, &xgu_functions::record_corners},
    {0x2c, 1, &xgu_functions::record_centre},
    {0x2e, 3, &xgu_functions::sphere_distance},
    {0x30, 1, &xgu_functions::record_attribute},
    {0x31, 12, &xgu_functions::keep_block},
    {0x32, 3, &xgu_functions::no_hit},
    {0x36, 4, &xgu_functions::ground_query},
    {0x40, 3, &xgu_functions::set_circle},
    {0x41, 2, &xgu_functions::circle_distance},
    {0x47, 4, &xgu_functions::rotated_offset},
}};

namespace {

// Word offsets in the road table: the road lists and the road records.
constexpr uint32_t lists_offset_word = 16;
constexpr uint32_t records_offset_word = 32;
constexpr uint32_t record_words = 16;
// Words 0-11 of a record are four corners of x, y and z; the centre's x, y and z follow in words
// 12-14.
constexpr uint32_t centre_word = 12;
constexpr uint32_t attribute_word = 15;

}  // namespace

const xgu_functions::entry* xgu_functions::find(uint32_t number) {
  for (const entry& e : table) {
    if (e.number == number) return &e;
  }
  return nullptr;
}

// An unknown number gives ~0u, which can't be confused with a real argument count.
uint32_t xgu_functions::input_count(uint32_t number) {
  const entry* e = find(number);
  return e ? e->inputs : ~0u;
}

xgu_functions::xgu_functions(karvex& machine)
    : machine_(machine), hle_(machine.coprocessor().hle_fields()) {}

bool xgu_functions::call(uint32_t number) {
  const entry* e = find(number);
  if (!e) return false;
  (this->*(e->handler))();
  return true;
}

uint64_t xgu_functions::rom_words() const {
  return machine_.images().copro_data.size() / 4;
}

// Reads a little-endian word, or 0 past the ROM's end. The 64-bit index keeps sums of 32-bit
// offsets from wrapping back into range.
uint32_t xgu_functions::rom_word(uint64_t index) const {
  if (index >= rom_words()) return 0;
  const uint8_t* bytes = machine_.images().copro_data.data() + 4 * index;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The offset read from the road table counts from the start of the ROM, not from road_base. With
// an offset of 1000, word 12 of record 2 is at 1000 + 16 * 2 + 12 = 1044.
uint64_t xgu_functions::record_word(uint32_t record, uint32_t word) const {
  return uint64_t{rom_word(uint64_t{road_base} + records_offset_word)} +
         uint64_t{record_words} * record + word;
}

void xgu_functions::set_road_base() {
  road_base = hle_.pop();
}

void xgu_functions::set_sphere() {
  for (float& value : sphere) value = hle_.pop_float();
}

void xgu_functions::record_corners() {
  const uint32_t record = hle_.pop();
  for (uint32_t w = 0; w < centre_word; ++w) hle_.push(rom_word(record_word(record, w)));
}

void xgu_functions::record_centre() {
  const uint32_t record = hle_.pop();
  for (uint32_t w = centre_word; w < attribute_word; ++w) {
    hle_.push(rom_word(record_word(record, w)));
  }
}

// Distance to the sphere's surface, negative inside: a point 5 from the centre of a sphere of
// radius 2 gives 3.
void xgu_functions::sphere_distance() {
  const float x = hle_.pop_float() - sphere[0];
  const float y = hle_.pop_float() - sphere[1];
  const float z = hle_.pop_float() - sphere[2];
  hle_.push_float(std::sqrt(x * x + y * y + z * z) - sphere[3]);
}

void xgu_functions::record_attribute() {
  // Only the low 16 bits choose the record here, while the corner and centre queries use the whole
  // word.
  const uint32_t record = hle_.pop() & 0xffff;
  hle_.push(rom_word(record_word(record, attribute_word)));
}

void xgu_functions::keep_block() {
  for (uint32_t& word : block) word = hle_.pop();
}

void xgu_functions::no_hit() {
  for (int n = 0; n < 3; ++n) hle_.pop();
  hle_.push_float(-1.0f);
}

void xgu_functions::ground_query() {
  // Each pop has its own statement because the arguments must leave in this order.
  const float h = hle_.pop_float();
  const uint32_t list = hle_.pop();
  const float x = hle_.pop_float();
  const float z = hle_.pop_float();

  bool hit = false;
  float best_height = 0.0f;
  float best_distance = 0.0f;
  uint32_t best_index = 0;
  // A list starts with its entry count, followed by one record number per entry.
  const uint64_t first = uint64_t{list} + rom_word(uint64_t{road_base} + lists_offset_word);
  const uint64_t words = rom_words();
  if (first < words) {
    const uint32_t count = rom_word(first);
    for (uint32_t j = 0; j < count; ++j) {
      const uint64_t at = first + 1 + j;
      const uint32_t t = rom_word(at);
      auto word = [&](uint32_t w) { return std::bit_cast<float>(rom_word(record_word(t, w))); };
      const float cx = word(12), cy = word(13), cz = word(14);
      // The four corners form a fan of triangles around the centre; the modulo closes it from
      // corner 3 back to corner 0.
      for (uint32_t m = 0; m < 4; ++m) {
        const uint32_t n = (m + 1) % 4;
        const float ax = word(3 * m) - cx, ay = word(3 * m + 1) - cy, az = word(3 * m + 2) - cz;
        const float bx = word(3 * n) - cx, by = word(3 * n + 1) - cy, bz = word(3 * n + 2) - cz;
        const float d = ax * bz - bx * az;
        if (d == 0.0f) continue;  // a flat triangle holds no point
        // Solves offset = u * a + v * b in x and z. With a = (2, 0), b = (0, 2) and offset (1,
        // 0.5), d is 4, u is 0.5 and v is 0.25, so the point is inside.
        const float u = (bz * (x - cx) - bx * (z - cz)) / d;
        const float v = (ax * (z - cz) - az * (x - cx)) / d;
        // The negated test also rejects NaN, which fails every comparison.
        if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) continue;
        const float height = cy + ay * u + by * v;
        const float distance = (height - h) * (height - h);
        // Keeps the surface nearest in height to h; on a tie the earlier one stays.
        if (!hit || distance < best_distance) {
          hit = true;
          best_height = height;
          best_distance = distance;
          best_index = j + t;
        }
      }
      // Past the ROM's end every entry names record 0 again, whose hits
      // cannot beat the first of them.
      if (at >= words) break;
    }
  }
  std::vector<uint32_t>& ram = machine_.coprocessor().ram;
  ram[0] = 0;
  ram[1] = std::bit_cast<uint32_t>(best_height);
  ram[2] = best_index;
}

void xgu_functions::set_circle() {
  for (float& value : circle) value = hle_.pop_float();
}

void xgu_functions::circle_distance() {
  const float x = hle_.pop_float() - circle[0];
  const float z = hle_.pop_float() - circle[1];
  hle_.push_float(std::sqrt(x * x + z * z) - circle[2]);
}

void xgu_functions::rotated_offset() {
  const uint32_t angle = hle_.pop();
  const float r = hle_.pop_float();
  const float x = hle_.pop_float();
  const float z = hle_.pop_float();
  const float s = r * xgu::angle_sin(angle);
  const float c = r * xgu::angle_cos(angle);
  hle_.push_float(s);
  hle_.push_float(c);
  hle_.push_float(x + s);
  hle_.push_float(z + c);
}

}  // namespace game::qd
