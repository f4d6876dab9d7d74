// Instances, the choice of a device by driver name, its limits and the
// validation layer's messenger.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "base/log/log.h"
#include "video/gpu/native.h"
#include "video/gpu/vulkan_objects.h"

namespace gpu {

namespace {

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";
// Used in three places: the loader's version and a device's apiVersion must both reach it, and the
// application info asks for it. Raising it narrows the usable devices as well as the loaders.
constexpr uint32_t needed_version = VK_API_VERSION_1_3;

// Shared by the whole process and never reset. Relaxed order is enough, as the count stands alone
// and no other data is published through it.
std::atomic<uint64_t> validation_error_count{0};

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT type,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  // Warnings arrive here too, since messenger_info subscribes to them, but only errors are logged
  // or counted.
  if (!(severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) return VK_FALSE;
  const char* text = data && data->pMessage ? data->pMessage : "(no message)";
  // The loader's own complaints (no driver found, say) come as general
  // messages: told, but they are no fault of ours that validation found.
  if (type & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) {
    validation_error_count.fetch_add(1, std::memory_order_relaxed);
    log_event("gpu", "gpu validation: %s\n", text);
  } else {
    log_event("gpu", "gpu: Vulkan: %s\n", text);
  }
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it fail.
  return VK_FALSE;
}

// make_instance uses the result twice: chained into the instance's creation, and again to create
// the lasting messenger.
VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = on_validation_message;
  return info;
}

bool has_layer(const vulkan_functions& vk, const char* name) {
  uint32_t count = 0;
  if (vk.vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  // VK_INCOMPLETE is positive, so a layer list that grew between the two calls is still searched.
  // The call rewrites count to the entries it filled, which bounds the loop.
  if (vk.vkEnumerateInstanceLayerProperties(&count, layers.data()) < 0) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (std::strcmp(layers[i].layerName, name) == 0) return true;
  return false;
}

struct device_facts {
  VkPhysicalDeviceProperties properties{};
  // Stays all zero for a device below Vulkan 1.2, so its flags then read as VK_FALSE.
  VkPhysicalDeviceVulkan12Properties v12{};
};

device_facts facts_of(const instance& in, VkPhysicalDevice physical) {
  device_facts facts;
  in.vk.vkGetPhysicalDeviceProperties(physical, &facts.properties);
  // The plain query has to come first: its apiVersion tells whether the device knows the 1.2
  // structure that is chained below.
  if (facts.properties.apiVersion >= VK_API_VERSION_1_2) {
    facts.v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
    VkPhysicalDeviceProperties2 both{};
    both.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    both.pNext = &facts.v12;
    in.vk.vkGetPhysicalDeviceProperties2(physical, &both);
  }
  return facts;
}

// The first queue family that runs compute work (and, with `graphics`,
// draws too), or -1.
int64_t compute_family(const instance& in, VkPhysicalDevice physical, bool graphics = false) {
  // The result is 64 bits wide so that -1 stays apart from any uint32_t family index.
  uint32_t count = 0;
  in.vk.vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  in.vk.vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
  // A family must have all the wanted bits, not just one. With graphics, wanted is 2 | 1 = 3; a
  // family offering compute and transfer has 2 | 4 = 6, and 6 & 3 = 2, so it is passed over.
  const VkQueueFlags wanted = VK_QUEUE_COMPUTE_BIT | (graphics ? VK_QUEUE_GRAPHICS_BIT : 0);
  for (uint32_t i = 0; i < count; ++i)
    if ((families[i].queueFlags & wanted) == wanted && families[i].queueCount > 0) return i;
  return -1;
}

// The device a driver name stands for among those this layer can use, or
// null (with the reason as the last error).
VkPhysicalDevice choose(const instance& in, const char* driver_name, bool graphics) {
  // Null and "" mean the same. Given a usable CPU device listed before a usable discrete one, an
  // empty name returns the CPU device at once, while "vulkan" remembers it in first and goes on to
  // return the discrete one. If the CPU device is alone, both get it.
  std::string_view wanted = driver_name ? driver_name : "";
  VkPhysicalDevice first = VK_NULL_HANDLE;
  for (VkPhysicalDevice physical : in.physical_devices()) {
    device_facts facts = facts_of(in, physical);
    if (facts.properties.apiVersion < needed_version || compute_family(in, physical, graphics) < 0)
      continue;
    if (wanted.empty()) return physical;
    if (facts.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) return physical;
    if (!first) first = physical;
  }
  if (!first) fail("no Vulkan 1.3 device with compute");
  return first;
}

// The file names of the shared objects the process has loaded.
std::set<std::string> loaded_objects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        // The main program is listed with an empty name and is left out. Returning 0 keeps the
        // iteration going.
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// The drivers and layers the loader opened for an instance stay loaded for
// the process's life, as the loader itself does: the host makes instances
// again on device resets and renderer changes, which would otherwise load
// each driver afresh, and what a driver keeps for the process (its heap
// blocks, handlers) must not point into code that is gone.
void keep_loaded_since(const std::set<std::string>& before) {
  // RTLD_NOLOAD brings nothing back that has already been unloaded; it only finds objects still
  // resident, and RTLD_NODELETE then marks those as permanent. The mark outlasts any later
  // dlclose, so the returned handle need not be kept.
  for (const std::string& name : loaded_objects())
    if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

uint64_t validation_errors() {
  return validation_error_count.load(std::memory_order_relaxed);
}

instance::~instance() {
  // The messenger is a child of the instance and must go first. Either handle may be null here,
  // when make_instance gave up part way or validation is off.
  if (messenger && vk.vkDestroyDebugUtilsMessengerEXT)
    vk.vkDestroyDebugUtilsMessengerEXT(handle, messenger, nullptr);
  if (handle) vk.vkDestroyInstance(handle, nullptr);
}

std::vector<VkPhysicalDevice> instance::physical_devices() const {
  uint32_t count = 0;
  if (vk.vkEnumeratePhysicalDevices(handle, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkPhysicalDevice> found(count);
  // As in has_layer, VK_INCOMPLETE passes. The resize then drops the unfilled tail if the second
  // call returned fewer devices than the first announced. A failure gives an empty list, which
  // choose reports as having no device.
  if (vk.vkEnumeratePhysicalDevices(handle, &count, found.data()) < 0) return {};
  found.resize(count);
  return found;
}

std::unique_ptr<instance> make_instance(bool debug, std::span<const char* const> extensions) {
  const vulkan_functions* vk = loader();
  if (!vk) return nullptr;
  uint32_t version = 0;
  if (vk->vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < needed_version) {
    fail("the Vulkan loader predates Vulkan 1.3");
    return nullptr;
  }
  // A missing layer is not an error: the instance is still made, only without validation.
  bool layer = debug && has_layer(*vk, validation_layer);
  if (debug && !layer)
    log_event("gpu", "gpu: no validation layer installed (%s); the device runs unchecked\n",
              validation_layer);

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "brumvale";
  app.apiVersion = needed_version;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  const char* layers[] = {validation_layer};
  std::vector<const char*> wanted(extensions.begin(), extensions.end());
  VkDebugUtilsMessengerCreateInfoEXT messages = messenger_info();
  if (layer) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = layers;
    wanted.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    info.pNext = &messages;  // also watches the instance's own making and end
  }
  // The pointer is taken only after the last push_back, which may move the vector's storage.
  // wanted, layers, app and messages are all pointed to by info and must live until
  // vkCreateInstance returns.
  info.enabledExtensionCount = static_cast<uint32_t>(wanted.size());
  info.ppEnabledExtensionNames = wanted.empty() ? nullptr : wanted.data();
  auto made = std::make_unique<instance>();
  // The snapshot must precede vkCreateInstance, so that the difference afterwards holds what the
  // loader opened for it. The pinning runs before the result is checked, so libraries left loaded
  // by a failed attempt are kept too.
  const std::set<std::string> loaded_before = loaded_objects();
  VkResult result = vk->vkCreateInstance(&info, nullptr, &made->handle);
  keep_loaded_since(loaded_before);
  if (result != VK_SUCCESS) {
    // The handle's value is not to be relied on after a failure; null keeps the destructor from
    // destroying it.
    made->handle = VK_NULL_HANDLE;
    fail("no Vulkan instance (%s)", result_text(result));
    return nullptr;
  }
  if (!load_instance_functions(made->handle, made->vk)) {
    // The table lacks vkDestroyInstance only when the loader is broken.
    if (!made->vk.vkDestroyInstance) made->handle = VK_NULL_HANDLE;
    return nullptr;
  }
  // Failing to create the messenger does not fail the instance; validating just stays false.
  if (layer && made->vk.vkCreateDebugUtilsMessengerEXT &&
      made->vk.vkCreateDebugUtilsMessengerEXT(made->handle, &messages, nullptr, &made->messenger) ==
          VK_SUCCESS)
    made->validating = true;
  return made;
}

device* create_device(const char* driver_name, bool debug) {
  return create_device_for(driver_name, debug, {}, false);
}

// Goes from name to instance, physical device, logical device, queue and command pool, in that
// order. Null is returned on any failure. The instance cleans up after itself through its
// unique_ptr, but once vkCreateDevice has succeeded, each early return must destroy the logical
// device by hand.
device* create_device_for(const char* driver_name, bool debug,
                          std::span<const char* const> instance_extensions, bool draws) {
  if (driver_name && *driver_name && std::string_view(driver_name) != "vulkan") {
    fail("no GPU driver \"%s\" here (only vulkan)", driver_name);
    return nullptr;
  }
  std::unique_ptr<instance> in = make_instance(debug, instance_extensions);
  if (!in) return nullptr;
  VkPhysicalDevice physical = choose(*in, driver_name, draws);
  if (!physical) return nullptr;
  device_facts facts = facts_of(*in, physical);

  auto dev = std::make_unique<device>();
  dev->physical = physical;
  dev->draws = draws;
  // The cast holds because choose accepted this device with the same draws flag, so the family is
  // not -1. With a different flag, -1 could become 4294967295.
  dev->queue_family = static_cast<uint32_t>(compute_family(*in, physical, draws));
  dev->name = facts.properties.deviceName;
  dev->cpu_device = facts.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  dev->keep_denormals = facts.v12.shaderDenormPreserveFloat32 == VK_TRUE;
  dev->caps.max_storage_buffer_range = facts.properties.limits.maxStorageBufferRange;
  dev->max_texture_side = facts.properties.limits.maxImageDimension2D;
  for (int i = 0; i < 3; ++i)
    dev->caps.max_compute_work_group_count[i] = facts.properties.limits.maxComputeWorkGroupCount[i];
  in->vk.vkGetPhysicalDeviceMemoryProperties(physical, &dev->memory);

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = dev->queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  // Shaders built for Vulkan 1.3 give their group size as constants
  // (LocalSizeId), which needs maintenance4; every 1.3 device has it.
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  v13.maintenance4 = VK_TRUE;
  // A drawing device renders without render-pass objects and presents.
  const char* swapchain[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  if (draws) v13.dynamicRendering = VK_TRUE;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &v13;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  // The swapchain extension builds on the surface instance extensions, so it is enabled only if
  // the caller passed instance extensions. A drawing device made without them can render but not
  // present.
  if (draws && !instance_extensions.empty()) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = swapchain;
  }
  VkResult result = in->vk.vkCreateDevice(physical, &info, nullptr, &dev->handle);
  if (result != VK_SUCCESS) {
    fail("no Vulkan device on %s (%s)", dev->name.c_str(), result_text(result));
    return nullptr;
  }
  if (!load_device_functions(in->vk, dev->handle, dev->vk)) {
    // The loading may have failed before this entry was filled, hence the test.
    if (dev->vk.vkDestroyDevice) dev->vk.vkDestroyDevice(dev->handle, nullptr);
    return nullptr;
  }
  dev->vk.vkGetDeviceQueue(dev->handle, dev->queue_family, 0, &dev->queue);
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets command buffers of this pool be reset one by one instead of only with the whole pool.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = dev->queue_family;
  result = dev->vk.vkCreateCommandPool(dev->handle, &pool, nullptr, &dev->command_pool);
  if (result != VK_SUCCESS) {
    dev->vk.vkDestroyDevice(dev->handle, nullptr);
    fail("no command pool (%s)", result_text(result));
    return nullptr;
  }
  // The device takes over the instance, which must outlive it. From the release on, the caller
  // owns the record and ends it with destroy_device.
  dev->owner = std::move(in);
  return dev.release();
}

void destroy_device(device* dev) {
  if (!dev) return;
  // The order matters: Vulkan forbids destroying a pool whose command buffers are still pending,
  // the pool must go before its device, and the device before the instance, which the record holds
  // in owner until the delete.
  drain(*dev);
  dev->vk.vkDestroyCommandPool(dev->handle, dev->command_pool, nullptr);
  dev->vk.vkDestroyDevice(dev->handle, nullptr);
  delete dev;
}

// Looks only at the device type, not at the version or queue families, so true does not promise
// that create_device will find a usable device. Each call makes and destroys an instance of its
// own.
bool has_hardware_gpu() {
  std::unique_ptr<instance> in = make_instance(false);
  if (!in) return false;
  for (VkPhysicalDevice physical : in->physical_devices()) {
    VkPhysicalDeviceProperties properties{};
    in->vk.vkGetPhysicalDeviceProperties(physical, &properties);
    if (properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) return true;
  }
  return false;
}

// The text belongs to the device record and is gone after destroy_device. This and the queries
// below accept null and answer with an empty or false value.
const char* device_name(const device* dev) {
  return dev ? dev->name.c_str() : "";
}
const char* device_driver(const device* dev) {
  return dev ? "vulkan" : "";
}
bool software(const device* dev) {
  return dev && dev->cpu_device;
}
bool validating(const device* dev) {
  return dev && dev->owner->validating;
}
uint32_t shader_formats(const device* dev) {
  return dev ? shader_format_spirv : 0;
}
device_limits limits(const device* dev) {
  return dev ? dev->caps : device_limits{};
}
bool preserves_denormals(const device* dev) {
  return dev && dev->keep_denormals;
}

// Bit i of allowed stands for memory type i. With allowed = 6 and wanted = 6 (host visible and
// coherent), type 0 is barred, a type 1 with flags 1 fails as 1 & 6 = 0, and a type 2 with flags 6
// gives {2, true}. Taking the first match suits Vulkan's ordering of the types; with no match the
// result is a default memory_choice.
memory_choice device::memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
      return {i, true};
  return {};
}

}  // namespace gpu
