// The GPU layer's own records behind the handles of gpu.h, and the Vulkan
// functions it calls (opened at run time from the loader).
#pragma once

#include <vulkan/vulkan.h>  // without prototypes: VK_NO_PROTOTYPES comes from the build

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "video/gpu/gpu.h"

namespace gpu {

// The functions of the loader, the instance and the device this layer uses.
struct vulkan_functions {
  // From the loader.
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
  PFN_vkCreateInstance vkCreateInstance = nullptr;
  PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties = nullptr;
  PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties = nullptr;
  PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion = nullptr;
};

struct instance_functions {
  PFN_vkDestroyInstance vkDestroyInstance = nullptr;
  PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = nullptr;
  PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = nullptr;
  PFN_vkGetPhysicalDeviceFormatProperties vkGetPhysicalDeviceFormatProperties = nullptr;
  PFN_vkCreateDevice vkCreateDevice = nullptr;
  PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
  PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = nullptr;
  PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = nullptr;
};

struct device_functions {
  PFN_vkDestroyDevice vkDestroyDevice = nullptr;
  PFN_vkGetDeviceQueue vkGetDeviceQueue = nullptr;
  PFN_vkDeviceWaitIdle vkDeviceWaitIdle = nullptr;
  PFN_vkAllocateMemory vkAllocateMemory = nullptr;
  PFN_vkFreeMemory vkFreeMemory = nullptr;
  PFN_vkMapMemory vkMapMemory = nullptr;
  PFN_vkCreateBuffer vkCreateBuffer = nullptr;
  PFN_vkDestroyBuffer vkDestroyBuffer = nullptr;
  PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = nullptr;
  PFN_vkBindBufferMemory vkBindBufferMemory = nullptr;
  PFN_vkCreateImage vkCreateImage = nullptr;
  PFN_vkDestroyImage vkDestroyImage = nullptr;
  PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements = nullptr;
  PFN_vkBindImageMemory vkBindImageMemory = nullptr;
  PFN_vkCreateImageView vkCreateImageView = nullptr;
  PFN_vkDestroyImageView vkDestroyImageView = nullptr;
  PFN_vkCreateShaderModule vkCreateShaderModule = nullptr;
  PFN_vkDestroyShaderModule vkDestroyShaderModule = nullptr;
  PFN_vkCreateDescriptorSetLayout vkCreateDescriptorSetLayout = nullptr;
  PFN_vkDestroyDescriptorSetLayout vkDestroyDescriptorSetLayout = nullptr;
  PFN_vkCreatePipelineLayout vkCreatePipelineLayout = nullptr;
  PFN_vkDestroyPipelineLayout vkDestroyPipelineLayout = nullptr;
  PFN_vkCreateComputePipelines vkCreateComputePipelines = nullptr;
  PFN_vkDestroyPipeline vkDestroyPipeline = nullptr;
  PFN_vkCreateDescriptorPool vkCreateDescriptorPool = nullptr;
  PFN_vkDestroyDescriptorPool vkDestroyDescriptorPool = nullptr;
  PFN_vkResetDescriptorPool vkResetDescriptorPool = nullptr;
  PFN_vkAllocateDescriptorSets vkAllocateDescriptorSets = nullptr;
  PFN_vkUpdateDescriptorSets vkUpdateDescriptorSets = nullptr;
  PFN_vkCreateCommandPool vkCreateCommandPool = nullptr;
  PFN_vkDestroyCommandPool vkDestroyCommandPool = nullptr;
  PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers = nullptr;
  PFN_vkResetCommandBuffer vkResetCommandBuffer = nullptr;
  PFN_vkBeginCommandBuffer vkBeginCommandBuffer = nullptr;
  PFN_vkEndCommandBuffer vkEndCommandBuffer = nullptr;
  PFN_vkCmdPipelineBarrier vkCmdPipelineBarrier = nullptr;
  PFN_vkCmdCopyBuffer vkCmdCopyBuffer = nullptr;
  PFN_vkCmdCopyImageToBuffer vkCmdCopyImageToBuffer = nullptr;
  PFN_vkCmdBindPipeline vkCmdBindPipeline = nullptr;
  PFN_vkCmdBindDescriptorSets vkCmdBindDescriptorSets = nullptr;
  PFN_vkCmdPushConstants vkCmdPushConstants = nullptr;
  PFN_vkCmdDispatch vkCmdDispatch = nullptr;
  PFN_vkCreateFence vkCreateFence = nullptr;
  PFN_vkDestroyFence vkDestroyFence = nullptr;
  PFN_vkResetFences vkResetFences = nullptr;
  PFN_vkWaitForFences vkWaitForFences = nullptr;
  PFN_vkGetFenceStatus vkGetFenceStatus = nullptr;
  PFN_vkQueueSubmit vkQueueSubmit = nullptr;
};

// The loader's functions, or null when libvulkan.so.1 cannot be opened (the
// reason is then the last error). Opened once per process.
const vulkan_functions* loader();

// Fills an instance's table; false (with the last error) when one is missing.
bool load_instance_functions(VkInstance instance, instance_functions& out);
bool load_device_functions(const instance_functions& from, VkDevice dev, device_functions& out);

// Sets the calling thread's last error (printf-style); returns false, or
// null for the creations that return a handle.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::nullptr_t fail_null(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text of a Vulkan result ("VK_ERROR_OUT_OF_DEVICE_MEMORY").
const char* result_text(VkResult result);

// An instance made for a device or a probe, destroyed with the record.
struct instance {
  VkInstance handle = VK_NULL_HANDLE;
  instance_functions vk;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  bool validating = false;

