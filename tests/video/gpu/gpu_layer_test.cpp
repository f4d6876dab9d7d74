// The GPU layer's operations through small compute shaders: data up, through
// chained dispatches and back, the uniform block, storage textures, large
// dispatches, cycling of transfer buffers, deferred destruction, fences,
// device choice and the refusals of bad requests.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kx_gpu_test_shaders.h"
#include "support/gpu_device.h"
#include "video/gpu/gpu.h"

namespace {

using kx_test::gpu_test;

// What add_values and scale_floats read as their uniform block.
struct add_uniforms {
  uint32_t add;
  uint32_t count;
};
struct scale_uniforms {
  float scale;
  uint32_t count;
};

gpu::compute_pipeline* make_add_values(gpu::device* dev) {
  gpu::compute_pipeline_info info;
  info.code = gpu_test_shaders::add_values;
  info.readonly_storage_buffers = 1;
  info.readwrite_storage_buffers = 1;
  info.uniform_bytes = sizeof(add_uniforms);
  return gpu::create_compute_pipeline(dev, info);
}

gpu::buffer* make_storage(gpu::device* dev, uint64_t words) {
  return gpu::create_buffer(dev, gpu::buffer_compute_read | gpu::buffer_compute_write, words * 4);
}

// Submits, waits for the fence and releases it; false when any step failed.
bool run_and_wait(gpu::device* dev, gpu::command_buffer* cmd) {
  gpu::fence* done = gpu::submit_and_acquire_fence(cmd);
  if (!done) return false;
  gpu::fence* const fences[] = {done};
  bool finished = gpu::wait_for_fences(dev, true, fences);
  gpu::release_fence(dev, done);
  return finished;
}

// An upload buffer holding the words (null on failure).
gpu::transfer_buffer* staged(gpu::device* dev, const std::vector<uint32_t>& words) {
  const uint64_t bytes = words.size() * 4;
  gpu::transfer_buffer* up = gpu::create_transfer_buffer(dev, gpu::transfer_usage::upload, bytes);
  void* mapped = up ? gpu::map_transfer_buffer(dev, up, true) : nullptr;
  if (!mapped) {
    gpu::release_transfer_buffer(dev, up);
    return nullptr;
  }
  std::memcpy(mapped, words.data(), bytes);
  gpu::unmap_transfer_buffer(dev, up);
  return up;
}

// A copy pass of its own: `bytes` from the start of one buffer to the other's.
void record_upload(gpu::command_buffer* cmd, gpu::transfer_buffer* up, gpu::buffer* to,
                   uint64_t bytes) {
  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  gpu::upload_to_buffer(copy, up, 0, to, 0, bytes);
  gpu::end_copy_pass(copy);
}
void record_download(gpu::command_buffer* cmd, gpu::buffer* from, gpu::transfer_buffer* down,
                     uint64_t bytes) {
  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  gpu::download_from_buffer(copy, from, 0, down, 0, bytes);
  gpu::end_copy_pass(copy);
}

// The first `count` words of a download buffer whose fence has signalled.
std::vector<uint32_t> downloaded(gpu::device* dev, gpu::transfer_buffer* down, uint64_t count) {
  std::vector<uint32_t> words(count);
  std::memcpy(words.data(), gpu::map_transfer_buffer(dev, down, false), count * 4);
  gpu::unmap_transfer_buffer(dev, down);
  return words;
}

// The words into a storage buffer, through an upload buffer of their own.
void put_words(gpu::device* dev, gpu::buffer* destination, const std::vector<uint32_t>& words) {
  gpu::transfer_buffer* up = staged(dev, words);
  ASSERT_NE(up, nullptr) << gpu::last_error();
  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  ASSERT_NE(cmd, nullptr) << gpu::last_error();
  record_upload(cmd, up, destination, words.size() * 4);
  EXPECT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();
  gpu::release_transfer_buffer(dev, up);
}

// The first `count` words of a storage buffer.
std::vector<uint32_t> take_words(gpu::device* dev, gpu::buffer* source, uint64_t count) {
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, count * 4);
  EXPECT_NE(down, nullptr) << gpu::last_error();
  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  record_download(cmd, source, down, count * 4);
  std::vector<uint32_t> words(count);
  if (run_and_wait(dev, cmd))
    words = downloaded(dev, down, count);
  else
    ADD_FAILURE() << gpu::last_error();
  gpu::release_transfer_buffer(dev, down);
  return words;
}

