// The replay scenes' chunk store: serialized state cut into pieces of at most
// 0x4000 bytes, each compressed with zlib at level 1, identical chunks shared
// between scenes, some pieces kept as XOR deltas against an earlier piece,
// and every chunk a packet uses registered in a reference-counted index of
// three levels. Everything lives in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace history {

inline constexpr size_t scene_piece_bytes = 0x4000;
// The highest index a chunk table hands out.
inline constexpr uint32_t scene_index_limit = 0xfffffff;

// One compressed piece, immutable once made except for its index.
struct scene_chunk {
  uint64_t raw_size = 0;        // the bytes it decodes to
  std::vector<uint8_t> packed;  // a zlib stream, capacity equal to its length
  // Set: the chunk is an XOR delta against the decoded base, which has no
  // base of its own and the same raw size.
  std::shared_ptr<scene_chunk> base;
  int32_t index = -1;  // its place in the chunk table, -1 while unregistered

  // Writes the chunk's `length` raw bytes to `out`; false when it does not
  // decode to exactly that many.
  static bool decode(const scene_chunk& chunk, uint8_t* out, size_t length);
};

// The reference-counted chunk index: 1024 first-level slots of 1024
// second-level slots of 256 entries. Index i lies at first-level slot
// i >> 18, second-level slot (i >> 8) & 0x3ff, entry i & 0xff. The only part
// of the store used from several threads: every call takes the one mutex.
class scene_chunk_table {
 public:
  scene_chunk_table() = default;
  scene_chunk_table(const scene_chunk_table&) = delete;
  scene_chunk_table& operator=(const scene_chunk_table&) = delete;

  // Adds a reference: an unregistered chunk gets the next index (with count
  // 1), a registered one has its count raised. Error text, empty on success;
  // new index blocks are added to `allocated`.
  std::string register_chunk(const std::shared_ptr<scene_chunk>& chunk, uint32_t& index,
                             uint64_t& allocated);
  // Drops one reference; at zero the entry is cleared and emptied blocks are
  // freed. An index that does not resolve or has no reference left is a
  // broken invariant: the message goes to stderr and the process aborts.
  void release(uint32_t index);
  // The chunk at `index`, or null.
  std::shared_ptr<scene_chunk> resolve(uint32_t index) const;
  // The reference count at `index` (0 when nothing is there).
  uint32_t count(uint32_t index) const;
  uint32_t next_index() const;
  // Index blocks held now: second-level and third-level.
  std::array<size_t, 2> blocks() const;
  // A test's table that is about to run out of indices or references.
  void set_next_index(uint32_t index);
  void set_count(uint32_t index, uint32_t count);

 private:
  struct entry {
    std::shared_ptr<scene_chunk> chunk;
    uint32_t count = 0;
  };
  struct third_level {
    std::array<entry, 256> entries;
    uint32_t occupied = 0;
  };
  struct second_level {
    std::array<std::unique_ptr<third_level>, 1024> blocks;
    uint32_t used = 0;
  };
  entry* find(uint32_t index) const;

  std::array<std::unique_ptr<second_level>, 1024> first_;
  uint32_t next_index_ = 0;
  mutable std::mutex mutex_;
};

// The stream a decode put here, kept for the next decode of a packet: its
// bytes and, per chunk in order, the offset and the chunk it decoded there.
struct packet_decode_cache {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint64_t, std::shared_ptr<scene_chunk>>> chunks;
  uint64_t inflated_chunks = 0;  // chunks decoded rather than kept, ever
};

// The chunk indices that rebuild one stream, one reference owned per element.
struct scene_packet {
  uint64_t raw_size = 0;
  std::shared_ptr<scene_chunk_table> table;
  std::vector<uint32_t> references;

  scene_packet() = default;
  ~scene_packet();
  scene_packet(const scene_packet&) = delete;
  scene_packet& operator=(const scene_packet&) = delete;

