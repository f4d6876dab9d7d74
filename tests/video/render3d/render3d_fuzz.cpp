// Display lists and polygon memories from outside input: the walk, the
// decoder, the pre-scan and the object count must never fault or hang.
//
// Input: a flags byte, then a stream of command requests. Each request is a
// selector byte and raw 32-bit fields; the harness lays them into the list as
// well-formed commands most of the time, so that random input reaches the
// decoder, while counts, floats and addresses stay hostile. The bytes left
// after a 0xff selector become polygon ROM and the start of polygon RAM.
// Every flush is ordered (with object groups) and drawn on the CPU, by the
// fixed-point fill or, with flag 32, the float fill with the shadow-depth pass;
// with flag 64 its quads are ray traced. The list is then walked again with a
// GPU frame open: every flush becomes a batch, the records the backend would
// read must stay inside their buffers and the picture, and the batches redrawn
// on the CPU give the same picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/fuzz_input.h"

#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace {

using input = kx_test::fuzz_input;

// A backend that only checks what it is handed.
struct record_checker : render3d::gpu3d {
  const char* name() const override { return "record checker"; }
  bool draw(const render3d::gpu_poly* polys, uint64_t count, const render3d::gpu_span* spans,
            uint64_t span_count, uint64_t row_slots, uint32_t*, uint64_t, int32_t width,
            int32_t height, int32_t, int32_t, double*) override {
    for (uint64_t i = 0; i < span_count; ++i) {
      const render3d::gpu_span& s = spans[i];
      if (s.polygon >= count || s.row < 0 || s.row >= height || s.first < 0 || s.last < s.first ||
          s.last >= width) {
        std::abort();
      }
    }
    for (uint64_t i = 0; i < count; ++i) {
      const render3d::gpu_poly& p = polys[i];
      if (!(p.flags & render3d::gpu_poly_rows)) continue;
      if (p.clip_min_x < 0 || p.clip_max_x >= width || p.clip_min_y < 0 || p.clip_max_y >= height ||
          p.row_count < 1 || p.first_row < p.clip_min_y ||
          int64_t{p.first_row} + p.row_count - 1 > p.clip_max_y || p.span_base < 0 ||
          uint64_t(p.span_base) + 2 * uint64_t(p.row_count) > row_slots) {
        std::abort();
      }
    }
    return true;
  }
  bool can_trace() const override { return true; }
  bool draw_traced(const render3d::gpu_poly* polys, uint64_t count, const render3d::gpu_span* spans,
                   uint64_t span_count, uint64_t row_slots, uint32_t* pixels, uint64_t pixel_bytes,
                   int32_t width, int32_t height, int32_t first_row, int32_t last_row,
                   const render3d::tracing_scene& scene, double* gpu_ms) override {
    const auto* receivers = static_cast<const raytrace::receiver*>(scene.receivers);
    const auto* batches = static_cast<const raytrace::batch_constants*>(scene.batches);
    const auto* nodes = static_cast<const raytrace::node*>(scene.nodes);
    for (uint64_t i = 0; i < count; ++i) {
      const int32_t r = scene.receiver_indices[i];
      if (r < -1 || r >= static_cast<int64_t>(scene.receiver_count)) std::abort();
      if (polys[i].batch < 0 || uint64_t(polys[i].batch) >= scene.batch_count) std::abort();
    }
    for (uint64_t i = 0; i < scene.receiver_count; ++i) {
      if (receivers[i].batch < 0 || uint64_t(receivers[i].batch) >= scene.batch_count) {
        std::abort();
      }
    }
    for (uint64_t b = 0; b < scene.batch_count; ++b) {
      const raytrace::batch_constants& c = batches[b];
      if (uint64_t{c.node_base} + c.node_count > scene.node_count ||
          c.triangle_base > scene.triangle_count || c.light_count > raytrace::max_lights) {
        std::abort();
      }
      for (uint32_t n = 0; n < c.node_count; ++n) {
        const raytrace::node& node = nodes[c.node_base + n];
        if (uint64_t{c.triangle_base} + node.first + node.count > scene.triangle_count) {
          std::abort();
        }
      }
    }
    return draw(polys, count, spans, span_count, row_slots, pixels, pixel_bytes, width, height,
                first_row, last_row, gpu_ms);
  }
};