// One dispatch of add_values over `count` words (a group each), with the
// grid split the way the 3D backend splits it: at most 65535 groups across,
// the rest in rows.
void add_pass(gpu::command_buffer* cmd, gpu::compute_pipeline* pipeline, gpu::buffer* source,
              gpu::buffer* result, uint32_t add, uint32_t count) {
  gpu::buffer* const writes[] = {result};
  gpu::buffer* const reads[] = {source};
  gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
  gpu::bind_compute_pipeline(pass, pipeline);
  gpu::bind_compute_storage_buffers(pass, 0, reads);
  add_uniforms uniforms{add, count};
  gpu::push_compute_uniform_data(cmd, &uniforms, sizeof uniforms);
  uint64_t groups = count;
  gpu::dispatch_compute(pass, static_cast<uint32_t>(std::min<uint64_t>(groups, 65535)),
                        static_cast<uint32_t>((groups + 65534) / 65535), 1);
  gpu::end_compute_pass(pass);
}

TEST_F(gpu_test, DeviceTellsItsNameDriverFormatsAndLimits) {
  EXPECT_STRNE(gpu::device_name(dev), "");
  EXPECT_STREQ(gpu::device_driver(dev), "vulkan");
  EXPECT_EQ(gpu::shader_formats(dev), gpu::shader_format_spirv);
  gpu::device_limits limits = gpu::limits(dev);
  // The least any Vulkan device may offer.
  EXPECT_GE(limits.max_storage_buffer_range, uint64_t{1} << 27);
  for (uint32_t groups : limits.max_compute_work_group_count) EXPECT_GE(groups, 65535u);
  // "vulkan" takes a hardware device whenever there is one.
  EXPECT_EQ(gpu::software(dev), !gpu::has_hardware_gpu());
  EXPECT_TRUE(gpu::texture_supports_format(dev, gpu::texture_format::r8g8b8a8_unorm,
                                           gpu::texture_sampler | gpu::texture_compute_write));
}

// Up, three dependent dispatches (the second in place, after a new uniform
// block), and back, all in one command buffer: each dispatch sees the last
// one's writes.
TEST_F(gpu_test, WordsGoUpThroughChainedDispatchesAndBack) {
  constexpr uint32_t count = 1000;
  std::vector<uint32_t> source(count);
  for (uint32_t i = 0; i < count; ++i) source[i] = i * 2654435761u;
  gpu::compute_pipeline* pipeline = make_add_values(dev);
  gpu::buffer* first = make_storage(dev, count);
  gpu::buffer* second = make_storage(dev, count);
  gpu::buffer* third = make_storage(dev, count);
  gpu::transfer_buffer* up = staged(dev, source);
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, count * 4);
  ASSERT_TRUE(pipeline && first && second && third && up && down) << gpu::last_error();

  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  ASSERT_NE(cmd, nullptr) << gpu::last_error();
  record_upload(cmd, up, first, count * 4);
  add_pass(cmd, pipeline, first, second, 1, count);
  {
    // In place: reads and writes `second`.
    gpu::buffer* const writes[] = {second};
    gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
    gpu::bind_compute_pipeline(pass, pipeline);
    gpu::bind_compute_storage_buffers(pass, 0, writes);
    add_uniforms ten{10, count};
    gpu::push_compute_uniform_data(cmd, &ten, sizeof ten);
    gpu::dispatch_compute(pass, count, 1, 1);
    add_uniforms hundred{100, count};
    gpu::push_compute_uniform_data(cmd, &hundred, sizeof hundred);
    gpu::dispatch_compute(pass, count, 1, 1);
    gpu::end_compute_pass(pass);
  }
  add_pass(cmd, pipeline, second, third, 1000, count);
  record_download(cmd, third, down, count * 4);
  ASSERT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();

  std::vector<uint32_t> result = downloaded(dev, down, count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(result[i], source[i] + 1111) << "word " << i;

  for (gpu::buffer* buf : {first, second, third}) gpu::release_buffer(dev, buf);
  gpu::release_transfer_buffer(dev, up);
  gpu::release_transfer_buffer(dev, down);
  gpu::release_compute_pipeline(dev, pipeline);
}

