// What the GPU layer costs on this machine's device, for regression only
// (lavapipe runs on the CPU): a small frame's worth of traffic (1 MiB up,
// one dispatch, 1 MiB down, waited for), and the cost of a dispatch by its
// group count.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kx_gpu_test_shaders.h"
#include "support/gpu_device.h"
#include "video/gpu/gpu.h"

namespace {

// Owns the device and the one pipeline that both benchmarks use. When no device can be made,
// add_values stays null, and the benchmarks test that pointer to skip themselves. The pipeline is
// released before the device it was made on.
struct bench_device {
  gpu::device* dev = gpu::create_device("vulkan", false);
  gpu::compute_pipeline* add_values = nullptr;
  bench_device() {
    gpu::compute_pipeline_info info;
    info.code = gpu_test_shaders::add_values;
    // These counts and the 8 uniform bytes have to agree with what dispatch binds and pushes: one
    // buffer read, one written, two 32-bit values.
    info.readonly_storage_buffers = 1;
    info.readwrite_storage_buffers = 1;
    info.uniform_bytes = 8;
    if (dev) add_values = gpu::create_compute_pipeline(dev, info);
  }
  ~bench_device() {
    gpu::release_compute_pipeline(dev, add_values);
    gpu::destroy_device(dev);
  }
};

bench_device& shared() {
  // Made on the first call and kept until the program ends, so the cost of creating the device
  // stays outside the timed loops.
  static bench_device made;
  return made;
}

// Records one compute pass into cmd without submitting it; the caller submits and waits.
void dispatch(gpu::command_buffer* cmd, gpu::compute_pipeline* pipeline, gpu::buffer* in,
              gpu::buffer* out, uint32_t count) {
  gpu::buffer* const writes[] = {out};
  gpu::buffer* const reads[] = {in};
  gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
  gpu::bind_compute_pipeline(pass, pipeline);
  gpu::bind_compute_storage_buffers(pass, 0, reads);
  const uint32_t uniforms[2] = {1, count};
  gpu::push_compute_uniform_data(cmd, uniforms, sizeof uniforms);
  // Vulkan guarantees no more than 65535 groups in a dimension, so larger counts go into rows,
  // rounded up: 4096 runs as 4096 x 1 and 131070 as 65535 x 2. A count above 65535 that is not a
  // multiple of it would run more groups than asked.
  gpu::dispatch_compute(pass, count < 65535 ? count : 65535, (count + 65534) / 65535, 1);
  gpu::end_compute_pass(pass);
}

// Groups of one invocation each: the dispatch's own cost per group.
void dispatch_groups(benchmark::State& state) {
  bench_device& gpu_state = shared();
  if (!gpu_state.add_values) return state.SkipWithError(gpu::last_error());
  const auto groups = static_cast<uint32_t>(state.range(0));
  gpu::device* dev = gpu_state.dev;
  // One 32-bit word for each group; the ull suffix makes the product 64 bits wide.
  gpu::buffer* in = gpu::create_buffer(dev, gpu::buffer_compute_read, groups * 4ull);
  gpu::buffer* out = gpu::create_buffer(dev, gpu::buffer_compute_write, groups * 4ull);
  for (auto _ : state) {
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    dispatch(cmd, gpu_state.add_values, in, out, groups);
    // Waiting inside the loop puts the device's work into the measured time, not just the
    // recording.
    if (!kx_test::submit_and_wait(dev, cmd)) return state.SkipWithError(gpu::last_error());
  }
  // The library multiplies the value by the iterations and divides by the time: 4096 groups at 2
  // ms an iteration show as 2,048,000 per second.
  state.counters["groups/s"] = benchmark::Counter(static_cast<double>(groups),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  gpu::release_buffer(dev, in);
  gpu::release_buffer(dev, out);
}
// The sizes are a single group, a count that fits one row, and two full rows. Real time is used
// because CPU time can miss the wait for the device.
BENCHMARK(dispatch_groups)
    ->Arg(1)
    ->Arg(4096)
    ->Arg(131070)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 1 MiB up through a cycled map, one dispatch of 4096 groups over its first
// words, 1 MiB down, waited for and read.
void round_trip(benchmark::State& state) {
  bench_device& gpu_state = shared();
  if (!gpu_state.add_values) return state.SkipWithError(gpu::last_error());
  gpu::device* dev = gpu_state.dev;
  constexpr uint64_t bytes = 1 << 20;
  const uint32_t usage = gpu::buffer_compute_read | gpu::buffer_compute_write;
  gpu::buffer* in = gpu::create_buffer(dev, usage, bytes);
  gpu::buffer* out = gpu::create_buffer(dev, usage, bytes);
  gpu::transfer_buffer* up = gpu::create_transfer_buffer(dev, gpu::transfer_usage::upload, bytes);
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, bytes);
  // Filled with 7 for the first upload only; each later iteration sends up what the one before
  // brought down.
  std::vector<uint8_t> host(bytes, 7);
  for (auto _ : state) {
    std::memcpy(gpu::map_transfer_buffer(dev, up, true), host.data(), bytes);
    gpu::unmap_transfer_buffer(dev, up);
    // Upload, dispatch and download go into one command buffer in that order, each pass ended
    // before the next begins, so one submit and one wait cover the whole trip.
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
    gpu::upload_to_buffer(copy, up, 0, in, 0, bytes);
    gpu::end_copy_pass(copy);
    dispatch(cmd, gpu_state.add_values, in, out, 4096);
    copy = gpu::begin_copy_pass(cmd);
    gpu::download_from_buffer(copy, out, 0, down, 0, bytes);
    gpu::end_copy_pass(copy);
    if (!kx_test::submit_and_wait(dev, cmd)) return state.SkipWithError(gpu::last_error());
    // Read only after the wait, since before it the download may not have finished.
    std::memcpy(host.data(), gpu::map_transfer_buffer(dev, down, false), bytes);
    gpu::unmap_transfer_buffer(dev, down);
    // Keeps the compiler from dropping the copy into host as unused.
    benchmark::DoNotOptimize(host.data());
  }
  // Counts both directions, so each iteration adds 2 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * bytes);
  gpu::release_buffer(dev, in);
  gpu::release_buffer(dev, out);
  gpu::release_transfer_buffer(dev, up);
  gpu::release_transfer_buffer(dev, down);
}
BENCHMARK(round_trip)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
