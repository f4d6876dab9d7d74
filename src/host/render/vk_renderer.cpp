/*
 * Draws textured quads and triangles with Vulkan's dynamic rendering, into a target texture or
 * into a window picture that present() blits to the swapchain. Calls record into a single command
 * buffer that begin_frame() opens when needed. begin_frame() first waits for the previous
 * submission, since vertex memory, descriptor pools and dropped textures are reused or freed then.
 * Renderer images stay in the general layout after their first use. Copies and barriers can't sit
 * inside an open rendering, so they call end_rendering() first. Failures set SDL's error and
 * return false or null, and a lost device stays lost.
 */
#include "host/render/vk_renderer.h"

// Vulkan's own types first: SDL's Vulkan header then takes them.
#include "host/render/vk_functions.h"

#include <SDL_vulkan.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "kx_host_render_shaders.h"
#include "video/gpu/native.h"

namespace kxr {
namespace {

// Shared by the set layout, the descriptor pool sizes and the writes in descriptors(), which must
// agree. The two extra ones match the size of render_state's extra_textures.
constexpr uint32_t sampler_bindings = 3;  // the drawn texture and two extra ones
// The size of the fragment shader's push constant block. Vulkan guarantees at least 128 bytes, so
// 64 fits on every device.
constexpr uint32_t push_bytes = 64;
// 4 x 1048576 bytes, or 4 MiB: the smallest chunk take() creates. A larger request gets a chunk of
// exactly its own size.
constexpr VkDeviceSize arena_chunk = 4u << 20;
constexpr const char* lost_text = "the GPU device was lost";

// The layout the vertex shader reads: position in clip space, colour as 0 to 1, then texture
// coordinates as fractions of the texture. Eight floats make a stride of 32 bytes, with offsets 0,
// 8 and 24. The attributes in pipeline() follow these fields, so a change here needs one there and
// in the shader.
struct vertex {
  float x, y;
  float r, g, b, a;
  float u, v;
};

// Picks the fragment shader in pipeline(). Callers pass only the first two kinds; draw() switches
// to `state` by itself while a render state is set.
enum class shader_kind : uint8_t { sampled, nearest_copy, state };

// Always returns false so that a caller can set the error and leave in one statement.
bool failed(VkResult result, const char* what) {
  SDL_SetError("%s (Vulkan error %d)", what, static_cast<int>(result));
  return false;
}

}  // namespace

// A caller's own fragment shader with its extra textures and uniform block. The textures are kept
// as plain pointers and their views are read at every draw with this state, so they must stay
// alive as long as it is used.
struct render_state {
  VkShaderModule module = VK_NULL_HANDLE;
  int extra_samplers = 0;
  std::array<texture*, 2> extra_textures{};
  // The CPU copy of the block. draw() pushes its current contents with each draw, so a change
  // reaches later draws and leaves those already recorded alone.
  std::array<uint8_t, push_bytes> uniforms{};
  uint32_t uniform_bytes = 0;
};

namespace {

// The renderer's texture: the image with its view and memory, plus the blend and scale used when
// it is drawn. free_image() releases the Vulkan objects, not a destructor, so deleting one without
// that call leaks them.
struct vk_texture final : texture {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkFormat vk_format = VK_FORMAT_B8G8R8A8_UNORM;
  bool wrapped = false;  // the device's texture: neither made nor destroyed here
  // Cleared by make_general() when the move is recorded. It must happen once only, as the move
  // starts from the undefined layout and may discard what the image holds.
  bool fresh = true;     // still to be moved to the general layout
  blend_mode blend = blend_mode::none;
  scale_mode scale = scale_mode::linear;
};

// An unchecked cast that passes null through. It holds only for textures made by this renderer, so
// a texture of another renderer must never be handed in.
vk_texture* as_vk(texture* tex) {
  return static_cast<vk_texture*>(tex);
}

// Host-visible memory handed out in pieces over a frame, from chunks kept
// between frames.
struct arena_chunk_record {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  VkDeviceSize size = 0;
  // Bytes handed out this frame. It goes back to 0 in begin_frame(), once the GPU has finished
  // reading the chunk.
  VkDeviceSize used = 0;
};

// A slice of a chunk: `mapped` already points at the slice, while `offset` is what Vulkan commands
// need along with the buffer. A null buffer means that the allocation failed. The slice is good
// until the next frame begins.
struct arena_piece {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  uint8_t* mapped = nullptr;
};

using pipeline_key = std::tuple<blend_mode, shader_kind, const render_state*, VkFormat>;

}  // namespace

// Everything behind the renderer, kept out of the header. Its destructor releases a half-built
// state too, so a failing create function can simply drop it. One submission at most is in flight,
// which is why one command buffer, one fence and one set of frame memory are enough.
struct vk_renderer::state {
  gpu::device* dev = nullptr;
  bool owns_device = false;
  gpu::native_device native;
  // Filled in start(), and valid only for the device in `native`.
  vk_functions vk;
  VkPhysicalDeviceMemoryProperties memory{};
  int max_side = 0;
  // Set by check() on a device loss or by declare_lost(). Nothing here clears it: once set,
  // begin_frame() refuses all further recording.
  bool lost = false;

  // The window and its swapchain (none offscreen).
  SDL_Window* window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat swapchain_format = VK_FORMAT_B8G8R8A8_UNORM;
  VkExtent2D swapchain_extent{};
  std::vector<VkImage> swapchain_images;
  // True when the next present() must rebuild the swapchain: at the start, after a vsync change,
  // or when Vulkan reports it out of date or suboptimal.
  bool swapchain_stale = true;
  bool vsync_on = true;
  int swapchains = 0;
  // Signalled when the swapchain image is ready to be written. The frame's submission waits for
  // it.
  VkSemaphore acquired = VK_NULL_HANDLE;
  // Signalled when that submission has finished, so the image isn't shown before the blit is done.
  VkSemaphore drawn = VK_NULL_HANDLE;

  // The window picture every draw without a target lands in.
  vk_texture window_picture;

  // Objects of the renderer's own.
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  bool submitted = false;  // `done` will signal for the last submission
  // True from a successful begin_frame() until the command buffer is ended. Between the two, each
  // drawing call appends to the same buffer.
  bool recording = false;
  VkSampler samplers[2] = {};  // nearest, linear
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipelineCache cache = VK_NULL_HANDLE;
  VkShaderModule vertex_shader = VK_NULL_HANDLE;
  VkShaderModule sampled_shader = VK_NULL_HANDLE;
  VkShaderModule nearest_shader = VK_NULL_HANDLE;
  // Built on first use and kept until the end or until their render state is destroyed.
  std::map<pipeline_key, VkPipeline> pipelines;
  std::vector<VkDescriptorPool> descriptor_pools;
  // Index of the pool now being filled. Pools before it are full for this frame, and an index
  // equal to the count makes descriptors() create another.
  size_t descriptor_pool_in_use = 0;
  std::vector<arena_chunk_record> chunks;
  size_t chunk_in_use = 0;
  // The buffer read_pixels() copies into. It grows when a larger area is read and never shrinks,
  // so repeated reads of one size allocate once.
  VkBuffer readback = VK_NULL_HANDLE;
  VkDeviceMemory readback_memory = VK_NULL_HANDLE;
  uint8_t* readback_mapped = nullptr;
  VkDeviceSize readback_size = 0;
  vk_texture* white = nullptr;  // what fills sample: one white texel
  bool white_filled = false;
  std::vector<vk_texture*> textures_to_free;  // destroyed once the frame using them ends

  // Drawing state.
  vk_texture* target = nullptr;
  vk_texture* rendering = nullptr;  // the target of the open rendering, if any
  bool clip_on = false;
  SDL_Rect clip{};
  int logical_w = 0;
  int logical_h = 0;
  uint8_t colour[4] = {255, 255, 255, 255};
  blend_mode draw_blend = blend_mode::none;
  // When set, its shader replaces the built-in one for every draw, fills included.
  render_state* current_state = nullptr;

