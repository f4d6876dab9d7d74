/*
 * Makes one GPU device on first demand and shares it among the tests, with its lifetime tied to
 * the GoogleTest run. The fixture fetches it before each test, and a global environment destroys
 * it after the last. The outcome of the first attempt is kept, including the reason for a failure.
 */
#include "support/gpu_device.h"

#include <cstdlib>

#include "base/switches/read_switches.h"

namespace kx_test {

namespace {

struct shared_device {
  gpu::device* dev = nullptr;
  std::string reason;  // why there is none
  bool tried = false;
};

shared_device& shared() {
  static shared_device state;
  return state;
}

// Destroys the shared device after the last test, and fails the run when the
// validation layer counted any error in it.
class gpu_environment : public ::testing::Environment {
 public:
  void TearDown() override {
    shared_device& state = shared();
    // The device goes before the count is read, so errors raised while destroying it are included.
    gpu::destroy_device(state.dev);
    state.dev = nullptr;
    if (gpu_validation_wanted()) {
      EXPECT_EQ(gpu::validation_errors(), 0u) << "the validation layer reported errors";
    }
  }
};

// Registration happens during static initialisation, before the tests run; GoogleTest takes
// ownership of the object.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new gpu_environment);

}  // namespace

bool gpu_validation_wanted() {
  static const bool wanted = read_switches().machine.video.gpu3d_validate;
  return wanted;
}

gpu::device* shared_gpu_device() {
  shared_device& state = shared();
  // Tests `tried` and not the pointer, so a failed creation is not repeated for every test.
  if (!state.tried) {
    state.tried = true;
    state.dev = gpu::create_device("vulkan", gpu_validation_wanted());
    if (!state.dev) state.reason = gpu::last_error();
  }
  return state.dev;
}

void gpu_test::SetUp() {
  errors_before_ = gpu::validation_errors();  // the device's making counts too
  dev = shared_gpu_device();
  if (!dev) {
    // Both macros return from SetUp, so the check below always has a device.
    if (std::getenv("CI"))
      FAIL() << "no Vulkan device, and CI must run the GPU tests: " << shared().reason;
    GTEST_SKIP() << "no Vulkan device: " << shared().reason;
  }
  if (gpu_validation_wanted()) {
    ASSERT_TRUE(gpu::validating(dev)) << "GPU3D_VALIDATE is set but the validation layer is off";
  }
}

void gpu_test::TearDown() {
  EXPECT_EQ(gpu::validation_errors(), errors_before_)
      << "the validation layer reported errors during this test";
}

}  // namespace kx_test