render3d::renderer_state& reset(kx_test::render_rig& rig) {
  render3d::renderer_state& r = rig.renderer;
  std::fill(r.polygon_ram.begin(), r.polygon_ram.end(), 0);
  std::fill(r.texture_ram.begin(), r.texture_ram.end(), 0);
  *r.view = render3d::view_t{};
  r.store.rewind();
  r.colour_cache.clear();
  r.cameras = {};
  r.overlay_objects_seen = false;
  r.rt_triangles.clear();
  r.bvh_cache.clear();
  rig.flushes.clear();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<kx_test::render_rig> shared = [] {
    auto rig = std::make_unique<kx_test::render_rig>();
    rig->renderer.quad_sink = nullptr;
    return rig;
  }();
  static const auto checker = std::make_shared<record_checker>();
  kx_test::render_rig& rig = *shared;
  render3d::renderer_state& r = reset(rig);
  input in{data, size};
  const uint8_t flags = in.byte();
  r.cameras.look_back_view = flags & 1;
  r.cameras.free_camera_on = flags & 2;
  r.cameras.replay_camera_active = flags & 4;
  r.cameras.replay_camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  r.board.isolated_playback = flags & 8;
  rig.picture.side_width = (flags & 16) ? 40 : 0;
  rig.picture.wide_frame = flags & 16;
  r.view->take_frame_geometry((flags & 32) ? 2.0f : 1.0f, flags & 32, rig.picture.side_width);
  rig.picture.scaled_picture = flags & 32;
  rig.picture.hi_res_raster = flags & 32;
  rig.presentation.shadow_receiver_bound = 0x400000;
  rig.presentation.object_group = [](uint32_t object) { return static_cast<uint16_t>(object & 3); };
  rig.frame_counter = flags >> 6;
  // Flag 64 traces shadows and reflections, flag 128 at half resolution.
  rig.presentation.raytrace_allowed = 1;
  r.switches.from_start.rt_shadows = flags & 64;
  r.switches.from_start.rt_reflections = flags & 64;
  r.switches.shadow_half_res = flags & 128;
  r.switches.reflection_half_res = flags & 128;
  rig.presentation.hud_view_centres = {{0, 0, 1}};
  rig.presentation.draw_last_models = {0x800000};
  rig.presentation.paint_ranges = {{0, 0xffffffff, 0x40000, 3}};

  kx_test::display_list_builder list;
  while (!in.empty() && list.position() < 0x7000) {
    const uint8_t selector = in.byte();
    if (selector == 0xff) break;
    const bool hostile = selector & 0x80;
    const auto texture = [&] { return hostile ? in.value() : 0x40000 + (in.value() & 0xff); };
    const auto polygon = [&] {
      const uint32_t v = in.value();
      return hostile ? v : (v & 0x80003f);
    };
    switch (selector % 16) {
      case 0:
        list.nop();
        break;
      case 1:
        list.draw_object(texture(), polygon(), in.value() & (hostile ? ~0u : 0x3f));
        break;
      case 2: {
        const uint32_t t = texture();
        list.opcode(2).value(t).value(0);
        for (int k = 0; k < 8; ++k) list.value(in.value());
        const int records = in.byte() % 6;
        for (int k = 0; k < records; ++k) {
          const uint16_t control = static_cast<uint16_t>(in.value() | 1);
          list.word(control);
          for (int w = 0; w < ((control & 3) == 2 ? 11 : 19); ++w)
            list.word(static_cast<uint16_t>(in.value()));
        }
        list.word(0).word(0);
        break;
      }
      case 3:
        list.opcode(3);
        for (int k = 0; k < 7; ++k) list.value(in.value());
        break;
      case 4:
      case 5:
      case 6: {
        list.opcode(selector % 16).value(in.value());
        const uint32_t count = hostile ? in.value() : in.byte() % 8;
        list.value(count);
        for (uint32_t k = 0; k < std::min<uint32_t>(count + 1, 8); ++k) list.value(in.value());
        break;
      }
      case 7:
      case 8:
        list.opcode(selector % 16).value(in.value());
        break;
      case 9:
      case 12:
        list.opcode(selector % 16).value(in.value()).value(in.value());
        break;
      case 10:
        list.opcode(10).value(in.value()).value(in.value()).value(in.value());
        break;
      case 11:
        list.opcode(11);
        for (int k = 0; k < 12; ++k) list.value(in.value());
        break;
      case 13:
        list.overlay_object(texture(), polygon(), in.value() & 0x3f);
        break;
      default:
        list.value(in.value());  // raw words
        break;
    }
  }
  const size_t rest = in.at < size ? size - in.at : 0;
  rig.polygon_rom.clear();
  if (rest > 0) {
    rig.polygon_rom.assign(data + in.at, data + in.at + rest);
    std::memcpy(r.polygon_ram.data(), data + in.at, std::min(rest, r.polygon_ram.size()));
  }

  rig.load_list(flags & 1, list.words());
  std::fill(rig.bitmap.pixels.begin(), rig.bitmap.pixels.end(), picture::pixel_empty);
  // The second walk starts from the same view and cameras as the first.
  const render3d::view_t view = *r.view;
  const render3d::camera_state cameras = r.cameras;
  const float brightness = r.brightness_factor;
  rig.walk();
  const std::vector<uint32_t, picture::aligned_block_allocator<uint32_t>> cpu = rig.bitmap.pixels;
  std::fill(rig.bitmap.pixels.begin(), rig.bitmap.pixels.end(), picture::pixel_empty);
  r.gpu.backend = checker;
  r.gpu.gpu3d_on = true;
  r.switches.from_start.rt_gpu = true;  // the GPU traces what the flags ask for
  *r.view = view;
  r.cameras = cameras;
  r.brightness_factor = brightness;
  r.begin_gpu3d_frame(rig.bitmap);
  rig.walk();
  r.gpu3d_replay_batches(rig.bitmap);
  if (rig.bitmap.pixels != cpu) std::abort();
  r.gpu3d_frame(rig.bitmap);
  if (r.overlay_objects_seen) rig.walk(1);
  r.end_list_frame(true);  // skipped: the list was walked
  r.end_list_frame(true);
  r.count_list_objects();
  r.select_recorded_list();
  return 0;
}
