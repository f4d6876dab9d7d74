/*
 * Draws polygon frames with compute passes on the GPU layer, either back into the caller's pixels
 * or into textures on a shared device. A backend is usable once make_pipelines succeeds; traced
 * frames also need prepare_tracing, and drawing into textures needs make_targets. The four draw
 * calls check their arguments and meet in frame, which plans and checks the frame, grows the
 * buffers, uploads, records the passes and submits. A read-back frame waits for its result, while
 * a target frame leaves a fence that the next use of that target waits for. Buffers, job lists and
 * the traced cache are shared from frame to frame.
 */
#include "video/gpu3d/gpu3d_sdlgpu.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "video/gpu/gpu.h"
#include "video/gpu3d/frame_plan.h"
#include "video/gpu3d/kernels.h"
#include "video/gpu3d/readback.h"
#include "video/gpu3d/traced_cache.h"

namespace gpu3d_backend {

namespace {

using render3d::gpu_poly;
using render3d::gpu_span;
using render3d::tracing_scene;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v("gpu3d", format, args);
  va_end(args);
}

// A kernel's resources in binding order: read-only storage buffers, then
// read-write ones, then storage textures; and its uniform block's size.
struct kernel_shape {
  const char* name;
  uint32_t readonly_buffers;
  uint32_t readwrite_buffers;
  uint32_t textures;
  uint32_t uniform_bytes;
};

// These counts have to agree with the arrays that record and frame pass to run_pass. For example,
// rows reads polys, jobpoly and jobbase (3) and writes spans (1), and its block of four 32-bit
// words is 16 bytes.
constexpr kernel_shape clear_shape{"clear", 0, 3, 0, 16};
constexpr kernel_shape rows_shape{"rows", 3, 1, 0, 16};
constexpr kernel_shape solid_shape{"solid", 2, 2, 0, 16};
constexpr kernel_shape shadow_shape{"shadow", 4, 1, 0, 16};
constexpr kernel_shape pixels_shape{"pixels", 3, 2, 0, 16};
constexpr kernel_shape target_shape{"target", 3, 0, 1, 16};
constexpr kernel_shape rt_half_shape{"rt_half", 5, 1, 0, 32};
constexpr kernel_shape rt_pixels_shape{"rt_pixels", 8, 2, 0, 32};
constexpr kernel_shape rt_target_shape{"rt_target", 8, 0, 1, 32};

// A buffer that is made again, larger, when a frame needs more.
template <typename handle_t>
struct growable {
  handle_t* handle = nullptr;
  // In bytes, and 0 while there is no handle, so the growth rule then asks for a new buffer.
  uint64_t capacity = 0;
};
using storage = growable<gpu::buffer>;
using staging = growable<gpu::transfer_buffer>;

// The two overloads share a name so that regrow can release either kind of buffer through one
// template.
void release(gpu::device* device, gpu::buffer* buf) {
  gpu::release_buffer(device, buf);
}
void release(gpu::device* device, gpu::transfer_buffer* buf) {
  gpu::release_transfer_buffer(device, buf);
}

// Construction only stores the device. The pipelines may be partly missing after a failed
// make_pipelines, and the destructor copes with that, so a half-built backend can simply be
// dropped.
class gpu3d_sdlgpu final : public render3d::gpu3d {
 public:
  gpu3d_sdlgpu(gpu::device* device, bool owns_device)
      : device_(device), owns_device_(owns_device) {}
  ~gpu3d_sdlgpu() override;

  bool make_pipelines();

