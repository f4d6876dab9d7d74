// Storage buffers, transfer buffers and their cycling, textures and compute
// pipelines.
#include <cstring>

#include "video/gpu/vulkan_objects.h"

namespace gpu {

namespace {

// A buffer with memory of the wanted kind bound to it; false (handles null)
// on failure.
bool make_vk_buffer(device& dev, uint64_t size, VkBufferUsageFlags usage,
                    std::span<const VkMemoryPropertyFlags> kinds, VkBuffer& out,
                    VkDeviceMemory& memory) {
  // Three steps that must keep this order: create the buffer, ask what memory it needs, then
  // allocate and bind. The memory types a buffer may use are known only after it exists.
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = dev.vk.vkCreateBuffer(dev.handle, &info, nullptr, &out);
  if (result != VK_SUCCESS) {
    out = VK_NULL_HANDLE;
    return fail("a buffer of %llu bytes (%s)", static_cast<unsigned long long>(size),
                result_text(result));
  }
  // The size needed may be larger than the size asked for, and memoryTypeBits limits which memory
  // types are allowed; both feed the allocation below.
  VkMemoryRequirements needs{};
  dev.vk.vkGetBufferMemoryRequirements(dev.handle, out, &needs);
  memory_choice choice;
  // Kinds are tried in the order given, best first, and the first match wins. With device-local
  // followed by 0, any allowed type serves once no device-local one fits.
  for (VkMemoryPropertyFlags kind : kinds) {
    choice = dev.memory_type(needs.memoryTypeBits, kind);
    if (choice.found) break;
  }
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = choice.type;
  // When no kind matched, choice.type names no usable memory, so the allocation is skipped and an
  // out-of-memory result stands in, which sends control through the same cleanup as a real
  // failure.
  result = choice.found ? dev.vk.vkAllocateMemory(dev.handle, &allocate, nullptr, &memory)
                        : VK_ERROR_OUT_OF_DEVICE_MEMORY;
  if (result == VK_SUCCESS) result = dev.vk.vkBindBufferMemory(dev.handle, out, memory, 0);
  if (result != VK_SUCCESS) {
    if (memory) dev.vk.vkFreeMemory(dev.handle, memory, nullptr);
    dev.vk.vkDestroyBuffer(dev.handle, out, nullptr);
    // Both handles go back to null because the caller's object outlives this call, and its
    // destroy() would free again whatever is not null.
    out = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    return fail("memory for a buffer of %llu bytes (%s)", static_cast<unsigned long long>(size),
                result_text(result));
  }
  return true;
}

// Makes one mapped buffer of the owner's size. A transfer buffer can have several of these, so
// that the host can write a new one while the device still reads an older one.
transfer_backing* make_backing(device& dev, const transfer_buffer& owner) {
  auto backing = std::make_unique<transfer_backing>();
  // Host-visible memory can be mapped, and coherent memory needs no flush or invalidate calls.
  // Both kinds tried below include these bits, and unmap_transfer_buffer relies on that to do
  // nothing.
  constexpr VkMemoryPropertyFlags visible =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  bool download = owner.usage == transfer_usage::download;
  // Downloads are read by the host: cached memory where there is some.
  const VkMemoryPropertyFlags kinds[] = {
      download ? visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT : visible, visible};
  // The direction is seen from the device: a download is written by a copy, so it is the
  // destination; an upload is the source.
  VkBufferUsageFlags usage =
      download ? VK_BUFFER_USAGE_TRANSFER_DST_BIT : VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (!make_vk_buffer(dev, owner.size, usage, kinds, backing->handle, backing->memory))
    return nullptr;
  // Mapped once for its whole size and left so. No unmap is needed in destroy(), as freeing the
  // memory ends the mapping.
  VkResult result =
      dev.vk.vkMapMemory(dev.handle, backing->memory, 0, VK_WHOLE_SIZE, 0, &backing->mapped);
  if (result != VK_SUCCESS) {
    // Direct destruction is fine here, since no command has used the backing yet. The unique_ptr
    // frees only the C++ object, not the Vulkan handles.
    backing->destroy(dev);
    fail("mapping a transfer buffer (%s)", result_text(result));
    return nullptr;
  }
  // The caller owns the result from here and must put it into the owner's list, which is what
  // later releases it.
  return backing.release();
}

// The words of one SPIR-V instruction.
uint32_t instruction(uint32_t words, uint32_t opcode) {
  // The word count sits in the high half and the opcode in the low half. For example, 4 words of
  // opcode 16 give 0x00040010. The count includes this first word.
  return words << 16 | opcode;
}

constexpr uint32_t op_entry_point = 15;
constexpr uint32_t op_execution_mode = 16;
constexpr uint32_t op_capability = 17;
constexpr uint32_t capability_denorm_preserve = 4464;
constexpr uint32_t mode_denorm_preserve = 4459;
constexpr uint32_t mode_denorm_flush = 4460;
constexpr uint32_t model_gl_compute = 5;

}  // namespace

// Returns a copy of the module in which the named compute entry point preserves 32-bit denormals.
// A module that is too old, malformed, lacks the entry point or already sets a 32-bit denormal
// mode comes back unchanged, so the caller can use the result without a check.
std::vector<uint32_t> with_denormals_kept(std::span<const uint32_t> code, const char* entry) {
  std::vector<uint32_t> words(code.begin(), code.end());
  // The float controls are core from SPIR-V 1.4 on (our shaders are 1.6).
  if (words.size() < 5 || words[1] < 0x00010400) return words;
  // Walk the instructions once: where capabilities end, which entry point is
  // ours, where the entry points end, and whether a float mode is set.
  size_t capabilities_end = 0, entries_end = 0;
  // Ids are unsigned 32-bit words, so the wider signed type leaves -1 free to mean that no entry
  // point matched.
  int64_t entry_id = -1;
  bool has_capability = false, has_mode = false;
  // The header takes the first five words, so instructions start at index 5.
  for (size_t at = 5; at < words.size();) {
    uint32_t count = words[at] >> 16, opcode = words[at] & 0xffff;
    // A count of zero would keep the loop in place for ever, and one past the end would read
    // outside the vector; either way the unedited copy is returned.
    if (count == 0 || at + count > words.size()) return words;
    if (opcode == op_capability) {
      capabilities_end = at + count;
      // Declared already, the capability is not added a second time; the mode alone is inserted.
      if (count >= 2 && words[at + 1] == capability_denorm_preserve) has_capability = true;
    } else if (opcode == op_entry_point && count >= 4) {
      // Overwritten by each entry point in turn, so it ends up behind the last one, whether or not
      // that one is ours.
      entries_end = at + count;
      const char* name = reinterpret_cast<const char*>(&words[at + 3]);
      // The name starts at the fourth word and is padded to whole words. "main" with its
      // terminator takes 5 bytes, hence two words; with nothing after it the count is 5 and room
      // is 8.
      size_t room = (count - 3) * 4;
      // strnlen proves that a terminator lies inside the instruction before strcmp runs; without
      // it a damaged name could send strcmp past the end. The model is compared too, because entry
      // points of different models may share a name.
      if (words[at + 1] == model_gl_compute && strnlen(name, room) < room &&
          std::strcmp(name, entry) == 0)
        entry_id = words[at + 2];
    } else if (opcode == op_execution_mode && count >= 4 && words[at + 3] == 32 &&
               (words[at + 2] == mode_denorm_preserve || words[at + 2] == mode_denorm_flush)) {
      // Preserve and flush both count: adding preserve beside an existing flush for the same width
      // would contradict it.
      has_mode = true;
    }
    at += count;
  }
  // Entry points must follow the capabilities in a valid module. The insertion below depends on
  // that order, so a module that breaks it is left alone.
  if (entry_id < 0 || has_mode || capabilities_end == 0 || entries_end < capabilities_end)
    return words;
  // The mode goes with the other execution modes, right after the entry
  // points; the capability after the others, before the extensions.
  const uint32_t mode[] = {instruction(4, op_execution_mode), static_cast<uint32_t>(entry_id),
                           mode_denorm_preserve, 32};
  // The later position is filled first so that the earlier one stays right. With capabilities
  // ending at 9 and entry points at 30, inserting 4 words at 30 leaves 9 untouched; adding the
  // capability's 2 words first would have moved 30 to 32.
  words.insert(words.begin() + static_cast<ptrdiff_t>(entries_end), std::begin(mode),
               std::end(mode));
  if (!has_capability) {
    const uint32_t capability[] = {instruction(2, op_capability), capability_denorm_preserve};
    words.insert(words.begin() + static_cast<ptrdiff_t>(capabilities_end), std::begin(capability),
                 std::end(capability));
  }
  return words;
}

// Destroys at once, so the device must be done with the buffer; release_buffer goes through the
// device's release instead. Null handles are skipped.
void buffer::destroy(device& dev) {
  if (handle) dev.vk.vkDestroyBuffer(dev.handle, handle, nullptr);
  if (memory) dev.vk.vkFreeMemory(dev.handle, memory, nullptr);
}

// Also called by make_backing when mapping fails, with both handles set and no mapping made.
void transfer_backing::destroy(device& dev) {
  if (handle) dev.vk.vkDestroyBuffer(dev.handle, handle, nullptr);
  if (memory) dev.vk.vkFreeMemory(dev.handle, memory, nullptr);
}

// The buffer's backings are released with it: each goes once its own last
// user has finished.
void transfer_buffer::destroy(device& dev) {
  for (transfer_backing* backing : backings) dev.release(backing);
  backings.clear();
}

// The view refers to the image and the image to the memory, so they go in that order. The null
// checks let create_texture call this on a half-made texture, whichever step failed.
void texture::destroy(device& dev) {
  if (view) dev.vk.vkDestroyImageView(dev.handle, view, nullptr);
  if (image) dev.vk.vkDestroyImage(dev.handle, image, nullptr);
  if (memory) dev.vk.vkFreeMemory(dev.handle, memory, nullptr);
}

// Each handle is tested on its own because create_compute_pipeline also calls this after a
// failure, when only the first of them may exist.
void compute_pipeline::destroy(device& dev) {
  if (handle) dev.vk.vkDestroyPipeline(dev.handle, handle, nullptr);
  if (layout) dev.vk.vkDestroyPipelineLayout(dev.handle, layout, nullptr);
  if (set_layout) dev.vk.vkDestroyDescriptorSetLayout(dev.handle, set_layout, nullptr);
}

buffer* create_buffer(device* dev, uint32_t usage, uint64_t size) {
  // The comma expression records the reason, drops fail()'s false and returns null, as a pointer
  // function cannot return the false itself. The checks below and in the other create functions
  // use the same form.
  if (!dev) return fail("no device"), nullptr;
  if (size == 0) return fail("a buffer of 0 bytes"), nullptr;
  if (!(usage & (buffer_compute_read | buffer_compute_write)))
    return fail("a buffer with no compute usage"), nullptr;
  dev->collect();
  auto made = std::make_unique<buffer>();
  made->size = size;
  made->usage = usage;
  // The compute usage asked for is checked and stored but does not narrow these flags: each buffer
  // can be bound as storage and be copied from or to.
  VkBufferUsageFlags flags = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                             VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // Device-local memory is preferred. The 0 asks for no property at all, so it accepts any type
  // that the buffer allows.
  const VkMemoryPropertyFlags kinds[] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
  if (!make_vk_buffer(*dev, size, flags, kinds, made->handle, made->memory)) return nullptr;
  // Entered only after everything succeeded, so a failed creation leaves no trace in the live set.
  // From here the buffer is to be given back through release_buffer.
  dev->live.insert(made.get());
  return made.release();
}

void release_buffer(device* dev, buffer* buf) {
  if (dev && buf) dev->release(buf);
}

transfer_buffer* create_transfer_buffer(device* dev, transfer_usage usage, uint64_t size) {
  if (!dev) return fail("no device"), nullptr;
  if (size == 0) return fail("a transfer buffer of 0 bytes"), nullptr;
  dev->collect();
  auto made = std::make_unique<transfer_buffer>();
  made->usage = usage;
  made->size = size;
  // One backing is made up front, so a transfer buffer that was created can be mapped without a
  // further allocation unless it cycles.
  transfer_backing* first = make_backing(*dev, *made);
  if (!first) return nullptr;
  made->backings.push_back(first);
  // Only the transfer buffer enters the live set here; its backings are reached through its own
  // list.
  dev->live.insert(made.get());
  return made.release();
}

void release_transfer_buffer(device* dev, transfer_buffer* buf) {
  if (dev && buf) dev->release(buf);
}

// The front backing is the current one. Without cycle its memory is returned even while the device
// uses it, so the caller must know that this does no harm. With cycle a busy front is swapped for
// an idle backing, whose contents are not copied over: write all that is needed. A pointer from an
// earlier map still refers to the earlier backing.
void* map_transfer_buffer(device* dev, transfer_buffer* buf, bool cycle) {
  if (!dev || !buf || buf->backings.empty()) return fail("no transfer buffer to map"), nullptr;
  dev->collect();
  if (cycle && buf->backings.front()->pending > 0) {
    // The search starts at 1 because the front was just seen to be busy. With pending counts 1, 2,
    // 0 it stops at index 2, and the swap below makes that one the front.
    size_t spare = 1;
    while (spare < buf->backings.size() && buf->backings[spare]->pending > 0) ++spare;
    // All are busy, so the list grows by one. It does not shrink again before the buffer is
    // destroyed, so its length follows the most backings ever in use at once.
    if (spare == buf->backings.size()) {
      transfer_backing* made = make_backing(*dev, *buf);
      // On failure the list and its front are as before, and make_backing has already recorded the
      // reason.
      if (!made) return nullptr;
      buf->backings.push_back(made);
    }
    std::swap(buf->backings.front(), buf->backings[spare]);
  }
  return buf->backings.front()->mapped;
}

// The memory stays mapped for the buffer's life and is coherent: nothing to
// flush.
void unmap_transfer_buffer(device*, transfer_buffer*) {}

bool texture_supports_format(const device* dev, texture_format format, uint32_t usage) {
  if (!dev || format != texture_format::r8g8b8a8_unorm) return false;
  VkFormatProperties properties{};
  dev->owner->vk.vkGetPhysicalDeviceFormatProperties(dev->physical, VK_FORMAT_R8G8B8A8_UNORM,
                                                     &properties);
  // Copying out is wanted for any usage because create_texture gives each image the transfer
  // source usage.
  VkFormatFeatureFlags wanted = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
  if (usage & texture_sampler) wanted |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  if (usage & texture_compute_write) wanted |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  // All wanted bits must be present, not just some: a format that can be sampled but not stored to
  // fails for a texture that wants both. Optimal tiling is the one tested since create_texture
  // uses it.
  return (properties.optimalTilingFeatures & wanted) == wanted;
}

// Builds in the order Vulkan needs: image, memory bound to it, view, then the layout change. A
// view can't be made of an image without memory. The texture joins the live set only after all of
// them worked.
texture* create_texture(device* dev, const texture_info& info) {
  if (!dev) return fail("no device"), nullptr;
  if (info.width == 0 || info.height == 0 || info.width > 16384 || info.height > 16384)
    return fail("a %ux%u texture", info.width, info.height), nullptr;
  if (!texture_supports_format(dev, info.format, info.usage))
    return fail("the device has no rgba8 texture for that usage"), nullptr;
  dev->collect();
  auto made = std::make_unique<texture>();
  made->info = info;
  VkImageCreateInfo image{};
  image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {info.width, info.height, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (info.usage & texture_sampler) image.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (info.usage & texture_compute_write) image.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult result = dev->vk.vkCreateImage(dev->handle, &image, nullptr, &made->image);
  if (result != VK_SUCCESS) {
    // Vulkan does not promise a usable handle after a failed create, so it is set to null before
    // the object goes.
    made->image = VK_NULL_HANDLE;
    return fail("a %ux%u texture (%s)", info.width, info.height, result_text(result)), nullptr;
  }
  VkMemoryRequirements needs{};
  dev->vk.vkGetImageMemoryRequirements(dev->handle, made->image, &needs);
  memory_choice choice =
      dev->memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Falls back to any type the image allows when none of them is device-local.
  if (!choice.found) choice = dev->memory_type(needs.memoryTypeBits, 0);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = choice.type;
  result = dev->vk.vkAllocateMemory(dev->handle, &allocate, nullptr, &made->memory);
  if (result == VK_SUCCESS)
    result = dev->vk.vkBindImageMemory(dev->handle, made->image, made->memory, 0);
  if (result == VK_SUCCESS) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = made->image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    // Colour, from mip level 0 for 1 level, from layer 0 for 1 layer: the whole image, which was
    // created with one of each. The barrier below covers the same range.
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    result = dev->vk.vkCreateImageView(dev->handle, &view, nullptr, &made->view);
  }
  if (result != VK_SUCCESS) {
    // One cleanup serves a failed allocation, bind or view, since destroy() skips what was not
    // made.
    made->destroy(*dev);
    return fail("memory for a %ux%u texture (%s)", info.width, info.height, result_text(result)),
           nullptr;
  }
  // Textures live in the general layout, where compute writes, copies and
  // sampling all may use them; the move there runs once, now.
  auto to_general = [](device& on, VkCommandBuffer cmd, void* context) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, so a new texture holds no
    // defined pixels until something writes it. Reusing this barrier on a texture already in use
    // would lose its image.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    // The lambda captures nothing; the texture comes in through the context pointer given to
    // run_now.
    barrier.image = static_cast<texture*>(context)->image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Nothing touched the image before, so the source side waits for no stage and no access. The
    // destination covers all commands, so any later use on the queue sees the finished change.
    on.vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                               &barrier);
  };
  if (!run_now(*dev, to_general, made.get())) {
    made->destroy(*dev);
    return nullptr;
  }
  dev->live.insert(made.get());
  return made.release();
}

