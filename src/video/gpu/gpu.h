// The GPU layer: the compute device the 3D backend draws through, over
// Vulkan 1.3. Its operations follow the shape of a small GPU API (devices,
// compute pipelines, storage and transfer buffers, textures, command buffers,
// copy and compute passes, fences); the Vulkan loader is opened at run time,
// so a machine without Vulkan still runs and simply has no device.
//
// Every creation or acquisition that fails returns null (or false) and leaves
// its reason in last_error(). Handles are released through the device that
// made them; a released object lives on until the last submission that used
// it has finished. One thread at a time works a device.
//
// Binding model of a compute pipeline: one descriptor set (set 0) whose
// bindings are numbered from 0 in this order: the read-only storage buffers,
// then the read-write storage buffers, then the read-write storage textures
// (rgba8, `writeonly image2D` is fine). The uniform block is the pipeline's
// push-constant block (`layout(push_constant) uniform`), at most 128 bytes.
// Every dispatch is followed by a full barrier, so each dispatch sees every
// earlier one's writes; copy passes are fenced off from compute the same way.
//
// Map of this folder:
//   gpu.h          this header: the whole interface
//   vulkan_objects.h  the records behind the handles and the Vulkan function
//                  tables (the layer's own)
//   loader.cpp     opening libvulkan.so.1, the function table, the last error
//   device.cpp     instances, device choice by driver name, limits, validation
//   resources.cpp  buffers, transfer buffers with cycling, textures, pipelines
//   commands.cpp   command buffers, copy and compute passes, submission, fences,
//                  deferred destruction
//   native.h/.cpp  drawing devices and the Vulkan objects behind the handles,
//                  for the window's renderer
#pragma once

#include <cstdint>
#include <span>

