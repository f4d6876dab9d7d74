// Tiny car models written into the course board's polygon ROM, their colour
// codes in texture RAM, and the ROM tables of the liveries pointing at them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "games/qd/paint.h"
#include "qd_test_board.h"

namespace qd_test {

using vec3 = std::array<float, 3>;

// One face of a model being written: flag word, normal and its new corners
// (one for a triangle, flag & 3 == 2).
struct model_face {
  uint32_t flags;
  vec3 normal;
  vec3 a;
  vec3 b{};
};

// Flag words: a quad or triangle drawn with the two new corners as the next
// starting corners (link bits 2), or the other links.
inline constexpr uint32_t quad = 0x201;
inline constexpr uint32_t triangle = 0x202;
inline constexpr uint32_t next_texture = 0x1000;
inline constexpr uint32_t unpainted = 0x2000;

struct paint_board : course_board {
  paint_board() {
    auto& ram = machine.renderer().texture_ram;
    std::fill(ram.begin(), ram.end(), uint8_t{0});
    machine.renderer().switches.rt_shadows_override = {};
    machine.renderer().switches.rt_reflections_override = {};
  }

  void put_polygon_word(uint64_t index, uint32_t value) {
    auto& rom = machine.images().polygons;
    for (int n = 0; n < 4; ++n) rom.at(4 * index + n) = static_cast<uint8_t>(value >> (8 * n));
  }
  void put_polygon_float(uint64_t index, float value) {
    put_polygon_word(index, std::bit_cast<uint32_t>(value));
  }
  void put_point(uint64_t index, const vec3& p) {
    for (int k = 0; k < 3; ++k) put_polygon_float(index + k, p[k]);
  }
  // A model at polygon word `at`: its two starting corners, faces and end
  // word; returns the word after the end.
  uint64_t put_model(uint64_t at, const vec3& first, const vec3& second,
                     const std::vector<model_face>& faces) {
    put_point(at, first);
    put_point(at + 3, second);
    uint64_t record = at + 6;
    for (const model_face& f : faces) {
      put_polygon_word(record, f.flags);
      put_point(record + 1, f.normal);
      put_point(record + 4, f.a);
      if ((f.flags & 3) != 2) put_point(record + 7, f.b);
      record += 10;
    }
    put_polygon_word(record, 0);
    return record + 1;
  }
  // The colour code at a texture-RAM entry, with high flag bits.
  void put_colour(uint32_t entry, uint16_t word) {
    auto& ram = machine.renderer().texture_ram;
    ram[2 * size_t{entry}] = static_cast<uint8_t>(word);
    ram[2 * size_t{entry} + 1] = static_cast<uint8_t>(word >> 8);
  }
  // Texture word of entry `entry` before the first face (faces with
  // next_texture advance it).
  static uint32_t texture_word(uint32_t entry) { return game::qd::texture_word_base + entry; }

  void shadows(bool on) { machine.renderer().switches.rt_shadows_override = {uint8_t(on), 1}; }
  void reflections(bool on) {
    machine.renderer().switches.rt_reflections_override = {uint8_t(on), 1};
  }
};

// A paint board whose replay camera the test sets: no override and the
// camera not placed, at the start and at the end.
struct replay_camera_board : paint_board {
  replay_camera_board() { reset_camera(); }
  ~replay_camera_board() { reset_camera(); }
  karvex::replay_camera_override& override() { return machine.compositor().replay_override; }
  void reset_camera() {
    override() = {};
    machine.compositor().replay_camera_set = false;
  }
  // An active override following `car_object` (0: the player's car), with
  // the camera placed in a car.
  void follow(uint32_t car_object, bool mounted) {
    override() = {};
    override().valid = 1;
    override().mounted = mounted ? 1 : 0;
    override().car = car_object;
    machine.compositor().replay_camera_set = true;
  }
};

}  // namespace qd_test
