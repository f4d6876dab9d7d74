// The replay scenes' chunk store: compression, the dedup lookups, deltas,
// the chunk index and packets.
#include "video/history/scene_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace history {

namespace {

// Succeeds only when zlib produces exactly length bytes. A shorter result is caught by comparing
// produced, and a longer one makes uncompress fail because the buffer is full. On false, out may
// already be partly written.
bool inflate_exactly(const std::vector<uint8_t>& packed, uint8_t* out, size_t length) {
  uLongf produced = static_cast<uLongf>(length);
  const int result = uncompress(out, &produced, packed.data(), static_cast<uLong>(packed.size()));
  return result == Z_OK && produced == length;
}

// Chooses the path a section takes in pack_stream. These four go through intern_piece, which looks
// pieces up by their raw bytes and can store a difference; the others are matched against the last
// stream or by their packed bytes. The comparison is by text, so a renamed section drops to the
// second path without an error.
bool delta_capable(const char* name) {
  return std::strcmp(name, "list-geometry") == 0 || std::strcmp(name, "logic-geometry") == 0 ||
         std::strcmp(name, "list-replay-cameras") == 0 ||
         std::strcmp(name, "logic-replay-cameras") == 0;
}

// Ends the process instead of reporting, since release returns nothing and is also reached from
// the packet destructor.
[[noreturn]] void invalid_release() {
  std::fputs("replay scene chunk reference release is invalid\n", stderr);
  std::abort();
}

// The last stream's chunk of an unchanged piece at `offset`, or null.
std::shared_ptr<scene_chunk> reused_chunk(const stream_reuse* reuse, uint64_t offset,
                                          const uint8_t* piece, size_t length) {
  if (reuse == nullptr) return nullptr;
  const auto found = reuse->pieces.find(offset);
  // The length and bounds checks come before memcmp, which would otherwise read past the end of
  // the kept bytes.
  if (found == reuse->pieces.end() || found->second.length != length ||
      offset + length > reuse->bytes.size() ||
      std::memcmp(reuse->bytes.data() + offset, piece, length) != 0)
    return nullptr;
  // The map does not keep chunks alive. When the chunk is gone this gives null and the caller
  // compresses the piece again.
  return found->second.chunk.lock();
}

}  // namespace

uint32_t scene_crc(const uint8_t* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    // zlib takes the length as a uInt, so large inputs go in steps of at most 1 GiB, each
    // continuing the running value. 2.5 GiB takes steps of 1, 1 and 0.5 GiB.
    const uInt step = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = crc32(crc, data, step);
    data += step;
    length -= step;
  }
  return static_cast<uint32_t>(crc);
}

bool compress_level1(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
  // size goes in as the worst-case room and comes back as the bytes written, hence the two
  // resizes. On failure out keeps its worst-case size, and its content has no meaning.
  uLongf size = compressBound(static_cast<uLong>(length));
  out.resize(size);
  if (compress2(out.data(), &size, data, static_cast<uLong>(length), 1) != Z_OK) return false;
  out.resize(size);
  return true;
}

// A plain chunk is inflated directly. A delta chunk holds the packed XOR of its piece with the
// base piece, so both are inflated and XORed: a base byte 0x5a with a difference of 0x0f gives
// 0x55. The caller passes the chunk's raw_size as length.
bool scene_chunk::decode(const scene_chunk& chunk, uint8_t* out, size_t length) {
  if (!chunk.base) return inflate_exactly(chunk.packed, out, length);
  const scene_chunk& base = *chunk.base;
  // Only one level of delta is accepted: a base must itself be plain and as long as the piece. The
  // last test keeps the inflated difference within the stack buffer.
  if (base.base || base.raw_size != length || length > scene_piece_bytes) return false;
  if (!inflate_exactly(base.packed, out, length)) return false;
  std::array<uint8_t, scene_piece_bytes> scratch;
  if (!inflate_exactly(chunk.packed, scratch.data(), length)) return false;
  for (size_t i = 0; i < length; ++i) out[i] ^= scratch[i];
  return true;
}

