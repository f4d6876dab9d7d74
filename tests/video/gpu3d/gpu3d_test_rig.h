// What the backend's GPU tests share: one backend on the tests' shared device
// for the whole program (the device's driver compiles the pipelines once),
// hand-made polygons and spans, a frame drawn into a picture, and a render
// target read back with the rule its texels follow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "support/gpu_device.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"
#include "video/render3d/gpu3d.h"

namespace kx_test {

inline constexpr uint32_t empty_pixel = 0xff000000u;

// The polygons and spans of one frame.
struct gpu_frame {
  std::vector<render3d::gpu_poly> polys;
  std::vector<render3d::gpu_span> spans;
  uint64_t row_slots = 0;

  // A polygon whose spans the CPU made; its index.
  uint32_t add(uint32_t colour, uint32_t flags = 0, int32_t batch = 0) {
    render3d::gpu_poly p{};
    p.clip_min_x = 0;
    p.clip_max_x = 0x7fffffff;
    p.clip_min_y = 0;
    p.clip_max_y = 0x7fffffff;
    p.colour = colour;
    p.flags = flags;
    p.batch = batch;
    polys.push_back(p);
    return static_cast<uint32_t>(polys.size() - 1);
  }
  void span(uint32_t polygon, int32_t row, int32_t first, int32_t last) {
    spans.push_back({polygon, row, first, last});
  }
  // A polygon the GPU scans from its corners over rows [first_row,
  // first_row + rows), clipped to the inclusive rectangle.
  uint32_t add_rows(const float (&x)[4], const float (&y)[4], int32_t first_row, int32_t rows,
                    uint32_t colour, int32_t clip_max_x, int32_t clip_max_y) {
    render3d::gpu_poly p{};
    for (int i = 0; i < 4; ++i) {
      p.x[i] = x[i];
      p.y[i] = y[i];
    }
    p.clip_max_x = clip_max_x;
    p.clip_max_y = clip_max_y;
    p.first_row = first_row;
    p.row_count = rows;
    p.span_base = static_cast<int32_t>(row_slots);
    p.colour = colour;
    p.flags = render3d::gpu_poly_rows;
    polys.push_back(p);
    row_slots += 2 * static_cast<uint64_t>(rows);
    return static_cast<uint32_t>(polys.size() - 1);
  }
};

// The target's RGBA bytes, read back after the backend's work (empty when
// the read-back failed).
inline std::vector<uint8_t> read_target(gpu::device* dev, gpu::texture* texture) {
  const uint64_t bytes = 4ull * gpu::texture_width(texture) * gpu::texture_height(texture);
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, bytes);
  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  if (down == nullptr || cmd == nullptr) return {};
  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  gpu::download_from_texture(copy, texture, down, 0);
  gpu::end_copy_pass(copy);
  gpu::fence* done = gpu::submit_and_acquire_fence(cmd);
  std::vector<uint8_t> out;
  if (done != nullptr && gpu::wait_for_fences(dev, true, std::span<gpu::fence* const>(&done, 1))) {
    const auto* mapped = static_cast<const uint8_t*>(gpu::map_transfer_buffer(dev, down, false));
    if (mapped != nullptr) out.assign(mapped, mapped + bytes);
    gpu::unmap_transfer_buffer(dev, down);
  }
  if (done != nullptr) gpu::release_fence(dev, done);
  gpu::release_transfer_buffer(dev, down);
  return out;
}

// A target channel of a shadow over nothing: the shadow's half channel
// widened by 255/127 and capped, through the 8-bit store of the normalised
// value.
inline uint8_t widened_shadow_channel(uint32_t byte) {
  const float v = std::min(
      static_cast<float>(byte) * 0.0039215688593685626983642578125f * 2.007874011993408203125f,
      1.0f);
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// The fixture: `backend` is the program's backend on the shared device.
class gpu3d_test : public gpu_test {
 protected:
  static void TearDownTestSuite() { held().reset(); }
  void SetUp() override {
    gpu_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!held()) held() = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
    backend = held().get();
    ASSERT_NE(backend, nullptr);
  }

  // The frame drawn over `picture` on the read-back road; false when the
  // draw was refused.
  bool draw(const gpu_frame& f, std::vector<uint32_t>& picture, int32_t width, int32_t height,
            int32_t first_row, int32_t last_row) {
    return backend->draw(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(),
                         f.row_slots, picture.data(), picture.size() * 4, width, height, first_row,
                         last_row, nullptr);
  }

  render3d::gpu3d* backend = nullptr;

 private:
  static std::shared_ptr<render3d::gpu3d>& held() {
    static std::shared_ptr<render3d::gpu3d> backend;
    return backend;
  }
};

}  // namespace kx_test
