// The rows kernel's division and ceiling, run on the device through a probe
// kernel built from the same source: bit for bit the host's IEEE results on
// edge values (zeros, infinities, NaNs, denormals, neighbours of 2^31) and
// seeded random pairs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kx_gpu3d_probe_kernels.h"
#include "support/gpu_device.h"
#include "video/gpu/gpu.h"
#include "video/gpu3d/frame_plan.h"

namespace {

uint32_t host_quotient(uint32_t a, uint32_t b) {
  volatile float x = std::bit_cast<float>(a);
  volatile float y = std::bit_cast<float>(b);
  const float q = x / y;
  return std::bit_cast<uint32_t>(q);
}

// ceil, saturated to int32: 2^31 - 1 for a ceiling of 2^31 or more, -2^31
// for one of -2^31 or less and for NaN.
int32_t host_ceil(uint32_t a) {
  const float c = std::ceil(std::bit_cast<float>(a));
  if (c >= 2147483648.0f) return INT32_MAX;
  if (!(c > -2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(c);
}

bool is_denormal(uint32_t bits) {
  return (bits & 0x7f800000u) == 0 && (bits & 0x7fffffu) != 0;
}

std::vector<uint32_t> edge_values() {
  std::vector<uint32_t> v = {
      0x00000000, 0x00000001, 0x00000002, 0x00400000, 0x007fffff,  // zero, denormals
      0x00800000, 0x00800001, 0x01000000, 0x3f000000, 0x3f7fffff,  // smallest normals, 0.5
      0x3f800000, 0x3f800001, 0x3fc00000, 0x40400000, 0x40e00000,  // 1, 1.5, 3, 7
      0x3eaaaaab, 0x4effffff, 0x4f000000, 0x4f000001,              // 1/3, around 2^31
      0x7f7fffff, 0x7f000000, 0x7f800000,                          // largest, 2^127, inf
      0x7fc00000, 0x7f800001, 0x7fc12345, 0x0d800000, 0x72800000,  // NaNs, tiny and huge
  };
  const size_t positive = v.size();
  for (size_t i = 0; i < positive; ++i) v.push_back(v[i] | 0x80000000u);
  return v;
}

class float_exact_test : public kx_test::gpu_test {};

TEST_F(float_exact_test, division_and_ceiling_match_the_host_bit_for_bit) {
  std::vector<uint32_t> pairs;
  const std::vector<uint32_t> edges = edge_values();
  for (uint32_t a : edges) {
    for (uint32_t b : edges) pairs.insert(pairs.end(), {a, b});
  }
  std::mt19937 random(0x6b78u);
  for (int i = 0; i < 40000; ++i) {
    // Any patterns, and pairs of near exponents, whose quotients round
    // at every place of the significand.
    uint32_t a = random();
    uint32_t b = random();
    if (i % 2 == 1) b = (b & 0x807fffffu) | (a & 0x7f800000u);
    if (i % 4 == 3) b &= 0x807fffffu;  // denormal divisors
    pairs.insert(pairs.end(), {a, b});
  }
  const uint32_t count = static_cast<uint32_t>(pairs.size() / 2);
  const uint64_t bytes = 8ull * count;

  gpu::compute_pipeline_info info;
  info.code = gpu3d_probe::float_exact_probe;
  info.readonly_storage_buffers = 1;
  info.readwrite_storage_buffers = 1;
  info.uniform_bytes = 16;
  gpu::compute_pipeline* pipeline = gpu::create_compute_pipeline(dev, info);
  ASSERT_NE(pipeline, nullptr) << gpu::last_error();
  gpu::buffer* input = gpu::create_buffer(dev, gpu::buffer_compute_read, bytes);
  gpu::buffer* output =
      gpu::create_buffer(dev, gpu::buffer_compute_read | gpu::buffer_compute_write, bytes);
  gpu::transfer_buffer* up = gpu::create_transfer_buffer(dev, gpu::transfer_usage::upload, bytes);
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, bytes);
  ASSERT_TRUE(input && output && up && down) << gpu::last_error();
  void* mapped = gpu::map_transfer_buffer(dev, up, true);
  ASSERT_NE(mapped, nullptr);
  std::memcpy(mapped, pairs.data(), bytes);
  gpu::unmap_transfer_buffer(dev, up);

  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  ASSERT_NE(cmd, nullptr);
  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  gpu::upload_to_buffer(copy, up, 0, input, 0, bytes);
  gpu::end_copy_pass(copy);
  gpu::buffer* const writes[] = {output};
  gpu::buffer* const reads[] = {input};
  gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
  gpu::bind_compute_pipeline(pass, pipeline);
  gpu::bind_compute_storage_buffers(pass, 0, reads);
  const uint32_t uniform[4] = {count, 0, 0, 0};
  gpu::push_compute_uniform_data(cmd, uniform, sizeof uniform);
  const gpu3d_backend::groups g = gpu3d_backend::linear_groups(count);
  gpu::dispatch_compute(pass, static_cast<uint32_t>(g.x), static_cast<uint32_t>(g.y), 1);
  gpu::end_compute_pass(pass);
  copy = gpu::begin_copy_pass(cmd);
  gpu::download_from_buffer(copy, output, 0, down, 0, bytes);
  gpu::end_copy_pass(copy);
  gpu::fence* done = gpu::submit_and_acquire_fence(cmd);
  ASSERT_NE(done, nullptr) << gpu::last_error();
  ASSERT_TRUE(gpu::wait_for_fences(dev, true, std::span<gpu::fence* const>(&done, 1)));
  gpu::release_fence(dev, done);
  std::vector<uint32_t> results(2ull * count);
  mapped = gpu::map_transfer_buffer(dev, down, false);
  ASSERT_NE(mapped, nullptr);
  std::memcpy(results.data(), mapped, bytes);
  gpu::unmap_transfer_buffer(dev, down);

  // A device that may flush denormal inputs of its own float operations
  // leaves the ceiling of a denormal to the device; the division is
  // integer arithmetic and exact everywhere.
  const bool denormals_kept = gpu::preserves_denormals(dev);
  int wrong = 0;
  for (uint32_t i = 0; i < count && wrong < 10; ++i) {
    const uint32_t a = pairs[2 * i];
    const uint32_t b = pairs[2 * i + 1];
    const uint32_t q = host_quotient(a, b);
    if (results[2 * i] != q) {
      ADD_FAILURE() << std::hex << "0x" << a << " / 0x" << b << ": device 0x" << results[2 * i]
                    << ", host 0x" << q;
      wrong += 1;
    }
    if ((denormals_kept || !is_denormal(a)) &&
        static_cast<int32_t>(results[2 * i + 1]) != host_ceil(a)) {
      ADD_FAILURE() << std::hex << "ceil of 0x" << a << ": device " << std::dec
                    << static_cast<int32_t>(results[2 * i + 1]) << ", host " << host_ceil(a);
      wrong += 1;
    }
  }
  gpu::release_transfer_buffer(dev, up);
  gpu::release_transfer_buffer(dev, down);
  gpu::release_buffer(dev, input);
  gpu::release_buffer(dev, output);
  gpu::release_compute_pipeline(dev, pipeline);
}

}  // namespace