// More than 65535 groups go as a second grid dimension; every group runs
// once and the words past the count stay as they were.
TEST_F(gpu_test, DispatchOfMoreThan65535GroupsRunsEveryGroupOnce) {
  constexpr uint32_t count = 65535 + 300;     // 65535 groups across, 2 rows
  constexpr uint32_t words = 2 * 65535 + 16;  // the second row's spare groups, and past the grid
  std::vector<uint32_t> source(words), untouched(words, 0xdeadbeef);
  for (uint32_t i = 0; i < words; ++i) source[i] = i;
  gpu::compute_pipeline* pipeline = make_add_values(dev);
  gpu::buffer* in = make_storage(dev, words);
  gpu::buffer* out = make_storage(dev, words);
  ASSERT_TRUE(pipeline && in && out) << gpu::last_error();
  put_words(dev, in, source);
  put_words(dev, out, untouched);

  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  add_pass(cmd, pipeline, in, out, 7, count);
  ASSERT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();
  std::vector<uint32_t> result = take_words(dev, out, words);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < words; ++i) wrong += result[i] != (i < count ? i + 7 : 0xdeadbeef);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(result[count - 1], count - 1 + 7);
  EXPECT_EQ(result[count], 0xdeadbeef);

  gpu::release_buffer(dev, in);
  gpu::release_buffer(dev, out);
  gpu::release_compute_pipeline(dev, pipeline);
}

// A compute shader writes a storage texture whose size is no multiple of its
// 8 x 8 groups; the download gives every pixel, rows packed.
TEST_F(gpu_test, StorageTextureWrittenByComputeDownloadsPixelForPixel) {
  constexpr uint32_t width = 37, height = 19, blue = 200;
  gpu::compute_pipeline_info info;
  info.code = gpu_test_shaders::fill_texture;
  info.readwrite_storage_textures = 1;
  info.uniform_bytes = 12;
  gpu::compute_pipeline* pipeline = gpu::create_compute_pipeline(dev, info);
  gpu::texture* picture = gpu::create_texture(dev, {.width = width, .height = height});
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, width * height * 4);
  ASSERT_TRUE(pipeline && picture && down) << gpu::last_error();
  EXPECT_EQ(gpu::texture_width(picture), width);
  EXPECT_EQ(gpu::texture_height(picture), height);

  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  gpu::texture* const targets[] = {picture};
  gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, targets, {});
  gpu::bind_compute_pipeline(pass, pipeline);
  const uint32_t uniforms[3] = {width, height, blue};
  gpu::push_compute_uniform_data(cmd, uniforms, sizeof uniforms);
  gpu::dispatch_compute(pass, (width + 7) / 8, (height + 7) / 8, 1);
  gpu::end_compute_pass(pass);
  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  gpu::download_from_texture(copy, picture, down, 0);
  gpu::end_copy_pass(copy);
  ASSERT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();

  const auto* bytes = static_cast<const uint8_t*>(gpu::map_transfer_buffer(dev, down, false));
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = bytes + (y * width + x) * 4;
      wrong += pixel[0] != x || pixel[1] != y || pixel[2] != blue || pixel[3] != 255;
    }
  gpu::unmap_transfer_buffer(dev, down);
  EXPECT_EQ(wrong, 0u);

  gpu::release_texture(dev, picture);
  gpu::release_transfer_buffer(dev, down);
  gpu::release_compute_pipeline(dev, pipeline);
}

