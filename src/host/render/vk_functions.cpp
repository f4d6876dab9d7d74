/*
 * Resolves the Vulkan entry points the window's renderer needs and stores them in one table of
 * function pointers. Functions that work on the physical device or a surface are looked up through
 * the instance, and the rest through the device. Each lookup goes through a small helper that
 * stores the pointer and reports whether it was there, and the results are gathered into one
 * verdict. The lookups run on after a miss, so a false result can still leave a partly filled
 * table. The surface and swapchain functions count towards the verdict only when the caller means
 * to present.
 */
#include "host/render/vk_functions.h"

namespace kxr {
namespace {

// The pointer type is deduced from the table field, so a field can't be filled with a pointer of
// another field's type. The null is stored as well as reported, which lets the surface functions
// be looked up now and judged later.
template <class function>
bool take(function& out, PFN_vkVoidFunction found) {
  // Vulkan returns every entry point as the generic PFN_vkVoidFunction. It may only be called
  // after the cast back to its real type, so the name looked up must match the field.
  out = reinterpret_cast<function>(found);
  return found != nullptr;
}

}  // namespace

// Both lookup functions must be present before anything else can be found. With either one null
// the table is left exactly as it was passed in. On the later failures the table has been written,
// with nulls where a lookup failed.
bool load_vk_functions(const gpu::native_device& dev, bool presents, vk_functions& vk) {
  if (!dev.get_instance_proc_addr || !dev.get_device_proc_addr) return false;
  // A lookup through the instance gives null for a function whose extension was not enabled on it,
  // so the surface functions come back null on an instance made without a window.
  const auto instance = [&](const char* name) {
    return dev.get_instance_proc_addr(dev.instance, name);
  };
  // Pointers taken from the device belong to that one device and skip the loader's dispatch. The
  // table must not be used with another device.
  const auto device = [&](const char* name) { return dev.get_device_proc_addr(dev.device, name); };
  bool complete = true;
  // The lookup stands left of && so that it runs even when `complete` is already false. With the
  // operands swapped, the first miss would short-circuit all later lookups and leave their fields
  // unset.
  complete = take(vk.vkGetPhysicalDeviceMemoryProperties,
                  instance("vkGetPhysicalDeviceMemoryProperties")) &&
             complete;
  complete =
      take(vk.vkGetPhysicalDeviceProperties, instance("vkGetPhysicalDeviceProperties")) && complete;
  // The results of these five surface lookups are dropped on purpose: a device without a window
  // may lack them and still draw. The final return tests the stored pointers instead, and only
  // with `presents`.
  take(vk.vkGetPhysicalDeviceSurfaceSupportKHR, instance("vkGetPhysicalDeviceSurfaceSupportKHR"));
  take(vk.vkGetPhysicalDeviceSurfaceFormatsKHR, instance("vkGetPhysicalDeviceSurfaceFormatsKHR"));
  take(vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR,
       instance("vkGetPhysicalDeviceSurfaceCapabilitiesKHR"));
  take(vk.vkGetPhysicalDeviceSurfacePresentModesKHR,
       instance("vkGetPhysicalDeviceSurfacePresentModesKHR"));
  take(vk.vkDestroySurfaceKHR, instance("vkDestroySurfaceKHR"));
  complete = take(vk.vkDeviceWaitIdle, device("vkDeviceWaitIdle")) && complete;
  complete = take(vk.vkCreateImage, device("vkCreateImage")) && complete;
  complete = take(vk.vkDestroyImage, device("vkDestroyImage")) && complete;
  complete =
      take(vk.vkGetImageMemoryRequirements, device("vkGetImageMemoryRequirements")) && complete;
  complete = take(vk.vkBindImageMemory, device("vkBindImageMemory")) && complete;
  complete = take(vk.vkCreateImageView, device("vkCreateImageView")) && complete;
  complete = take(vk.vkDestroyImageView, device("vkDestroyImageView")) && complete;
  complete = take(vk.vkAllocateMemory, device("vkAllocateMemory")) && complete;
  complete = take(vk.vkFreeMemory, device("vkFreeMemory")) && complete;
  // There is no matching lookup for unmapping: the renderer keeps its buffers mapped for life, and
  // freeing the memory ends the mapping.
  complete = take(vk.vkMapMemory, device("vkMapMemory")) && complete;
  complete = take(vk.vkCreateBuffer, device("vkCreateBuffer")) && complete;
  complete = take(vk.vkDestroyBuffer, device("vkDestroyBuffer")) && complete;
  complete =
      take(vk.vkGetBufferMemoryRequirements, device("vkGetBufferMemoryRequirements")) && complete;
  complete = take(vk.vkBindBufferMemory, device("vkBindBufferMemory")) && complete;
  complete = take(vk.vkCreateSampler, device("vkCreateSampler")) && complete;
  complete = take(vk.vkDestroySampler, device("vkDestroySampler")) && complete;
  complete = take(vk.vkCreateShaderModule, device("vkCreateShaderModule")) && complete;
  complete = take(vk.vkDestroyShaderModule, device("vkDestroyShaderModule")) && complete;
  complete =
      take(vk.vkCreateDescriptorSetLayout, device("vkCreateDescriptorSetLayout")) && complete;
  complete =
      take(vk.vkDestroyDescriptorSetLayout, device("vkDestroyDescriptorSetLayout")) && complete;
  complete = take(vk.vkCreatePipelineLayout, device("vkCreatePipelineLayout")) && complete;
  complete = take(vk.vkDestroyPipelineLayout, device("vkDestroyPipelineLayout")) && complete;
  complete = take(vk.vkCreatePipelineCache, device("vkCreatePipelineCache")) && complete;
  complete = take(vk.vkDestroyPipelineCache, device("vkDestroyPipelineCache")) && complete;
  complete = take(vk.vkCreateGraphicsPipelines, device("vkCreateGraphicsPipelines")) && complete;
  complete = take(vk.vkDestroyPipeline, device("vkDestroyPipeline")) && complete;
  complete = take(vk.vkCreateDescriptorPool, device("vkCreateDescriptorPool")) && complete;
  complete = take(vk.vkDestroyDescriptorPool, device("vkDestroyDescriptorPool")) && complete;
  complete = take(vk.vkResetDescriptorPool, device("vkResetDescriptorPool")) && complete;
  complete = take(vk.vkAllocateDescriptorSets, device("vkAllocateDescriptorSets")) && complete;
  complete = take(vk.vkUpdateDescriptorSets, device("vkUpdateDescriptorSets")) && complete;
  complete = take(vk.vkCreateCommandPool, device("vkCreateCommandPool")) && complete;
  complete = take(vk.vkDestroyCommandPool, device("vkDestroyCommandPool")) && complete;
  complete = take(vk.vkAllocateCommandBuffers, device("vkAllocateCommandBuffers")) && complete;
  complete = take(vk.vkResetCommandBuffer, device("vkResetCommandBuffer")) && complete;
  complete = take(vk.vkBeginCommandBuffer, device("vkBeginCommandBuffer")) && complete;
  complete = take(vk.vkEndCommandBuffer, device("vkEndCommandBuffer")) && complete;
  complete = take(vk.vkCmdPipelineBarrier, device("vkCmdPipelineBarrier")) && complete;
  complete = take(vk.vkCmdCopyBufferToImage, device("vkCmdCopyBufferToImage")) && complete;
  complete = take(vk.vkCmdCopyImageToBuffer, device("vkCmdCopyImageToBuffer")) && complete;
  complete = take(vk.vkCmdBlitImage, device("vkCmdBlitImage")) && complete;
  // Asked for under its core name, without a KHR suffix, so the device has to offer dynamic
  // rendering as part of Vulkan 1.3. It replaces render pass and framebuffer objects, for which
  // nothing is looked up here.
  complete = take(vk.vkCmdBeginRendering, device("vkCmdBeginRendering")) && complete;
  complete = take(vk.vkCmdEndRendering, device("vkCmdEndRendering")) && complete;
  complete = take(vk.vkCmdBindPipeline, device("vkCmdBindPipeline")) && complete;
  complete = take(vk.vkCmdBindDescriptorSets, device("vkCmdBindDescriptorSets")) && complete;
  complete = take(vk.vkCmdBindVertexBuffers, device("vkCmdBindVertexBuffers")) && complete;
  complete = take(vk.vkCmdPushConstants, device("vkCmdPushConstants")) && complete;
  complete = take(vk.vkCmdSetViewport, device("vkCmdSetViewport")) && complete;
  complete = take(vk.vkCmdSetScissor, device("vkCmdSetScissor")) && complete;
  complete = take(vk.vkCmdDraw, device("vkCmdDraw")) && complete;
  complete = take(vk.vkCmdClearAttachments, device("vkCmdClearAttachments")) && complete;
  complete = take(vk.vkCreateFence, device("vkCreateFence")) && complete;
  complete = take(vk.vkDestroyFence, device("vkDestroyFence")) && complete;
  complete = take(vk.vkResetFences, device("vkResetFences")) && complete;
  complete = take(vk.vkWaitForFences, device("vkWaitForFences")) && complete;
  complete = take(vk.vkQueueSubmit, device("vkQueueSubmit")) && complete;
  complete = take(vk.vkCreateSemaphore, device("vkCreateSemaphore")) && complete;
  complete = take(vk.vkDestroySemaphore, device("vkDestroySemaphore")) && complete;
  // An offscreen renderer is finished here. The swapchain fields keep their earlier value, which
  // is null in a fresh table, so present() must not reach them without a window.
  if (!presents) return complete;
  complete = take(vk.vkCreateSwapchainKHR, device("vkCreateSwapchainKHR")) && complete;
  complete = take(vk.vkDestroySwapchainKHR, device("vkDestroySwapchainKHR")) && complete;
  complete = take(vk.vkGetSwapchainImagesKHR, device("vkGetSwapchainImagesKHR")) && complete;
  complete = take(vk.vkAcquireNextImageKHR, device("vkAcquireNextImageKHR")) && complete;
  complete = take(vk.vkQueuePresentKHR, device("vkQueuePresentKHR")) && complete;
  // This is where the surface pointers taken earlier are judged. For example, when all device
  // functions were found but the surface formats query is null, the table is good for drawing yet
  // this returns false.
  return complete && vk.vkGetPhysicalDeviceSurfaceSupportKHR && vk.vkDestroySurfaceKHR &&
         vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR && vk.vkGetPhysicalDeviceSurfaceFormatsKHR &&
         vk.vkGetPhysicalDeviceSurfacePresentModesKHR;
}

}  // namespace kxr