  ~state();
  bool check(VkResult result, const char* what);
  bool start();
  bool make_window_picture(int width, int height);
  bool make_image(vk_texture& tex, VkFormat format, int width, int height);
  void free_image(vk_texture& tex);
  bool buffer(VkBufferUsageFlags usage, VkDeviceSize size, VkBuffer& out, VkDeviceMemory& memory,
              uint8_t*& mapped);
  uint32_t memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const;
  VkShaderModule shader(std::span<const uint32_t> words);
  bool begin_frame();
  void barrier();
  void end_rendering();
  bool begin_rendering(vk_texture& on);
  bool submit_and_wait();
  bool wait_for_last();
  arena_piece take(VkDeviceSize bytes, VkDeviceSize alignment);
  VkDescriptorSet descriptors(vk_texture& tex, VkSampler sampler, const render_state* st);
  VkPipeline pipeline(blend_mode blend, shader_kind kind, const render_state* st, VkFormat format);
  // `texel_centres`: every pixel centre falls on a texel centre (a copy of
  // the texture's own size at whole pixels), where a linear filter gives the
  // texel itself; the cheaper nearest sampler then gives the same.
  bool draw(vk_texture* tex, std::span<const vertex> vertices, blend_mode blend, shader_kind kind,
            const void* push, uint32_t push_size, bool texel_centres = false);
  void output(int& width, int& height) const;
  void transform(float& sx, float& sy, float& ox, float& oy) const;
  SDL_Rect scissor() const;
  bool make_swapchain();
  void drop_swapchain();
};

namespace {

VkFormat format_of(pixel_format format) {
  return format == pixel_format::abgr8888 ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_B8G8R8A8_UNORM;
}

}  // namespace

// Only VK_SUCCESS passes, so positive codes such as VK_SUBOPTIMAL_KHR would count as failures and
// have to be sorted out by the caller first. A device loss is the one error that is remembered.
bool vk_renderer::state::check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return true;
  if (result == VK_ERROR_DEVICE_LOST) {
    lost = true;
    SDL_SetError("%s", lost_text);
    return false;
  }
  return failed(result, what);
}

// `allowed` has one bit per memory type, as Vulkan reports it for a buffer or image. With allowed
// 0b0110, types 1 and 2 are tried in that order and the first having all wanted flags wins. A
// `wanted` of 0 accepts the first allowed type. UINT32_MAX means none fits.
uint32_t vk_renderer::state::memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  return UINT32_MAX;
}

// Makes a buffer with memory of its own, mapped for as long as it lives. On failure whatever was
// made is destroyed and both handles are null again. `mapped` is written only on success.
bool vk_renderer::state::buffer(VkBufferUsageFlags usage, VkDeviceSize size, VkBuffer& out,
                                VkDeviceMemory& mem, uint8_t*& mapped) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!check(vk.vkCreateBuffer(native.device, &info, nullptr, &out), "no buffer")) return false;
  VkMemoryRequirements needs{};
  vk.vkGetBufferMemoryRequirements(native.device, out, &needs);
  // Coherent memory makes the CPU's writes visible to the GPU, and the other way round, without
  // flush or invalidate calls, of which this code has none.
  const uint32_t type = memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = type;
  void* where = nullptr;
  // The missing type is tested first, since its index must not reach vkAllocateMemory. The order
  // of the rest is fixed as well: memory has to exist before it can be bound or mapped.
  if (type == UINT32_MAX ||
      !check(vk.vkAllocateMemory(native.device, &allocate, nullptr, &mem), "no buffer memory") ||
      !check(vk.vkBindBufferMemory(native.device, out, mem, 0), "no buffer memory") ||
      !check(vk.vkMapMemory(native.device, mem, 0, VK_WHOLE_SIZE, 0, &where), "no mapping")) {
    if (type == UINT32_MAX) SDL_SetError("no host-visible memory for a buffer");
    vk.vkDestroyBuffer(native.device, out, nullptr);
    if (mem) vk.vkFreeMemory(native.device, mem, nullptr);
    out = VK_NULL_HANDLE;
    mem = VK_NULL_HANDLE;
    return false;
  }
  mapped = static_cast<uint8_t*>(where);
  return true;
}

// Makes the image, its memory and its view, and sets the size fields only once all three exist.
// The new image has undefined contents and is marked fresh, so its first use records the move to
// the general layout. Blend, scale and access are left as they were.
bool vk_renderer::state::make_image(vk_texture& tex, VkFormat format, int width, int height) {
  // Sizes of zero or less are refused here as well, since Vulkan requires an extent of at least 1.
  if (width <= 0 || height <= 0 || width > max_side || height > max_side) {
    SDL_SetError("a %dx%d texture is larger than this GPU's %d", width, height, max_side);
    return false;
  }
  VkImageCreateInfo image{};
  image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = format;
  image.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Every image gets all four uses, because any texture may be sampled, drawn into, read back or
  // uploaded to.
  image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!check(vk.vkCreateImage(native.device, &image, nullptr, &tex.image), "no texture"))
    return false;
  VkMemoryRequirements needs{};
  vk.vkGetImageMemoryRequirements(native.device, tex.image, &needs);
  uint32_t type = memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // GPU-only memory is a preference: if no allowed type has it, the first allowed type will do.
  if (type == UINT32_MAX) type = memory_type(needs.memoryTypeBits, 0);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = type;
  bool ok =
      check(vk.vkAllocateMemory(native.device, &allocate, nullptr, &tex.memory),
            "no texture memory") &&
      check(vk.vkBindImageMemory(native.device, tex.image, tex.memory, 0), "no texture memory");
  if (ok) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = tex.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ok = check(vk.vkCreateImageView(native.device, &view, nullptr, &tex.view), "no texture view");
  }
  if (!ok) {
    // Works at any stage of failure because free_image() skips null handles.
    free_image(tex);
    return false;
  }
  tex.vk_format = format;
  tex.width = width;
  tex.height = height;
  tex.fresh = true;
  return true;
}

// Destroys at once, so the GPU must be done with the image. Callers wait for the fence first or
// park the texture in textures_to_free. The handles go back to null, which makes a second call
// harmless. A wrapped texture is left untouched, as its handles belong to the device.
void vk_renderer::state::free_image(vk_texture& tex) {
  if (tex.wrapped) return;
  if (tex.view) vk.vkDestroyImageView(native.device, tex.view, nullptr);
  if (tex.image) vk.vkDestroyImage(native.device, tex.image, nullptr);
  if (tex.memory) vk.vkFreeMemory(native.device, tex.memory, nullptr);
  tex.view = VK_NULL_HANDLE;
  tex.image = VK_NULL_HANDLE;
  tex.memory = VK_NULL_HANDLE;
}

// Takes SPIR-V as 32-bit words, while codeSize counts bytes: 100 words give 400. An empty span
// returns null without setting an error.
VkShaderModule vk_renderer::state::shader(std::span<const uint32_t> words) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = words.size() * sizeof(uint32_t);
  info.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (words.empty() ||
      !check(vk.vkCreateShaderModule(native.device, &info, nullptr, &module), "no shader"))
    return VK_NULL_HANDLE;
  return module;
}

// Builds what every later call relies on: functions first, then limits, command objects, samplers,
// layouts, shaders and the white texel. `dev` and, for a window, `window` must be set before the
// call, since `window` decides whether presenting functions and semaphores are needed. On failure
// it returns at once and leaves the cleanup to the destructor.
bool vk_renderer::state::start() {
  native = gpu::native(dev);
  if (!native.draws || !load_vk_functions(native, window != nullptr, vk)) {
    SDL_SetError("the Vulkan device lacks a drawing function");
    return false;
  }
  vk.vkGetPhysicalDeviceMemoryProperties(native.physical, &memory);
  VkPhysicalDeviceProperties properties{};
  vk.vkGetPhysicalDeviceProperties(native.physical, &properties);
  // Capped at 2^30 so that the unsigned limit fits a positive int, whatever the driver reports.
  max_side = static_cast<int>(std::min<uint32_t>(properties.limits.maxImageDimension2D, 1u << 30));

  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Needed because begin_frame() resets the one command buffer by itself instead of resetting the
  // whole pool.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = native.queue_family;
  if (!check(vk.vkCreateCommandPool(native.device, &pool_info, nullptr, &pool), "no command pool"))
    return false;
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (!check(vk.vkAllocateCommandBuffers(native.device, &allocate, &cmd), "no command buffer"))
    return false;
  // Created unsignalled. `submitted` is false until the first submission, so wait_for_last()
  // doesn't wait on a fence that nothing would signal.
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (!check(vk.vkCreateFence(native.device, &fence, nullptr, &done), "no fence")) return false;
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  if (window &&
      (!check(vk.vkCreateSemaphore(native.device, &semaphore, nullptr, &acquired),
              "no semaphore") ||
       !check(vk.vkCreateSemaphore(native.device, &semaphore, nullptr, &drawn), "no semaphore")))
    return false;

  // The order fixes the meaning of samplers[0] and samplers[1], which draw() and descriptors()
  // index directly.
  for (int i = 0; i < 2; ++i) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = info.minFilter = i == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps a linear filter at a texture's border from mixing in texels of the opposite
    // edge.
    info.addressModeU = info.addressModeV = info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = 0.0f;
    if (!check(vk.vkCreateSampler(native.device, &info, nullptr, &samplers[i]), "no sampler"))
      return false;
  }
  VkDescriptorSetLayoutBinding bindings[sampler_bindings]{};
  for (uint32_t i = 0; i < sampler_bindings; ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[i].descriptorCount = 1;
    bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = sampler_bindings;
  set_info.pBindings = bindings;
  if (!check(vk.vkCreateDescriptorSetLayout(native.device, &set_info, nullptr, &set_layout),
             "no descriptor layout"))
    return false;
  // Only the fragment stage sees the block, so vkCmdPushConstants in draw() must name the same
  // stage and range.
  VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_bytes};
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &range;
  if (!check(vk.vkCreatePipelineLayout(native.device, &layout_info, nullptr, &layout),
             "no pipeline layout"))
    return false;
  VkPipelineCacheCreateInfo cache_info{};
  cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  if (!check(vk.vkCreatePipelineCache(native.device, &cache_info, nullptr, &cache),
             "no pipeline cache"))
    return false;
  vertex_shader = shader(kx_host_render_shaders::quad);
  sampled_shader = shader(kx_host_render_shaders::sampled);
  nearest_shader = shader(kx_host_render_shaders::nearest_copy);
  if (!vertex_shader || !sampled_shader || !nearest_shader) return false;

  // Its image is made here but its texel is not written yet: the first fill does that, when a
  // command buffer is open. Since the texture is sampled like any other, fills need no shader of
  // their own.
  white = new vk_texture;
  white->format = pixel_format::argb8888;
  if (!make_image(*white, VK_FORMAT_B8G8R8A8_UNORM, 1, 1)) return false;
  white->scale = scale_mode::nearest;
  window_picture.access = texture_access::target;
  return true;
}