  const char* name() const override { return name_; }
  bool software() const override { return software_; }
  bool draw(const gpu_poly* polys, uint64_t count, const gpu_span* spans, uint64_t span_count,
            uint64_t row_slots, uint32_t* pixels, uint64_t pixel_bytes, int32_t width,
            int32_t height, int32_t first_row, int32_t last_row, double* gpu_ms) override;
  // Tracing needs the half-resolution pass too: without it every traced
  // frame with effects on would fail.
  bool can_trace() const override { return rt_pixels_ != nullptr && rt_half_ != nullptr; }
  bool prepare_tracing() override;
  bool draw_traced(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                   uint64_t span_count, uint64_t row_slots, uint32_t* pixels, uint64_t pixel_bytes,
                   int32_t width, int32_t height, int32_t first_row, int32_t last_row,
                   const tracing_scene& scene, double* gpu_ms) override;
  bool make_targets(int32_t width, int32_t height, int32_t n) override;
  // The backend keeps ownership of the texture, and a later make_targets with another size or
  // count releases it.
  gpu::texture* target(int32_t index) const override {
    if (index < 0 || static_cast<size_t>(index) >= targets_.size()) return nullptr;
    return targets_[static_cast<size_t>(index)];
  }
  // Goes up by one when make_targets completes a new set; a call that keeps the existing set
  // leaves it unchanged.
  uint64_t targets_version() const override { return targets_version_; }
  bool draw_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans, uint64_t span_count,
                 uint64_t row_slots, int32_t width, int32_t height, int32_t first_row,
                 int32_t last_row, int32_t target_index) override;
  bool can_trace_into() const override { return rt_target_ != nullptr && rt_half_ != nullptr; }
  bool draw_traced_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                        uint64_t span_count, uint64_t row_slots, int32_t width, int32_t height,
                        int32_t first_row, int32_t last_row, int32_t target_index,
                        const tracing_scene& scene) override;

 private:
  // The draw calls fill this by position, so the order of the fields matters. frame takes it by
  // value because clamping changes the two row numbers.
  struct frame_input {
    const gpu_poly* polys;
    uint64_t count;
    const gpu_span* spans;
    uint64_t span_count;
    uint64_t row_slots;
    int32_t width;
    int32_t height;
    int32_t first_row;
    int32_t last_row;
  };

  gpu::compute_pipeline* make_pipeline(const kernel_shape& shape);
  // A negative target_index means read back into pixels; otherwise pixels is not used. A null
  // scene means an untraced frame.
  bool frame(frame_input in, uint32_t* pixels, int32_t target_index, const tracing_scene* scene,
             double* gpu_ms);
  // Makes `buf` again by the growth rule when it holds less than `need`.
  template <typename handle_t, typename make_t>
  bool regrow(growable<handle_t>& buf, uint64_t need, uint64_t cap, const char* what,
              const make_t& make) {
    const uint64_t size = grown_capacity(buf.capacity, need, cap);
    if (size == 0) return true;
    // The contents are not carried over, since a frame uploads or recomputes what it reads. The
    // GPU layer keeps a released buffer until the submissions that use it have ended.
    if (buf.handle != nullptr) release(device_, buf.handle);
    buf.handle = make(size);
    // A failed creation leaves a null handle with capacity 0, so the next frame tries again
    // instead of trusting the old size.
    buf.capacity = buf.handle != nullptr ? size : 0;
    if (buf.handle == nullptr) {
      say("gpu3d sdl_gpu: %s of %" PRIu64 " bytes: %s\n", what, size, gpu::last_error());
      return false;
    }
    return true;
  }
  bool grow(storage& buf, uint32_t usage, uint64_t need);
  bool grow(staging& buf, gpu::transfer_usage usage, uint64_t need);
  bool grow_all(const frame_plan& plan);
  // The frame's compute passes, `repeat` times over.
  void record(gpu::command_buffer* cmd, const frame_plan& plan, bool any_shadow);
  bool wait_target(int32_t target_index);
  bool tracing_missing_half(const tracing_scene& scene) const;
  bool finish_readback(uint32_t* pixels, const frame_plan& plan);

  gpu::device* device_;
  // Decides who destroys the device. It also rules out targets, which are offered on a shared
  // device alone.
  bool owns_device_;
  char name_[64] = "sdl_gpu";
  bool software_ = false;
  // Set on the first attempt whether or not it works, so a kernel that fails to build is not tried
  // again for each frame.
  bool tracing_prepared_ = false;
  // Filled by make_pipelines; while it is still zero, check_frame would refuse frames.
  device_bounds bounds_;

  gpu::compute_pipeline* clear_ = nullptr;
  gpu::compute_pipeline* rows_ = nullptr;
  gpu::compute_pipeline* solid_ = nullptr;
  gpu::compute_pipeline* shadow_ = nullptr;
  gpu::compute_pipeline* pixels_ = nullptr;
  gpu::compute_pipeline* target_ = nullptr;
  gpu::compute_pipeline* rt_half_ = nullptr;
  gpu::compute_pipeline* rt_pixels_ = nullptr;
  gpu::compute_pipeline* rt_target_ = nullptr;

  // Parallel to target_fences_: both have the same length, and a null fence means that no
  // submitted picture is pending for that texture.
  std::vector<gpu::texture*> targets_;
  std::vector<gpu::fence*> target_fences_;
  int32_t target_width_ = 0;
  int32_t target_height_ = 0;
  uint64_t targets_version_ = 0;

  storage polys_, spans_, jobpoly_, jobbase_, owner_, depth_, shade_, res_, kind_, indices_,
      receivers_, batches_, nodes_, triangles_;
  staging upload_, download_;

  // Filled anew by each frame that plans its work, and still read by record for the number of
  // jobs, so it must not change between the two.
  row_jobs jobs_;
  // Knows whether download_ still holds the result of a traced frame with the same inputs.
  // Whatever is about to overwrite or replace download_ must invalidate it first.
  traced_cache cache_;
};

// Waits for pending target pictures before their textures and buffers are released. The device
// goes last because the releases before it still need it.
gpu3d_sdlgpu::~gpu3d_sdlgpu() {
  for (gpu::fence*& f : target_fences_) {
    if (f == nullptr) continue;
    gpu::wait_for_fences(device_, true, std::span<gpu::fence* const>(&f, 1));
    gpu::release_fence(device_, f);
    f = nullptr;
  }
  for (gpu::compute_pipeline* p :
       {clear_, rows_, solid_, shadow_, pixels_, target_, rt_half_, rt_pixels_, rt_target_}) {
    if (p != nullptr) gpu::release_compute_pipeline(device_, p);
  }
  for (gpu::texture* t : targets_) {
    if (t != nullptr) gpu::release_texture(device_, t);
  }
  for (storage* b : {&polys_, &spans_, &jobpoly_, &jobbase_, &owner_, &depth_, &shade_, &res_,
                     &kind_, &indices_, &receivers_, &batches_, &nodes_, &triangles_}) {
    if (b->handle != nullptr) release(device_, b->handle);
  }
  for (staging* b : {&upload_, &download_}) {
    if (b->handle != nullptr) release(device_, b->handle);
  }
  if (owns_device_) gpu::destroy_device(device_);
}