void release_texture(device* dev, texture* tex) {
  if (dev && tex) dev->release(tex);
}

// Null gives 0, a size that create_texture refuses, so it can't be confused with a real texture's.
uint32_t texture_width(const texture* tex) {
  return tex ? tex->info.width : 0;
}
uint32_t texture_height(const texture* tex) {
  return tex ? tex->info.height : 0;
}

compute_pipeline* create_compute_pipeline(device* dev, const compute_pipeline_info& info) {
  if (!dev) return fail("no device"), nullptr;
  if (info.format != shader_format_spirv) return fail("the device takes SPIR-V only"), nullptr;
  // Five words are the SPIR-V header, and the first must be the magic number in this machine's
  // byte order; a byte-swapped module is refused.
  if (info.code.size() < 5 || info.code[0] != 0x07230203u)
    return fail("the shader is no SPIR-V module"), nullptr;
  uint32_t bindings = info.readonly_storage_buffers + info.readwrite_storage_buffers +
                      info.readwrite_storage_textures;
  // Each count is checked by itself as well as the sum, because the unsigned sum can wrap:
  // 0xffffffff and 2 add up to 1, which would pass the last test alone.
  if (info.readonly_storage_buffers > max_bindings ||
      info.readwrite_storage_buffers > max_bindings ||
      info.readwrite_storage_textures > max_bindings || bindings > max_bindings)
    return fail("a pipeline of %u bindings (at most %u)", bindings, max_bindings), nullptr;
  // The block is passed as push constants, whose size Vulkan requires to be a multiple of 4.
  if (info.uniform_bytes > max_uniform_bytes || info.uniform_bytes % 4 != 0)
    return fail("a uniform block of %u bytes (a multiple of 4, at most %u)", info.uniform_bytes,
                max_uniform_bytes),
           nullptr;
  // The same name picks the entry point in with_denormals_kept and in the pipeline stage, so both
  // must use this variable.
  const char* entry = info.entry ? info.entry : "main";
  dev->collect();
  auto made = std::make_unique<compute_pipeline>();
  // The counts stay with the pipeline because the layout loses a distinction: read-only and
  // read-write buffers have the same descriptor type.
  made->readonly_buffers = info.readonly_storage_buffers;
  made->readwrite_buffers = info.readwrite_storage_buffers;
  made->readwrite_textures = info.readwrite_storage_textures;
  made->uniform_bytes = info.uniform_bytes;

  std::vector<VkDescriptorSetLayoutBinding> slots(bindings);
  // Bindings are numbered without gaps: read-only buffers, then read-write buffers, then textures.
  // With 2, 1 and 1 of them, the read-only ones are 0 and 1, the read-write buffer is 2 and the
  // texture is 3. A shader must declare its bindings in this order, all in set 0.
  for (uint32_t i = 0; i < bindings; ++i) {
    slots[i].binding = i;
    slots[i].descriptorType = i < info.readonly_storage_buffers + info.readwrite_storage_buffers
                                  ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                  : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    slots[i].descriptorCount = 1;
    slots[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  VkDescriptorSetLayoutCreateInfo set{};
  set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set.bindingCount = bindings;
  set.pBindings = slots.data();
  VkResult result =
      dev->vk.vkCreateDescriptorSetLayout(dev->handle, &set, nullptr, &made->set_layout);
  VkPushConstantRange uniform{VK_SHADER_STAGE_COMPUTE_BIT, 0, info.uniform_bytes};
  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &made->set_layout;
  // A range of size 0 is not allowed, so without uniforms the count is 0 and the range is ignored.
  layout.pushConstantRangeCount = info.uniform_bytes > 0 ? 1 : 0;
  layout.pPushConstantRanges = &uniform;
  if (result == VK_SUCCESS)
    result = dev->vk.vkCreatePipelineLayout(dev->handle, &layout, nullptr, &made->layout);

  // The edited copy may be longer than the input, so codeSize is taken from it. It must stay alive
  // until the module has been created, as pCode points into it.
  std::vector<uint32_t> words = dev->keep_denormals
                                    ? with_denormals_kept(info.code, entry)
                                    : std::vector<uint32_t>(info.code.begin(), info.code.end());
  VkShaderModule module = VK_NULL_HANDLE;
  VkShaderModuleCreateInfo code{};
  code.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  code.codeSize = words.size() * sizeof(uint32_t);
  code.pCode = words.data();
  if (result == VK_SUCCESS)
    result = dev->vk.vkCreateShaderModule(dev->handle, &code, nullptr, &module);
  // Each step runs only if result is still success, so the first failure passes through unchanged
  // to the message at the end.
  if (result == VK_SUCCESS) {
    VkComputePipelineCreateInfo pipeline{};
    pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipeline.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipeline.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline.stage.module = module;
    pipeline.stage.pName = entry;
    pipeline.layout = made->layout;
    result = dev->vk.vkCreateComputePipelines(dev->handle, VK_NULL_HANDLE, 1, &pipeline, nullptr,
                                              &made->handle);
    // The module is needed only while the pipeline is being made, so it goes here whether or not
    // that worked.
    dev->vk.vkDestroyShaderModule(dev->handle, module, nullptr);
  }
  if (result != VK_SUCCESS) {
    made->handle = VK_NULL_HANDLE;
    // Frees whichever of the two layouts were made; the pipeline handle was set to null just
    // above, so destroy() passes over it.
    made->destroy(*dev);
    return fail("a compute pipeline (%s)", result_text(result)), nullptr;
  }
  dev->live.insert(made.get());
  return made.release();
}

void release_compute_pipeline(device* dev, compute_pipeline* pipeline) {
  if (dev && pipeline) dev->release(pipeline);
}

}  // namespace gpu