// Replaces the window picture, losing its contents. The old image is freed at once, so the GPU
// must be idle with it: present() calls submit_and_wait() before. A size of 0, as for a minimised
// window, becomes 1 because images can't be empty.
bool vk_renderer::state::make_window_picture(int width, int height) {
  free_image(window_picture);
  return make_image(window_picture, VK_FORMAT_B8G8R8A8_UNORM, std::max(1, width),
                    std::max(1, height));
}

// Waits for the device before destroying anything, as the last frame may still run. The swapchain
// goes before its surface, and the surface before the device, whose instance it was made from.
// Textures the caller still holds are not tracked here, so they have to be destroyed through the
// renderer first.
vk_renderer::state::~state() {
  // `native` is filled by start(). A state dropped before that, such as when no surface could be
  // made, has only the device to give back.
  if (!native.device) {
    if (owns_device) gpu::destroy_device(dev);
    return;
  }
  vk.vkDeviceWaitIdle(native.device);
  drop_swapchain();
  for (vk_texture* tex : textures_to_free) {
    free_image(*tex);
    delete tex;
  }
  if (white) {
    free_image(*white);
    delete white;
  }
  free_image(window_picture);
  for (auto& [key, pipe] : pipelines) vk.vkDestroyPipeline(native.device, pipe, nullptr);
  for (VkShaderModule module : {vertex_shader, sampled_shader, nearest_shader})
    if (module) vk.vkDestroyShaderModule(native.device, module, nullptr);
  if (cache) vk.vkDestroyPipelineCache(native.device, cache, nullptr);
  if (layout) vk.vkDestroyPipelineLayout(native.device, layout, nullptr);
  if (set_layout) vk.vkDestroyDescriptorSetLayout(native.device, set_layout, nullptr);
  for (VkSampler sampler : samplers)
    if (sampler) vk.vkDestroySampler(native.device, sampler, nullptr);
  for (VkDescriptorPool p : descriptor_pools) vk.vkDestroyDescriptorPool(native.device, p, nullptr);
  for (arena_chunk_record& chunk : chunks) {
    vk.vkDestroyBuffer(native.device, chunk.buffer, nullptr);
    vk.vkFreeMemory(native.device, chunk.memory, nullptr);
  }
  if (readback) vk.vkDestroyBuffer(native.device, readback, nullptr);
  if (readback_memory) vk.vkFreeMemory(native.device, readback_memory, nullptr);
  for (VkSemaphore s : {acquired, drawn})
    if (s) vk.vkDestroySemaphore(native.device, s, nullptr);
  if (done) vk.vkDestroyFence(native.device, done, nullptr);
  // The command buffer goes with its pool.
  if (pool) vk.vkDestroyCommandPool(native.device, pool, nullptr);
  if (surface) vk.vkDestroySurfaceKHR(native.instance, surface, nullptr);
  if (owns_device) gpu::destroy_device(dev);
}

// Blocks until the last submission has finished, then resets the fence for the next one. After
// that nothing on the GPU uses the parked textures, so this is the place where they are freed.
// Without a submission it returns at once and leaves the list alone, because a frame being
// recorded may still refer to it.
bool vk_renderer::state::wait_for_last() {
  if (!submitted) return true;
  if (!check(vk.vkWaitForFences(native.device, 1, &done, VK_TRUE, UINT64_MAX), "no wait"))
    return false;
  submitted = false;
  vk.vkResetFences(native.device, 1, &done);
  for (vk_texture* tex : textures_to_free) {
    free_image(*tex);
    delete tex;
  }
  textures_to_free.clear();
  return true;
}

// Opens the command buffer if it isn't open yet, so every drawing call can start with it. The wait
// comes before the resets: command buffer, descriptor sets and arena memory may not be touched
// while the GPU reads them. This also holds the CPU to one frame ahead of the GPU.
bool vk_renderer::state::begin_frame() {
  if (lost) {
    SDL_SetError("%s", lost_text);
    return false;
  }
  if (recording) return true;
  if (!wait_for_last()) return false;
  vk.vkResetCommandBuffer(cmd, 0);
  // All sets of the last frame become invalid together, so descriptors() never has to free one.
  for (VkDescriptorPool p : descriptor_pools) vk.vkResetDescriptorPool(native.device, p, 0);
  descriptor_pool_in_use = 0;
  for (arena_chunk_record& chunk : chunks) chunk.used = 0;
  chunk_in_use = 0;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!check(vk.vkBeginCommandBuffer(cmd, &begin), "no command recording")) return false;
  recording = true;
  // Whatever the device's compute work wrote (the 3D into a wrapped texture)
  // is seen by the draws.
  barrier();
  return true;
}

// A full barrier: everything recorded before finishes, and its writes are visible to everything
// after. It costs some overlap on the GPU but spares tracking each image's last use. It can't be
// recorded inside an open rendering.
void vk_renderer::state::barrier() {
  VkMemoryBarrier all{};
  all.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  all.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  all.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                          VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &all, 0, nullptr, 0, nullptr);
}

// Closes the open rendering, if any. The barrier after it lets the pixels just drawn be sampled,
// copied or drawn over next. Anything that is not a draw or a clear calls this first, and the next
// draw reopens the rendering.
void vk_renderer::state::end_rendering() {
  if (!rendering) return;
  vk.vkCmdEndRendering(cmd);
  rendering = nullptr;
  barrier();
}

namespace {

// The move of a new image to the general layout where it stays.
void to_general(const vk_functions& vk, VkCommandBuffer cmd, VkImage image) {
  VkImageMemoryBarrier move{};
  move.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  move.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  // The undefined old layout lets the driver drop the contents, so this suits only an image that
  // holds nothing yet.
  move.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  move.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  move.srcQueueFamilyIndex = move.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  move.image = image;
  move.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &move);
}

// Does the move at most once per image. Callers must have closed the rendering, since a layout
// change isn't allowed inside one.
void make_general(const vk_functions& vk, VkCommandBuffer cmd, vk_texture& tex) {
  if (!tex.fresh) return;
  to_general(vk, cmd, tex.image);
  tex.fresh = false;
}

}  // namespace

// Makes `on` the image being drawn to. Consecutive draws to the same image share one rendering,
// and a change of target ends the old one first.
bool vk_renderer::state::begin_rendering(vk_texture& on) {
  if (rendering == &on) return true;
  end_rendering();
  make_general(vk, cmd, on);
  VkRenderingAttachmentInfo attachment{};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = on.view;
  attachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  // Loading keeps what is already there. A rendering is often closed for an upload and reopened,
  // and clearing or discarding would lose the earlier draws. It also means that a new target shows
  // undefined pixels until it is cleared or fully drawn.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, {static_cast<uint32_t>(on.width), static_cast<uint32_t>(on.height)}};
  info.layerCount = 1;
  info.colorAttachmentCount = 1;
  info.pColorAttachments = &attachment;
  vk.vkCmdBeginRendering(cmd, &info);
  rendering = &on;
  // Set once per rendering, as it depends only on the image's size. The scissor can change between
  // draws and is set by draw().
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(on.width), static_cast<float>(on.height),
                            0.0f, 1.0f};
  vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
  return true;
}

// Sends off what was recorded and blocks until the GPU is done. With nothing recorded it still
// waits for an earlier submission, so on success the GPU no longer uses any of the renderer's
// frame objects.
bool vk_renderer::state::submit_and_wait() {
  if (!recording) return wait_for_last();
  end_rendering();
  // Cleared before the calls that can fail, so after an error the next begin_frame() starts a new
  // recording.
  recording = false;
  if (!check(vk.vkEndCommandBuffer(cmd), "no command recording")) return false;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  if (!check(vk.vkQueueSubmit(native.queue, 1, &submit, done), "no submission")) return false;
  submitted = true;
  return wait_for_last();
}