gpu::compute_pipeline* gpu3d_sdlgpu::make_pipeline(const kernel_shape& shape) {
  // An empty span means that the kernel is not part of this build, which is reported apart from a
  // pipeline the device refuses.
  const std::span<const uint32_t> code = kernel_spirv(shape.name);
  if (code.empty()) {
    say("gpu3d sdl_gpu: %s: not built into this program\n", shape.name);
    return nullptr;
  }
  gpu::compute_pipeline_info info;
  info.code = code;
  info.entry = "main";
  info.format = gpu::shader_format_spirv;
  info.readonly_storage_buffers = shape.readonly_buffers;
  info.readwrite_storage_buffers = shape.readwrite_buffers;
  info.readwrite_storage_textures = shape.textures;
  info.uniform_bytes = shape.uniform_bytes;
  gpu::compute_pipeline* pipeline = gpu::create_compute_pipeline(device_, info);
  if (pipeline == nullptr) say("gpu3d sdl_gpu: %s: %s\n", shape.name, gpu::last_error());
  return pipeline;
}

// The first five pipelines are required. On failure the ones already made stay in their members
// for the destructor to release.
bool gpu3d_sdlgpu::make_pipelines() {
  const auto start = std::chrono::steady_clock::now();
  const char* driver = gpu::device_driver(device_);
  if ((gpu::shader_formats(device_) & gpu::shader_format_spirv) == 0) {
    say("gpu3d sdl_gpu: %s takes none of SPIR-V, DXIL or MSL\n", driver);
    return false;
  }
  clear_ = make_pipeline(clear_shape);
  rows_ = make_pipeline(rows_shape);
  solid_ = make_pipeline(solid_shape);
  shadow_ = make_pipeline(shadow_shape);
  pixels_ = make_pipeline(pixels_shape);
  if (!clear_ || !rows_ || !solid_ || !shadow_ || !pixels_) return false;
  // The target kernel writes the texture from compute and the renderer samples it, so the format
  // must support both uses. Failing to make this pipeline is not fatal: make_targets then returns
  // false and read-back drawing still works.
  if (!owns_device_ &&
      gpu::texture_supports_format(device_, gpu::texture_format::r8g8b8a8_unorm,
                                   gpu::texture_sampler | gpu::texture_compute_write)) {
    target_ = make_pipeline(target_shape);
  }
  std::snprintf(name_, sizeof name_, "%s (%s)", driver, "SPIR-V");
  const char* device_name = gpu::device_name(device_);
  // The placeholder keeps the log call from formatting a null string, and it matches none of the
  // software names.
  if (device_name == nullptr || device_name[0] == 0) device_name = "?";
  software_ = names_software_rasteriser(device_name);
  const gpu::device_limits limits = gpu::limits(device_);
  // The same limit serves twice: check_frame refuses larger bindings, and grow stops its headroom
  // there.
  bounds_.max_binding = limits.max_storage_buffer_range;
  bounds_.max_groups[0] = limits.max_compute_work_group_count[0];
  bounds_.max_groups[1] = limits.max_compute_work_group_count[1];
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  say("gpu3d sdl_gpu: %s on %s, its pipelines ready in %.0f ms\n", name_, device_name, ms);
  return true;
}

bool gpu3d_sdlgpu::prepare_tracing() {
  if (!tracing_prepared_) {
    tracing_prepared_ = true;
    rt_half_ = make_pipeline(rt_half_shape);
    rt_pixels_ = make_pipeline(rt_pixels_shape);
    // Tracing into targets depends on target_ as well, because make_targets makes no textures
    // without it.
    if (rt_pixels_ != nullptr && target_ != nullptr) rt_target_ = make_pipeline(rt_target_shape);
  }
  return can_trace();
}

// With both effects off, the plan's mode is 0 and the half-resolution pass is not dispatched, so
// its pipeline may then be missing.
bool gpu3d_sdlgpu::tracing_missing_half(const tracing_scene& scene) const {
  return scene.receiver_count > 0 && (scene.reflections_on != 0 || scene.shadows_on != 0) &&
         rt_half_ == nullptr;
}

bool gpu3d_sdlgpu::draw(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                        uint64_t span_count, uint64_t row_slots, uint32_t* pixels,
                        uint64_t pixel_bytes, int32_t width, int32_t height, int32_t first_row,
                        int32_t last_row, double* gpu_ms) {
  // The buffer must hold the whole picture even when few rows are drawn: 640 x 480 needs 1,228,800
  // bytes. The product is taken in 64 bits because large sides would overflow an int32_t.
  if (width <= 0 || height <= 0 ||
      pixel_bytes < static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) {
    return false;
  }
  return frame({polys, count, spans, span_count, row_slots, width, height, first_row, last_row},
               pixels, -1, nullptr, gpu_ms);
}

