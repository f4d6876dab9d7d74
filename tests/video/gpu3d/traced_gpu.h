// The traced draws of one backend on the GPU tests' shared device, made once
// for every test of the program (the device compiles its pipelines once per
// process) and let go before the device: a traced frame drawn on the
// read-back road into an empty picture, or into a render target that is then
// read back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/gpu3d/traced_scene.h"
#include "video/render3d/gpu3d.h"

namespace gpu {
struct device;
}

namespace traced_test {

class gpu_rig {
 public:
  // The program's rig on `device`, made on first use.
  static gpu_rig& get(gpu::device* device);

  // A device and a backend that can trace exist; else why not.
  bool ready() const { return backend_ != nullptr; }
  const std::string& why_not() const { return why_not_; }
  bool has_target_road() const;
  render3d::gpu3d& backend() { return *backend_; }

  // The read-back picture (0xff000000 where nothing was drawn); empty, after
  // a test failure, when the draw failed.
  std::vector<uint32_t> draw_read_back(const frame& f);
  // The target's pixels as RGBA bytes in memory order (R lowest); empty,
  // after a test failure, when the draw or the read-back failed.
  std::vector<uint32_t> draw_target(const frame& f);

 private:
  explicit gpu_rig(gpu::device* device);
  gpu::device* device_ = nullptr;
  std::shared_ptr<render3d::gpu3d> backend_;
  std::string why_not_;
};

}  // namespace traced_test