// An upload buffer mapped with cycling while a command buffer still holds
// its backing gets another backing: both uploads arrive as written. Once
// everything has finished, cycling reuses an idle backing.
TEST_F(gpu_test, MapWithCyclingNeverWritesUnderAPendingUpload) {
  constexpr uint32_t count = 256;
  gpu::transfer_buffer* up =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::upload, count * 4);
  gpu::buffer* first = make_storage(dev, count);
  gpu::buffer* second = make_storage(dev, count);
  ASSERT_TRUE(up && first && second) << gpu::last_error();

  auto upload = [&](gpu::buffer* destination, uint32_t value) {
    auto* words = static_cast<uint32_t*>(gpu::map_transfer_buffer(dev, up, true));
    for (uint32_t i = 0; i < count; ++i) words[i] = value + i;
    gpu::unmap_transfer_buffer(dev, up);
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    record_upload(cmd, up, destination, count * 4);
    return std::pair{cmd, static_cast<void*>(words)};
  };
  // The first command buffer is recorded, not yet submitted: its backing is
  // still to be read.
  auto [first_cmd, first_memory] = upload(first, 1000);
  auto [second_cmd, second_memory] = upload(second, 5000);
  EXPECT_NE(first_memory, second_memory);
  // Without cycling the current backing is mapped as it is.
  EXPECT_EQ(gpu::map_transfer_buffer(dev, up, false), second_memory);
  gpu::unmap_transfer_buffer(dev, up);
  ASSERT_TRUE(run_and_wait(dev, first_cmd)) << gpu::last_error();
  ASSERT_TRUE(run_and_wait(dev, second_cmd)) << gpu::last_error();

  std::vector<uint32_t> got_first = take_words(dev, first, count);
  std::vector<uint32_t> got_second = take_words(dev, second, count);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(got_first[i], 1000 + i);
    ASSERT_EQ(got_second[i], 5000 + i);
  }
  // Nothing is pending now: the current backing is mapped again.
  EXPECT_EQ(gpu::map_transfer_buffer(dev, up, true), second_memory);
  gpu::unmap_transfer_buffer(dev, up);

  gpu::release_transfer_buffer(dev, up);
  gpu::release_buffer(dev, first);
  gpu::release_buffer(dev, second);
}

