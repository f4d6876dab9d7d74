// Command buffers, copy and compute passes, submission and fences, and the
// deferred destruction of objects that a submission still uses.
#include <algorithm>
#include <cstring>

#include "video/gpu/vulkan_objects.h"

namespace gpu {

namespace {

// Sizes a pool both in sets and in descriptors: room for 64 sets that each fill max_bindings
// storage buffers and two storage images. A command buffer that needs more moves on to a further
// pool in take_set.
constexpr uint32_t sets_per_pool = 64;

// Everything before it, of every kind, is finished and visible to everything
// after it (the next dispatch, copy or host read).
void full_barrier(device& dev, VkCommandBuffer cmd, bool for_host = false) {
  // Naming writes alone as the source is enough: a read leaves nothing to make visible, and the
  // stage masks already hold later work back until earlier reads are done.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask =
      for_host ? VK_ACCESS_HOST_READ_BIT : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  dev.vk.vkCmdPipelineBarrier(
      cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
      for_host ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0,
      nullptr, 0, nullptr);
}

// The first recording fault of a command buffer; later ones add nothing.
void refuse(command_buffer& cmd, const char* text) {
  if (cmd.failure.empty()) cmd.failure = text;
}

// Null counts as not recording, so the entry points can be handed the result of a failed
// acquisition.
bool recording(const command_buffer* cmd) {
  return cmd && cmd->recording;
}

command_buffer* make_command_buffer(device& dev) {
  auto made = std::make_unique<command_buffer>();
  made->dev = &dev;
  // The passes and the fence are members of the command buffer and are handed out as bare
  // pointers; owner is their way back. The command buffer lives on the heap, so these addresses
  // hold when dev.command_buffers grows.
  made->copy.owner = made.get();
  made->compute.owner = made.get();
  made->signal.owner = made.get();
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = dev.command_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkResult result = dev.vk.vkAllocateCommandBuffers(dev.handle, &allocate, &made->handle);
  VkFenceCreateInfo fence_info{};
  fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (result == VK_SUCCESS)
    result = dev.vk.vkCreateFence(dev.handle, &fence_info, nullptr, &made->done);
  if (result != VK_SUCCESS) {
    // The pool takes its command buffers back when it is destroyed.
    fail("no command buffer (%s)", result_text(result));
    return nullptr;
  }
  dev.command_buffers.push_back(std::move(made));
  return dev.command_buffers.back().get();
}

// Back to the idle list, its pools emptied, ready for the next acquisition.
void recycle(device& dev, command_buffer* cmd) {
  // After a finished submission collect() has already dropped the uses and this finds an empty
  // list; after a cancel or a failed submit this is where they are dropped.
  drop_uses(*cmd);
  // Resetting a pool frees its sets in one go, which is allowed only when the GPU no longer uses
  // them. Callers get here after a cancel, a failed submit or a finished submission. The pools
  // themselves are kept for the next recording.
  for (VkDescriptorPool pool : cmd->pools) dev.vk.vkResetDescriptorPool(dev.handle, pool, 0);
  cmd->pool_in_use = 0;
  cmd->failure.clear();
  cmd->uniform.fill(0);
  cmd->copy.open = false;
  cmd->compute.open = false;
  cmd->fence_held = false;
  cmd->running = false;
  cmd->recording = false;
  dev.idle_commands.push_back(cmd);
}

// A descriptor set of the pipeline's layout from the command buffer's pools.
VkDescriptorSet take_set(command_buffer& cmd, const compute_pipeline& pipeline) {
  device& dev = *cmd.dev;
  // Each turn returns or moves on one pool, and a fresh pool ends the search either way. When pool
  // 0 of a single pool reports itself full, pool_in_use becomes 1, which equals pools.size(), so
  // the next turn creates pool 1 and allocates from it.
  for (;;) {
    const bool fresh = cmd.pool_in_use == cmd.pools.size();
    if (fresh) {
      VkDescriptorPoolSize sizes[] = {
          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets_per_pool * max_bindings},
          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets_per_pool * 2}};
      VkDescriptorPoolCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      info.maxSets = sets_per_pool;
      info.poolSizeCount = 2;
      info.pPoolSizes = sizes;
      VkDescriptorPool pool = VK_NULL_HANDLE;
      if (dev.vk.vkCreateDescriptorPool(dev.handle, &info, nullptr, &pool) != VK_SUCCESS)
        return VK_NULL_HANDLE;
      cmd.pools.push_back(pool);
    }
    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = cmd.pools[cmd.pool_in_use];
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &pipeline.set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult result = dev.vk.vkAllocateDescriptorSets(dev.handle, &allocate, &set);
    if (result == VK_SUCCESS) return set;
    // A full pool sends the set to the next one; a fresh pool that cannot
    // hold it never will.
    if (fresh || (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL))
      return VK_NULL_HANDLE;
    ++cmd.pool_in_use;
  }
}

