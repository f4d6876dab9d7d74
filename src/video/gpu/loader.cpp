// Opening the Vulkan loader at run time, the function tables, and the last
// error of each thread.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "video/gpu/vulkan_objects.h"

namespace gpu {

namespace {

// Finds the Vulkan entry points by name at run time and keeps a per-thread text of the last
// failure. The tables build on each other: loader() opens the library once and fills the global
// functions, load_instance_functions uses its vkGetInstanceProcAddr, and load_device_functions
// uses the vkGetDeviceProcAddr that the instance step fetched. A step that fails returns false or
// null and leaves its reason in error_text, which last_error() hands out. The text is
// thread-local, so a failure on one thread can't be read from, or overwritten by, another.
thread_local std::string error_text;

// Fills one function pointer by name; false when the table lacks it.
template <class function>
bool take(function& out, PFN_vkVoidFunction found) {
  // The pointer is stored even when the lookup gave null, so an optional function that was not
  // found reads as null afterwards and can be tested before use.
  out = reinterpret_cast<function>(found);
  return found != nullptr;
}

// An empty failure string is the sign of success: loader() tests that and not the library pointer,
// since the library can open and still lack a function.
struct opened_loader {
  void* library = nullptr;
  vulkan_functions vk;
  std::string failure;
};

// The loader stays open for the process's life: drivers it loaded may have
// registered handlers that outlive any one device.
opened_loader open_loader() {
  opened_loader result;
  // RTLD_NOW resolves the library's symbols here, so a broken install fails at this call and not
  // at a later Vulkan call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
  // afterwards.
  result.library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!result.library) {
    // dlerror() clears its message as it returns it, so a second call would give null; the one
    // result is kept and tested before it goes into a string.
    const char* why = dlerror();
    result.failure = std::string("no Vulkan loader (") + (why ? why : "libvulkan.so.1") + ")";
    return result;
  }
  auto& vk = result.vk;
  // This is the one symbol taken with dlsym; the other functions are asked for through it.
  if (!take(vk.vkGetInstanceProcAddr,
            reinterpret_cast<PFN_vkVoidFunction>(dlsym(result.library, "vkGetInstanceProcAddr")))) {
    result.failure = "the Vulkan loader has no vkGetInstanceProcAddr";
    return result;
  }
  // With a null instance Vulkan answers only for the global commands, the ones needed before an
  // instance exists. Instance functions asked for this way come back null.
  auto global = [&](const char* name) { return vk.vkGetInstanceProcAddr(VK_NULL_HANDLE, name); };
  bool complete =
      take(vk.vkCreateInstance, global("vkCreateInstance")) &&
      take(vk.vkEnumerateInstanceLayerProperties, global("vkEnumerateInstanceLayerProperties")) &&
      take(vk.vkEnumerateInstanceExtensionProperties,
           global("vkEnumerateInstanceExtensionProperties")) &&
      take(vk.vkEnumerateInstanceVersion, global("vkEnumerateInstanceVersion"));
  // vkEnumerateInstanceVersion arrived with Vulkan 1.1, so a 1.0 loader returns null for it and
  // the chain ends false. The same message covers the other three lookups.
  if (!complete) result.failure = "the Vulkan loader predates Vulkan 1.1";
  return result;
}

}  // namespace

// The pointer goes into this thread's string, so the next fail() on the same thread may invalidate
// it; copy the text to keep it longer. It is an empty string, not null, before the first failure.
const char* last_error() {
  return error_text.c_str();
}

// Returns false so that a caller can record the reason and leave in one statement. The text is
// formatted into a local buffer first, so an argument may itself point into last_error(). Text
// past 511 characters is cut off.
bool fail(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  error_text = line;
  return false;
}

const vulkan_functions* loader() {
  // A function-local static is initialized once even when several threads arrive together. A
  // failed opening is kept as well: later calls don't try the library again.
  static const opened_loader opened = open_loader();
  if (!opened.failure.empty()) {
    // The failure is stored once for the process but error_text belongs to a thread, so it is
    // copied on each call; otherwise only the first caller's thread would see the reason.
    fail("%s", opened.failure.c_str());
    return nullptr;
  }
  return &opened.vk;
}

bool load_instance_functions(VkInstance handle, instance_functions& vk) {
  const vulkan_functions* global = loader();
  // No fail() here: loader() has already left the more exact reason on this thread.
  if (!global) return false;
  auto get = [&](const char* name) { return global->vkGetInstanceProcAddr(handle, name); };
  bool complete =
      take(vk.vkDestroyInstance, get("vkDestroyInstance")) &&
      take(vk.vkEnumeratePhysicalDevices, get("vkEnumeratePhysicalDevices")) &&
      take(vk.vkGetPhysicalDeviceProperties, get("vkGetPhysicalDeviceProperties")) &&
      take(vk.vkGetPhysicalDeviceProperties2, get("vkGetPhysicalDeviceProperties2")) &&
      take(vk.vkGetPhysicalDeviceQueueFamilyProperties,
           get("vkGetPhysicalDeviceQueueFamilyProperties")) &&
      take(vk.vkGetPhysicalDeviceMemoryProperties, get("vkGetPhysicalDeviceMemoryProperties")) &&
      take(vk.vkGetPhysicalDeviceFormatProperties, get("vkGetPhysicalDeviceFormatProperties")) &&
      take(vk.vkCreateDevice, get("vkCreateDevice")) &&
      take(vk.vkGetDeviceProcAddr, get("vkGetDeviceProcAddr"));
  // The chain stops at its first missing function, so the pointers after that one are not written.
  // A table must not be used after a false return.
  if (!complete) return fail("the Vulkan instance lacks a core function");
  // The messenger's pair exists only with the debug extension.
  take(vk.vkCreateDebugUtilsMessengerEXT, get("vkCreateDebugUtilsMessengerEXT"));
  take(vk.vkDestroyDebugUtilsMessengerEXT, get("vkDestroyDebugUtilsMessengerEXT"));
  return true;
}

