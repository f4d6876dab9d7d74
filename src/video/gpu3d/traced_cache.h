// The traced read-back cache: the key and byte copies of the inputs of the
// last traced frame read back, so that an identical frame right after it
// needs no GPU work (its result is still in the download buffer).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "video/render3d/gpu3d.h"

namespace gpu3d_backend {

struct traced_key {
  int32_t width = 0;
  int32_t height = 0;
  int32_t first_row = 0;
  int32_t last_row = 0;
  uint64_t polygons = 0;
  uint64_t cpu_spans = 0;
  uint64_t row_slots = 0;
  uint32_t mode = 0;
  bool operator==(const traced_key&) const = default;
};

// The seven input arrays of a traced frame as bytes.
struct traced_inputs {
  std::span<const uint8_t> arrays[7];

  traced_inputs(const render3d::gpu_poly* polys, uint64_t count, const render3d::gpu_span* spans,
                uint64_t span_count, const render3d::tracing_scene& scene);
};

class traced_cache {
 public:
  bool valid() const { return valid_; }
  void invalidate() { valid_ = false; }
  void set_valid(bool valid) { valid_ = valid; }
  // The stored frame has this key and these inputs, lengths first.
  bool matches(const traced_key& key, const traced_inputs& inputs) const;
  // Keeps the frame's key and inputs (the flag is set once its result is in).
  void store(const traced_key& key, const traced_inputs& inputs);

 private:
  bool valid_ = false;
  traced_key key_;
  std::vector<uint8_t> arrays_[7];
};

}  // namespace gpu3d_backend