// Whether a storage binding of this buffer fits the device's range.
bool bindable(const device& dev, const buffer* buf) {
  // The whole size is compared because dispatch_compute binds buffers from offset 0 with
  // VK_WHOLE_SIZE.
  return buf->size <= dev.caps.max_storage_buffer_range;
}

}  // namespace

// Keeps an object alive until the command buffer is done with it. The serial stamp skips repeated
// uses in a row, but when two command buffers record in turn (A, B, then A again) A lists the
// object twice and pending reaches 3. That stays balanced, since drop_uses takes one off for every
// entry.
void note_use(command_buffer& cmd, resource* object) {
  if (object->last_recorder == cmd.serial) return;
  object->last_recorder = cmd.serial;
  ++object->pending;
  cmd.uses.push_back(object);
}

// Gives back what note_use counted and carries out releases that had to wait. Because pending
// counts list entries, it reaches zero only at the last entry of an object, so no later entry can
// point to a deleted one.
void drop_uses(command_buffer& cmd) {
  device& dev = *cmd.dev;
  for (resource* object : cmd.uses) {
    --object->pending;
    if (object->last_recorder == cmd.serial) object->last_recorder = 0;
    if (object->released && object->pending == 0) {
      dev.live.erase(object);
      object->destroy(dev);
      delete object;
    }
  }
  cmd.uses.clear();
}

// Works in two stages: a signalled fence frees the objects at once, but the command buffer becomes
// idle only when its fence is not held either, because the caller's fence pointer lies inside it.
void device::collect() {
  // Submissions on the one queue finish in order, but each is asked on its own.
  for (size_t i = 0; i < running_commands.size();) {
    command_buffer* cmd = running_commands[i];
    if (cmd->running && vk.vkGetFenceStatus(handle, cmd->done) == VK_SUCCESS) {
      cmd->running = false;
      drop_uses(*cmd);
    }
    if (!cmd->running && !cmd->fence_held) {
      // The index stays where it is after an erase, since the next command buffer has moved into
      // this place.
      running_commands.erase(running_commands.begin() + static_cast<ptrdiff_t>(i));
      recycle(*this, cmd);
    } else {
      ++i;
    }
  }
}

// Ends the caller's ownership. Collecting first lets finished submissions give up their hold, so
// the object often goes at once; otherwise it is marked and the last drop_uses deletes it. The
// caller must not use the pointer afterwards in either case.
void device::release(resource* object) {
  collect();
  if (object->pending > 0) {
    object->released = true;
    return;
  }
  live.erase(object);
  object->destroy(*this);
  delete object;
}

