// Builders for display lists and polygon models in tests: lists as the game's
// 16-bit words (32-bit values low word first), models as the 32-bit words of
// polygon ROM or RAM.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kx_test {

struct vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// The identity rotation with a translation.
std::array<float, 12> translation_matrix(float x, float y, float z);

// One strip record of an inline-polygon command.
struct strip_record {
  uint16_t control = 0;    // kind in bits 0-1, polygon 8-9, texture step 12, translucent 13
  uint8_t brightness = 0;  // high byte of the record's sixth word
  vec3 g{};
  float depth = 0.0f;  // kinds 1 and 3
  vec3 o{};            // kinds 1 and 3
};

class display_list_builder {
 public:
  display_list_builder& word(uint16_t w);
  display_list_builder& value(uint32_t v);
  display_list_builder& real(float f);
  display_list_builder& opcode(uint32_t op) { return value(op); }

  display_list_builder& nop();
  display_list_builder& draw_object(uint32_t texture, uint32_t polygon, uint32_t size);
  display_list_builder& overlay_object(uint32_t texture, uint32_t polygon, uint32_t size);
  // Command 3 in list coordinates (y up): centre, left, bottom, right, top.
  display_list_builder& window(int16_t cx, int16_t cy, int16_t left, int16_t bottom, int16_t right,
                               int16_t top);
  // Command 3 for a window given in window units (y down), as the walk will see it.
  display_list_builder& screen_window(int cx, int cy, int x0, int x1, int y0, int y1);
  // Command 4: one item per word (count = items - 1).
  display_list_builder& texture_words(uint32_t address, const std::vector<uint16_t>& words);
  // Command 5 and 6: count = items.
  display_list_builder& polygon_words(uint32_t address, const std::vector<uint32_t>& words);
  display_list_builder& colour_entries(uint32_t first, const std::vector<uint32_t>& items);
  display_list_builder& specular(uint16_t w);
  display_list_builder& scale(float a, float b);
  display_list_builder& light(float x, float y, float z);
  display_list_builder& matrix(const std::array<float, 12>& m);
  display_list_builder& centre(float x, float y);
  display_list_builder& inline_polygons(uint32_t texture, vec3 a, vec3 b,
                                        const std::vector<strip_record>& records);
  // An opcode outside the command table.
  display_list_builder& end(uint32_t op = 0x2a);

  uint32_t position() const { return static_cast<uint32_t>(words_.size()); }
  const std::vector<uint16_t>& words() const { return words_; }
  // The list as one 0x8000-word ring (the words from word 0, the rest 0).
  std::vector<uint16_t> ring() const;

 private:
  std::vector<uint16_t> words_;
};

// Header fields of a polygon record.
struct polygon_bits {
  uint32_t type = 1;  // 0 end, 2 triangle, 1 or 3 quad
  uint32_t link = 2;
  uint32_t depth_mode = 1;
  uint32_t colour_index = 0;  // 0-15 and bit 7
  bool texture_step = false;
  bool translucent = false;
  bool double_sided = false;
};
uint32_t polygon_header(const polygon_bits& bits);

class model_builder {
 public:
  model_builder(vec3 a0, vec3 b0);
  model_builder& record(uint32_t header, vec3 normal, vec3 a, vec3 b);
  model_builder& record(const polygon_bits& bits, vec3 normal, vec3 a, vec3 b) {
    return record(polygon_header(bits), normal, a, b);
  }
  // A record of type 0 (only its header word).
  model_builder& end();
  const std::vector<uint32_t>& words() const { return words_; }
  // The words as little-endian bytes, as polygon ROM holds them.
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint32_t> words_;
};

// A cube of half size `half` round the origin: six quads facing outwards, each
// with colour index = face number, depth mode 1, texture step on faces 1-5.
model_builder cube_mesh(float half);

// A strip of `count` unit squares in the plane z = 0 from x = 0 rightwards,
// facing -z, linked edge to edge (link 2).
model_builder strip_mesh(int count);

// A square of half size 1 round the origin in the plane z = 0, facing the eye
// (normal -z): one quad, depth mode 1.
model_builder facing_square();

// A full window centred at (248, 192), scale 4 * 64 = 256, no centre offset.
display_list_builder full_window_view();

}  // namespace kx_test
