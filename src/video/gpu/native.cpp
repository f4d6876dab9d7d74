// The Vulkan objects behind the handles, for the window's renderer.
#include "video/gpu/native.h"

#include "video/gpu/vulkan_objects.h"

namespace gpu {

// Copies a device's raw Vulkan handles and proc-address functions into a plain struct, and reads a
// texture's image and view. The handles are borrowed, not owned. Null input gives null handles; a
// null device gives the struct's defaults.
native_device native(const device* dev) {
  native_device out;
  if (!dev) return out;
  const vulkan_functions* vk = loader();
  out.instance = dev->owner->handle;
  out.physical = dev->physical;
  out.device = dev->handle;
  out.queue = dev->queue;
  out.queue_family = dev->queue_family;
  out.get_instance_proc_addr = vk ? vk->vkGetInstanceProcAddr : nullptr;
  out.get_device_proc_addr = dev->owner->vk.vkGetDeviceProcAddr;
  out.draws = dev->draws;
  return out;
}

VkImage native_image(const texture* tex) {
  return tex ? tex->image : VK_NULL_HANDLE;
}

VkImageView native_view(const texture* tex) {
  return tex ? tex->view : VK_NULL_HANDLE;
}

}  // namespace gpu
