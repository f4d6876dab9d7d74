// The GPU device the GPU tests share, and the rules for a machine without
// one: a test skips when no Vulkan device exists, but fails instead when the
// environment variable CI is set (CI always has lavapipe). Under
// GPU3D_VALIDATE the device runs under the validation layer and the program
// fails when the layer reports any error (checked after every test, and
// once more at the end of the run).
#pragma once

#include <gtest/gtest.h>

#include "video/gpu/gpu.h"

namespace kx_test {

// Whether GPU3D_VALIDATE asks for the validation layer.
bool gpu_validation_wanted();

// The process's shared device, made on first use (null when there is none).
gpu::device* shared_gpu_device();

// The fixture of every GPU test: `dev` is the shared device. Its SetUp skips
// (or, with CI set, fails) the test when there is no device; its TearDown
// fails the test when the validation layer reported errors during it.
class gpu_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  gpu::device* dev = nullptr;

 private:
  uint64_t errors_before_ = 0;
};

}  // namespace kx_test