// Finds or creates a plain chunk by its packed bytes, so a match needs no inflating. The CRC only
// narrows the search; size and bytes decide. Expired entries fail to lock and are passed over.
std::shared_ptr<scene_chunk> intern_packed_chunk(uint64_t raw_size,
                                                 const std::vector<uint8_t>& packed,
                                                 chunk_multimap& packed_chunks,
                                                 uint64_t& allocated) {
  const uint32_t key = scene_crc(packed.data(), packed.size());
  const auto [first, last] = packed_chunks.equal_range(key);
  for (auto it = first; it != last; ++it) {
    std::shared_ptr<scene_chunk> chunk = it->second.lock();
    if (chunk && chunk->raw_size == raw_size && chunk->packed == packed) return chunk;
  }
  auto chunk = std::make_shared<scene_chunk>();
  chunk->raw_size = raw_size;
  // The copy is sized to the compressed bytes, whereas the caller's buffer may still hold the
  // worst-case capacity from compress_level1.
  chunk->packed = std::vector<uint8_t>(packed.begin(), packed.end());
  packed_chunks.emplace(key, chunk);
  allocated += packed.size() + plain_chunk_bytes;
  return chunk;
}

// Looks for the same raw bytes first, then stores the piece as a delta or plain, whichever is
// allowed and smaller. Returns null when the piece is too long or when packing or decoding fails.
// A duplicate returns early and leaves the delta state untouched.
std::shared_ptr<scene_chunk> intern_piece(const uint8_t* raw, size_t length,
                                          chunk_multimap& packed_chunks,
                                          chunk_multimap& piece_chunks, piece_delta_state* state,
                                          uint64_t& allocated) {
  if (length > scene_piece_bytes) return nullptr;
  const uint32_t key = scene_crc(raw, length);
  const auto [first, last] = piece_chunks.equal_range(key);
  for (auto it = first; it != last; ++it) {
    std::shared_ptr<scene_chunk> chunk = it->second.lock();
    if (!chunk || chunk->raw_size != length) continue;
    std::array<uint8_t, scene_piece_bytes> scratch;
    // Candidates with an equal CRC are decoded and compared in full, because different pieces can
    // share a CRC. A delta chunk can match here too.
    if (!scene_chunk::decode(*chunk, scratch.data(), length)) return nullptr;
    if (std::memcmp(scratch.data(), raw, length) == 0) return chunk;
  }
  std::vector<uint8_t> plain;
  if (!compress_level1(raw, length, plain)) return nullptr;

  std::shared_ptr<scene_chunk> chunk;
  // A delta needs a base of equal length, since the XOR pairs byte with byte. The counter is
  // tested before it is raised, so 0 to 31 pass and one base serves at most 32 deltas from this
  // state; the next new piece is stored plain and becomes the base.
  if (state != nullptr && state->base && state->base_bytes.size() == length &&
      state->deltas <= 31) {
    std::array<uint8_t, scene_piece_bytes> difference;
    for (size_t i = 0; i < length; ++i) difference[i] = raw[i] ^ state->base_bytes[i];
    std::vector<uint8_t> delta;
    if (!compress_level1(difference.data(), length, delta)) return nullptr;
    // A delta that saves nothing is dropped. The plain form is used instead and restarts the base
    // below.
    if (!delta.empty() && delta.size() < plain.size()) {
      chunk = std::make_shared<scene_chunk>();
      chunk->raw_size = length;
      chunk->packed = std::vector<uint8_t>(delta.begin(), delta.end());
      // The delta shares ownership of its base, so the base stays decodable even after the state
      // has moved on to another.
      chunk->base = state->base;
      allocated += delta.size() + delta_chunk_bytes;
      state->deltas += 1;
    }
  }
  if (!chunk) {
    chunk = intern_packed_chunk(length, plain, packed_chunks, allocated);
    if (state != nullptr) {
      // Chunks from intern_packed_chunk have no base, which keeps every delta one level deep as
      // decode requires. base_bytes must change together with base, or later differences would be
      // taken against the wrong bytes.
      state->base = chunk;
      state->base_bytes.assign(raw, raw + length);
      state->deltas = 0;
    }
  }
  piece_chunks.emplace(key, chunk);
  allocated += piece_entry_bytes;
  return chunk;
}