bool gpu3d_sdlgpu::draw_traced(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                               uint64_t span_count, uint64_t row_slots, uint32_t* pixels,
                               uint64_t pixel_bytes, int32_t width, int32_t height,
                               int32_t first_row, int32_t last_row, const tracing_scene& scene,
                               double* gpu_ms) {
  // A scene without receivers passes this test and is then drawn by frame as an untraced one.
  if (rt_pixels_ == nullptr || tracing_missing_half(scene)) return false;
  if (width <= 0 || height <= 0 ||
      pixel_bytes < static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) {
    return false;
  }
  return frame({polys, count, spans, span_count, row_slots, width, height, first_row, last_row},
               pixels, -1, &scene, gpu_ms);
}

// Settles the last picture submitted for this target. The fence is released and its slot cleared
// even when the wait fails, so a failure is reported once and does not block the target
// afterwards.
bool gpu3d_sdlgpu::wait_target(int32_t target_index) {
  gpu::fence*& pending = target_fences_[static_cast<size_t>(target_index)];
  if (pending == nullptr) return true;
  const bool done = gpu::wait_for_fences(device_, true, std::span<gpu::fence* const>(&pending, 1));
  gpu::release_fence(device_, pending);
  pending = nullptr;
  if (!done) say("gpu3d sdl_gpu: a picture failed (%s)\n", gpu::last_error());
  return done;
}

bool gpu3d_sdlgpu::draw_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                             uint64_t span_count, uint64_t row_slots, int32_t width, int32_t height,
                             int32_t first_row, int32_t last_row, int32_t target_index) {
  // Both sides must equal those given to make_targets, since the target pass covers the frame's
  // full size.
  if (target_index < 0 || static_cast<size_t>(target_index) >= targets_.size() ||
      width != target_width_ || height != target_height_) {
    return false;
  }
  // A false result here concerns the previous picture in this target. The picture submitted below
  // is not waited for; its own failure shows at the next call for the same target.
  if (!wait_target(target_index)) return false;
  return frame({polys, count, spans, span_count, row_slots, width, height, first_row, last_row},
               nullptr, target_index, nullptr, nullptr);
}

bool gpu3d_sdlgpu::draw_traced_into(const gpu_poly* polys, uint64_t count, const gpu_span* spans,
                                    uint64_t span_count, uint64_t row_slots, int32_t width,
                                    int32_t height, int32_t first_row, int32_t last_row,
                                    int32_t target_index, const tracing_scene& scene) {
  if (target_index < 0 || static_cast<size_t>(target_index) >= targets_.size() ||
      width != target_width_ || height != target_height_) {
    return false;
  }
  // Tested before wait_target, so that a refused call leaves the pending fence in its slot.
  if (rt_target_ == nullptr || tracing_missing_half(scene)) return false;
  if (!wait_target(target_index)) return false;
  return frame({polys, count, spans, span_count, row_slots, width, height, first_row, last_row},
               nullptr, target_index, &scene, nullptr);
}

bool gpu3d_sdlgpu::make_targets(int32_t width, int32_t height, int32_t n) {
  if (target_ == nullptr || width <= 0 || height <= 0 || n <= 0) return false;
  // An unchanged size and count keeps the textures, their pending fences and the version number.
  if (width == target_width_ && height == target_height_ &&
      targets_.size() == static_cast<size_t>(n)) {
    return true;
  }
  // Pictures still being written must end before their textures are released below.
  for (gpu::fence*& f : target_fences_) {
    if (f == nullptr) continue;
    gpu::wait_for_fences(device_, true, std::span<gpu::fence* const>(&f, 1));
    gpu::release_fence(device_, f);
    f = nullptr;
  }
  // The renderer on a shared device may still be drawing an old target in a
  // frame it submitted; its work is not among this backend's fences.
  if (!owns_device_ && !targets_.empty()) gpu::wait_for_idle(device_);
  for (gpu::texture* t : targets_) gpu::release_texture(device_, t);
  targets_.clear();
  target_fences_.clear();
  // Cleared until the new set is complete. If a creation fails, draw_into then finds no matching
  // size, and the next make_targets starts over.
  target_width_ = 0;
  target_height_ = 0;
  gpu::texture_info info;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  for (int32_t i = 0; i < n; ++i) {
    gpu::texture* t = gpu::create_texture(device_, info);
    if (t == nullptr) {
      say("gpu3d sdl_gpu: a %dx%d target: %s\n", width, height, gpu::last_error());
      // The textures made so far stay listed and are released by the next call or the destructor.
      // The fence list gets the same length to keep the two parallel.
      target_fences_.assign(targets_.size(), nullptr);
      return false;
    }
    targets_.push_back(t);
  }
  target_fences_.assign(targets_.size(), nullptr);
  targets_version_ += 1;
  target_width_ = width;
  target_height_ = height;
  return true;
}

bool gpu3d_sdlgpu::grow(storage& buf, uint32_t usage, uint64_t need) {
  // Storage buffers are bound whole, so spare room must not take them past the binding range. A
  // transfer buffer is not bound to a kernel and gets no such cap.
  return regrow(buf, need, bounds_.max_binding, "a buffer",
                [&](uint64_t size) { return gpu::create_buffer(device_, usage, size); });
}

bool gpu3d_sdlgpu::grow(staging& buf, gpu::transfer_usage usage, uint64_t need) {
  return regrow(buf, need, UINT64_MAX, "a transfer buffer",
                [&](uint64_t size) { return gpu::create_transfer_buffer(device_, usage, size); });
}

