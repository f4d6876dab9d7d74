// The replay scenes' RAM pages: compressed pages with keyframe deltas, shared
// raw pages, and the decode of a compressed RAM.
#include "video/history/scene_pages.h"

#include <algorithm>
#include <cstring>

namespace history {

namespace {

// Cuts a RAM into 4096-byte pages that are stored compressed or raw and shared with earlier
// captures where the bytes are equal. capture_ram_pages compares against the packet, bytes and
// keyframes left in its state by the previous capture, so each RAM needs a state of its own.
// ram_packet::decode undoes it: it inflates a page, XORs in the base if there is one, and skips
// pages its cache already holds. Deltas are described by ram_page::base alone, so inflate_page
// refuses a chunk that has a base itself.
bool inflate_page(const scene_chunk& chunk, uint8_t* out, size_t length) {
  return !chunk.base && scene_chunk::decode(chunk, out, length);
}

}  // namespace

std::shared_ptr<ram_packet> capture_ram_pages(const std::vector<uint8_t>& ram,
                                              ram_delta_state& state, chunk_multimap& packed_chunks,
                                              uint64_t& allocated) {
  std::shared_ptr<ram_packet> last = state.last.lock();
  // The old bytes help only while the old packet is alive, since an unchanged page is taken from
  // it. Once it has expired every page is compressed again, but the keyframes in the state still
  // serve.
  const bool copy_fits = last && state.copy.size() == ram.size();
  if (copy_fits && state.copy == ram) return last;

  const size_t length = ram.size();
  // Rounds up: 4097 bytes make two pages, the second one byte long.
  const size_t page_count = (length + scene_page_bytes - 1) / scene_page_bytes;
  auto packet = std::make_shared<ram_packet>();
  packet->size = length;
  packet->pages.resize(page_count);
  allocated += page_count * 16 + ram_packet_bytes;
  // A RAM of another size loses its keyframes, so each of its pages starts again as a plain chunk.
  if (state.keyframes.size() != length || state.pages.size() != page_count) {
    state.keyframes.assign(length, 0);
    state.pages.assign(page_count, page_delta_state{});
  }

  std::vector<uint8_t> plain;
  std::vector<uint8_t> delta;
  std::array<uint8_t, scene_page_bytes> difference;
  for (size_t i = 0; i < page_count; ++i) {
    const size_t o = i * scene_page_bytes;
    const size_t n = std::min(scene_page_bytes, length - o);
    const uint8_t* bytes = ram.data() + o;
    // Sharing the page object itself matters: decode compares page pointers to find what it can
    // copy. The page's delta count stays as it is.
    if (copy_fits && i < last->pages.size() && std::memcmp(bytes, state.copy.data() + o, n) == 0) {
      packet->pages[i] = last->pages[i];
      continue;
    }
    page_delta_state& page_state = state.pages[i];
    if (!compress_level1(bytes, n, plain)) return nullptr;
    // The count is 0 after a keyframe, so counts 0 to 31 allow at most 32 deltas before the page
    // must become a keyframe again.
    const bool delta_allowed = page_state.keyframe && page_state.deltas <= 31;
    if (delta_allowed) {
      for (size_t k = 0; k < n; ++k) difference[k] = bytes[k] ^ state.keyframes[o + k];
      if (!compress_level1(difference.data(), n, delta)) return nullptr;
    }
    auto page = std::make_shared<ram_page>();
    allocated += ram_page_bytes;
    // A tie goes to the plain chunk, which becomes the new keyframe. `delta` may still hold an
    // earlier page's bytes, so delta_allowed has to be tested here too.
    if (delta_allowed && !delta.empty() && delta.size() < plain.size()) {
      page->base = page_state.keyframe;
      page->chunk = intern_packed_chunk(n, delta, packed_chunks, allocated);
      page_state.deltas += 1;
    } else {
      page->chunk = intern_packed_chunk(n, plain, packed_chunks, allocated);
      page_state.keyframe = page->chunk;
      page_state.deltas = 0;
      // These bytes must stay equal to what the keyframe chunk inflates to: deltas are made
      // against them but decoded against the chunk.
      std::memcpy(state.keyframes.data() + o, bytes, n);
    }
    packet->pages[i] = std::move(page);
  }
  // Packet and copy change together, and only after every page succeeded. An early null return
  // leaves the former pair matching.
  state.last = packet;
  state.copy = ram;
  return packet;
}

std::shared_ptr<const raw_page_vector> share_raw_pages(
    const uint8_t* ram, size_t length, const std::shared_ptr<const raw_page_vector>& previous,
    raw_page_multimap& raw_pages, uint64_t& allocated) {
  if (length < scene_page_bytes) return previous;
  const size_t page_count = length / scene_page_bytes;
  std::shared_ptr<raw_page_vector> made;
  for (size_t i = 0; i < page_count; ++i) {
    const uint8_t* bytes = ram + i * scene_page_bytes;
    if (previous && i < previous->size() && (*previous)[i] &&
        std::memcmp((*previous)[i]->data(), bytes, scene_page_bytes) == 0)
      continue;
    // The previous vector may belong to earlier scenes, so it is copied, pointers only, at the
    // first page that differs.
    if (!made) {
      made = previous ? std::make_shared<raw_page_vector>(*previous)
                      : std::make_shared<raw_page_vector>(page_count);
      if (made->size() < page_count) made->resize(page_count);
      allocated += made->capacity() * 16 + raw_vector_bytes;
    }
    const uint32_t key = scene_crc(bytes, scene_page_bytes);
    std::shared_ptr<const raw_page> page;
    const auto [first, end] = raw_pages.equal_range(key);
    // The CRC only narrows the search and the byte comparison decides. Expired entries lock to
    // null and are passed over.
    for (auto it = first; it != end && !page; ++it) {
      std::shared_ptr<const raw_page> candidate = it->second.lock();
      if (candidate && std::memcmp(candidate->data(), bytes, scene_page_bytes) == 0)
        page = std::move(candidate);
    }
    if (!page) {
      auto fresh = std::make_shared<raw_page>();
      std::memcpy(fresh->data(), bytes, scene_page_bytes);
      raw_pages.emplace(key, fresh);
      allocated += raw_page_record;
      page = std::move(fresh);
    }
    (*made)[i] = std::move(page);
  }
  if (made) return made;
  return previous;
}

std::string ram_packet::decode(const ram_packet& packet, std::vector<uint8_t>& ram,
                               ram_decode_entry& cache) {
  const size_t length = ram.size();
  const size_t page_count = (length + scene_page_bytes - 1) / scene_page_bytes;
  if (packet.pages.size() != page_count) return "replay scene RAM packet is incomplete";
  const std::shared_ptr<ram_packet> cached = cache.packet.lock();
  const bool cache_usable = cached && cached->size == packet.size && cache.bytes.size() == length;
  if (!cache_usable) cache.bytes.assign(length, 0);
  // The cache's bytes are made the packet's page by page: after a failure
  // they stand for no packet.
  const auto failed = [&cache] {
    cache.packet.reset();
    return "replay scene RAM decompression failed";
  };
  std::array<uint8_t, scene_page_bytes> scratch;
  for (size_t i = 0; i < page_count; ++i) {
    const size_t o = i * scene_page_bytes;
    const size_t n = std::min(scene_page_bytes, length - o);
    const ram_page* page = packet.pages[i].get();
    if (page == nullptr || !page->chunk || page->chunk->raw_size != n) return failed();
    if (cache_usable && i < cached->pages.size() && cached->pages[i].get() == page) {
      std::memcpy(ram.data() + o, cache.bytes.data() + o, n);
      continue;
    }
    cache.inflated_pages += 1;
    if (!inflate_page(*page->chunk, ram.data() + o, n)) return failed();
    if (page->base) {
      if (page->base->raw_size != n || !inflate_page(*page->base, scratch.data(), n))
        return failed();
      // The same XOR restores the page: keyframe byte 0x10 and new byte 0x12 were stored as 0x02,
      // and 0x02 ^ 0x10 gives 0x12.
      for (size_t k = 0; k < n; ++k) ram[o + k] ^= scratch[k];
    }
    std::memcpy(cache.bytes.data() + o, ram.data() + o, n);
  }
  return "";
}

}  // namespace history