// Cuts each section into pieces, turns each piece into a chunk and records its table index in
// stream order. Returns an empty string on success. References made before an error stay in the
// packet, whose destructor releases them. The marks must start at 0 and rise, because raw_size
// covers the whole stream and decoding fails if the chunks do not add up to it.
std::string pack_stream(const scene_stream& stream, scene_packet& packet,
                        chunk_multimap& packed_chunks, chunk_multimap& piece_chunks,
                        const std::shared_ptr<scene_chunk_table>& table,
                        std::vector<std::vector<piece_delta_state>>* deltas, uint64_t& allocated,
                        scene_accounting* accounting, const char* prefix, stream_reuse* reuse) {
  packet.raw_size = stream.bytes.size();
  std::unordered_map<uint64_t, stream_reuse::piece> made;
  packet.table = table;
  const std::vector<section_mark>& marks = stream.sections;
  if (deltas != nullptr && deltas->size() < marks.size()) deltas->resize(marks.size());
  std::vector<uint8_t> packed;
  for (size_t s = 0; s < marks.size(); ++s) {
    const section_mark& mark = marks[s];
    const uint64_t start = std::min<uint64_t>(mark.offset, stream.bytes.size());
    const uint64_t end = s + 1 < marks.size()
                             ? std::min<uint64_t>(marks[s + 1].offset, stream.bytes.size())
                             : stream.bytes.size();
    const bool capable = delta_capable(mark.name);
    // Pieces are counted from the section's start, so a section of two and a half pieces gives two
    // full ones and a short one, and the next section begins a new piece.
    for (uint64_t offset = start; offset < end; offset += scene_piece_bytes) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(scene_piece_bytes, end - offset));
      const uint8_t* piece = stream.bytes.data() + offset;
      const uint64_t before = allocated;
      std::shared_ptr<scene_chunk> chunk;
      if (capable && deltas != nullptr) {
        // Delta state belongs to a section number and a piece position, so a piece is compared
        // with what an earlier call stored at the same place.
        std::vector<piece_delta_state>& states = (*deltas)[s];
        const size_t position = static_cast<size_t>((offset - start) / scene_piece_bytes);
        if (states.size() < position + 1) states.resize(position + 1);
        chunk =
            intern_piece(piece, length, packed_chunks, piece_chunks, &states[position], allocated);
      } else if (capable) {
        chunk = intern_piece(piece, length, packed_chunks, piece_chunks, nullptr, allocated);
      } else {
        chunk = reused_chunk(reuse, offset, piece, length);
        if (!chunk) {
          if (!compress_level1(piece, length, packed)) return "replay scene compression failed";
          chunk = intern_packed_chunk(length, packed, packed_chunks, allocated);
        }
        if (reuse != nullptr) made[offset] = {length, chunk};
      }
      if (!chunk) return "replay scene compression failed";
      uint32_t index = 0;
      std::string error = table->register_chunk(chunk, index, allocated);
      if (!error.empty()) return error;
      std::vector<uint32_t>& refs = packet.references;
      if (refs.size() == refs.max_size()) {
        // The reference just registered is not in the packet yet, so the destructor would miss it;
        // it is given back here.
        table->release(index);
        return "replay scene chunk reference limit reached";
      }
      // Growth is set explicitly because the capacity is charged to allocated below. Starting
      // empty, five references need room for at least 8, or 32 bytes.
      if (refs.size() == refs.capacity()) refs.reserve(std::max<size_t>(1, refs.capacity() * 2));
      refs.push_back(index);
      if (accounting != nullptr)
        (*accounting)[std::string(prefix) + mark.name] += allocated - before;
    }
  }
  // Replaced only after every piece succeeded, so bytes and pieces keep describing the same stream
  // when an error returns early.
  if (reuse != nullptr) {
    reuse->bytes = stream.bytes;
    reuse->pieces = std::move(made);
  }
  const uint64_t reference_bytes = packet.references.capacity() * sizeof(uint32_t);
  allocated += reference_bytes;
  if (accounting != nullptr) (*accounting)[std::string(prefix) + "references"] += reference_bytes;
  return "";
}