// Needs a table that load_instance_functions has filled. The pointers fetched through
// vkGetDeviceProcAddr belong to this one device, so each device needs its own table and must not
// borrow another's.
bool load_device_functions(const instance_functions& from, VkDevice handle, device_functions& vk) {
  auto get = [&](const char* name) { return from.vkGetDeviceProcAddr(handle, name); };
  bool complete = take(vk.vkDestroyDevice, get("vkDestroyDevice")) &&
                  take(vk.vkGetDeviceQueue, get("vkGetDeviceQueue")) &&
                  take(vk.vkDeviceWaitIdle, get("vkDeviceWaitIdle")) &&
                  take(vk.vkAllocateMemory, get("vkAllocateMemory")) &&
                  take(vk.vkFreeMemory, get("vkFreeMemory")) &&
                  take(vk.vkMapMemory, get("vkMapMemory")) &&
                  take(vk.vkCreateBuffer, get("vkCreateBuffer")) &&
                  take(vk.vkDestroyBuffer, get("vkDestroyBuffer")) &&
                  take(vk.vkGetBufferMemoryRequirements, get("vkGetBufferMemoryRequirements")) &&
                  take(vk.vkBindBufferMemory, get("vkBindBufferMemory")) &&
                  take(vk.vkCreateImage, get("vkCreateImage")) &&
                  take(vk.vkDestroyImage, get("vkDestroyImage")) &&
                  take(vk.vkGetImageMemoryRequirements, get("vkGetImageMemoryRequirements")) &&
                  take(vk.vkBindImageMemory, get("vkBindImageMemory")) &&
                  take(vk.vkCreateImageView, get("vkCreateImageView")) &&
                  take(vk.vkDestroyImageView, get("vkDestroyImageView")) &&
                  take(vk.vkCreateShaderModule, get("vkCreateShaderModule")) &&
                  take(vk.vkDestroyShaderModule, get("vkDestroyShaderModule")) &&
                  take(vk.vkCreateDescriptorSetLayout, get("vkCreateDescriptorSetLayout")) &&
                  take(vk.vkDestroyDescriptorSetLayout, get("vkDestroyDescriptorSetLayout")) &&
                  take(vk.vkCreatePipelineLayout, get("vkCreatePipelineLayout")) &&
                  take(vk.vkDestroyPipelineLayout, get("vkDestroyPipelineLayout")) &&
                  take(vk.vkCreateComputePipelines, get("vkCreateComputePipelines")) &&
                  take(vk.vkDestroyPipeline, get("vkDestroyPipeline")) &&
                  take(vk.vkCreateDescriptorPool, get("vkCreateDescriptorPool")) &&
                  take(vk.vkDestroyDescriptorPool, get("vkDestroyDescriptorPool")) &&
                  take(vk.vkResetDescriptorPool, get("vkResetDescriptorPool")) &&
                  take(vk.vkAllocateDescriptorSets, get("vkAllocateDescriptorSets")) &&
                  take(vk.vkUpdateDescriptorSets, get("vkUpdateDescriptorSets")) &&
                  take(vk.vkCreateCommandPool, get("vkCreateCommandPool")) &&
                  take(vk.vkDestroyCommandPool, get("vkDestroyCommandPool")) &&
                  take(vk.vkAllocateCommandBuffers, get("vkAllocateCommandBuffers")) &&
                  take(vk.vkResetCommandBuffer, get("vkResetCommandBuffer")) &&
                  take(vk.vkBeginCommandBuffer, get("vkBeginCommandBuffer")) &&
                  take(vk.vkEndCommandBuffer, get("vkEndCommandBuffer")) &&
                  take(vk.vkCmdPipelineBarrier, get("vkCmdPipelineBarrier")) &&
                  take(vk.vkCmdCopyBuffer, get("vkCmdCopyBuffer")) &&
                  take(vk.vkCmdCopyImageToBuffer, get("vkCmdCopyImageToBuffer")) &&
                  take(vk.vkCmdBindPipeline, get("vkCmdBindPipeline")) &&
                  take(vk.vkCmdBindDescriptorSets, get("vkCmdBindDescriptorSets")) &&
                  take(vk.vkCmdPushConstants, get("vkCmdPushConstants")) &&
                  take(vk.vkCmdDispatch, get("vkCmdDispatch")) &&
                  take(vk.vkCreateFence, get("vkCreateFence")) &&
                  take(vk.vkDestroyFence, get("vkDestroyFence")) &&
                  take(vk.vkResetFences, get("vkResetFences")) &&
                  take(vk.vkWaitForFences, get("vkWaitForFences")) &&
                  take(vk.vkGetFenceStatus, get("vkGetFenceStatus")) &&
                  take(vk.vkQueueSubmit, get("vkQueueSubmit"));
  if (!complete) return fail("the Vulkan device lacks a core function");
  return true;
}

// The returned strings are literals, so they can be kept and need no freeing.
const char* result_text(VkResult result) {
  switch (result) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_NOT_READY:
      return "VK_NOT_READY";
    case VK_TIMEOUT:
      return "VK_TIMEOUT";
    case VK_INCOMPLETE:
      return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
      return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
      return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL:
      return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
      return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_INVALID_SHADER_NV:
      return "VK_ERROR_INVALID_SHADER_NV";
    // A code without a case above gets this text, even one that is no error, so the text alone
    // does not prove that the driver returned VK_ERROR_UNKNOWN.
    default:
      return "VK_ERROR_UNKNOWN";
  }
}

}  // namespace gpu
