// The kernels' SPIR-V, compiled from shaders/ at build time and built into
// the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace gpu3d_backend {

// The named kernel's SPIR-V words; empty when this program was built
// without it.
std::span<const uint32_t> kernel_spirv(std::string_view name);

}  // namespace gpu3d_backend