// ---- The chunk index ----

scene_chunk_table::entry* scene_chunk_table::find(uint32_t index) const {
  // Splits the index into three parts: 300000 gives first-level slot 1, block 147 and entry 224.
  // Takes no lock itself; the callers hold mutex_, which cannot be locked twice.
  if (index > scene_index_limit) return nullptr;
  second_level* second = first_[index >> 18].get();
  if (second == nullptr) return nullptr;
  third_level* third = second->blocks[(index >> 8) & 0x3ff].get();
  if (third == nullptr) return nullptr;
  return &third->entries[index & 0xff];
}

std::string scene_chunk_table::register_chunk(const std::shared_ptr<scene_chunk>& chunk,
                                              uint32_t& index, uint64_t& allocated) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index of -1 means the chunk is not in a table. It then gets the next index and a count of
  // 1; otherwise its count is raised.
  if (chunk->index == -1) {
    const uint32_t i = next_index_;
    if (i > scene_index_limit) return "replay scene chunk index limit reached";
    std::unique_ptr<second_level>& second = first_[i >> 18];
    std::unique_ptr<third_level>* third = nullptr;
    if (!second) {
      second = std::make_unique<second_level>();
      third = &second->blocks[(i >> 8) & 0x3ff];
      *third = std::make_unique<third_level>();
      second->used = 1;
      allocated += index_blocks_bytes;
    } else {
      third = &second->blocks[(i >> 8) & 0x3ff];
      if (!*third) {
        *third = std::make_unique<third_level>();
        second->used += 1;
        allocated += third_block_bytes;
      }
    }
    entry& e = (*third)->entries[i & 0xff];
    e.chunk = chunk;
    e.count = 1;
    (*third)->occupied += 1;
    next_index_ = i + 1;
    chunk->index = static_cast<int32_t>(i);
    index = i;
    return "";
  }
  entry* e = find(static_cast<uint32_t>(chunk->index));
  // The entry must hold this very chunk, which rejects one registered in a different table. A full
  // count is refused because it would wrap to 0.
  if (chunk->index < 0 || e == nullptr || e->chunk != chunk || e->count == 0xffffffffu)
    return "replay scene chunk reference is invalid";
  e->count += 1;
  index = static_cast<uint32_t>(chunk->index);
  return "";
}

void scene_chunk_table::release(uint32_t index) {
  std::shared_ptr<scene_chunk> dropped;  // freed after the lock is given back
  std::lock_guard<std::mutex> lock(mutex_);
  entry* e = find(index);
  if (e == nullptr || !e->chunk || e->count == 0) invalid_release();
  e->count -= 1;
  if (e->count != 0) return;
  // Back to -1, so registering the chunk again gives it a new index instead of pointing at the
  // emptied entry.
  e->chunk->index = -1;
  dropped = std::move(e->chunk);
  std::unique_ptr<second_level>& second = first_[index >> 18];
  std::unique_ptr<third_level>& third = second->blocks[(index >> 8) & 0x3ff];
  third->occupied -= 1;
  // Blocks are freed from the bottom up once their last entry or block is gone, matching the
  // counts kept by register_chunk.
  if (third->occupied != 0) return;
  third.reset();
  second->used -= 1;
  if (second->used == 0) second.reset();
}

// The caller gets shared ownership, so the chunk stays valid even if its last reference is
// released meanwhile.
std::shared_ptr<scene_chunk> scene_chunk_table::resolve(uint32_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const entry* e = find(index);
  return e != nullptr ? e->chunk : nullptr;
}

uint32_t scene_chunk_table::count(uint32_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const entry* e = find(index);
  return e != nullptr ? e->count : 0;
}