  // The stream's bytes into `out`; error text, empty on success.
  static std::string decode(const scene_packet& packet, std::vector<uint8_t>& out);
  // The stream's bytes into the cache's bytes. A chunk that is the one the
  // cache's last stream had at the same place and offset is not decoded
  // again: chunks never change, so those bytes are already there. After a
  // failure the cache keeps no chunk.
  static std::string decode(const scene_packet& packet, packet_decode_cache& cache);
};

// The start of a named section in a stream; the name is a string literal.
struct section_mark {
  uint64_t offset = 0;
  const char* name = "";
};

// A byte stream with named sections, filled by the scene writers.
struct scene_stream {
  bool valid = true;
  std::vector<uint8_t> bytes;
  std::vector<section_mark> sections;
};

// The delta base of one piece position of a delta-capable section.
struct piece_delta_state {
  std::shared_ptr<scene_chunk> base;  // the last plain chunk made for the position
  std::vector<uint8_t> base_bytes;    // that piece's raw bytes
  uint32_t deltas = 0;                // deltas made against `base` since it was set
};

// CRC-32 of packed or raw bytes -> chunks; dead entries stay and are skipped.
using chunk_multimap = std::unordered_multimap<uint32_t, std::weak_ptr<scene_chunk>>;

// The last stream packed and the plain chunk of each of its pieces, by offset:
// a piece whose bytes have not changed takes its chunk again without being
// compressed. zlib is deterministic, so this is the chunk the packed lookup
// would find; it changes neither the chunks nor the accounting.
struct stream_reuse {
  struct piece {
    uint64_t length = 0;
    std::weak_ptr<scene_chunk> chunk;
  };
  std::vector<uint8_t> bytes;
  std::unordered_map<uint64_t, piece> pieces;
};
// A capture's log: section key -> bytes.
using scene_accounting = std::map<std::string, uint64_t>;

// The fixed amounts the store adds to `allocated`.
inline constexpr uint64_t plain_chunk_bytes = 128;     // plus the packed length
inline constexpr uint64_t delta_chunk_bytes = 72;      // plus the delta's length
inline constexpr uint64_t piece_entry_bytes = 56;      // a new piece_chunks entry
inline constexpr uint64_t index_blocks_bytes = 14384;  // second- and third-level block
inline constexpr uint64_t third_block_bytes = 6168;    // a third-level block alone

uint32_t scene_crc(const uint8_t* data, size_t length);
// zlib's compress2 at level 1 into `out`, shrunk to the produced length.
bool compress_level1(const uint8_t* data, size_t length, std::vector<uint8_t>& out);
// The live chunk with these packed bytes, or a new plain chunk (never null).
std::shared_ptr<scene_chunk> intern_packed_chunk(uint64_t raw_size,
                                                 const std::vector<uint8_t>& packed,
                                                 chunk_multimap& packed_chunks,
                                                 uint64_t& allocated);
// The chunk of one raw piece of at most 0x4000 bytes: an equal live piece,
// else a delta against the state's base when that compresses shorter, else
// a plain chunk (which becomes the state's base). Null on failure.
std::shared_ptr<scene_chunk> intern_piece(const uint8_t* raw, size_t length,
                                          chunk_multimap& packed_chunks,
                                          chunk_multimap& piece_chunks, piece_delta_state* state,
                                          uint64_t& allocated);
// Cuts the stream's sections into pieces and registers their chunks in
// `packet`; `deltas` (per section, per piece position) is given for the
// presentation stream. Error text, empty on success; on an error the
// references taken so far stay in the packet.
// `reuse`, when given, is read and then describes this stream.
std::string pack_stream(const scene_stream& stream, scene_packet& packet,
                        chunk_multimap& packed_chunks, chunk_multimap& piece_chunks,
                        const std::shared_ptr<scene_chunk_table>& table,
                        std::vector<std::vector<piece_delta_state>>* deltas, uint64_t& allocated,
                        scene_accounting* accounting, const char* prefix,
                        stream_reuse* reuse = nullptr);

}  // namespace history