// Empties the device before it is destroyed. With the queue idle, running and held command buffers
// are all declared finished so that collect() recycles them; fence pointers still with a caller
// are dead from here on.
void drain(device& dev) {
  dev.vk.vkDeviceWaitIdle(dev.handle);
  for (command_buffer* cmd : dev.running_commands) {
    cmd->running = false;
    cmd->fence_held = false;
  }
  dev.collect();
  // What the caller never released goes with the device; a command buffer
  // still being recorded will never run, so it holds nothing back.
  for (resource* object : dev.live) {
    object->pending = 0;
    // A backing is counted by note_use separately from its transfer buffer, so its count has to be
    // cleared as well.
    if (auto* staging = dynamic_cast<transfer_buffer*>(object))
      for (transfer_backing* backing : staging->backings) backing->pending = 0;
  }
  while (!dev.live.empty()) dev.release(*dev.live.begin());
  for (const auto& cmd : dev.command_buffers) {
    for (VkDescriptorPool pool : cmd->pools)
      dev.vk.vkDestroyDescriptorPool(dev.handle, pool, nullptr);
    if (cmd->done) dev.vk.vkDestroyFence(dev.handle, cmd->done, nullptr);
  }
  // The idle and running lists hold bare pointers to what command_buffers owns, so they are
  // emptied before the owners go. They had to last until now because release() calls collect(),
  // which walks the running list.
  dev.idle_commands.clear();
  dev.running_commands.clear();
  dev.command_buffers.clear();  // their Vulkan command buffers go with the pool
}

// Hands out a command buffer ready for recording, reusing an idle one where possible; collecting
// first makes just-finished ones available. The caller must end it with a submit or a cancel, or
// it never returns to the idle list.
command_buffer* acquire_command_buffer(device* dev) {
  if (!dev) return fail_null("no device");
  dev->collect();
  command_buffer* cmd = nullptr;
  if (!dev->idle_commands.empty()) {
    cmd = dev->idle_commands.back();
    dev->idle_commands.pop_back();
  } else {
    cmd = make_command_buffer(*dev);
    if (!cmd) return nullptr;
  }
  // A new serial for every recording keeps stamps left on objects by an earlier one from matching;
  // a match would make note_use skip an object that is really in use.
  cmd->serial = dev->next_serial++;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkResult result = dev->vk.vkResetCommandBuffer(cmd->handle, 0);
  if (result == VK_SUCCESS) result = dev->vk.vkBeginCommandBuffer(cmd->handle, &begin);
  if (result != VK_SUCCESS) {
    // The recording flag is still false here, so the command buffer can go straight back to the
    // idle list.
    dev->idle_commands.push_back(cmd);
    return fail_null("no command buffer (%s)", result_text(result));
  }
  cmd->recording = true;
  return cmd;
}

// Drops a recording without submitting it. The pointer belongs to the idle list afterwards and may
// be handed out again by the next acquisition.
void cancel_command_buffer(command_buffer* cmd) {
  if (!recording(cmd)) return;
  device& dev = *cmd->dev;
  dev.vk.vkEndCommandBuffer(cmd->handle);
  recycle(dev, cmd);
}

namespace {

// Ends and submits; the command buffer then belongs to the running list.
bool run(command_buffer* cmd, bool hold_fence) {
  // The recording functions return no errors of their own; the first fault they noted comes out
  // here, and the whole command buffer is then dropped rather than run in part.
  if (!recording(cmd)) return fail("no command buffer being recorded");
  device& dev = *cmd->dev;
  if (cmd->copy.open || cmd->compute.open) refuse(*cmd, "a pass was left open");
  if (!cmd->failure.empty()) {
    // Copied first, because cancelling recycles the command buffer and clears the text.
    std::string why = cmd->failure;
    cancel_command_buffer(cmd);
    return fail("the command buffer was refused: %s", why.c_str());
  }
  // A signalled fence alone does not make GPU writes visible to the CPU; this barrier does, so
  // downloads can be read after the wait.
  full_barrier(dev, cmd->handle, true);
  VkResult result = dev.vk.vkEndCommandBuffer(cmd->handle);
  // A reused command buffer still has its fence signalled from the run before, and a submission
  // needs an unsignalled one.
  if (result == VK_SUCCESS) result = dev.vk.vkResetFences(dev.handle, 1, &cmd->done);
  if (result == VK_SUCCESS) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd->handle;
    result = dev.vk.vkQueueSubmit(dev.queue, 1, &submit, cmd->done);
  }
  if (result != VK_SUCCESS) {
    // Nothing reached the queue, so the pools can be reset at once, without waiting for the fence.
    recycle(dev, cmd);
    return fail("submit (%s)", result_text(result));
  }
  dev.submitted += 1;
  cmd->recording = false;
  cmd->running = true;
  cmd->fence_held = hold_fence;
  dev.running_commands.push_back(cmd);
  return true;
}

}  // namespace

