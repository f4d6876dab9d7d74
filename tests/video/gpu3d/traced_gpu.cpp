/*
 * Keeps one tracing backend for the whole test program and turns a frame into pixels on two roads:
 * straight into memory, or into a render target that is copied back through a download buffer.
 * Both draws use the backend without checking it, so a caller must see ready() return true first.
 * A failed draw records a test failure and returns an empty vector.
 */
#include "video/gpu3d/traced_gpu.h"

#include <cstring>

#include <gtest/gtest.h>

#include "video/gpu/gpu.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace traced_test {

namespace {

// Lets the backend go at the end of the run, before the shared device goes
// (environments are torn down in the reverse order of their registration).
class rig_environment : public ::testing::Environment {
 public:
  // Refers to the static pointer itself, so the reset in TearDown empties the very pointer that
  // get() holds.
  explicit rig_environment(std::unique_ptr<gpu_rig>& rig) : rig_(rig) {}
  void TearDown() override { rig_.reset(); }

 private:
  std::unique_ptr<gpu_rig>& rig_;
};

}  // namespace

// The device counts on the first call only; later calls return the same rig whatever they pass.
gpu_rig& gpu_rig::get(gpu::device* device) {
  static std::unique_ptr<gpu_rig> rig;
  if (!rig) {
    // The constructor is private, which rules out make_unique. The environment registered next
    // belongs to the test framework, which deletes it.
    rig.reset(new gpu_rig(device));
    ::testing::AddGlobalTestEnvironment(new rig_environment(rig));
  }
  return *rig;
}

gpu_rig::gpu_rig(gpu::device* device) : device_(device) {
  backend_ = gpu3d_backend::make_gpu3d_sdlgpu_shared(device_);
  if (!backend_) {
    why_not_ = "the backend could not be made";
  } else if (!backend_->prepare_tracing()) {
    why_not_ = "the backend cannot trace";
    // Dropping the backend makes ready() false here as well, so both failures look the same to a
    // caller.
    backend_.reset();
  }
}

bool gpu_rig::has_target_road() const {
  return backend_ && backend_->can_trace_into();
}

std::vector<uint32_t> gpu_rig::draw_read_back(const frame& f) {
  std::vector<uint32_t> picture(size_t(f.width) * size_t(f.height), 0xff000000u);
  const bool drawn =
      backend_->draw_traced(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(),
                            f.row_slots(), picture.data(), picture.size() * sizeof(uint32_t),
                            f.width, f.height, f.first_row, f.last_row, f.scene(), nullptr);
  if (!drawn) {
    ADD_FAILURE() << "the traced read-back draw failed";
    return {};
  }
  return picture;
}

std::vector<uint32_t> gpu_rig::draw_target(const frame& f) {
  if (!backend_->make_targets(f.width, f.height, 1) ||
      !backend_->draw_traced_into(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(),
                                  f.row_slots(), f.width, f.height, f.first_row, f.last_row, 0,
                                  f.scene())) {
    ADD_FAILURE() << "the traced target draw failed";
    return {};
  }
  const uint64_t bytes = uint64_t(f.width) * uint64_t(f.height) * 4;
  gpu::transfer_buffer* download =
      gpu::create_transfer_buffer(device_, gpu::transfer_usage::download, bytes);
  gpu::command_buffer* commands = download ? gpu::acquire_command_buffer(device_) : nullptr;
  // A null command buffer stands for either failure, so the download buffer is released only if it
  // was made.
  if (!commands) {
    if (download) gpu::release_transfer_buffer(device_, download);
    ADD_FAILURE() << "no download: " << gpu::last_error();
    return {};
  }
  gpu::copy_pass* copy = gpu::begin_copy_pass(commands);
  gpu::download_from_texture(copy, backend_->target(0), download, 0);
  gpu::end_copy_pass(copy);
  gpu::fence* done = gpu::submit_and_acquire_fence(commands);
  std::vector<uint32_t> pixels;
  // The copy runs on the GPU after submission, so the buffer is mapped only once the fence has
  // signalled. A failure on the way leaves pixels empty, which the check at the end reports.
  if (done && gpu::wait_for_fences(device_, true, {&done, 1})) {
    if (const void* mapped = gpu::map_transfer_buffer(device_, download, false)) {
      pixels.resize(size_t(f.width) * size_t(f.height));
      std::memcpy(pixels.data(), mapped, bytes);
      gpu::unmap_transfer_buffer(device_, download);
    }
  }
  if (done) gpu::release_fence(device_, done);
  gpu::release_transfer_buffer(device_, download);
  if (pixels.empty()) ADD_FAILURE() << "the target's read-back failed: " << gpu::last_error();
  return pixels;
}

}  // namespace traced_test
