// What one chain of replay scenes shares: the chunk index, the dedup tables,
// the delta states of the presentation pieces and of the compressed RAMs,
// and the serialized logic frames of the last capture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "video/history/scene_chunks.h"
#include "video/history/scene_pages.h"

namespace history {

// A logic frame packet of the last capture and the bytes it was made from.
struct recent_3d_packet {
  std::weak_ptr<scene_packet> packet;
  std::vector<uint8_t> bytes;
};

struct scene_storage {
  std::shared_ptr<scene_chunk_table> table = std::make_shared<scene_chunk_table>();
  chunk_multimap packed_chunks;
  chunk_multimap piece_chunks;
  // Per section position of the presentation stream, per piece position.
  std::vector<std::vector<piece_delta_state>> presentation_deltas;
  stream_reuse presentation_reuse;
  raw_page_multimap raw_pages;
  std::array<recent_3d_packet, 3> recent_3d;
  std::array<ram_delta_state, 2> ram_deltas;  // NVRAM, then work RAM
  uint64_t raw_cache_peak = 0;
  uint64_t logic_records = 0;
};

}  // namespace history
