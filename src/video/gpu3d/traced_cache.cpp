/*
 * Tells whether a traced frame repeats the stored one by comparing its key, then the raw bytes of
 * its seven input arrays.
 */
#include "video/gpu3d/traced_cache.h"

namespace gpu3d_backend {

namespace {

// A null pointer gives an empty span whatever the size, so absent and empty arrays match.
std::span<const uint8_t> bytes(const void* data, uint64_t size) {
  if (data == nullptr || size == 0) return {};
  return {static_cast<const uint8_t*>(data), static_cast<size_t>(size)};
}

}  // namespace

traced_inputs::traced_inputs(const render3d::gpu_poly* polys, uint64_t count,
                             const render3d::gpu_span* spans, uint64_t span_count,
                             const render3d::tracing_scene& scene)
    : arrays{bytes(polys, count * sizeof(render3d::gpu_poly)),
             bytes(spans, span_count * sizeof(render3d::gpu_span)),
             bytes(scene.receiver_indices, count * sizeof(int32_t)),
             bytes(scene.receivers, scene.receiver_count * 176),
             bytes(scene.batches, scene.batch_count * 1308),
             bytes(scene.nodes, scene.node_count * 40),
             bytes(scene.triangles, scene.triangle_count * 44)} {}

bool traced_cache::matches(const traced_key& key, const traced_inputs& inputs) const {
  if (!(key == key_)) return false;
  // Sizes go first: a changed count fails before any bytes are read, and memcmp below stays within
  // both arrays.
  for (int i = 0; i < 7; ++i) {
    if (inputs.arrays[i].size() != arrays_[i].size()) return false;
  }
  for (int i = 0; i < 7; ++i) {
    // memcmp must not be given null pointers, even for zero bytes.
    if (!arrays_[i].empty() &&
        std::memcmp(inputs.arrays[i].data(), arrays_[i].data(), arrays_[i].size()) != 0) {
      return false;
    }
  }
  return true;
}

void traced_cache::store(const traced_key& key, const traced_inputs& inputs) {
  key_ = key;
  // Copies the bytes, so later matches do not depend on the caller keeping its arrays alive or
  // unchanged.
  for (int i = 0; i < 7; ++i) arrays_[i].assign(inputs.arrays[i].begin(), inputs.arrays[i].end());
}

}  // namespace gpu3d_backend