// Submits without keeping the fence, so a later collect() recycles the command buffer as soon as
// it has finished; the caller must let go of the pointer.
bool submit(command_buffer* cmd) {
  return run(cmd, false);
}

// The returned fence is part of the command buffer and must go back through release_fence, even
// after it has signalled; until then the command buffer cannot be reused. Null means that nothing
// was submitted.
fence* submit_and_acquire_fence(command_buffer* cmd) {
  return run(cmd, true) ? &cmd->signal : nullptr;
}

uint64_t submissions(const device* dev) { return dev->submitted; }

bool wait_for_fences(device* dev, bool wait_all, std::span<fence* const> fences) {
  if (!dev) return fail("no device");
  std::vector<VkFence> handles;
  // Null fences and those whose work is known to be finished are left out and count as done.
  for (fence* f : fences)
    if (f && f->owner->running) handles.push_back(f->owner->done);
  // When any one fence will do, a shorter list means that one is done already: three fences of
  // which one has finished leave two handles, and the call returns without waiting. An empty
  // request succeeds too.
  if (handles.empty() || (!wait_all && handles.size() < fences.size())) return true;
  VkResult result =
      dev->vk.vkWaitForFences(dev->handle, static_cast<uint32_t>(handles.size()), handles.data(),
                              wait_all ? VK_TRUE : VK_FALSE, UINT64_MAX);
  dev->collect();
  if (result != VK_SUCCESS) return fail("waiting for the GPU (%s)", result_text(result));
  return true;
}

// Answers without blocking; collect() brings the running flag up to date first. A null device or
// fence gives false, the same as unfinished work.
bool query_fence(device* dev, fence* f) {
  if (!dev || !f) return false;
  dev->collect();
  return !f->owner->running;
}

bool wait_for_idle(device* dev) {
  if (!dev) return fail("no device");
  VkResult result = dev->vk.vkDeviceWaitIdle(dev->handle);
  dev->collect();
  if (result != VK_SUCCESS) return fail("waiting for the GPU (%s)", result_text(result));
  return true;
}

// May be called before the work is done: it only gives up the hold, and the command buffer is
// recycled once it has finished. The fence pointer must not be used again, as its command buffer
// may soon serve another recording.
void release_fence(device* dev, fence* f) {
  if (!dev || !f) return;
  f->owner->fence_held = false;
  dev->collect();
}

// Records, submits and waits in one call. The callback writes to the raw Vulkan handle, and when
// this returns true the GPU has finished with whatever it recorded.
bool run_now(device& dev, void (*record)(device& dev, VkCommandBuffer cmd, void* context),
             void* context) {
  command_buffer* cmd = acquire_command_buffer(&dev);
  if (!cmd) return false;
  record(dev, cmd->handle, context);
  fence* done = submit_and_acquire_fence(cmd);
  if (!done) return false;
  fence* const list[] = {done};
  bool finished = wait_for_fences(&dev, true, list);
  release_fence(&dev, done);
  return finished;
}

// Opens the command buffer's one copy pass. A null result needs no check by the caller: the copy
// functions ignore it, and a pass opened inside another makes the submission fail with that
// reason.
copy_pass* begin_copy_pass(command_buffer* cmd) {
  if (!recording(cmd)) return nullptr;
  if (cmd->copy.open || cmd->compute.open) {
    refuse(*cmd, "a copy pass began inside another pass");
    return nullptr;
  }
  cmd->copy.open = true;
  // Orders the pass after earlier work. The copies within a pass get no barrier between them, so a
  // copy that reads what another one wrote belongs in a later pass.
  full_barrier(*cmd->dev, cmd->handle);
  return &cmd->copy;
}