bool gpu3d_sdlgpu::grow_all(const frame_plan& plan) {
  constexpr uint32_t read = gpu::buffer_compute_read;
  constexpr uint32_t both = gpu::buffer_compute_read | gpu::buffer_compute_write;
  // The chain stops at the first failure, whose reason regrow has already logged. spans_ needs
  // write access because the rows kernel adds the scanned spans to it.
  bool ok = grow(polys_, read, plan.polys_bytes) && grow(spans_, both, plan.spans_bytes) &&
            grow(jobpoly_, read, plan.jobs_bytes) && grow(jobbase_, read, plan.jobs_bytes) &&
            grow(owner_, both, plan.picture_bytes) && grow(depth_, both, plan.picture_bytes) &&
            grow(shade_, both, plan.picture_bytes) &&
            grow(upload_, gpu::transfer_usage::upload, plan.upload_bytes);
  if (ok && plan.readback) {
    ok = grow(res_, both, plan.res_bytes) && grow(kind_, both, plan.kind_bytes) &&
         grow(download_, gpu::transfer_usage::download, plan.download_bytes);
  }
  if (ok && plan.traced) {
    // indices_ is writable for the half-resolution results. An array with no entries still gets a
    // buffer, as the growth rule starts at 16 bytes, so the traced kernels have something to bind
    // for a scene without nodes or triangles.
    ok = grow(indices_, both, plan.indices_bytes) && grow(receivers_, read, plan.receivers_bytes) &&
         grow(batches_, read, plan.batches_bytes) && grow(nodes_, read, plan.nodes_bytes) &&
         grow(triangles_, read, plan.triangles_bytes);
  }
  return ok;
}

// One kernel's pass: its read-write bindings, pipeline, read-only
// bindings, uniform block and groups.
void run_pass(gpu::command_buffer* cmd, gpu::compute_pipeline* pipeline,
              std::span<gpu::buffer* const> readonly, std::span<gpu::buffer* const> readwrite,
              std::span<gpu::texture* const> textures, const uint32_t* uniform,
              uint32_t uniform_bytes, groups g) {
  // Writable buffers and textures are named when the pass begins, read-only buffers after the
  // pipeline is bound. Both lists are in the kernel's binding order, so swapping two entries would
  // feed it the wrong data.
  gpu::compute_pass* pass = gpu::begin_compute_pass(cmd, textures, readwrite);
  gpu::bind_compute_pipeline(pass, pipeline);
  if (!readonly.empty()) gpu::bind_compute_storage_buffers(pass, 0, readonly);
  // The block has to be in place before the dispatch that reads it.
  gpu::push_compute_uniform_data(cmd, uniform, uniform_bytes);
  gpu::dispatch_compute(pass, static_cast<uint32_t>(g.x), static_cast<uint32_t>(g.y), 1);
  gpu::end_compute_pass(pass);
}