// Objects released while a recorded or running submission uses them stay
// until it has finished: the work completes with their contents.
TEST_F(gpu_test, ReleasedObjectsLiveUntilTheirLastSubmissionFinishes) {
  constexpr uint32_t count = 4096;
  std::vector<uint32_t> source(count);
  for (uint32_t i = 0; i < count; ++i) source[i] = i ^ 0x5a5a5a5a;
  gpu::compute_pipeline* pipeline = make_add_values(dev);
  gpu::buffer* in = make_storage(dev, count);
  gpu::buffer* out = make_storage(dev, count);
  gpu::transfer_buffer* up = staged(dev, source);
  gpu::transfer_buffer* down =
      gpu::create_transfer_buffer(dev, gpu::transfer_usage::download, count * 4);
  ASSERT_TRUE(pipeline && in && out && up && down) << gpu::last_error();

  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  record_upload(cmd, up, in, count * 4);
  add_pass(cmd, pipeline, in, out, 3, count);
  record_download(cmd, out, down, count * 4);
  // Released while recorded ...
  gpu::release_compute_pipeline(dev, pipeline);
  gpu::release_buffer(dev, in);
  gpu::release_transfer_buffer(dev, up);
  gpu::fence* done = gpu::submit_and_acquire_fence(cmd);
  ASSERT_NE(done, nullptr) << gpu::last_error();
  // ... and while running.
  gpu::release_buffer(dev, out);
  gpu::fence* const fences[] = {done};
  ASSERT_TRUE(gpu::wait_for_fences(dev, true, fences)) << gpu::last_error();
  EXPECT_TRUE(gpu::query_fence(dev, done));
  gpu::release_fence(dev, done);

  std::vector<uint32_t> result = downloaded(dev, down, count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(result[i], source[i] + 3) << "word " << i;
  gpu::release_transfer_buffer(dev, down);
}

// A device destroyed with objects never released, a command buffer still
// being recorded and a fence still held takes all of them with it (the
// validation layer reports any Vulkan object left behind, the leak checker
// any memory).
TEST_F(gpu_test, DestroyingADeviceTakesWhatWasLeftWithIt) {
  gpu::device* own = gpu::create_device("vulkan", kx_test::gpu_validation_wanted());
  ASSERT_NE(own, nullptr) << gpu::last_error();
  gpu::compute_pipeline* pipeline = make_add_values(own);
  gpu::buffer* words = make_storage(own, 64);
  gpu::transfer_buffer* up = staged(own, std::vector<uint32_t>(64, 1));
  gpu::texture* picture = gpu::create_texture(own, {.width = 8, .height = 8});
  ASSERT_TRUE(pipeline && words && up && picture) << gpu::last_error();
  gpu::command_buffer* running = gpu::acquire_command_buffer(own);
  record_upload(running, up, words, 256);
  add_pass(running, pipeline, words, words, 1, 64);
  ASSERT_NE(gpu::submit_and_acquire_fence(running), nullptr) << gpu::last_error();
  gpu::command_buffer* recording = gpu::acquire_command_buffer(own);
  add_pass(recording, pipeline, words, words, 1, 64);
  // A cycled map while both hold the upload buffer's backing: a second one.
  EXPECT_NE(gpu::map_transfer_buffer(own, up, true), nullptr);
  gpu::destroy_device(own);
}

// With its denormal controls the device keeps fp32 denormals through a
// multiply; the pipelines ask for it wherever the device offers it.
TEST_F(gpu_test, Fp32DenormalsSurviveAMultiplyWhereTheDeviceKeepsThem) {
  const std::vector<float> values = {
      1e-40f, -3e-39f, std::ldexp(1.0f, -149), std::ldexp(1.0f, -126), 1.5f, 0.0f, -0.0f};
  const uint32_t count = static_cast<uint32_t>(values.size());
  gpu::compute_pipeline_info info;
  info.code = gpu_test_shaders::scale_floats;
  info.readonly_storage_buffers = 1;
  info.readwrite_storage_buffers = 1;
  info.uniform_bytes = sizeof(scale_uniforms);
  gpu::compute_pipeline* pipeline = gpu::create_compute_pipeline(dev, info);
  gpu::buffer* in = make_storage(dev, count);
  gpu::buffer* out = make_storage(dev, count);
  ASSERT_TRUE(pipeline && in && out) << gpu::last_error();
  std::vector<uint32_t> bits(count);
  std::memcpy(bits.data(), values.data(), count * 4);
  put_words(dev, in, bits);

  for (float scale : {1.0f, 0.5f}) {
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    gpu::buffer* const writes[] = {out};
    gpu::buffer* const reads[] = {in};
    gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
    gpu::bind_compute_pipeline(pass, pipeline);
    gpu::bind_compute_storage_buffers(pass, 0, reads);
    scale_uniforms uniforms{scale, count};
    gpu::push_compute_uniform_data(cmd, &uniforms, sizeof uniforms);
    gpu::dispatch_compute(pass, 1, 1, 1);
    gpu::end_compute_pass(pass);
    ASSERT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();
    std::vector<uint32_t> result = take_words(dev, out, count);
    for (uint32_t i = 0; i < count; ++i) {
      const float wanted = values[i] * scale;
      uint32_t wanted_bits;
      std::memcpy(&wanted_bits, &wanted, 4);
      // A device that does not promise to keep them may flush a denormal
      // input or result to zero of the same sign.
      const bool flushable =
          std::fpclassify(wanted) == FP_SUBNORMAL || std::fpclassify(values[i]) == FP_SUBNORMAL;
      if (gpu::preserves_denormals(dev) || !flushable)
        EXPECT_EQ(result[i], wanted_bits) << values[i] << " x " << scale;
      else
        EXPECT_TRUE(result[i] == wanted_bits || result[i] == (wanted_bits & 0x80000000u))
            << values[i] << " x " << scale;
    }
  }
  gpu::release_buffer(dev, in);
  gpu::release_buffer(dev, out);
  gpu::release_compute_pipeline(dev, pipeline);
}

// A command buffer recorded with a fault is refused whole at submission,
// with the reason as the last error, and the device goes on working.
TEST_F(gpu_test, FaultyRecordingsAreRefusedAtSubmission) {
  gpu::compute_pipeline* pipeline = make_add_values(dev);
  gpu::buffer* small = make_storage(dev, 64);
  gpu::transfer_buffer* up = gpu::create_transfer_buffer(dev, gpu::transfer_usage::upload, 256);
  ASSERT_TRUE(pipeline && small && up) << gpu::last_error();
  const gpu::device_limits limits = gpu::limits(dev);

  struct fault {
    const char* name;
    std::function<void(gpu::command_buffer*)> record;
  };
  auto one_dispatch = [&](gpu::command_buffer* cmd, gpu::buffer* read, gpu::buffer* write,
                          uint32_t x, uint32_t y) {
    gpu::buffer* const writes[] = {write};
    gpu::buffer* const reads[] = {read};
    gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, writes);
    gpu::bind_compute_pipeline(pass, pipeline);
    if (read) gpu::bind_compute_storage_buffers(pass, 0, reads);
    gpu::dispatch_compute(pass, x, y, 1);
    gpu::end_compute_pass(pass);
  };
  const std::vector<fault> faults = {
      {"more groups across than the device takes",
       [&](gpu::command_buffer* cmd) {
         one_dispatch(cmd, small, small, limits.max_compute_work_group_count[0] + 1, 1);
       }},
      {"more group rows than the device takes",
       [&](gpu::command_buffer* cmd) {
         one_dispatch(cmd, small, small, 1, limits.max_compute_work_group_count[1] + 1);
       }},
      {"a read-only slot left empty",
       [&](gpu::command_buffer* cmd) { one_dispatch(cmd, nullptr, small, 1, 1); }},
      {"a dispatch without a pipeline",
       [&](gpu::command_buffer* cmd) {
         gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, {}, {});
         gpu::dispatch_compute(pass, 1, 1, 1);
         gpu::end_compute_pass(pass);
       }},
      {"an upload past the buffer's end",
       [&](gpu::command_buffer* cmd) {
         gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
         gpu::upload_to_buffer(copy, up, 0, small, 200, 64);
         gpu::end_copy_pass(copy);
       }},
      {"an upload past the staging buffer's end",
       [&](gpu::command_buffer* cmd) {
         gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
         gpu::upload_to_buffer(copy, up, UINT64_MAX - 8, small, 0, 16);
         gpu::end_copy_pass(copy);
       }},
      {"a pass left open", [&](gpu::command_buffer* cmd) { gpu::begin_copy_pass(cmd); }},
  };
  for (const fault& each : faults) {
    SCOPED_TRACE(each.name);
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    ASSERT_NE(cmd, nullptr);
    each.record(cmd);
    EXPECT_EQ(gpu::submit_and_acquire_fence(cmd), nullptr);
    EXPECT_NE(std::string(gpu::last_error()).find("refused"), std::string::npos)
        << gpu::last_error();
  }
  // A storage binding past the device's range (the buffer itself may be made).
  gpu::buffer* huge = gpu::create_buffer(dev, gpu::buffer_compute_read | gpu::buffer_compute_write,
                                         limits.max_storage_buffer_range + 16);
  if (huge) {
    gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
    one_dispatch(cmd, huge, small, 1, 1);
    EXPECT_FALSE(gpu::submit(cmd));
    EXPECT_NE(std::string(gpu::last_error()).find("larger than the device binds"),
              std::string::npos);
    gpu::release_buffer(dev, huge);
  }

  // The device still works.
  put_words(dev, small, std::vector<uint32_t>(64, 9));
  gpu::command_buffer* cmd = gpu::acquire_command_buffer(dev);
  one_dispatch(cmd, small, small, 1, 1);
  ASSERT_TRUE(run_and_wait(dev, cmd)) << gpu::last_error();
  EXPECT_EQ(take_words(dev, small, 64), std::vector<uint32_t>(64, 9));  // count 0: nothing added

  gpu::release_buffer(dev, small);
  gpu::release_transfer_buffer(dev, up);
  gpu::release_compute_pipeline(dev, pipeline);
}