namespace gpu {

struct device;
struct compute_pipeline;
struct buffer;
struct transfer_buffer;
struct texture;
struct command_buffer;
struct copy_pass;
struct compute_pass;
struct fence;

// ---- errors and validation (loader.cpp, device.cpp)

// The reason of the calling thread's last failed operation ("" when none).
const char* last_error();
// Errors the validation layer reported so far, in every debug device of the
// process.
uint64_t validation_errors();

// ---- devices (device.cpp)

// Shader formats a device takes (a bit set); this layer offers SPIR-V only.
inline constexpr uint32_t shader_format_spirv = 1u << 0;

struct device_limits {
  uint64_t max_storage_buffer_range = 0;          // bytes one storage binding may span
  uint32_t max_compute_work_group_count[3] = {};  // groups per dispatch, per dimension
};

// A device by driver name: "vulkan" is the first device that is not a CPU
// device, else the first device; null or "" the first device the loader
// lists; any other name makes no device. `debug` turns on the validation
// layer with a messenger that counts and prints its errors (validation_errors).
// Devices below Vulkan 1.3 are passed over. Null when there is none.
device* create_device(const char* driver_name, bool debug);
void destroy_device(device* dev);

// Whether any Vulkan device of this computer is not a CPU device (a software
// rasteriser such as lavapipe is not a hardware GPU).
bool has_hardware_gpu();

const char* device_name(const device* dev);    // the driver's name for the device
const char* device_driver(const device* dev);  // "vulkan"
bool software(const device* dev);              // a CPU device
bool validating(const device* dev);            // the validation layer is on
uint32_t shader_formats(const device* dev);
device_limits limits(const device* dev);
// fp32 denormals are kept by the compute shaders (the device offers it and
// every pipeline asks for it).
bool preserves_denormals(const device* dev);

// ---- compute pipelines (resources.cpp)

struct compute_pipeline_info {
  std::span<const uint32_t> code;  // SPIR-V words
  const char* entry = "main";
  uint32_t format = shader_format_spirv;
  uint32_t readonly_storage_buffers = 0;
  uint32_t readwrite_storage_buffers = 0;
  uint32_t readwrite_storage_textures = 0;
  uint32_t uniform_bytes = 0;  // the push-constant block's size
};

compute_pipeline* create_compute_pipeline(device* dev, const compute_pipeline_info& info);
void release_compute_pipeline(device* dev, compute_pipeline* pipeline);

// ---- buffers (resources.cpp)

// Storage buffer usage (a bit set).
inline constexpr uint32_t buffer_compute_read = 1u << 0;
inline constexpr uint32_t buffer_compute_write = 1u << 1;

// A device-local storage buffer of `size` bytes (> 0), contents undefined.
buffer* create_buffer(device* dev, uint32_t usage, uint64_t size);
void release_buffer(device* dev, buffer* buf);

enum class transfer_usage : uint8_t { upload, download };

// Host-visible staging memory of `size` bytes (> 0).
transfer_buffer* create_transfer_buffer(device* dev, transfer_usage usage, uint64_t size);
void release_transfer_buffer(device* dev, transfer_buffer* buf);
// Maps the buffer for the host. With `cycle`, a backing that a submission
// not yet finished still uses is swapped for a spare (an idle one or a new
// one), so the host never writes under the GPU; later copy commands use the
// new backing. Without it the current backing is mapped as it is (read a
// download after its fence). Null on failure.
void* map_transfer_buffer(device* dev, transfer_buffer* buf, bool cycle);
void unmap_transfer_buffer(device* dev, transfer_buffer* buf);

// ---- textures (resources.cpp)

enum class texture_format : uint8_t { r8g8b8a8_unorm };

// Texture usage (a bit set).
inline constexpr uint32_t texture_sampler = 1u << 0;
inline constexpr uint32_t texture_compute_write = 1u << 1;

struct texture_info {
  texture_format format = texture_format::r8g8b8a8_unorm;
  uint32_t usage = texture_sampler | texture_compute_write;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Whether 2D textures of this format can have this usage.
bool texture_supports_format(const device* dev, texture_format format, uint32_t usage);
// A 2D texture of one layer and one level, kept in the general layout (any
// pass may write or sample it).
texture* create_texture(device* dev, const texture_info& info);
void release_texture(device* dev, texture* tex);
uint32_t texture_width(const texture* tex);
uint32_t texture_height(const texture* tex);

// ---- command buffers, passes and fences (commands.cpp)

command_buffer* acquire_command_buffer(device* dev);
// Drops a command buffer without running it.
void cancel_command_buffer(command_buffer* cmd);
// Runs it; the command buffer is gone afterwards. False (and nothing run)
// on failure, and also when its recording had a fault (a dispatch of more
// groups than the device takes, an empty binding slot, a storage binding
// past max_storage_buffer_range, a copy outside a buffer, a pass left open):
// such a command buffer is refused whole, the fault as the last error.
bool submit(command_buffer* cmd);
// The same, with a fence that reports when the work has finished; null on
// failure.
fence* submit_and_acquire_fence(command_buffer* cmd);
// Command buffers the device has run so far, with or without a fence.
uint64_t submissions(const device* dev);

// True when every fence (or, without `wait_all`, any) has signalled; false
// when the device failed.
bool wait_for_fences(device* dev, bool wait_all, std::span<fence* const> fences);
// Whether the fence's work has finished.
bool query_fence(device* dev, fence* f);
// Waits until the device's queue has run everything submitted to it, this
// layer's work and that of a renderer drawing on the same queue alike; false
// when the device failed.
bool wait_for_idle(device* dev);
void release_fence(device* dev, fence* f);

// Copy passes: host data to the GPU and back. Upload data are read when the
// command buffer runs; download data can be read after its fence.
copy_pass* begin_copy_pass(command_buffer* cmd);
void upload_to_buffer(copy_pass* pass, transfer_buffer* source, uint64_t source_offset,
                      buffer* destination, uint64_t destination_offset, uint64_t size);
void download_from_buffer(copy_pass* pass, buffer* source, uint64_t source_offset,
                          transfer_buffer* destination, uint64_t destination_offset, uint64_t size);
// The whole texture, rows packed (4 x width bytes each), from `offset`.
void download_from_texture(copy_pass* pass, texture* source, transfer_buffer* destination,
                           uint64_t destination_offset);
void end_copy_pass(copy_pass* pass);

// Compute passes: the read-write bindings are given when the pass begins
// (buffers first, then textures, in binding order); the read-only buffers
// are bound inside it.
compute_pass* begin_compute_pass(command_buffer* cmd, std::span<texture* const> write_textures,
                                 std::span<buffer* const> write_buffers);
void bind_compute_pipeline(compute_pass* pass, compute_pipeline* pipeline);
// Read-only storage buffers from binding `first_slot` on.
void bind_compute_storage_buffers(compute_pass* pass, uint32_t first_slot,
                                  std::span<buffer* const> buffers);
// The uniform block of the next dispatches (at most 128 bytes).
void push_compute_uniform_data(command_buffer* cmd, const void* data, uint32_t size);
void dispatch_compute(compute_pass* pass, uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);
void end_compute_pass(compute_pass* pass);

}  // namespace gpu
