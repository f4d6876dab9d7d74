// The GPU 3D backend on the GPU layer's compute device: the frame's polygons
// through the rasterising (and, once prepared, the ray-tracing) kernels, read
// back into the caller's picture or written into render targets that the
// host's renderer samples.
//
// Map of this folder:
//   gpu3d_sdlgpu.h    this header: the two factories (gpu3d_sdlgpu.cpp)
//   frame_plan.h      a frame's jobs, sizes, upload layout, dispatches and their checks
//   readback.h        the downloaded result composed into the picture on the row pool
//   traced_cache.h    the last traced read-back's key and inputs, to skip a repeat
//   kernels.h         the kernels' SPIR-V built into the program, by name
//   shaders/          the kernels' GLSL source
#pragma once

#include <memory>

#include "video/render3d/gpu3d.h"

namespace gpu {
struct device;
}

namespace gpu3d_backend {

// On a device of its own ("vulkan", or null for the first device the loader
// lists), with the validation layer when `validate` is set. This backend
// has no target road. Null, after one line, when no device or pipeline can
// be made.
std::shared_ptr<render3d::gpu3d> make_gpu3d_sdlgpu(const char* driver_name, bool validate);

// On a device the caller made and keeps (the host renderer's): also the
// target road, where the device can write and sample RGBA8 textures. Null
// for a null device or when the pipelines cannot be made. The device must
// outlive the backend.
std::shared_ptr<render3d::gpu3d> make_gpu3d_sdlgpu_shared(gpu::device* device);

// Whether a device of this name is a software rasteriser (lavapipe,
// llvmpipe, SwiftShader and the like): the host then prefers the CPU.
bool names_software_rasteriser(const char* device_name);

}  // namespace gpu3d_backend