TEST_F(gpu_test, BadPipelineRequestsMakeNoPipeline) {
  const uint32_t not_spirv[] = {0x12345678, 0, 0, 0, 0, 0};
  struct request {
    const char* name;
    gpu::compute_pipeline_info info;
  };
  gpu::compute_pipeline_info good;
  good.code = gpu_test_shaders::add_values;
  good.readonly_storage_buffers = 1;
  good.readwrite_storage_buffers = 1;
  good.uniform_bytes = 8;
  std::vector<request> requests;
  auto with = [&](const char* name, auto change) {
    request r{name, good};
    change(r.info);
    requests.push_back(r);
  };
  with("words that are no SPIR-V", [&](auto& info) { info.code = not_spirv; });
  with("no words", [](auto& info) { info.code = {}; });
  with("another shader format", [](auto& info) { info.format = 2; });
  with("a uniform block past 128 bytes", [](auto& info) { info.uniform_bytes = 132; });
  with("a uniform block of odd size", [](auto& info) { info.uniform_bytes = 6; });
  with("more bindings than a pipeline takes",
       [](auto& info) { info.readonly_storage_buffers = 16; });
  for (const request& each : requests) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(gpu::create_compute_pipeline(dev, each.info), nullptr);
    EXPECT_STRNE(gpu::last_error(), "");
  }
}