  instance() = default;
  instance(const instance&) = delete;
  instance& operator=(const instance&) = delete;
  ~instance();
  // The physical devices in the loader's order.
  std::vector<VkPhysicalDevice> physical_devices() const;
};
// A new instance for Vulkan 1.3; with `debug`, the validation layer and the
// messenger when the layer is installed; `extensions` are enabled too. Null
// on failure.
std::unique_ptr<instance> make_instance(bool debug, std::span<const char* const> extensions = {});

// Everything a device made and not yet destroyed. A released object whose
// last user has not finished stays until that submission ends.
struct resource {
  uint32_t pending = 0;        // submissions (recorded or running) that use it
  uint64_t last_recorder = 0;  // serial of the last command buffer that noted it
  bool released = false;
  virtual ~resource() = default;
  virtual void destroy(device& dev) = 0;
};

struct buffer : resource {
  VkBuffer handle = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t size = 0;
  uint32_t usage = 0;
  void destroy(device& dev) override;
};

// One staging allocation of a transfer buffer, which owns it (it is not
// among the device's live objects); cycling swaps between them.
struct transfer_backing : resource {
  VkBuffer handle = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  void destroy(device& dev) override;
};

struct transfer_buffer : resource {
  transfer_usage usage = transfer_usage::upload;
  uint64_t size = 0;
  std::vector<transfer_backing*> backings;  // every backing made, the current one first
  void destroy(device& dev) override;
};

struct texture : resource {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  texture_info info;
  void destroy(device& dev) override;
};

struct compute_pipeline : resource {
  VkPipeline handle = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  uint32_t readonly_buffers = 0;
  uint32_t readwrite_buffers = 0;
  uint32_t readwrite_textures = 0;
  uint32_t uniform_bytes = 0;
  void destroy(device& dev) override;
};

inline constexpr uint32_t max_bindings = 16;
inline constexpr uint32_t max_uniform_bytes = 128;

struct copy_pass {
  command_buffer* owner = nullptr;
  bool open = false;
};

struct compute_pass {
  command_buffer* owner = nullptr;
  bool open = false;
  compute_pipeline* pipeline = nullptr;
  std::array<buffer*, max_bindings> readonly{};
  std::vector<buffer*> write_buffers;
  std::vector<texture*> write_textures;
};

struct fence {
  command_buffer* owner = nullptr;
};

// A command buffer with what its recording and its run hold: the fence it
// signals, its descriptor pools, and every object it uses.
struct command_buffer {
  device* dev = nullptr;
  VkCommandBuffer handle = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> pools;
  size_t pool_in_use = 0;
  std::vector<resource*> uses;
  uint64_t serial = 0;
  std::string failure;  // the first recording fault; the submission is refused
  std::array<uint8_t, max_uniform_bytes> uniform{};
  copy_pass copy;
  compute_pass compute;
  fence signal;
  bool recording = false;   // acquired, not yet submitted or cancelled
  bool fence_held = false;  // the caller holds `signal`
  bool running = false;     // submitted and not yet seen finished
};

struct memory_choice {
  uint32_t type = 0;
  bool found = false;
};

struct device {
  std::unique_ptr<instance> owner;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice handle = VK_NULL_HANDLE;
  device_functions vk;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  std::string name;
  bool cpu_device = false;
  bool draws = false;  // made for drawing and presenting (native.h)
  bool keep_denormals = false;
  device_limits caps;
  uint32_t max_texture_side = 0;  // pixels, either way
  uint64_t next_serial = 1;
  uint64_t submitted = 0;                                        // command buffers run so far
  std::vector<std::unique_ptr<command_buffer>> command_buffers;  // every one made
  std::vector<command_buffer*> idle_commands;
  std::vector<command_buffer*> running_commands;
  std::unordered_set<resource*> live;  // every object made and not yet destroyed

  // Finds finished submissions: frees what they held, destroys released
  // objects they were the last users of, and recycles their command buffers.
  void collect();
  // An object is done with: destroyed now, or once its last user finishes.
  void release(resource* object);
  // A memory type with all of `wanted`'s properties among `allowed` types.
  memory_choice memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const;
};

// Records that the command buffer uses the object (once per command buffer).
void note_use(command_buffer& cmd, resource* object);
// Ends a command buffer's hold on its objects (finished or dropped).
void drop_uses(command_buffer& cmd);
// Waits for the device to finish everything and destroys all it holds.
void drain(device& dev);
// Runs a one-off recording on the device and waits for it.
bool run_now(device& dev, void (*record)(device& dev, VkCommandBuffer cmd, void* context),
             void* context);

// Adds the request to keep fp32 denormals to a compute module's words.
std::vector<uint32_t> with_denormals_kept(std::span<const uint32_t> code, const char* entry);

}  // namespace gpu
