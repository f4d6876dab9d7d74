// Display-list RAM from outside input: tracking its writes and recording
// logic frames from it must never fault, hang or take long.
//
// Input: a flags byte, then requests. Each request is a selector byte and raw
// 32-bit fields: most become well-formed list commands (so that slots, views,
// inline polygons and counts are reached with hostile values), the rest raw
// words. Three frames are recorded, the list changed between them, with a
// camera turning by the input's angles.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/fuzz_input.h"
#include "tests/video/history/history_rig.h"

namespace {

using input = kx_test::fuzz_input;

kx_test::display_list_builder list_from(input& in) {
  kx_test::display_list_builder list;
  while (!in.empty() && list.position() < 0x9000) {
    const uint8_t selector = in.byte();
    switch (selector % 12) {
      case 0:
        list.draw_object(in.value(), in.value(), in.value());
        break;
      case 1:
        list.overlay_object(in.value(), in.value(), in.value());
        break;
      case 2: {
        std::array<float, 12> m{};
        for (float& f : m) f = (selector & 0x80) ? in.real() : static_cast<float>(in.byte()) - 128;
        list.matrix(m);
        break;
      }
      case 3:
        list.window(0, 0, 0, 0, 0, 0).word(static_cast<uint16_t>(in.value()));
        break;
      case 4:
        list.scale(in.real(), in.real());
        break;
      case 5:
        list.centre(in.real(), in.real());
        break;
      case 6:
        list.light(in.real(), in.real(), in.real());
        break;
      case 7:
        list.opcode(2).value(in.value());
        break;  // inline polygons, hostile blocks
      case 8:
        list.opcode(4 + in.byte() % 3).value(in.value()).value(in.value());
        break;
      case 9:
        list.value(in.value());
        break;
      case 10:
        list.word(static_cast<uint16_t>(in.value()));
        break;
      default:
        return list;  // the next frame's changes follow
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto rig = std::make_unique<kx_test::history_rig>();
  input in{data, size};
  const uint8_t flags = in.byte();
  kx_test::history_rig& r = *rig;
  r.frames.reset();
  r.render.frame_counter = 0;
  r.smoothing = (flags & 1) != 0;
  r.keep_logic_frames = (flags & 2) != 0;
  r.render.presentation.track_lists = 1;
  r.render.presentation.motion_flag = (flags >> 2) & 1;
  r.render.presentation.annotation_range = {0, 0xffffffffu};
  r.render.presentation.list_annotations = {{.pc = 0, .register_number = 3, .kind = 1}};
  r.render.presentation.hud_window_centres = {{0, 422, 0}};
  r.registers[3] = flags;
  float angle = 0.0f;
  r.render.gameplay.list_camera = [&angle](int) {
    game::list_camera_record camera;
    camera.rows = {{{std::cos(angle), 0, std::sin(angle), 1},
                    {0, 1, 0, 2},
                    {-std::sin(angle), 0, std::cos(angle), 3}}};
    camera.valid = true;
    return camera;
  };
  r.render.gameplay.object_visibility = [&r](uint32_t id) {
    return std::vector<game::visibility_record>{
        {id, {static_cast<float>(r.render.frame_counter), 0, 0}, 1}};
  };
  r.render.gameplay.annotate_list_word = [flags](uint32_t& word) {
    std::vector<game::extra_model> records;
    if ((word & 0x3f) == (flags & 0x3f)) {
      word = word * 7 + 3;  // moved anywhere, even beyond the list
      records.resize(1 + word % 3);
      records[0].has_matrix = 1;
    }
    return records;
  };

  for (int frame = 0; frame < 3; ++frame) {
    r.write_list(frame & 1, list_from(in));
    r.registers[3] += 0x10;
    angle += static_cast<float>(in.byte()) / 64.0f;
    const auto start = std::chrono::steady_clock::now();
    r.frames.record_logic_frame((flags & 8) != 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent > std::chrono::seconds(1)) {
      std::fprintf(stderr, "history fuzz: a logic frame took over a second\n");
      std::abort();
    }
    r.render.frame_counter += 1 + (in.byte() & 1);
  }
  return 0;
}