// Driver names: "vulkan" prefers a device that is not a CPU device, none or
// "" takes the loader's first, any other name makes no device.
TEST_F(gpu_test, DriverNamesChooseTheDevice) {
  const bool debug = kx_test::gpu_validation_wanted();
  gpu::device* first = gpu::create_device(nullptr, debug);
  ASSERT_NE(first, nullptr) << gpu::last_error();
  const std::string first_name = gpu::device_name(first);
  gpu::destroy_device(first);

  struct choice {
    const char* driver;
    bool makes_device;
  };
  const choice choices[] = {{nullptr, true},       {"", true},       {"vulkan", true},
                            {"direct3d12", false}, {"metal", false}, {"Vulkan", false}};
  for (const choice& each : choices) {
    SCOPED_TRACE(each.driver ? each.driver : "(none)");
    gpu::device* made = gpu::create_device(each.driver, debug);
    EXPECT_EQ(made != nullptr, each.makes_device) << gpu::last_error();
    if (!made) {
      if (each.driver) {
        EXPECT_NE(std::string(gpu::last_error()).find(each.driver), std::string::npos);
      }
      continue;
    }
    std::string name = gpu::device_name(made);
    if (std::string_view(each.driver ? each.driver : "") != "vulkan")
      EXPECT_EQ(name, first_name);
    else if (!gpu::has_hardware_gpu())
      EXPECT_EQ(name, first_name);  // no hardware device: the first device
    else
      EXPECT_FALSE(gpu::software(made));
    gpu::destroy_device(made);
  }
}

// Without a device every operation answers null, false or nothing, and none
// touches anything.
TEST(gpu_layer, OperationsWithoutADeviceFailQuietly) {
  EXPECT_EQ(gpu::create_device("no such driver", false), nullptr);
  EXPECT_NE(std::string(gpu::last_error()).find("no such driver"), std::string::npos);
  gpu::device* none = nullptr;
  EXPECT_EQ(gpu::create_buffer(none, gpu::buffer_compute_read, 16), nullptr);
  EXPECT_EQ(gpu::create_transfer_buffer(none, gpu::transfer_usage::upload, 16), nullptr);
  EXPECT_EQ(gpu::create_texture(none, {.width = 4, .height = 4}), nullptr);
  EXPECT_EQ(gpu::create_compute_pipeline(none, {}), nullptr);
  EXPECT_EQ(gpu::acquire_command_buffer(none), nullptr);
  EXPECT_EQ(gpu::map_transfer_buffer(none, nullptr, true), nullptr);
  EXPECT_EQ(gpu::submit_and_acquire_fence(nullptr), nullptr);
  EXPECT_FALSE(gpu::submit(nullptr));
  EXPECT_FALSE(gpu::query_fence(none, nullptr));
  EXPECT_FALSE(gpu::wait_for_fences(none, true, {}));
  EXPECT_EQ(gpu::begin_copy_pass(nullptr), nullptr);
  EXPECT_EQ(gpu::begin_compute_pass(nullptr, {}, {}), nullptr);
  EXPECT_EQ(gpu::shader_formats(none), 0u);
  EXPECT_FALSE(gpu::software(none));
  EXPECT_FALSE(gpu::texture_supports_format(none, gpu::texture_format::r8g8b8a8_unorm,
                                            gpu::texture_sampler));
  gpu::release_buffer(none, nullptr);
  gpu::release_fence(none, nullptr);
  gpu::destroy_device(none);
}

// A machine whose loader finds no driver: no device by any name, and no
// hardware GPU. (The loader reads its driver list at each instance.)
TEST(gpu_layer, NoDriverMeansNoDevice) {
  kx_test::shared_gpu_device();  // the other tests' device is made with the drivers
  ::setenv("VK_DRIVER_FILES", "/nonexistent/no_driver.json", 1);
  for (const char* driver : {"vulkan", ""}) {
    SCOPED_TRACE(driver);
    EXPECT_EQ(gpu::create_device(driver, false), nullptr);
    EXPECT_STRNE(gpu::last_error(), "");
  }
  EXPECT_FALSE(gpu::has_hardware_gpu());
  ::unsetenv("VK_DRIVER_FILES");
}

// The GPU tests' rule on such a machine: skipped, but failed where CI is set.
TEST(gpu_layer, WithoutADeviceGpuTestsSkipButFailUnderCi) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe");
  const std::string run = "VK_DRIVER_FILES=/nonexistent/no_driver.json " + program +
                          " --gtest_filter=gpu_test.DeviceTellsItsNameDriverFormatsAndLimits"
                          " > /dev/null 2>&1";
  EXPECT_EQ(std::system(("env -u CI " + run).c_str()), 0);
  EXPECT_NE(std::system(("env CI=true " + run).c_str()), 0);
}

}  // namespace
