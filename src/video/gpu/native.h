// The Vulkan objects behind a device and its textures, for a renderer that
// draws and presents on the same device and queue as the compute work (the
// window's renderer). It records its own command buffers on the device's
// queue, from the thread that works the device, and keeps the objects it
// makes itself; textures of this layer stay in the general layout.
#pragma once

#include <vulkan/vulkan.h>  // without prototypes: VK_NO_PROTOTYPES comes from the build

#include <cstdint>
#include <span>

#include "video/gpu/gpu.h"

namespace gpu {

// A device as create_device makes it whose queue also draws, with dynamic
// rendering on; with `instance_extensions` (a window system's surface
// extensions) the instance has them and the device presents
// (VK_KHR_swapchain).
device* create_device_for(const char* driver_name, bool debug,
                          std::span<const char* const> instance_extensions, bool draws);

struct native_device {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  PFN_vkGetInstanceProcAddr get_instance_proc_addr = nullptr;
  PFN_vkGetDeviceProcAddr get_device_proc_addr = nullptr;
  bool draws = false;  // made by create_device_for with `draws`
};
native_device native(const device* dev);

VkImage native_image(const texture* tex);
VkImageView native_view(const texture* tex);

}  // namespace gpu