// Hands out frame memory by bumping an offset. A request that doesn't fit moves on to the next
// chunk, and the rest of the old one stays unused until the next frame. Chunks are kept, so after
// the first busy frames there is usually nothing left to allocate.
arena_piece vk_renderer::state::take(VkDeviceSize bytes, VkDeviceSize alignment) {
  while (chunk_in_use < chunks.size()) {
    arena_chunk_record& chunk = chunks[chunk_in_use];
    // Rounds up to a multiple of the alignment: with 100 bytes used and an alignment of 16, (100 +
    // 15) / 16 * 16 gives 112.
    const VkDeviceSize at = (chunk.used + alignment - 1) / alignment * alignment;
    if (at + bytes <= chunk.size) {
      chunk.used = at + bytes;
      return {chunk.buffer, at, chunk.mapped + at};
    }
    ++chunk_in_use;
  }
  arena_chunk_record chunk;
  chunk.size = std::max(arena_chunk, bytes);
  if (!buffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, chunk.size,
              chunk.buffer, chunk.memory, chunk.mapped))
    return {};
  chunk.used = bytes;
  chunks.push_back(chunk);
  chunk_in_use = chunks.size() - 1;
  return {chunk.buffer, 0, chunk.mapped};
}

// Allocates and fills a set for one draw. A pool that can't supply a set is left for the next one,
// and a new pool is made when the list runs out. A set is never rewritten once bound, as the
// recorded draws read it when they run.
VkDescriptorSet vk_renderer::state::descriptors(vk_texture& tex, VkSampler sampler,
                                                const render_state* st) {
  VkDescriptorSet set = VK_NULL_HANDLE;
  while (true) {
    if (descriptor_pool_in_use == descriptor_pools.size()) {
      // Room for 1024 sets of three bindings each, or 3072 descriptors, so sets and descriptors
      // run out together.
      VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024 * sampler_bindings};
      VkDescriptorPoolCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      info.maxSets = 1024;
      info.poolSizeCount = 1;
      info.pPoolSizes = &size;
      VkDescriptorPool made = VK_NULL_HANDLE;
      if (!check(vk.vkCreateDescriptorPool(native.device, &info, nullptr, &made),
                 "no descriptor pool"))
        return VK_NULL_HANDLE;
      descriptor_pools.push_back(made);
    }
    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = descriptor_pools[descriptor_pool_in_use];
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout;
    if (vk.vkAllocateDescriptorSets(native.device, &allocate, &set) == VK_SUCCESS) break;
    ++descriptor_pool_in_use;
  }
  // A render state's extra samplers read its own textures, nearest.
  VkDescriptorImageInfo images[sampler_bindings]{};
  VkWriteDescriptorSet writes[sampler_bindings]{};
  for (uint32_t i = 0; i < sampler_bindings; ++i) {
    const vk_texture* extra =
        st && i > 0 ? static_cast<const vk_texture*>(st->extra_textures[i - 1]) : nullptr;
    // Every binding gets a valid image, since the layout has three whatever the shader reads. With
    // one extra texture, binding 0 is the drawn texture, 1 is the extra one, and 2 is the drawn
    // texture again.
    images[i] = extra ? VkDescriptorImageInfo{samplers[0], extra->view, VK_IMAGE_LAYOUT_GENERAL}
                      : VkDescriptorImageInfo{sampler, tex.view, VK_IMAGE_LAYOUT_GENERAL};
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = set;
    writes[i].dstBinding = i;
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[i].pImageInfo = &images[i];
  }
  vk.vkUpdateDescriptorSets(native.device, sampler_bindings, writes, 0, nullptr);
  return set;
}