// Each stage reads what earlier ones wrote: clear resets owner, depth and shade, rows adds spans,
// solid fills owner and depth from the spans, shadow fills shade, and the last passes turn these
// into colours. The casts lose nothing because check_frame has already refused counts beyond 32
// bits.
void gpu3d_sdlgpu::record(gpu::command_buffer* cmd, const frame_plan& plan, bool any_shadow) {
  const uint32_t W = static_cast<uint32_t>(plan.width);
  const uint32_t H = static_cast<uint32_t>(plan.height);
  const uint32_t first = static_cast<uint32_t>(plan.first_row);
  const uint32_t last = static_cast<uint32_t>(plan.last_row);
  const uint32_t rows = static_cast<uint32_t>(plan.rows);
  const uint32_t count = static_cast<uint32_t>(plan.polygons);
  const uint32_t mode = plan.tracing.mode;
  const uint32_t spans_total = static_cast<uint32_t>(plan.cpu_spans + plan.row_slots);
  const std::span<gpu::texture* const> no_textures;
  // A repeat below 1 still records the frame once. The target pass is recorded by frame, outside
  // this loop.
  const int passes = std::max(1, repeat);
  for (int pass = 0; pass < passes; ++pass) {
    if (!plan.clear.empty()) {
      gpu::buffer* const rw[] = {owner_.handle, depth_.handle, shade_.handle};
      // First pixel and number of pixels: for rows 10 to 19 of a 640-wide picture, 6400 and 6400.
      // Rows outside the drawn range are left alone.
      const uint32_t u[4] = {W * first, W * rows, 0, 0};
      run_pass(cmd, clear_, {}, rw, no_textures, u, 16, plan.clear);
    }
    if (!plan.rows_pass.empty()) {
      gpu::buffer* const ro[] = {polys_.handle, jobpoly_.handle, jobbase_.handle};
      gpu::buffer* const rw[] = {spans_.handle};
      // The number of CPU spans goes along because they come first in the span buffer, with the
      // scanned row slots behind them.
      const uint32_t u[4] = {static_cast<uint32_t>(plan.rows_total),
                             static_cast<uint32_t>(jobs_.jobpoly.size()),
                             static_cast<uint32_t>(plan.cpu_spans), 0};
      run_pass(cmd, rows_, ro, rw, no_textures, u, 16, plan.rows_pass);
    }
    if (!plan.solid.empty()) {
      gpu::buffer* const ro[] = {polys_.handle, spans_.handle};
      gpu::buffer* const rw[] = {owner_.handle, depth_.handle};
      const uint32_t u[4] = {spans_total, W, 0, 0};
      run_pass(cmd, solid_, ro, rw, no_textures, u, 16, plan.solid);
      // Must follow solid, whose owner and depth it reads. It covers the same span slots, so the
      // uniform block and group count are reused, and it is skipped when the frame has no shadow
      // polygon.
      if (any_shadow) {
        gpu::buffer* const shadow_ro[] = {polys_.handle, spans_.handle, owner_.handle,
                                          depth_.handle};
        gpu::buffer* const shadow_rw[] = {shade_.handle};
        run_pass(cmd, shadow_, shadow_ro, shadow_rw, no_textures, u, 16, plan.solid);
      }
    }
    // Has to run before the final traced pass, which reads the half-resolution results back from
    // indices_. The dispatch is empty when neither shadows nor reflections are on.
    if (plan.traced && !plan.rt_half.empty()) {
      gpu::buffer* const ro[] = {owner_.handle, receivers_.handle, batches_.handle, nodes_.handle,
                                 triangles_.handle};
      gpu::buffer* const rw[] = {indices_.handle};
      const uint32_t u[8] = {W, H, first, last, count, mode, 0, 0};
      run_pass(cmd, rt_half_, ro, rw, no_textures, u, 32, plan.rt_half);
    }
    if (plan.readback && !plan.pixels.empty()) {
      gpu::buffer* const rw[] = {res_.handle, kind_.handle};
      if (plan.traced) {
        gpu::buffer* const ro[] = {polys_.handle,   owner_.handle,     shade_.handle,
                                   indices_.handle, receivers_.handle, batches_.handle,
                                   nodes_.handle,   triangles_.handle};
        // The word order differs from the half-resolution block above: this one takes the number
        // of rows instead of the last row, and the mode before the count.
        const uint32_t u[8] = {W, first, rows, mode, count, 0, 0, 0};
        run_pass(cmd, rt_pixels_, ro, rw, no_textures, u, 32, plan.pixels);
      } else {
        gpu::buffer* const ro[] = {polys_.handle, owner_.handle, shade_.handle};
        const uint32_t u[4] = {W, first, rows, 0};
        run_pass(cmd, pixels_, ro, rw, no_textures, u, 16, plan.pixels);
      }
    }
  }
}