namespace {

// Whether [offset, offset + size) lies within `total` bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t total) {
  // Subtracts instead of adding so that huge sizes cannot wrap. With offset 8, total 16 and a size
  // of 2^64 - 4 the sum would wrap to 4 and seem to fit; here the size is compared with 8 and
  // refused.
  return offset <= total && size <= total - offset;
}

// One copy between a storage buffer and the current backing of a transfer
// buffer of the wanted use, either way; a bad request refuses the command
// buffer with `what` in its reason.
void copy_with_staging(copy_pass* pass, buffer* storage, uint64_t storage_offset,
                       transfer_buffer* staging, uint64_t staging_offset, uint64_t size,
                       transfer_usage use) {
  if (!pass || !pass->open) return;
  command_buffer& cmd = *pass->owner;
  const bool up = use == transfer_usage::upload;
  if (!storage || !staging || staging->usage != use)
    return refuse(cmd, up ? "an upload without an upload buffer and a buffer"
                          : "a download without a buffer and a download buffer");
  // Vulkan does not accept an empty copy region, so a copy of no bytes is left out; its buffers
  // have been checked by then, its offsets have not.
  if (size == 0) return;
  if (!inside(storage_offset, size, storage->size) || !inside(staging_offset, size, staging->size))
    return refuse(cmd, up ? "an upload outside its buffers" : "a download outside its buffers");
  // The backing is picked while recording, so this copy stays tied to the one in front at this
  // moment. It is noted beside its transfer buffer because the two are counted separately.
  transfer_backing* backing = staging->backings.front();
  note_use(cmd, storage);
  note_use(cmd, staging);
  note_use(cmd, backing);
  VkBufferCopy region{up ? staging_offset : storage_offset, up ? storage_offset : staging_offset,
                      size};
  cmd.dev->vk.vkCmdCopyBuffer(cmd.handle, up ? backing->handle : storage->handle,
                              up ? storage->handle : backing->handle, 1, &region);
}

}  // namespace

void upload_to_buffer(copy_pass* pass, transfer_buffer* source, uint64_t source_offset,
                      buffer* destination, uint64_t destination_offset, uint64_t size) {
  copy_with_staging(pass, destination, destination_offset, source, source_offset, size,
                    transfer_usage::upload);
}

void download_from_buffer(copy_pass* pass, buffer* source, uint64_t source_offset,
                          transfer_buffer* destination, uint64_t destination_offset,
                          uint64_t size) {
  copy_with_staging(pass, source, source_offset, destination, destination_offset, size,
                    transfer_usage::download);
}

void download_from_texture(copy_pass* pass, texture* source, transfer_buffer* destination,
                           uint64_t destination_offset) {
  if (!pass || !pass->open) return;
  command_buffer& cmd = *pass->owner;
  if (!source || !destination || destination->usage != transfer_usage::download) {
    refuse(cmd, "a texture download without a texture and a download buffer");
    return;
  }
  // Four bytes per pixel, widened to 64 bits before multiplying; a 640 x 480 texture takes 1228800
  // bytes.
  uint64_t bytes = uint64_t{4} * source->info.width * source->info.height;
  // Vulkan wants the buffer offset of an image copy to be a multiple of the pixel size, here 4.
  if (destination_offset % 4 != 0 || !inside(destination_offset, bytes, destination->size)) {
    refuse(cmd, "a texture download outside its buffer");
    return;
  }
  transfer_backing* backing = destination->backings.front();
  note_use(cmd, source);
  note_use(cmd, destination);
  note_use(cmd, backing);
  VkBufferImageCopy region{};
  // Row length and image height stay zero, which means tightly packed rows, in line with the byte
  // count checked above.
  region.bufferOffset = destination_offset;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {source->info.width, source->info.height, 1};
  cmd.dev->vk.vkCmdCopyImageToBuffer(cmd.handle, source->image, VK_IMAGE_LAYOUT_GENERAL,
                                     backing->handle, 1, &region);
}

