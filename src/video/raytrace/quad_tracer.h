// One drawing thread's ray tracing of one quad: the shared hierarchy and
// lights, the quad's context and mode bits, and the half-resolution caches
// that answer each 2 x 2 pixel block once. The caches belong to the thread
// and are reused from quad to quad: a new quad only moves their stamp on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "video/raytrace/shading.h"

namespace raytrace {

// One result per column pair, valid for one row pair of the current quad.
template <typename result_type>
struct block_cache {
  std::vector<uint64_t> keys;  // quad stamp << 32 | row pair; none matches at first
  std::vector<result_type> results;
  uint32_t stamp = 0;

  // Starts a quad on a picture `width` pixels wide.
  void begin(int32_t width) {
    const size_t entries = static_cast<size_t>((width + 1) / 2);
    if (keys.size() != entries || ++stamp == 0) {
      keys.assign(entries, ~uint64_t{0});
      results.resize(entries);
      stamp = 1;
    }
  }
  // The cached result of block (x / 2, y / 2), or `query`'s, which is kept.
  template <typename query_type>
  result_type get(int32_t x, int32_t y, const query_type& query) {
    const uint64_t key = uint64_t{stamp} << 32 | static_cast<uint32_t>(y / 2);
    const size_t entry = static_cast<size_t>(x / 2);
    if (entry >= keys.size()) return query();
    if (keys[entry] != key) {
      results[entry] = query();
      keys[entry] = key;
    }
    return results[entry];
  }
};

// A thread's caches, kept from quad to quad.
struct tracing_caches {
  block_cache<uint8_t> shadow;  // 1: in shadow
  block_cache<float> light;
  block_cache<hit> reflection;
};

struct quad_tracer {
  const bvh* hierarchy = nullptr;
  quad_context context;
  std::span<const light> lights;
  int32_t mode = 0;  // receiver_* bits
  block_cache<uint8_t>* shadow_cache = nullptr;
  block_cache<float>* light_cache = nullptr;
  block_cache<hit>* reflection_cache = nullptr;

  // The traced colour of pixel (x, y) (x, y >= 0) for the span colour `colour`.
  uint32_t shade(uint32_t colour, int32_t x, int32_t y) const;
};

}  // namespace raytrace