// Shared by the four draw calls, which have checked the picture size, the pipelines and the target
// index. With read-back it returns after the pixels are written; into a target it returns once the
// work is submitted.
bool gpu3d_sdlgpu::frame(frame_input in, uint32_t* pixels, int32_t target_index,
                         const tracing_scene* scene, double* gpu_ms) {
  const bool readback = target_index < 0;
  // Changes the rows in the local copy, so the code below works with the clamped range.
  const bool drawable = clamp_rows(in.height, in.count, in.first_row, in.last_row);
  if (drawable &&
      (in.polys == nullptr || (in.span_count > 0 && in.spans == nullptr) ||
       (scene != nullptr && scene->receiver_count > 0 && scene->receiver_indices == nullptr))) {
    say("gpu3d sdl_gpu: a frame without its polygons, spans or receiver indices\n");
    return false;
  }
  // Nothing to draw counts as success, and the caller's pixels stay as they were. A target frame
  // goes on, because its texture still has to be written.
  if (!drawable && readback) return true;
  bool any_shadow = false;
  traced_counts tracing;
  const bool traced = drawable && scene != nullptr && scene->receiver_count > 0;
  if (traced) {
    // The mode is 2 for shadows, 1 for reflections and 3 for both; 0 leaves out the
    // half-resolution pass.
    tracing = {scene->receiver_count, scene->batch_count, scene->node_count, scene->triangle_count,
               static_cast<uint32_t>((scene->shadows_on != 0 ? 2 : 0) +
                                     (scene->reflections_on != 0 ? 1 : 0))};
  }
  frame_plan plan;
  if (drawable) {
    const std::string refused = build_row_jobs(in.polys, in.count, in.row_slots, jobs_);
    if (!refused.empty()) {
      say("%s", refused.c_str());
      return false;
    }
    any_shadow = jobs_.any_shadow;
    plan = plan_frame(static_cast<uint64_t>(in.width), static_cast<uint64_t>(in.height),
                      in.first_row, in.last_row, in.count, in.span_count, in.row_slots, jobs_,
                      readback, traced ? &tracing : nullptr);
  } else {
    // Nothing to draw into a target: the target pass alone, every row
    // outside the drawn ones, over buffers of the least size.
    jobs_.jobpoly.clear();
    jobs_.jobbase.clear();
    jobs_.rows_total = 0;
    // The range 1..0 contains no row and gives a row count of 0, while the target dispatch still
    // follows from the full width and height.
    plan = plan_frame(static_cast<uint64_t>(in.width), static_cast<uint64_t>(in.height), 1, 0, 0, 0,
                      0, jobs_, false, nullptr);
    plan.clear = {};
    plan.solid = {};
  }
  // An untraced read-back is about to overwrite download_, so a remembered traced result no longer
  // holds. Frames into a target do not touch that buffer and leave the cache as it is.
  if (!traced && readback) cache_.invalidate();
  // Checked before a buffer is grown, so a refused frame costs no device memory.
  const std::string refused = check_frame(plan, bounds_);
  if (!refused.empty()) {
    say("%s", refused.c_str());
    return false;
  }

  // A repeated frame must really run on the device each time, so it neither uses the cache nor
  // fills it.
  const bool cacheable = traced && readback && repeat == 1;
  const traced_key key{in.width, in.height,     in.first_row, in.last_row,
                       in.count, in.span_count, in.row_slots, tracing.mode};
  if (traced && readback) {
    const traced_inputs inputs(in.polys, in.count, in.spans, in.span_count, *scene);
    // The finished result is still in download_, so it is composed into the pixels again without
    // device work. gpu_ms is not written in this case.
    if (cacheable && cache_.valid() && cache_.matches(key, inputs)) {
      return finish_readback(pixels, plan);
    }
    // From here on download_ may be replaced or overwritten. Dropping the cache now means that an
    // early return further down cannot leave it marked as valid.
    cache_.invalidate();
  }
  if (!grow_all(plan)) return false;

  const auto start = std::chrono::steady_clock::now();
  auto* upload = static_cast<uint8_t*>(gpu::map_transfer_buffer(device_, upload_.handle, true));
  if (upload == nullptr) {
    say("gpu3d sdl_gpu: map upload: %s\n", gpu::last_error());
    return false;
  }
  // Null arrays are skipped here, and the matching send below skips them too, so unwritten staging
  // bytes are not copied for them.
  const auto put = [&](uint64_t offset, const void* data, uint64_t bytes) {
    if (bytes > 0 && data != nullptr) std::memcpy(upload + offset, data, bytes);
  };
  // The true size of the lists. plan.jobs_bytes reserves at least one entry, and copying that much
  // from empty lists would read past their end.
  const uint64_t jobs_bytes = 4 * jobs_.jobpoly.size();
  put(0, in.polys, plan.polys_bytes);
  put(plan.spans_offset, in.spans, 16 * plan.cpu_spans);
  put(plan.jobpoly_offset, jobs_.jobpoly.data(), jobs_bytes);
  put(plan.jobbase_offset, jobs_.jobbase.data(), jobs_bytes);
  if (traced) {
    // plan.indices_bytes also counts the half-resolution part, which the scene does not supply, so
    // the size is taken from the polygon count.
    put(plan.indices_offset, scene->receiver_indices, 4 * plan.polygons);
    put(plan.receivers_offset, scene->receivers, plan.receivers_bytes);
    put(plan.batches_offset, scene->batches, plan.batches_bytes);
    put(plan.nodes_offset, scene->nodes, plan.nodes_bytes);
    put(plan.triangles_offset, scene->triangles, plan.triangles_bytes);
  }
  gpu::unmap_transfer_buffer(device_, upload_.handle);
  gpu::command_buffer* cmd = gpu::acquire_command_buffer(device_);
  if (cmd == nullptr) {
    say("gpu3d sdl_gpu: a command buffer: %s\n", gpu::last_error());
    return false;
  }

  gpu::copy_pass* copy = gpu::begin_copy_pass(cmd);
  const auto send = [&](uint64_t offset, gpu::buffer* to, uint64_t bytes) {
    if (bytes > 0) gpu::upload_to_buffer(copy, upload_.handle, offset, to, 0, bytes);
  };
  send(0, polys_.handle, plan.polys_bytes);
  // Only the CPU spans are sent; the row slots behind them are filled by the rows kernel.
  send(plan.spans_offset, spans_.handle, 16 * plan.cpu_spans);
  send(plan.jobpoly_offset, jobpoly_.handle, jobs_bytes);
  send(plan.jobbase_offset, jobbase_.handle, jobs_bytes);
  if (traced) {
    if (scene->receiver_indices != nullptr) {
      send(plan.indices_offset, indices_.handle, 4 * plan.polygons);
    }
    if (scene->receivers != nullptr)
      send(plan.receivers_offset, receivers_.handle, plan.receivers_bytes);
    if (scene->batches != nullptr) send(plan.batches_offset, batches_.handle, plan.batches_bytes);
    if (scene->nodes != nullptr) send(plan.nodes_offset, nodes_.handle, plan.nodes_bytes);
    if (scene->triangles != nullptr)
      send(plan.triangles_offset, triangles_.handle, plan.triangles_bytes);
  }
  gpu::end_copy_pass(copy);

  // An idle target frame records no drawing passes and goes straight to the target pass.
  if (drawable) record(cmd, plan, any_shadow);

  if (!readback) {
    // This pass covers the whole texture. The first and last row go along in the uniform block so
    // that the kernel can tell drawn rows from the others.
    gpu::texture* const textures[] = {targets_[static_cast<size_t>(target_index)]};
    const uint32_t W = static_cast<uint32_t>(plan.width);
    const uint32_t H = static_cast<uint32_t>(plan.height);
    const uint32_t first = static_cast<uint32_t>(plan.first_row);
    const uint32_t last = static_cast<uint32_t>(plan.last_row);
    if (traced) {
      gpu::buffer* const ro[] = {polys_.handle,   owner_.handle,     shade_.handle,
                                 indices_.handle, receivers_.handle, batches_.handle,
                                 nodes_.handle,   triangles_.handle};
      // The mode comes before the polygon count here, while the half-resolution pass takes the
      // count first.
      const uint32_t u[8] = {W, H, first, last, tracing.mode, static_cast<uint32_t>(plan.polygons),
                             0, 0};
      run_pass(cmd, rt_target_, ro, {}, textures, u, 32, plan.target);
    } else {
      gpu::buffer* const ro[] = {polys_.handle, owner_.handle, shade_.handle};
      const uint32_t u[4] = {W, H, first, last};
      run_pass(cmd, target_, ro, {}, textures, u, 16, plan.target);
    }
    gpu::fence* f = gpu::submit_and_acquire_fence(cmd);
    if (f == nullptr) {
      say("gpu3d sdl_gpu: submit: %s\n", gpu::last_error());
      return false;
    }
    // wait_target has emptied this slot beforehand; storing over a live fence would lose it
    // unreleased.
    target_fences_[static_cast<size_t>(target_index)] = f;
    return true;
  }

  gpu::copy_pass* download = gpu::begin_copy_pass(cmd);
  // The pixel words go first and the kind words directly behind them, the split that
  // finish_readback relies on. At 1920 x 1080 with every row drawn, the kinds start at byte
  // 8,294,400.
  gpu::download_from_buffer(download, res_.handle, 0, download_.handle, 0, plan.res_bytes);
  gpu::download_from_buffer(download, kind_.handle, 0, download_.handle, plan.res_bytes,
                            plan.kind_bytes);
  gpu::end_copy_pass(download);
  // Records what the coming result belongs to. set_valid further down is reached only after the
  // wait has succeeded.
  if (cacheable)
    cache_.store(key, traced_inputs(in.polys, in.count, in.spans, in.span_count, *scene));
  gpu::fence* f = gpu::submit_and_acquire_fence(cmd);
  // A failed submission gives no fence, so the wait and the release are skipped and the failure is
  // reported below.
  bool done = f != nullptr;
  if (done) {
    done = gpu::wait_for_fences(device_, true, std::span<gpu::fence* const>(&f, 1));
    gpu::release_fence(device_, f);
  }
  if (!done) {
    say("gpu3d sdl_gpu: a picture failed (%s)\n", gpu::last_error());
    return false;
  }
  // Measured from mapping the upload to the end of the wait, so it includes the copying on the CPU
  // but not the planning, the buffer growth or the composing.
  if (gpu_ms != nullptr) {
    *gpu_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // A frame that was untraced or repeated passes false here and so stays out of the cache.
  cache_.set_valid(cacheable);
  return finish_readback(pixels, plan);
}

// Serves both a fresh result and a cache hit, and depends on the plan having the sizes with which
// download_ was filled.
bool gpu3d_sdlgpu::finish_readback(uint32_t* pixels, const frame_plan& plan) {
  auto* mapped =
      static_cast<const uint8_t*>(gpu::map_transfer_buffer(device_, download_.handle, false));
  if (mapped == nullptr) {
    // Without this, the next identical frame would come back to the same buffer instead of being
    // drawn again.
    cache_.invalidate();
    say("gpu3d sdl_gpu: map readback: %s\n", gpu::last_error());
    return false;
  }
  // Only the drawn rows are in the buffer, so the first row is passed to place them in the
  // picture. res_bytes is a multiple of 4, which keeps the second pointer aligned for 32-bit
  // words.
  compose_readback(pixels, plan.width, plan.first_row, plan.rows,
                   reinterpret_cast<const uint32_t*>(mapped),
                   reinterpret_cast<const uint32_t*>(mapped + plan.res_bytes));
  gpu::unmap_transfer_buffer(device_, download_.handle);
  return true;
}

}  // namespace

