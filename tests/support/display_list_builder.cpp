/*
 * Builds display lists and polygon models for tests by appending words in call order. A list
 * command is its opcode followed by its operands, all passing through word, and methods return the
 * builder so that calls chain. A model starts with one edge, gains a new edge with each record and
 * has to be closed with end. The functions at the bottom combine these steps into ready-made
 * meshes and a starting view.
 */
#include "support/display_list_builder.h"

#include <bit>
#include <cstring>

namespace kx_test {

std::array<float, 12> translation_matrix(float x, float y, float z) {
  // The nine rotation entries come first and the translation fills the last three places.
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
}

display_list_builder& display_list_builder::word(uint16_t w) {
  words_.push_back(w);
  return *this;
}

display_list_builder& display_list_builder::value(uint32_t v) {
  // 0x12345678 is stored as 0x5678, then 0x1234.
  word(static_cast<uint16_t>(v));
  return word(static_cast<uint16_t>(v >> 16));
}

display_list_builder& display_list_builder::real(float f) {
  return value(std::bit_cast<uint32_t>(f));
}

display_list_builder& display_list_builder::nop() {
  return opcode(0);
}

display_list_builder& display_list_builder::draw_object(uint32_t texture, uint32_t polygon,
                                                        uint32_t size) {
  return opcode(1).value(texture).value(polygon).value(size);
}

display_list_builder& display_list_builder::overlay_object(uint32_t texture, uint32_t polygon,
                                                           uint32_t size) {
  return opcode(65).value(texture).value(polygon).value(size);
}

display_list_builder& display_list_builder::window(int16_t cx, int16_t cy, int16_t left,
                                                   int16_t bottom, int16_t right, int16_t top) {
  opcode(3).value(0);
  // Going through uint16_t keeps the upper half zero for negative coordinates: -1 is stored as
  // 0xffff, 0x0000 and is not sign-extended.
  for (int16_t v : {cx, cy, left, bottom, right, top}) value(static_cast<uint16_t>(v));
  return *this;
}

display_list_builder& display_list_builder::screen_window(int cx, int cy, int x0, int x1, int y0,
                                                          int y1) {
  // Flipping y also swaps the edges: the larger y1 becomes the bottom and y0 the top. With cy =
  // 192, y0 = 0 and y1 = 383, the centre is 230, the bottom 39 and the top 422.
  return window(static_cast<int16_t>(cx), static_cast<int16_t>(422 - cy), static_cast<int16_t>(x0),
                static_cast<int16_t>(422 - y1), static_cast<int16_t>(x1),
                static_cast<int16_t>(422 - y0));
}

display_list_builder& display_list_builder::texture_words(uint32_t address,
                                                          const std::vector<uint16_t>& words) {
  // The vector must not be empty, since a size of 0 would wrap the count to 0xffffffff.
  opcode(4).value(address).value(static_cast<uint32_t>(words.size()) - 1);
  // Each 16-bit item takes a whole 32-bit value with its upper half zero.
  for (uint16_t w : words) value(w);
  return *this;
}

display_list_builder& display_list_builder::polygon_words(uint32_t address,
                                                          const std::vector<uint32_t>& words) {
  opcode(5).value(address).value(static_cast<uint32_t>(words.size()));
  for (uint32_t w : words) value(w);
  return *this;
}

display_list_builder& display_list_builder::colour_entries(uint32_t first,
                                                           const std::vector<uint32_t>& items) {
  opcode(6).value(first).value(static_cast<uint32_t>(items.size()));
  for (uint32_t item : items) value(item);
  return *this;
}

display_list_builder& display_list_builder::specular(uint16_t w) {
  // The second word pads the operand to a full 32-bit value.
  return opcode(7).word(w).word(0);
}

display_list_builder& display_list_builder::scale(float a, float b) {
  return opcode(9).real(a).real(b);
}

display_list_builder& display_list_builder::light(float x, float y, float z) {
  return opcode(10).real(x).real(y).real(z);
}

display_list_builder& display_list_builder::matrix(const std::array<float, 12>& m) {
  opcode(11);
  for (float f : m) real(f);
  return *this;
}

display_list_builder& display_list_builder::centre(float x, float y) {
  return opcode(12).real(x).real(y);
}

display_list_builder& display_list_builder::inline_polygons(
    uint32_t texture, vec3 a, vec3 b, const std::vector<strip_record>& records) {
  // The zero values here and after A hold fixed places in the layout; without them B and the
  // records would land at the wrong words.
  opcode(2).value(texture).value(0);
  real(a.x).real(a.y).real(a.z).value(0);
  real(b.x).real(b.y);
  // Word 18 holds B's z and is also word 0 of the first record's base; the
  // records start at their base + 2.
  real(b.z);
  for (const strip_record& r : records) {
    // These six words open a record, with the brightness in the top byte of the fourth: 0x80
    // becomes 0x8000.
    word(r.control).word(0).word(0).word(static_cast<uint16_t>(r.brightness << 8)).word(0).word(0);
    real(r.g.x).real(r.g.y).real(r.g.z);
    // Kind 2 leaves out the depth and the second vector, so its record is 12 words long and the
    // others are 20. The control word alone decides the length, so it must agree with what is
    // written.
    if ((r.control & 3) != 2) real(r.depth).real(r.o.x).real(r.o.y).real(r.o.z);
  }
  // A zero stands where the next record's control word would be; the second word keeps the command
  // a whole number of 32-bit values.
  return word(0).word(0);
}

display_list_builder& display_list_builder::end(uint32_t op) {
  return opcode(op);
}

std::vector<uint16_t> display_list_builder::ring() const {
  std::vector<uint16_t> out(0x8000, 0);
  // The index wraps at 0x8000 words, so in a longer list word 0x8000 replaces word 0.
  for (size_t i = 0; i < words_.size(); ++i) out[i & 0x7fff] = words_[i];
  return out;
}

uint32_t polygon_header(const polygon_bits& bits) {
  // Fields are masked to their width, so excess bits are dropped instead of spilling into
  // neighbours. The default fields give 1 | 0x200 | 0x400 = 0x601. The colour index is split: bits
  // 0-3 go to bit 17 upwards and bit 7 to bit 22, while bits 4-6 are lost. An index of 0x83 adds
  // 0x460000.
  return (bits.type & 3) | (bits.link & 3) << 8 | (bits.depth_mode & 3) << 10 |
         (bits.texture_step ? 1u << 12 : 0) | (bits.translucent ? 1u << 13 : 0) |
         (bits.double_sided ? 1u << 14 : 0) | (bits.colour_index & 0xf) << 17 |
         ((bits.colour_index >> 7) & 1) << 22;
}

model_builder::model_builder(vec3 a0, vec3 b0) {
  // The first edge has no header or normal: it is six bare words in front of the first record.
  for (float f : {a0.x, a0.y, a0.z, b0.x, b0.y, b0.z}) words_.push_back(std::bit_cast<uint32_t>(f));
}

// Appends ten words: the header, the normal and the two ends of the new edge. The type in the
// header must not be 0, as that marks the end of the model.
model_builder& model_builder::record(uint32_t header, vec3 normal, vec3 a, vec3 b) {
  words_.push_back(header);
  for (float f : {normal.x, normal.y, normal.z, a.x, a.y, a.z, b.x, b.y, b.z}) {
    words_.push_back(std::bit_cast<uint32_t>(f));
  }
  return *this;
}

model_builder& model_builder::end() {
  words_.push_back(0);
  return *this;
}

std::vector<uint8_t> model_builder::bytes() const {
  std::vector<uint8_t> out(words_.size() * 4);
  for (size_t i = 0; i < words_.size(); ++i) {
    // Shifting fixes the byte order whatever the host's own order is.
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(words_[i] >> (8 * k));
  }
  return out;
}

model_builder cube_mesh(float h) {
  // Each face is one link-0 record that places its first edge, then one
  // link-2 record that draws it. Corners run so that the face's outward
  // normal points away from the eye when the face is seen from outside.
  struct face {
    vec3 normal, a0, b0, a, b;
  };
  const face faces[6] = {
      {{0, 0, -1}, {-h, h, -h}, {-h, -h, -h}, {h, h, -h}, {h, -h, -h}},  // front (z = -h)
      {{0, 0, 1}, {h, h, h}, {h, -h, h}, {-h, h, h}, {-h, -h, h}},       // back
      {{-1, 0, 0}, {-h, h, h}, {-h, -h, h}, {-h, h, -h}, {-h, -h, -h}},  // left
      {{1, 0, 0}, {h, h, -h}, {h, -h, -h}, {h, h, h}, {h, -h, h}},       // right
      {{0, 1, 0}, {-h, h, h}, {-h, h, -h}, {h, h, h}, {h, h, -h}},       // top
      {{0, -1, 0}, {-h, -h, -h}, {-h, -h, h}, {h, -h, -h}, {h, -h, h}},  // bottom
  };
  model_builder mesh(faces[0].a0, faces[0].b0);
  for (int i = 0; i < 6; ++i) {
    const face& f = faces[i];
    // The constructor has already placed the first face's edge, so only faces 1-5 need this
    // record. The whole mesh is 6 + 5 * 10 + 6 * 10 + 1 = 117 words.
    if (i > 0) mesh.record(polygon_bits{.type = 1, .link = 0}, f.normal, f.a0, f.b0);
    mesh.record(polygon_bits{.type = 1,
                             .link = 2,
                             .depth_mode = 1,
                             .colour_index = static_cast<uint32_t>(i),
                             .texture_step = i > 0},
                f.normal, f.a, f.b);
  }
  mesh.end();
  return mesh;
}

// The constructor gives the edge at x = 0 and each record adds the one at x = i, sharing the edge
// before it. A count of 3 gives edges at 0, 1, 2 and 3, and so three squares; a count of 0 leaves
// just the first edge and the end word.
model_builder strip_mesh(int count) {
  model_builder mesh({0, 1, 0}, {0, 0, 0});
  for (int i = 1; i <= count; ++i) {
    const float x = static_cast<float>(i);
    mesh.record(polygon_bits{.type = 1, .link = 2, .depth_mode = 1}, {0, 0, -1}, {x, 1, 0},
                {x, 0, 0});
  }
  mesh.end();
  return mesh;
}

model_builder facing_square() {
  // The left edge is the starting edge, so a single record with the right edge completes the
  // square.
  model_builder mesh({-1, 1, 0}, {-1, -1, 0});
  mesh.record(polygon_bits{.type = 1, .link = 2, .depth_mode = 1}, {0, 0, -1}, {1, 1, 0},
              {1, -1, 0});
  mesh.end();
  return mesh;
}

// Only the view is set up here: the caller appends its drawing commands and closes the list with
// end.
display_list_builder full_window_view() {
  display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  return list;
}

}  // namespace kx_test