// Finds or builds the pipeline for one combination of blend, shader, render state and target
// format. The target format belongs to the key because dynamic rendering bakes it into the
// pipeline. The render state counts by address, so destroy_render_state() must erase its entries,
// or a later state at the same address would get the old shader.
VkPipeline vk_renderer::state::pipeline(blend_mode blend, shader_kind kind, const render_state* st,
                                        VkFormat format) {
  const pipeline_key key{blend, kind, st, format};
  if (auto found = pipelines.find(key); found != pipelines.end()) return found->second;
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex_shader;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = kind == shader_kind::state          ? st->module
                     : kind == shader_kind::nearest_copy ? nearest_shader
                                                         : sampled_shader;
  stages[1].pName = "main";
  const VkVertexInputBindingDescription binding{0, sizeof(vertex), VK_VERTEX_INPUT_RATE_VERTEX};
  const VkVertexInputAttributeDescription attributes[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(vertex, x)},
      {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(vertex, r)},
      {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(vertex, u)}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 3;
  input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // No culling, so triangles from geometry() show whichever way they wind.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Blending is off unless a branch below turns it on, so blend_mode::none simply overwrites
  // colour and alpha.
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  if (blend == blend_mode::alpha) {
    attachment.blendEnable = VK_TRUE;
    // A source of 200 with alpha 0.5 over 100 gives 200 x 0.5 + 100 x 0.5 = 150. Alpha itself adds
    // up as A + destination x (1 - A), so an opaque target stays opaque.
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  } else if (blend == blend_mode::parts) {
    // colour = source x (1 - A) + destination x A; the destination's alpha kept.
    attachment.blendEnable = VK_TRUE;
    // The source's alpha says how much of the destination remains: with A = 0.25, a source of 200
    // over 100 gives 200 x 0.75 + 100 x 0.25 = 175.
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  } else if (blend == blend_mode::filter || blend == blend_mode::modulate) {
    // colour = source x destination (+ destination x source for the
    // filter); the destination's alpha kept.
    attachment.blendEnable = VK_TRUE;
    // For the filter the two products add up to 2 x source x destination, so a source of 0.5
    // leaves the target as it is, and brighter values lighten it. Modulate with 0.5 halves the
    // target instead.
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
    attachment.dstColorBlendFactor =
        blend == blend_mode::filter ? VK_BLEND_FACTOR_SRC_COLOR : VK_BLEND_FACTOR_ZERO;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo blending{};
  blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blending.attachmentCount = 1;
  blending.pAttachments = &attachment;
  // Keeping viewport and scissor dynamic lets one pipeline serve every target size and clip.
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  // Stands in for a render pass: the format named here must be that of the image given to
  // begin_rendering().
  VkPipelineRenderingCreateInfo rendering_info{};
  rendering_info.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering_info.colorAttachmentCount = 1;
  rendering_info.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering_info;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blending;
  info.pDynamicState = &dynamic;
  info.layout = layout;
  VkPipeline made = VK_NULL_HANDLE;
  if (!check(vk.vkCreateGraphicsPipelines(native.device, cache, 1, &info, nullptr, &made),
             "no graphics pipeline"))
    return VK_NULL_HANDLE;
  pipelines.emplace(key, made);
  return made;
}

// The size that logical scaling, clipping and clip-space positions are based on. It follows the
// current target, so a switch of target changes all of them.
void vk_renderer::state::output(int& width, int& height) const {
  const vk_texture& on = target ? *target : window_picture;
  width = on.width;
  height = on.height;
}

// Logical units to target pixels: x' = x * sx + ox, as SDL's logical size
// letterboxes (the largest centred rectangle of the logical shape).
void vk_renderer::state::transform(float& sx, float& sy, float& ox, float& oy) const {
  sx = sy = 1.0f;
  ox = oy = 0.0f;
  // No logical size: one unit is one pixel, with no offset.
  if (logical_w <= 0 || logical_h <= 0) return;
  int width = 0;
  int height = 0;
  output(width, height);
  const float want = static_cast<float>(logical_w) / static_cast<float>(logical_h);
  const float have = static_cast<float>(width) / static_cast<float>(height);
  float view_w = static_cast<float>(width);
  float view_h = static_cast<float>(height);
  // Shapes that match up to rounding use the whole target, which avoids a bar one pixel wide.
  if (std::fabs(want - have) < 0.0001f) {
  } else if (want > have) {
    // Too wide a shape gets bars above and below. Logical 1280x720 on 1024x768: view_h = 720 x 0.8
    // = 576, so both scales are 0.8 and oy = (768 - 576) / 2 = 96.
    view_h = std::floor(static_cast<float>(logical_h) * (view_w / static_cast<float>(logical_w)));
  } else {
    // Too narrow a shape gets bars left and right. Logical 640x480 on 1920x1080: view_w = 640 x
    // 2.25 = 1440, so both scales are 2.25 and ox = (1920 - 1440) / 2 = 240.
    view_w = std::floor(static_cast<float>(logical_w) * (view_h / static_cast<float>(logical_h)));
  }
  sx = view_w / static_cast<float>(logical_w);
  sy = view_h / static_cast<float>(logical_h);
  ox = std::floor((static_cast<float>(width) - view_w) / 2.0f);
  oy = std::floor((static_cast<float>(height) - view_h) / 2.0f);
}

// The pixels a draw may touch: the letterboxed view, cut by the clip if there is one. The clip is
// in logical units and is scaled here, so a later change of target or logical size still applies
// to it.
SDL_Rect vk_renderer::state::scissor() const {
  int width = 0;
  int height = 0;
  output(width, height);
  float sx = 1, sy = 1, ox = 0, oy = 0;
  transform(sx, sy, ox, oy);
  SDL_Rect area{static_cast<int>(ox), static_cast<int>(oy), width - 2 * static_cast<int>(ox),
                height - 2 * static_cast<int>(oy)};
  if (clip_on) {
    // Logical 640x480 on 1920x1080 turns the clip {100, 40, 200, 100} into x = 100 x 2.25 + 240 =
    // 465, y = 90, w = 450 and h = 225.
    const SDL_Rect scaled{static_cast<int>(std::floor(clip.x * sx + ox)),
                          static_cast<int>(std::floor(clip.y * sy + oy)),
                          static_cast<int>(std::ceil(clip.w * sx)),
                          static_cast<int>(std::ceil(clip.h * sy))};
    SDL_Rect both{};
    // A clip that misses the view becomes an empty scissor, so nothing is drawn. It must not fall
    // back to the whole view.
    if (!SDL_IntersectRect(&area, &scaled, &both)) both = {0, 0, 0, 0};
    area = both;
  }
  // Vulkan refuses negative scissor offsets, and the sizes are cast to unsigned later, so
  // everything is held within the target.
  area.x = std::clamp(area.x, 0, width);
  area.y = std::clamp(area.y, 0, height);
  area.w = std::clamp(area.w, 0, width - area.x);
  area.h = std::clamp(area.h, 0, height - area.y);
  return area;
}

// Every draw ends up here. All that needs the rendering closed, such as layout moves and the white
// texel's upload, comes first, and so does everything that can fail. Then the rendering is opened
// and the draw recorded. A null `tex` means a plain fill with the white texel. The vertices are
// copied into frame memory, so the caller's may go away at once.
bool vk_renderer::state::draw(vk_texture* tex, std::span<const vertex> vertices, blend_mode blend,
                              shader_kind kind, const void* push, uint32_t push_size,
                              bool texel_centres) {
  if (vertices.empty()) return true;
  if (!begin_frame()) return false;
  vk_texture& source = tex ? *tex : *white;
  vk_texture& on = target ? *target : window_picture;
  if (source.fresh) {
    end_rendering();
    make_general(vk, cmd, source);
  }
  // Done once in the renderer's life, at the first draw without a texture: four bytes of 0xff make
  // an opaque white texel in any channel order.
  if (!tex && !white_filled) {
    const arena_piece texel = take(4, 16);
    if (!texel.buffer) return false;
    std::memset(texel.mapped, 0xff, 4);
    end_rendering();
    VkBufferImageCopy copy{};
    copy.bufferOffset = texel.offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {1, 1, 1};
    vk.vkCmdCopyBufferToImage(cmd, texel.buffer, white->image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    barrier();
    white_filled = true;
  }
  const VkFormat format = on.vk_format;
  const render_state* st = current_state;
  // The render state overrides the kind the caller asked for. Without this the pipeline would be
  // built with a built-in shader.
  if (st) kind = shader_kind::state;
  const VkPipeline pipe = pipeline(blend, kind, st, format);
  if (!pipe) return false;
  // Linear filtering only where it can make a difference: the texture asks for it, the shader
  // isn't the nearest copy, and the pixels don't fall exactly on texels.
  const VkSampler sampler = samplers[source.scale == scale_mode::linear &&
                                             kind != shader_kind::nearest_copy && !texel_centres
                                         ? 1
                                         : 0];
  // Extra textures may never have been used before. They need their layout move too, before the
  // descriptors name them as being in the general layout.
  if (st) {
    for (texture* extra : st->extra_textures) {
      vk_texture* ve = as_vk(extra);
      if (ve && ve->fresh) {
        end_rendering();
        make_general(vk, cmd, *ve);
      }
    }
  }
  const VkDescriptorSet set = descriptors(source, sampler, st);
  if (!set) return false;
  const arena_piece piece = take(vertices.size_bytes(), 16);
  if (!piece.buffer) return false;
  std::memcpy(piece.mapped, vertices.data(), vertices.size_bytes());
  // Opened only now, because the steps above may have closed it. From here on only state settings
  // and the draw itself are recorded.
  begin_rendering(on);
  const SDL_Rect area = scissor();
  const VkRect2D rect{{area.x, area.y},
                      {static_cast<uint32_t>(area.w), static_cast<uint32_t>(area.h)}};
  vk.vkCmdSetScissor(cmd, 0, 1, &rect);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
  // Starts as zeros, so bytes that the caller didn't supply are 0 and don't carry over from an
  // earlier draw.
  std::array<uint8_t, push_bytes> block{};
  if (st) {
    std::memcpy(block.data(), st->uniforms.data(), st->uniform_bytes);
  } else if (push) {
    std::memcpy(block.data(), push, std::min(push_size, push_bytes));
  }
  vk.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_bytes, block.data());
  vk.vkCmdBindVertexBuffers(cmd, 0, 1, &piece.buffer, &piece.offset);
  vk.vkCmdDraw(cmd, static_cast<uint32_t>(vertices.size()), 1, 0, 0);
  return true;
}

// Replaces the swapchain with one that fits the window as it is now. The old one is destroyed
// first, as a surface carries one at a time. It can return true without a swapchain when the
// surface has no area, so callers must test `swapchain` before using it.
bool vk_renderer::state::make_swapchain() {
  drop_swapchain();
  int width = 0;
  int height = 0;
  SDL_Vulkan_GetDrawableSize(window, &width, &height);
  VkSurfaceCapabilitiesKHR caps{};
  if (!check(vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(native.physical, surface, &caps),
             "no surface facts"))
    return false;
  VkExtent2D extent = caps.currentExtent;
  // This special value means that the surface takes its size from the swapchain. The window's
  // drawable size is used then, held within the surface's limits.
  if (extent.width == UINT32_MAX) {
    extent.width = std::clamp<uint32_t>(static_cast<uint32_t>(std::max(width, 0)),
                                        caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp<uint32_t>(static_cast<uint32_t>(std::max(height, 0)),
                                         caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0) return true;  // minimised: nothing to show
  uint32_t count = 0;
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(native.physical, surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(native.physical, surface, &count, formats.data());
  if (formats.empty()) return failed(VK_ERROR_FORMAT_NOT_SUPPORTED, "no surface format");
  VkSurfaceFormatKHR chosen = formats[0];
  // Prefers the window picture's own format; otherwise the surface's first format is taken, and
  // the blit converts between the two.
  for (const VkSurfaceFormatKHR& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM) chosen = f;
  uint32_t modes_count = 0;
  vk.vkGetPhysicalDeviceSurfacePresentModesKHR(native.physical, surface, &modes_count, nullptr);
  std::vector<VkPresentModeKHR> modes(modes_count);
  vk.vkGetPhysicalDeviceSurfacePresentModesKHR(native.physical, surface, &modes_count,
                                               modes.data());
  // FIFO waits for the display and is the one mode that every Vulkan surface supports, so it needs
  // no look in the list.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (!vsync_on) {
    // Without vsync, mailbox is tried before immediate. The test for FIFO keeps the first match,
    // so with both on offer mailbox stays. With neither, FIFO remains and frames still wait for
    // the display.
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
      if (std::find(modes.begin(), modes.end(), m) != modes.end() &&
          mode == VK_PRESENT_MODE_FIFO_KHR)
        mode = m;
  }
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface;
  info.minImageCount = std::max(caps.minImageCount, 2u);
  // A maximum of 0 means there is no upper limit, so it must not be used to cap the count.
  if (caps.maxImageCount > 0) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // The images are only ever written by the blit in present(), never rendered to, so they need no
  // views.
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
    info.compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  if (!check(vk.vkCreateSwapchainKHR(native.device, &info, nullptr, &swapchain), "no swapchain"))
    return false;
  uint32_t images = 0;
  vk.vkGetSwapchainImagesKHR(native.device, swapchain, &images, nullptr);
  swapchain_images.resize(images);
  vk.vkGetSwapchainImagesKHR(native.device, swapchain, &images, swapchain_images.data());
  swapchain_format = chosen.format;
  swapchain_extent = extent;
  swapchain_stale = false;
  ++swapchains;
  return true;
}

// Waits for the whole device, since a frame in flight may still use the images. The image handles
// belong to the swapchain and are just forgotten.
void vk_renderer::state::drop_swapchain() {
  if (!swapchain) return;
  vk.vkDeviceWaitIdle(native.device);
  vk.vkDestroySwapchainKHR(native.device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
  swapchain_images.clear();
}

// ---- the renderer

vk_renderer::vk_renderer(std::unique_ptr<state> s) : s_(std::move(s)) {}

// Finishes a frame still being recorded, so draws into textures aren't lost. A lost device is not
// given more work. The state's own destructor then does the cleanup.
vk_renderer::~vk_renderer() {
  if (s_->recording && !s_->lost) s_->submit_and_wait();
}

namespace {

// The steps shared by both create functions. On failure the state dies with this function's
// parameter, which frees whatever start() had made.
std::unique_ptr<vk_renderer::state> started(std::unique_ptr<vk_renderer::state> s, int width,
                                            int height) {
  if (!s->start() || !s->make_window_picture(width, height)) return nullptr;
  return s;
}

}  // namespace

// The order matters: the instance needs SDL's surface extensions, the surface needs the instance,
// and only with a surface can the queue be asked whether it can present to it. Every early return
// drops `s`, which cleans up.
std::unique_ptr<vk_renderer> vk_renderer::create(SDL_Window* window, const char* driver,
                                                 bool debug) {
  unsigned count = 0;
  // The first call asks only for the number of names; the second one below fills in the names
  // themselves.
  if (!window || !SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return nullptr;
  std::vector<const char*> extensions(count);
  if (!SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data())) return nullptr;
  auto s = std::make_unique<state>();
  s->window = window;
  s->dev = gpu::create_device_for(driver, debug, extensions, true);
  if (!s->dev) {
    SDL_SetError("%s", gpu::last_error());
    return nullptr;
  }
  s->owns_device = true;
  const gpu::native_device native = gpu::native(s->dev);
  if (!SDL_Vulkan_CreateSurface(window, native.instance, &s->surface)) return nullptr;
  int width = 0;
  int height = 0;
  SDL_Vulkan_GetDrawableSize(window, &width, &height);
  s = started(std::move(s), width, height);
  if (!s) return nullptr;
  VkBool32 presents = VK_FALSE;
  s->vk.vkGetPhysicalDeviceSurfaceSupportKHR(s->native.physical, s->native.queue_family, s->surface,
                                             &presents);
  if (!presents) {
    SDL_SetError("the Vulkan device can't show pictures in this window");
    return nullptr;
  }
  if (!s->make_swapchain()) return nullptr;
  return std::unique_ptr<vk_renderer>(new vk_renderer(std::move(s)));
}

// With no window there are no semaphores, no surface and no swapchain. Draws land in a window
// picture of the given size, which read_pixels() can fetch.
std::unique_ptr<vk_renderer> vk_renderer::create_offscreen(int width, int height, bool debug) {
  auto s = std::make_unique<state>();
  s->dev = gpu::create_device_for(nullptr, debug, {}, true);
  if (!s->dev) {
    SDL_SetError("%s", gpu::last_error());
    return nullptr;
  }
  s->owns_device = true;
  s = started(std::move(s), width, height);
  if (!s) return nullptr;
  return std::unique_ptr<vk_renderer>(new vk_renderer(std::move(s)));
}

int vk_renderer::max_texture_size() const {
  return s_->max_side;
}

gpu::device* vk_renderer::gpu_device() const {
  return s_->dev;
}

// The pixels are undefined until update_texture() or a clear writes them. Blend starts as none and
// scale as linear.
texture* vk_renderer::create_texture(pixel_format format, texture_access access, int width,
                                     int height) {
  if (s_->lost) {
    SDL_SetError("%s", lost_text);
    return nullptr;
  }
  auto* tex = new vk_texture;
  tex->format = format;
  tex->access = access;
  if (!s_->make_image(*tex, format_of(format), width, height)) {
    delete tex;
    return nullptr;
  }
  return tex;
}

// Lets a texture of the GPU device be drawn without a copy. Only the handles are taken, so the
// source has to outlive the wrapper. The `wrapped` mark keeps it from being updated, used as a
// target or freed here.
texture* vk_renderer::wrap_gpu_texture(gpu::texture* source) {
  if (!source) {
    SDL_SetError("no texture to wrap");
    return nullptr;
  }
  auto* tex = new vk_texture;
  tex->format = pixel_format::abgr8888;
  tex->access = texture_access::streaming;
  tex->wrapped = true;
  tex->fresh = false;  // the device's textures live in the general layout already
  tex->image = gpu::native_image(source);
  tex->view = gpu::native_view(source);
  tex->vk_format = VK_FORMAT_R8G8B8A8_UNORM;
  tex->width = static_cast<int>(gpu::texture_width(source));
  tex->height = static_cast<int>(gpu::texture_height(source));
  return tex;
}

// Null is ignored. If the texture was the target, drawing goes back to the window picture. An open
// rendering into it is ended, as `rendering` would otherwise point at a dead texture.
void vk_renderer::destroy_texture(texture* tex) {
  if (!tex) return;
  vk_texture* vt = as_vk(tex);
  if (s_->target == vt) s_->target = nullptr;
  if (s_->rendering == vt) s_->end_rendering();
  // A frame recorded or running may still use it.
  if (s_->recording || s_->submitted) {
    s_->textures_to_free.push_back(vt);
    return;
  }
  s_->free_image(*vt);
  delete vt;
}

// Copies the pixels into frame memory now and records the upload between the draws, so earlier
// draws show the old contents and later ones the new. The caller's pixels are free again on
// return. The area must lie wholly inside the texture; it is not cut to fit.
bool vk_renderer::update_texture(texture* tex, const SDL_Rect* area, const void* pixels,
                                 int pitch) {
  vk_texture* vt = as_vk(tex);
  if (!vt || vt->wrapped) {
    SDL_SetError("that texture can't be written");
    return false;
  }
  SDL_Rect whole{0, 0, vt->width, vt->height};
  SDL_Rect part = area ? *area : whole;
  SDL_Rect inside{};
  if (!SDL_IntersectRect(&part, &whole, &inside) || inside.w != part.w || inside.h != part.h) {
    // SDL reports an empty rectangle as not intersecting, so this tells a harmless update of
    // nothing from one that lies outside.
    if (part.w <= 0 || part.h <= 0) return true;
    SDL_SetError("an update outside the texture");
    return false;
  }
  if (!pixels || pitch < part.w * 4) {
    SDL_SetError("no pixels to update with");
    return false;
  }
  if (!s_->begin_frame()) return false;
  const VkDeviceSize row = static_cast<VkDeviceSize>(part.w) * 4;
  const arena_piece piece = s_->take(row * static_cast<VkDeviceSize>(part.h), 16);
  if (!piece.buffer) return false;
  // Row by row, because the caller's pitch may be larger than a row while the upload buffer is
  // packed: an area 10 pixels wide takes 40 bytes a row, even with a pitch of 64.
  for (int y = 0; y < part.h; ++y)
    std::memcpy(piece.mapped + row * static_cast<VkDeviceSize>(y),
                static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, row);
  s_->end_rendering();
  make_general(s_->vk, s_->cmd, *vt);
  VkBufferImageCopy copy{};
  copy.bufferOffset = piece.offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageOffset = {part.x, part.y, 0};
  copy.imageExtent = {static_cast<uint32_t>(part.w), static_cast<uint32_t>(part.h), 1};
  // Draws recorded earlier may still sample this texture, so they have to finish before the copy
  // overwrites it. The second barrier makes the new pixels visible to later draws.
  s_->barrier();
  s_->vk.vkCmdCopyBufferToImage(s_->cmd, piece.buffer, vt->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                                &copy);
  s_->barrier();
  return true;
}

bool vk_renderer::set_texture_blend(texture* tex, blend_mode mode) {
  if (!tex) return false;
  as_vk(tex)->blend = mode;
  return true;
}

bool vk_renderer::set_texture_scale(texture* tex, scale_mode mode) {
  if (!tex) return false;
  as_vk(tex)->scale = mode;
  return true;
}

// Null means the window picture. Only a texture created with target access is accepted, and a
// refusal leaves the old target in place. No rendering is switched yet; the next draw or clear
// does that.
bool vk_renderer::set_target(texture* target) {
  vk_texture* vt = as_vk(target);
  if (vt && (vt->wrapped || vt->access != texture_access::target)) {
    SDL_SetError("that texture is not a render target");
    return false;
  }
  s_->target = vt;
  return true;
}

texture* vk_renderer::target() const {
  return s_->target;
}

bool vk_renderer::output_size(int& width, int& height) const {
  s_->output(width, height);
  return true;
}

// Null turns clipping off. The rectangle is kept in logical units and scissor() converts it at
// each draw.
bool vk_renderer::set_clip(const SDL_Rect* clip) {
  s_->clip_on = clip != nullptr;
  if (clip) s_->clip = *clip;
  return true;
}

bool vk_renderer::clip(SDL_Rect& clip) const {
  clip = s_->clip_on ? s_->clip : SDL_Rect{};
  return s_->clip_on;
}

// A zero or negative side turns logical scaling off altogether: (640, 0) is stored as 0, 0. So a
// test of one side is enough elsewhere, as in copy().
bool vk_renderer::set_logical_size(int width, int height) {
  s_->logical_w = std::max(0, width);
  s_->logical_h = std::max(0, height);
  if (s_->logical_w == 0 || s_->logical_h == 0) s_->logical_w = s_->logical_h = 0;
  return true;
}

void vk_renderer::logical_size(int& width, int& height) const {
  width = s_->logical_w;
  height = s_->logical_h;
}

// Mouse positions reach the host in window units, which no logical size
// changes here: they need no conversion back.
void vk_renderer::logical_to_window(float x, float y, int& window_x, int& window_y) const {
  // The cast drops the fraction: 12.9 becomes 12.
  window_x = static_cast<int>(x);
  window_y = static_cast<int>(y);
}

bool vk_renderer::set_draw_colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  s_->colour[0] = r;
  s_->colour[1] = g;
  s_->colour[2] = b;
  s_->colour[3] = a;
  return true;
}

bool vk_renderer::set_draw_blend(blend_mode mode) {
  s_->draw_blend = mode;
  return true;
}

// Fills the whole target with the draw colour, letterbox bars included. The clip has no effect,
// since vkCmdClearAttachments ignores the scissor, and neither does the blend mode. It runs inside
// the open rendering, so draws before and after it keep their order.
bool vk_renderer::clear() {
  if (!s_->begin_frame()) return false;
  vk_texture& on = s_->target ? *s_->target : s_->window_picture;
  s_->begin_rendering(on);
  VkClearAttachment attachment{};
  attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  attachment.colorAttachment = 0;
  for (int i = 0; i < 4; ++i)
    attachment.clearValue.color.float32[i] = static_cast<float>(s_->colour[i]) / 255.0f;
  VkClearRect rect{};
  rect.rect = {{0, 0}, {static_cast<uint32_t>(on.width), static_cast<uint32_t>(on.height)}};
  rect.layerCount = 1;
  s_->vk.vkCmdClearAttachments(s_->cmd, 1, &attachment, 1, &rect);
  return true;
}

namespace {

// Two triangles over a rectangle of target pixels, in clip space.
void quad(std::array<vertex, 6>& out, float x0, float y0, float x1, float y1, float u0, float v0,
          float u1, float v1, const float colour[4], int width, int height) {
  // Maps 0 to width onto -1 to 1: at a width of 800, x = 200 gives 200 / 800 x 2 - 1 = -0.5. In
  // Vulkan y = -1 is the top, so y takes the same formula without a flip.
  const auto cx = [&](float x) { return x / static_cast<float>(width) * 2.0f - 1.0f; };
  const auto cy = [&](float y) { return y / static_cast<float>(height) * 2.0f - 1.0f; };
  const vertex a{cx(x0), cy(y0), colour[0], colour[1], colour[2], colour[3], u0, v0};
  const vertex b{cx(x1), cy(y0), colour[0], colour[1], colour[2], colour[3], u1, v0};
  const vertex c{cx(x1), cy(y1), colour[0], colour[1], colour[2], colour[3], u1, v1};
  const vertex d{cx(x0), cy(y1), colour[0], colour[1], colour[2], colour[3], u0, v1};
  out = {a, b, c, a, c, d};
}

}  // namespace

// A quad in the draw colour, with the renderer's own blend mode. All corners use texture position
// 0.5, the middle of the white texel.
bool vk_renderer::fill_rect(const SDL_FRect& rect) {
  float sx, sy, ox, oy;
  s_->transform(sx, sy, ox, oy);
  int width = 0;
  int height = 0;
  s_->output(width, height);
  const float colour[4] = {s_->colour[0] / 255.0f, s_->colour[1] / 255.0f, s_->colour[2] / 255.0f,
                           s_->colour[3] / 255.0f};
  std::array<vertex, 6> vertices;
  quad(vertices, rect.x * sx + ox, rect.y * sy + oy, (rect.x + rect.w) * sx + ox,
       (rect.y + rect.h) * sy + oy, 0.5f, 0.5f, 0.5f, 0.5f, colour, width, height);
  return s_->draw(nullptr, vertices, s_->draw_blend, shader_kind::sampled, nullptr, 0);
}

// Draws part of a texture, stretched to the destination, with the texture's own blend mode. A null
// source takes the whole texture. The draw colour plays no part, as the corners are white. Empty
// rectangles count as drawn.
bool vk_renderer::copy(texture* tex, const SDL_Rect* source, const SDL_FRect* destination) {
  vk_texture* vt = as_vk(tex);
  if (!vt) {
    SDL_SetError("no texture to copy");
    return false;
  }
  const SDL_Rect from = source ? *source : SDL_Rect{0, 0, vt->width, vt->height};
  float sx, sy, ox, oy;
  s_->transform(sx, sy, ox, oy);
  int width = 0;
  int height = 0;
  s_->output(width, height);
  SDL_FRect to{};
  if (destination) {
    to = *destination;
  } else if (s_->logical_w > 0) {
    // Without a destination the copy fills the logical area. This is in logical units too, as the
    // scaling below applies to it.
    to = {0.0f, 0.0f, static_cast<float>(s_->logical_w), static_cast<float>(s_->logical_h)};
  } else {
    to = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  }
  if (from.w <= 0 || from.h <= 0 || to.w <= 0.0f || to.h <= 0.0f) return true;
  const float x0 = to.x * sx + ox;
  const float y0 = to.y * sy + oy;
  const float w = to.w * sx;
  const float h = to.h * sy;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::array<vertex, 6> vertices;
  const float tw = static_cast<float>(vt->width);
  const float th = static_cast<float>(vt->height);
  quad(vertices, x0, y0, x0 + w, y0 + h, static_cast<float>(from.x) / tw,
       static_cast<float>(from.y) / th, static_cast<float>(from.x + from.w) / tw,
       static_cast<float>(from.y + from.h) / th, white, width, height);
  if (vt->scale == scale_mode::nearest && !s_->current_state) {
    // The target's origin, the source texels per target pixel, and the source's origin. For 32
    // texels drawn 64 pixels wide the step is 32 / 64 = 0.5. A render state has its own uniforms
    // in this block, so the path is closed while one is set.
    const float rule[6] = {x0,
                           y0,
                           static_cast<float>(from.w) / w,
                           static_cast<float>(from.h) / h,
                           static_cast<float>(from.x),
                           static_cast<float>(from.y)};
    return s_->draw(vt, vertices, vt->blend, shader_kind::nearest_copy, rule, sizeof rule);
  }
  // True for an unscaled copy at whole pixels: 256x256 drawn 256x256 at (10, 20) qualifies, while
  // at x = 10.5 each pixel lies between two texels and linear filtering is kept.
  const bool texel_centres = w == static_cast<float>(from.w) && h == static_cast<float>(from.h) &&
                             x0 == std::floor(x0) && y0 == std::floor(y0);
  return s_->draw(vt, vertices, vt->blend, shader_kind::sampled, nullptr, 0, texel_centres);
}

// Expands the indices into a flat list and converts positions to clip space. Texture coordinates
// are already fractions and pass unchanged. A bad index rejects the whole call before anything is
// recorded. Without a texture the renderer's draw blend applies.
bool vk_renderer::geometry(texture* tex, std::span<const SDL_Vertex> vertices,
                           std::span<const int> indices) {
  float sx, sy, ox, oy;
  s_->transform(sx, sy, ox, oy);
  int width = 0;
  int height = 0;
  s_->output(width, height);
  std::vector<vertex> out;
  out.reserve(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const int at = indices[i];
    if (at < 0 || static_cast<size_t>(at) >= vertices.size()) {
      SDL_SetError("a triangle index outside the vertices");
      return false;
    }
    const SDL_Vertex& v = vertices[static_cast<size_t>(at)];
    out.push_back({(v.position.x * sx + ox) / static_cast<float>(width) * 2.0f - 1.0f,
                   (v.position.y * sy + oy) / static_cast<float>(height) * 2.0f - 1.0f,
                   v.color.r / 255.0f, v.color.g / 255.0f, v.color.b / 255.0f, v.color.a / 255.0f,
                   v.tex_coord.x, v.tex_coord.y});
  }
  // Drops an unfinished triangle at the end: 7 indices leave 6 vertices.
  out.resize(out.size() / 3 * 3);
  vk_texture* vt = as_vk(tex);
  const blend_mode blend = vt ? vt->blend : s_->draw_blend;
  return s_->draw(vt, out, blend, shader_kind::sampled, nullptr, 0);
}

// Reads back the current target, cut to its bounds. This ends the frame's recording and waits for
// the GPU, so it is slow, and later draws start a new recording. An area wholly outside leaves
// `pixels` untouched and returns true.
bool vk_renderer::read_pixels(const SDL_Rect* area, pixel_format format, void* pixels, int pitch) {
  if (!s_->begin_frame()) return false;
  vk_texture& on = s_->target ? *s_->target : s_->window_picture;
  const SDL_Rect whole{0, 0, on.width, on.height};
  SDL_Rect part{};
  if (!SDL_IntersectRect(area ? area : &whole, &whole, &part)) return true;
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(part.w) * part.h * 4;
  if (bytes > s_->readback_size) {
    // The old buffer may be in use by recorded commands, so the frame is finished before the
    // buffer is replaced. Recording is opened again afterwards for the copy.
    s_->submit_and_wait();
    if (s_->readback) s_->vk.vkDestroyBuffer(s_->native.device, s_->readback, nullptr);
    if (s_->readback_memory) s_->vk.vkFreeMemory(s_->native.device, s_->readback_memory, nullptr);
    s_->readback = VK_NULL_HANDLE;
    s_->readback_memory = VK_NULL_HANDLE;
    s_->readback_size = 0;
    if (!s_->buffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT, bytes, s_->readback, s_->readback_memory,
                    s_->readback_mapped))
      return false;
    // Set only after the new buffer exists, so a failed allocation leaves a size of 0 and the next
    // read tries again.
    s_->readback_size = bytes;
    if (!s_->begin_frame()) return false;
  }
  s_->end_rendering();
  make_general(s_->vk, s_->cmd, on);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageOffset = {part.x, part.y, 0};
  copy.imageExtent = {static_cast<uint32_t>(part.w), static_cast<uint32_t>(part.h), 1};
  s_->vk.vkCmdCopyImageToBuffer(s_->cmd, on.image, VK_IMAGE_LAYOUT_GENERAL, s_->readback, 1, &copy);
  s_->barrier();
  if (!s_->submit_and_wait()) return false;
  // The picture's bytes are B, G, R, A (ARGB8888) or R, G, B, A (ABGR8888).
  const bool swap = format_of(format) != on.vk_format;
  // The buffer's rows are packed with no gap, while the caller's rows lie `pitch` bytes apart.
  for (int y = 0; y < part.h; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(
        s_->readback_mapped + static_cast<size_t>(y) * static_cast<size_t>(part.w) * 4);
    auto* to =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
    for (int x = 0; x < part.w; ++x) {
      const uint32_t p = from[x];
      // Exchanges the lowest and third bytes and keeps green and alpha: 0xff102030 becomes
      // 0xff302010. The same step works in both directions.
      to[x] = swap ? (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) : p;
    }
  }
  return true;
}

// Only the shader module is made here; pipelines follow at the first draw for each blend and
// format. Unused texture slots stay null, and descriptors() puts the drawn texture there.
render_state* vk_renderer::create_render_state(const render_state_info& info) {
  if (info.extra_samplers < 0 || info.extra_samplers > 2) {
    SDL_SetError("at most 2 extra samplers");
    return nullptr;
  }
  VkShaderModule module = s_->shader(info.spirv);
  if (!module) return nullptr;
  auto* made = new render_state;
  made->module = module;
  made->extra_samplers = info.extra_samplers;
  for (int i = 0; i < info.extra_samplers; ++i)
    made->extra_textures[static_cast<size_t>(i)] = info.extra_textures[static_cast<size_t>(i)];
  return made;
}

// Waits for the GPU first, as a recorded or running frame may use the state's pipelines. If the
// state was the current one, drawing goes back to the built-in shaders.
void vk_renderer::destroy_render_state(render_state* st) {
  if (!st) return;
  if (s_->current_state == st) s_->current_state = nullptr;
  s_->submit_and_wait();
  for (auto it = s_->pipelines.begin(); it != s_->pipelines.end();) {
    if (std::get<2>(it->first) == st) {
      s_->vk.vkDestroyPipeline(s_->native.device, it->second, nullptr);
      // erase() returns the next entry, which keeps the loop valid while it removes entries.
      it = s_->pipelines.erase(it);
    } else {
      ++it;
    }
  }
  s_->vk.vkDestroyShaderModule(s_->native.device, st->module, nullptr);
  delete st;
}

// Copies the block, so the data needn't outlive the call. Later draws with this state push it. A
// shorter block than before also shortens what is pushed: the rest is zeros.
bool vk_renderer::set_render_state_uniforms(render_state* st, const void* data, uint32_t bytes) {
  if (!st || bytes > push_bytes) {
    SDL_SetError("a uniform block of at most %u bytes", push_bytes);
    return false;
  }
  std::memcpy(st->uniforms.data(), data, bytes);
  st->uniform_bytes = bytes;
  return true;
}

// Null returns to the built-in shaders. The pointer is kept, not copied, so the state must live
// while it is set.
bool vk_renderer::set_render_state(render_state* st) {
  s_->current_state = st;
  return true;
}

// Ends the frame. Offscreen it just submits and waits. For a window it acquires a swapchain image,
// blits the window picture into it, submits, and queues it for display without waiting for the
// GPU; the next begin_frame() does the waiting.
bool vk_renderer::present() {
  if (!s_->begin_frame()) return false;
  if (!s_->window) return s_->submit_and_wait();
  state& s = *s_;
  int width = 0;
  int height = 0;
  SDL_Vulkan_GetDrawableSize(s.window, &width, &height);
  const bool resized = width != s.window_picture.width || height != s.window_picture.height;
  if (s.swapchain_stale || resized ||
      (width > 0 && height > 0 &&
       (s.swapchain_extent.width != static_cast<uint32_t>(width) ||
        s.swapchain_extent.height != static_cast<uint32_t>(height)))) {
    // Everything must have finished before the swapchain and the window picture are replaced. No
    // image has been acquired yet at this point, so the semaphores aren't involved.
    if (!s.submit_and_wait()) return false;
    if (!s.make_swapchain()) return false;
    if (resized && width > 0 && height > 0 && !s.make_window_picture(width, height)) return false;
    return true;  // this frame was drawn for the old size; the next one shows
  }
  // Nothing to show on, but the frame is still run so that draws into textures take effect.
  if (!s.swapchain) return s.submit_and_wait();
  uint32_t index = 0;
  VkResult result = s.vk.vkAcquireNextImageKHR(s.native.device, s.swapchain, UINT64_MAX, s.acquired,
                                               VK_NULL_HANDLE, &index);
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    s.swapchain_stale = true;
    return s.submit_and_wait();
  }
  // A suboptimal image can still be shown, so this frame goes on and the swapchain is rebuilt at
  // the next present. It must be caught before check(), which would treat it as an error.
  if (result == VK_SUBOPTIMAL_KHR)
    s.swapchain_stale = true;
  else if (!s.check(result, "no swapchain picture"))
    return false;
  s.end_rendering();
  const VkImage image = s.swapchain_images[index];
  VkImageMemoryBarrier move{};
  move.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  move.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // The blit covers the whole image, so its old contents needn't be kept.
  move.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  move.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  move.srcQueueFamilyIndex = move.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  move.image = image;
  move.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Starts at the transfer stage, the one where the submission waits for `acquired`, so the layout
  // change can't run before the image is free.
  s.vk.vkCmdPipelineBarrier(s.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            0, 0, nullptr, 0, nullptr, 1, &move);
  make_general(s.vk, s.cmd, s.window_picture);
  VkImageBlit blit{};
  blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {s.window_picture.width, s.window_picture.height, 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(s.swapchain_extent.width),
                        static_cast<int32_t>(s.swapchain_extent.height), 1};
  // Picture and swapchain normally have the same size, so nearest copies pixel for pixel.
  s.vk.vkCmdBlitImage(s.cmd, s.window_picture.image, VK_IMAGE_LAYOUT_GENERAL, image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
  move.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  move.dstAccessMask = 0;
  move.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  move.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  s.vk.vkCmdPipelineBarrier(s.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1,
                            &move);
  s.recording = false;
  if (!s.check(s.vk.vkEndCommandBuffer(s.cmd), "no command recording")) return false;
  // Only the blit has to wait for the swapchain image; the drawing before it may start earlier.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &s.acquired;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &s.cmd;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &s.drawn;
  if (!s.check(s.vk.vkQueueSubmit(s.native.queue, 1, &submit, s.done), "no submission"))
    return false;
  s.submitted = true;
  VkPresentInfoKHR show{};
  show.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  show.waitSemaphoreCount = 1;
  show.pWaitSemaphores = &s.drawn;
  show.swapchainCount = 1;
  show.pSwapchains = &s.swapchain;
  show.pImageIndices = &index;
  result = s.vk.vkQueuePresentKHR(s.native.queue, &show);
  // The frame was submitted all the same, so this is no failure; the rebuild is left to the next
  // present().
  if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
    s.swapchain_stale = true;
    return true;
  }
  return s.check(result, "no present");
}

// The present mode is fixed when a swapchain is made, so a change only marks it stale and
// present() rebuilds it. The early return spares that rebuild when nothing changes.
bool vk_renderer::set_vsync(bool on) {
  if (s_->vsync_on == on) return true;
  s_->vsync_on = on;
  s_->swapchain_stale = true;
  return true;
}

bool vk_renderer::vsync() const {
  return s_->vsync_on;
}

bool vk_renderer::lost() const {
  return s_->lost;
}

// Puts the renderer in the same state as a real device loss: begin_frame() and create_texture()
// fail from now on, and the destructor submits no more work.
void vk_renderer::declare_lost() {
  s_->lost = true;
}

// Counts the swapchains built so far, the first included, so a caller can tell whether a resize or
// vsync change has led to a new one.
int vk_renderer::swapchains_made() const {
  return s_->swapchains;
}

}  // namespace kxr
