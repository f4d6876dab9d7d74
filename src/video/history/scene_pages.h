// The RAMs of a replay scene as 4096-byte pages: the NVRAM and the work RAM
// compressed (each page a chunk of the store, the page itself or an XOR
// delta against the page's last keyframe), the polygon, texture and
// character RAM as shared raw pages. Unchanged pages are shared with the
// scene before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "video/history/scene_chunks.h"

namespace history {

inline constexpr size_t scene_page_bytes = 4096;

// One compressed page: the inflated chunk, XORed with the inflated base
// when there is one.
struct ram_page {
  std::shared_ptr<scene_chunk> chunk;
  std::shared_ptr<scene_chunk> base;
};

// One compressed RAM: a page per 4096 bytes, the last one possibly shorter.
struct ram_packet {
  uint64_t size = 0;
  std::vector<std::shared_ptr<ram_page>> pages;

  // Writes the packet into `ram` (the board's RAM); pages the cache entry's
  // packet shares are copied from its bytes, and the entry's bytes become
  // the packet's (the caller then sets the entry's packet; a failed decode
  // clears it). Error text, empty on success.
  static std::string decode(const ram_packet& packet, std::vector<uint8_t>& ram,
                            struct ram_decode_entry& cache);
};

// The keyframe of one page.
struct page_delta_state {
  std::shared_ptr<scene_chunk> keyframe;
  uint32_t deltas = 0;
};

// What the captures of a chain remember of one compressed RAM.
struct ram_delta_state {
  std::weak_ptr<ram_packet> last;       // the last capture's packet
  std::vector<uint8_t> copy;            // the RAM at the last capture
  std::vector<uint8_t> keyframes;       // every page as at its keyframe
  std::vector<page_delta_state> pages;  // per page
};

// The bytes a restore left in one compressed RAM, and the packet they came from.
struct ram_decode_entry {
  std::weak_ptr<ram_packet> packet;
  std::vector<uint8_t> bytes;
  uint64_t inflated_pages = 0;  // pages decoded rather than copied, ever
};

// One uncompressed RAM: a page per whole 4096 bytes, pages shared by content.
using raw_page = std::array<uint8_t, scene_page_bytes>;
using raw_page_vector = std::vector<std::shared_ptr<const raw_page>>;
using raw_page_multimap = std::unordered_multimap<uint32_t, std::weak_ptr<const raw_page>>;

// What this store adds to `allocated`.
inline constexpr uint64_t ram_packet_bytes = 48;   // plus 16 per page
inline constexpr uint64_t ram_page_bytes = 48;     // a new ram_page
inline constexpr uint64_t raw_vector_bytes = 24;   // plus 16 per element of capacity
inline constexpr uint64_t raw_page_record = 4168;  // a new raw page

// The RAM as a packet: the last one when nothing changed, else a new one
// sharing the unchanged pages. Null when compression failed.
std::shared_ptr<ram_packet> capture_ram_pages(const std::vector<uint8_t>& ram,
                                              ram_delta_state& state, chunk_multimap& packed_chunks,
                                              uint64_t& allocated);
// The RAM's whole pages, sharing the previous vector's where equal; null only
// for a RAM shorter than a page without a previous vector.
std::shared_ptr<const raw_page_vector> share_raw_pages(
    const uint8_t* ram, size_t length, const std::shared_ptr<const raw_page_vector>& previous,
    raw_page_multimap& raw_pages, uint64_t& allocated);

}  // namespace history