// The closing barrier lets later dispatches and copies see what this pass wrote.
void end_copy_pass(copy_pass* pass) {
  if (!pass || !pass->open) return;
  pass->open = false;
  full_barrier(*pass->owner->dev, pass->owner->handle);
}

// The writable bindings are fixed here for the whole pass, while the read-only slots start empty
// and are filled by bind_compute_storage_buffers. A null entry is accepted and matters only if a
// dispatched pipeline uses its slot.
compute_pass* begin_compute_pass(command_buffer* cmd, std::span<texture* const> write_textures,
                                 std::span<buffer* const> write_buffers) {
  if (!recording(cmd)) return nullptr;
  if (cmd->copy.open || cmd->compute.open) {
    refuse(*cmd, "a compute pass began inside another pass");
    return nullptr;
  }
  compute_pass& pass = cmd->compute;
  pass.open = true;
  pass.pipeline = nullptr;
  pass.readonly.fill(nullptr);
  pass.write_buffers.assign(write_buffers.begin(), write_buffers.end());
  pass.write_textures.assign(write_textures.begin(), write_textures.end());
  for (buffer* buf : pass.write_buffers) {
    // A wrong usage does not stop the pass from opening; the fault is kept and the submission
    // fails.
    if (buf && !(buf->usage & buffer_compute_write))
      refuse(*cmd, "a read-only buffer bound for writing");
    if (buf) note_use(*cmd, buf);
  }
  for (texture* tex : pass.write_textures) {
    if (tex && !(tex->info.usage & texture_compute_write))
      refuse(*cmd, "a texture without compute writes bound for writing");
    if (tex) note_use(*cmd, tex);
  }
  full_barrier(*cmd->dev, cmd->handle);
  return &pass;
}

void bind_compute_pipeline(compute_pass* pass, compute_pipeline* pipeline) {
  if (!pass || !pass->open) return;
  if (!pipeline) {
    refuse(*pass->owner, "no pipeline bound");
    return;
  }
  // Changing the pipeline within a pass keeps the buffers bound so far, since descriptors are
  // written only at the dispatch.
  pass->pipeline = pipeline;
  note_use(*pass->owner, pipeline);
  pass->owner->dev->vk.vkCmdBindPipeline(pass->owner->handle, VK_PIPELINE_BIND_POINT_COMPUTE,
                                         pipeline->handle);
}

void bind_compute_storage_buffers(compute_pass* pass, uint32_t first_slot,
                                  std::span<buffer* const> buffers) {
  if (!pass || !pass->open) return;
  // Compared by subtraction so that a large slot number or count cannot wrap round the check.
  if (first_slot > max_bindings || buffers.size() > max_bindings - first_slot) {
    refuse(*pass->owner, "a storage binding past the last slot");
    return;
  }
  for (size_t i = 0; i < buffers.size(); ++i) {
    // Only remembered here; a later dispatch reads the slot. A null entry empties it, and a buffer
    // that is replaced stays noted as used until the command buffer is done.
    pass->readonly[first_slot + i] = buffers[i];
    if (buffers[i]) note_use(*pass->owner, buffers[i]);
  }
}

// The block belongs to the command buffer, not to a pass: it serves every later dispatch until the
// next push.
void push_compute_uniform_data(command_buffer* cmd, const void* data, uint32_t size) {
  if (!recording(cmd)) return;
  if (size > max_uniform_bytes || (size > 0 && !data)) {
    refuse(*cmd, "a uniform block of more than 128 bytes");
    return;
  }
  // Cleared first so that a short block leaves nothing of a longer one behind: 16 bytes pushed
  // after 64 leave bytes 16 to 63 zero.
  cmd->uniform.fill(0);
  if (size > 0) std::memcpy(cmd->uniform.data(), data, size);
}