uint32_t scene_chunk_table::next_index() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_index_;
}

std::array<size_t, 2> scene_chunk_table::blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::array<size_t, 2> n{};
  for (const auto& second : first_) {
    if (!second) continue;
    n[0] += 1;
    for (const auto& third : second->blocks) n[1] += third ? 1 : 0;
  }
  return n;
}

// The index must be vacant, since register_chunk fills the entry without looking at what it holds.
void scene_chunk_table::set_next_index(uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  next_index_ = index;
}

void scene_chunk_table::set_count(uint32_t index, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry* e = find(index);
  if (e != nullptr && e->chunk) e->count = count;
}

// ---- Packets ----

scene_packet::~scene_packet() {
  if (!table) return;
  // Gives back one count per reference. A chunk used twice in the packet was counted twice and is
  // released twice.
  for (uint32_t index : references) table->release(index);
}

namespace {

// Decodes the packet's chunks into `out` (raw_size bytes) in order; `keep`
// tells for chunk i at `offset` whether its bytes are there already, and
// `decoded` hears of every chunk placed.
template <typename Keep, typename Decoded>
std::string decode_chunks(const scene_packet& packet, uint8_t* out, Keep keep, Decoded decoded) {
  uint64_t offset = 0;
  for (size_t i = 0; i < packet.references.size(); ++i) {
    if (!packet.table) return "replay scene chunk reference is invalid";
    std::shared_ptr<scene_chunk> chunk = packet.table->resolve(packet.references[i]);
    if (!chunk) return "replay scene chunk reference is invalid";
    // offset does not exceed raw_size here, so the subtraction cannot wrap and no chunk can write
    // past the end of out.
    if (chunk->raw_size == 0 || chunk->raw_size > scene_piece_bytes ||
        chunk->raw_size > packet.raw_size - offset)
      return "replay scene decompression failed";
    if (!keep(i, offset, chunk) && !scene_chunk::decode(*chunk, out + offset, chunk->raw_size))
      return "replay scene decompression failed";
    // Read before the chunk is moved away on the next line.
    const uint64_t length = chunk->raw_size;
    decoded(offset, std::move(chunk));
    offset += length;
  }
  if (offset != packet.raw_size) return "replay scene packet is incomplete";
  return "";
}

}  // namespace

std::string scene_packet::decode(const scene_packet& packet, std::vector<uint8_t>& out) {
  out.resize(packet.raw_size);
  return decode_chunks(
      packet, out.data(),
      [](size_t, uint64_t, const std::shared_ptr<scene_chunk>&) { return false; },
      [](uint64_t, std::shared_ptr<scene_chunk>) {});
}

// Decodes over the previous result and inflates only the chunks that changed. The caller must
// leave cache.bytes unaltered between calls, as kept ranges are not checked again.
std::string scene_packet::decode(const scene_packet& packet, packet_decode_cache& cache) {
  cache.bytes.resize(packet.raw_size);
  std::vector<std::pair<uint64_t, std::shared_ptr<scene_chunk>>> placed;
  placed.reserve(packet.references.size());
  const auto keep = [&](size_t i, uint64_t offset, const std::shared_ptr<scene_chunk>& chunk) {
    // Comparing pointers is enough because the cache owns its chunks, so an address cannot pass to
    // a new chunk while it is listed.
    const bool kept = i < cache.chunks.size() && cache.chunks[i].first == offset &&
                      cache.chunks[i].second == chunk;
    if (!kept) cache.inflated_chunks += 1;
    return kept;
  };
  const auto decoded = [&](uint64_t offset, std::shared_ptr<scene_chunk> chunk) {
    placed.emplace_back(offset, std::move(chunk));
  };
  std::string error = decode_chunks(packet, cache.bytes.data(), keep, decoded);
  if (!error.empty()) {
    // Some ranges may already be overwritten, so the list is emptied and the next decode inflates
    // everything.
    cache.chunks.clear();
    return error;
  }
  cache.chunks = std::move(placed);
  return "";
}

}  // namespace history