// Matches parts of the name with regard to case: "llvmpipe (LLVM)" counts as software, a plain
// "software" in lower case does not, and neither does a null name.
bool names_software_rasteriser(const char* device_name) {
  if (device_name == nullptr) return false;
  for (const char* word :
       {"llvmpipe", "lavapipe", "softpipe", "SwiftShader", "Software", "Basic Render"}) {
    if (std::strstr(device_name, word) != nullptr) return true;
  }
  return false;
}

std::shared_ptr<render3d::gpu3d> make_gpu3d_sdlgpu(const char* driver_name, bool validate) {
  gpu::device* device = gpu::create_device(driver_name, validate);
  if (device == nullptr) {
    say("gpu3d sdl_gpu: no device: %s\n", gpu::last_error());
    return nullptr;
  }
  // The backend owns the device from here on, so returning null below destroys the device along
  // with it.
  auto backend = std::make_shared<gpu3d_sdlgpu>(device, true);
  if (!backend->make_pipelines()) return nullptr;
  return backend;
}

// The device stays the caller's and must outlive the backend, whose destructor still releases its
// objects through it. Targets are possible on this path if the device supports their format.
std::shared_ptr<render3d::gpu3d> make_gpu3d_sdlgpu_shared(gpu::device* device) {
  if (device == nullptr) return nullptr;
  auto backend = std::make_shared<gpu3d_sdlgpu>(device, false);
  if (!backend->make_pipelines()) return nullptr;
  return backend;
}

}  // namespace gpu3d_backend