// Checks the bindings against the pipeline, writes them into a new descriptor set and records the
// dispatch. A failed check refuses the whole command buffer, not just this dispatch.
void dispatch_compute(compute_pass* pass, uint32_t groups_x, uint32_t groups_y, uint32_t groups_z) {
  if (!pass || !pass->open) return;
  command_buffer& cmd = *pass->owner;
  device& dev = *cmd.dev;
  const compute_pipeline* pipeline = pass->pipeline;
  if (!pipeline) return refuse(cmd, "a dispatch without a pipeline");
  const uint32_t* most = dev.caps.max_compute_work_group_count;
  if (groups_x > most[0] || groups_y > most[1] || groups_z > most[2])
    return refuse(cmd, "a dispatch of more groups than the device takes");
  if (pass->write_buffers.size() < pipeline->readwrite_buffers ||
      pass->write_textures.size() < pipeline->readwrite_textures)
    return refuse(cmd, "a dispatch with fewer writable bindings than its pipeline");

  std::vector<VkDescriptorBufferInfo> buffers;
  std::vector<VkDescriptorImageInfo> images;
  buffers.reserve(pipeline->readonly_buffers + pipeline->readwrite_buffers);
  images.reserve(pipeline->readwrite_textures);
  // Binding numbers run through read-only buffers, writable buffers, then textures. With two
  // read-only buffers, one writable buffer and one texture, i = 2 takes write_buffers[0] and the
  // texture becomes binding 3; shaders must number theirs the same way.
  for (uint32_t i = 0; i < pipeline->readonly_buffers + pipeline->readwrite_buffers; ++i) {
    buffer* buf = i < pipeline->readonly_buffers
                      ? pass->readonly[i]
                      : pass->write_buffers[i - pipeline->readonly_buffers];
    if (!buf) return refuse(cmd, "a dispatch with a storage buffer slot left empty");
    if (!bindable(dev, buf)) return refuse(cmd, "a storage buffer larger than the device binds");
    buffers.push_back({buf->handle, 0, VK_WHOLE_SIZE});
  }
  for (uint32_t i = 0; i < pipeline->readwrite_textures; ++i) {
    texture* tex = pass->write_textures[i];
    if (!tex) return refuse(cmd, "a dispatch with a storage texture slot left empty");
    images.push_back({VK_NULL_HANDLE, tex->view, VK_IMAGE_LAYOUT_GENERAL});
  }
  // Tested after the checks, so an empty dispatch with bad bindings is still refused, while a
  // valid one takes no descriptor set and no barrier.
  if (groups_x == 0 || groups_y == 0 || groups_z == 0) return;

  uint32_t count = static_cast<uint32_t>(buffers.size() + images.size());
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (count > 0) {
    // A new set per dispatch, because a set that an earlier dispatch in this command buffer uses
    // must not be rewritten before it has run.
    set = take_set(cmd, *pipeline);
    if (!set) return refuse(cmd, "no descriptor set");
    std::vector<VkWriteDescriptorSet> writes(count);
    for (uint32_t i = 0; i < count; ++i) {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = set;
      writes[i].dstBinding = i;
      writes[i].descriptorCount = 1;
      if (i < buffers.size()) {
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        // Pointers into the two vectors are taken only now that both are complete, so no later
        // growth can move their elements.
        writes[i].pBufferInfo = &buffers[i];
      } else {
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[i].pImageInfo = &images[i - buffers.size()];
      }
    }
    dev.vk.vkUpdateDescriptorSets(dev.handle, count, writes.data(), 0, nullptr);
    dev.vk.vkCmdBindDescriptorSets(cmd.handle, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->layout, 0,
                                   1, &set, 0, nullptr);
  }
  if (pipeline->uniform_bytes > 0)
    dev.vk.vkCmdPushConstants(cmd.handle, pipeline->layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                              pipeline->uniform_bytes, cmd.uniform.data());
  dev.vk.vkCmdDispatch(cmd.handle, groups_x, groups_y, groups_z);
  // Lets the next dispatch in the same pass read what this one wrote.
  full_barrier(dev, cmd.handle);
}

// Needs no barrier of its own, since each recorded dispatch is already followed by one.
void end_compute_pass(compute_pass* pass) {
  if (!pass || !pass->open) return;
  pass->open = false;
}

}  // namespace gpu
