// The replay scenes' chunk store: sharing, deltas, pieces, the chunk index's
// blocks and indices, the accounting, packet errors, and zlib's own inflate
// as the independent decoder of every chunk made.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "video/history/scene_chunks.h"

namespace {

using namespace history;

// Packs byte streams into zlib-compressed chunks that packets refer to by index, and checks what
// is shared, what is stored as a difference, what it costs and how errors come back. Most tests go
// through a fixture that carries one chunk table, the lookup maps, the delta states and a running
// byte count from one pack to the next, so the order of packs within a test decides which chunks
// are found again. A packet holds its references for as long as it lives, so tests keep packets in
// variables while they resolve indices or count references. Decoding the packet, or inflating its
// chunks with zlib directly, closes the circle back to the input bytes.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  // The standard fixes the output sequence of mt19937, so a seed gives the same bytes, and so the
  // same packed sizes, on every platform.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Bytes that compress well and differ by seed.
std::vector<uint8_t> pattern_bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  // Runs of 64 equal bytes, each run 7 higher than the one before, modulo 256: with seed 3, byte
  // 130 lies in run 2 and is 2 * 7 + 3 = 17. The pattern repeats after 256 runs, which is 0x4000
  // bytes, so consecutive full pieces of a longer pattern have the same content until a test
  // changes one.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i / 64) * 7 + seed);
  return bytes;
}

scene_stream one_section(const std::vector<uint8_t>& bytes, const char* name) {
  scene_stream stream;
  stream.bytes = bytes;
  // A section is given by its start alone and runs to the next start or to the end of the stream,
  // so this one covers all the bytes.
  stream.sections.push_back({0, name});
  return stream;
}

// A chain's dedup tables and chunk index.
struct store : testing::Test {
  // Shared, because each packet keeps its own pointer to the table that its references belong to.
  std::shared_ptr<scene_chunk_table> table = std::make_shared<scene_chunk_table>();
  chunk_multimap packed_chunks;
  chunk_multimap piece_chunks;
  std::vector<std::vector<piece_delta_state>> deltas;
  // Every pack adds to this count, so a test that wants the cost of one pack takes a difference or
  // sets it to zero first.
  uint64_t allocated = 0;

  // Packs with the fixture's shared state and expects success; tests that want an error text call
  // pack_stream themselves. Without deltas a null pointer is passed, which leaves sharing on but
  // turns difference encoding off. The accounting keys get the prefix "presentation-".
  std::unique_ptr<scene_packet> pack(const scene_stream& stream, bool with_deltas = true,
                                     scene_accounting* accounting = nullptr) {
    auto packet = std::make_unique<scene_packet>();
    const std::string error =
        pack_stream(stream, *packet, packed_chunks, piece_chunks, table,
                    with_deltas ? &deltas : nullptr, allocated, accounting, "presentation-");
    EXPECT_EQ(error, "");
    return packet;
  }
  std::shared_ptr<scene_chunk> chunk(const scene_packet& packet, size_t i) {
    // Gives null once the last reference to the index has been released, so the packet has to be
    // alive here.
    return table->resolve(packet.references.at(i));
  }
  // What the new chunk at `i` cost when it was made.
  uint64_t packed_chunk_cost(const scene_packet& packet, size_t i) {
    // Leaves out index blocks, piece entries and the reference vector, which a test must add where
    // they apply.
    return chunk(packet, i)->packed.size() + plain_chunk_bytes;
  }
  std::vector<uint8_t> decoded(const scene_packet& packet) {
    std::vector<uint8_t> out;
    EXPECT_EQ(scene_packet::decode(packet, out), "");
    return out;
  }
};

// zlib's own uncompress of a chunk's packed bytes.
std::vector<uint8_t> zlib_inflate(const scene_chunk& chunk) {
  // The buffer has exactly the raw size: a longer result makes uncompress fail, and a shorter one
  // shows in the length check. For a delta chunk the result is the XOR difference from its base,
  // not the piece itself.
  std::vector<uint8_t> out(chunk.raw_size);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, chunk.packed.data(), chunk.packed.size()), Z_OK);
  EXPECT_EQ(length, chunk.raw_size);
  return out;
}

TEST_F(store, one_piece_in_two_streams_is_one_chunk_with_two_references) {
  const std::vector<uint8_t> piece = pattern_bytes(0x4000, 3);
  for (const char* name : {"materials", "list-geometry"}) {
    SCOPED_TRACE(name);
    auto first = pack(one_section(piece, name));
    const uint64_t before = allocated;
    auto second = pack(one_section(piece, name));
    ASSERT_EQ(first->references, second->references);
    // The packets of the previous round are gone by now, so the count is 2 in the second round as
    // well.
    EXPECT_EQ(table->count(first->references[0]), 2u);
    // Only the second packet's reference vector is new.
    EXPECT_EQ(allocated - before, 4u);
    EXPECT_EQ(decoded(*second), piece);
  }
}

TEST_F(store, a_small_change_is_a_delta_and_the_thirty_third_change_a_new_base) {
  std::vector<uint8_t> piece = pattern_bytes(0x4000, 1);
  auto first = pack(one_section(piece, "list-geometry"));
  const std::shared_ptr<scene_chunk> base = chunk(*first, 0);
  ASSERT_FALSE(base->base);
  std::vector<std::unique_ptr<scene_packet>> kept;
  for (int change = 1; change <= 33; ++change) {
    SCOPED_TRACE(change);
    // The changes add up: after change 3, bytes 101 to 103 differ from the base. Each delta is
    // still taken against the first chunk rather than the one before it, so decoding needs a
    // single base however many changes came before.
    piece[100 + change] ^= 0x5a;
    kept.push_back(pack(one_section(piece, "list-geometry")));
    const std::shared_ptr<scene_chunk> made = chunk(*kept.back(), 0);
    EXPECT_EQ(decoded(*kept.back()), piece);
    if (change <= 32) {
      EXPECT_EQ(made->base, base);
      EXPECT_EQ(deltas[0][0].deltas, static_cast<uint32_t>(change));
    } else {
      // The state's count had reached 32, so this piece is stored whole, becomes the base for
      // later ones and starts the count again at 0.
      EXPECT_FALSE(made->base);
      EXPECT_EQ(deltas[0][0].base, made);
      EXPECT_EQ(deltas[0][0].deltas, 0u);
    }
  }
}

TEST_F(store, pieces_are_delta_encoded_only_where_it_is_shorter_and_allowed) {
  struct delta_case {
    const char* name;
    bool with_deltas;
    std::vector<uint8_t> base;
    std::vector<uint8_t> next;
    bool delta;
  };
  // A pattern and the same pattern with one byte changed, apart per case.
  const auto changed = [](uint8_t seed) {
    std::vector<uint8_t> bytes = pattern_bytes(0x4000, seed);
    bytes[7] ^= 1;
    return bytes;
  };
  const delta_case cases[] = {
      {"list-geometry", true, pattern_bytes(0x4000, 9), changed(9), true},
      {"logic-replay-cameras", true, pattern_bytes(0x4000, 10), changed(10), true},
      // The zero page packs shorter than its difference from a random base.
      {"list-geometry", true, random_bytes(0x4000, 4), std::vector<uint8_t>(0x4000, 0), false},
      // No delta states: a delta-capable section is shared, never delta-encoded.
      {"list-geometry", false, pattern_bytes(0x4000, 11), changed(11), false},
      {"materials", true, pattern_bytes(0x4000, 12), changed(12), false},
  };
  for (const delta_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.with_deltas ? "" : " without deltas"));
    // Without this the first pack of a case could be encoded against the base that the previous
    // case left behind. The chunk lookups are kept, which is why the patterns use a different seed
    // in each case.
    deltas.clear();
    auto first = pack(one_section(c.base, c.name), c.with_deltas);
    auto second = pack(one_section(c.next, c.name), c.with_deltas);
    EXPECT_EQ(chunk(*second, 0)->base != nullptr, c.delta);
    EXPECT_EQ(decoded(*second), c.next);
  }
}

TEST_F(store, sections_are_cut_into_pieces_of_at_most_0x4000_bytes) {
  scene_stream stream;
  stream.bytes = random_bytes(0x4001 + 10, 8);
  // The middle section holds 0x4001 bytes and is cut into 0x4000 and 1. The last one starts at the
  // end of the stream, is empty and adds no reference, so three remain. Pieces do not cross a
  // section start, hence the first of only 10 bytes.
  stream.sections = {{0, "frame"}, {10, "list-geometry"}, {0x4001 + 10, "gameplay"}};
  auto packet = pack(stream);
  ASSERT_EQ(packet->references.size(), 3u);
  EXPECT_EQ(chunk(*packet, 0)->raw_size, 10u);
  EXPECT_EQ(chunk(*packet, 1)->raw_size, 0x4000u);
  EXPECT_EQ(chunk(*packet, 2)->raw_size, 1u);
  EXPECT_EQ(decoded(*packet), stream.bytes);
  // A stream without sections is an empty packet.
  scene_stream unmarked;
  unmarked.bytes = {1, 2, 3};
  auto empty = pack(unmarked);
  EXPECT_TRUE(empty->references.empty());
}

TEST_F(store, unchanged_pieces_of_the_last_stream_take_the_same_chunks_at_the_same_cost) {
  scene_stream stream;
  stream.bytes = pattern_bytes(0x4000 * 3, 7);
  stream.sections = {{0, "materials"}, {0x8000, "tiles"}};
  // Filled by the first pack and handed to the second, which can then compare each piece with the
  // one at the same place in the last stream.
  stream_reuse reuse;
  auto first = std::make_unique<scene_packet>();
  ASSERT_EQ(pack_stream(stream, *first, packed_chunks, piece_chunks, table, nullptr, allocated,
                        nullptr, "", &reuse),
            "");
  // Falls in the second piece, the latter half of "materials"; the pieces on both sides stay as
  // they were.
  stream.bytes[0x4000 + 9] ^= 0xff;
  // Packed with the last stream and then through the lookups alone: the same
  // chunks; only the changed piece is new.
  uint64_t with_reuse = 0;
  uint64_t without = 0;
  auto second = std::make_unique<scene_packet>();
  auto third = std::make_unique<scene_packet>();
  ASSERT_EQ(pack_stream(stream, *second, packed_chunks, piece_chunks, table, nullptr, with_reuse,
                        nullptr, "", &reuse),
            "");
  ASSERT_EQ(pack_stream(stream, *third, packed_chunks, piece_chunks, table, nullptr, without,
                        nullptr, ""),
            "");
  EXPECT_EQ(second->references, third->references);
  // Three references grow the vector through capacities 1, 2 and 4, so 4 entries of 4 bytes are
  // charged. The second packet is still alive, so the changed piece is already registered and
  // costs this pack nothing more.
  EXPECT_EQ(without, 4 * 4u);
  EXPECT_EQ(with_reuse, packed_chunk_cost(*second, 1) + 4 * 4);
  EXPECT_EQ(second->references[0], first->references[0]);
  EXPECT_NE(second->references[1], first->references[1]);
  EXPECT_EQ(second->references[2], first->references[2]);
  EXPECT_EQ(decoded(*second), stream.bytes);
}

// A decode into a cache takes again each chunk that the cache's last stream
// had at the same place and offset, and decodes every other: a changed
// piece, pieces moved by a longer section before them, and everything after
// a failed decode.
TEST_F(store, a_cached_decode_decodes_only_chunks_that_changed_content_or_offset) {
  scene_stream stream;
  stream.bytes = pattern_bytes(100 + 0x4000 * 3, 7);
  stream.sections = {{0, "frame"}, {100, "tiles"}};
  auto first = pack(stream);
  ASSERT_EQ(first->references.size(), 4u);
  // The cache carries the output bytes and the last stream's chunks between calls, and its
  // inflated count runs on over the whole test, so each expected value below is a running total.
  packet_decode_cache cache;
  const auto decode = [&](const scene_packet& packet) {
    EXPECT_EQ(scene_packet::decode(packet, cache), "");
    return cache.bytes;
  };
  EXPECT_EQ(decode(*first), stream.bytes);
  EXPECT_EQ(cache.inflated_chunks, 4u);
  EXPECT_EQ(decode(*first), stream.bytes);
  EXPECT_EQ(cache.inflated_chunks, 4u);

  scene_stream changed = stream;
  const std::vector<uint8_t> other = pattern_bytes(0x4000, 99);
  std::copy(other.begin(), other.end(), changed.bytes.begin() + 100 + 0x4000);
  auto second = pack(changed);
  ASSERT_NE(chunk(*second, 2), chunk(*first, 2));
  ASSERT_EQ(chunk(*second, 3), chunk(*first, 3));
  EXPECT_EQ(decode(*second), changed.bytes);
  // Only the replaced piece is decoded, 4 + 1 = 5; going back to the first stream swaps that piece
  // again and makes 6.
  EXPECT_EQ(cache.inflated_chunks, 5u);
  EXPECT_EQ(decode(*first), stream.bytes);
  EXPECT_EQ(cache.inflated_chunks, 6u);

  scene_stream moved;
  // One byte longer than the old first section. The three tile pieces keep their chunks but begin
  // one byte later, so none can stay where it is in the output: 6 + 4 = 10, and 14 after moving
  // back.
  moved.bytes = pattern_bytes(101, 7);
  moved.bytes.insert(moved.bytes.end(), stream.bytes.begin() + 100, stream.bytes.end());
  moved.sections = {{0, "frame"}, {101, "tiles"}};
  auto third = pack(moved);
  ASSERT_EQ(chunk(*third, 1), chunk(*first, 1));
  EXPECT_EQ(decode(*third), moved.bytes);
  EXPECT_EQ(cache.inflated_chunks, 10u);
  EXPECT_EQ(decode(*first), stream.bytes);
  EXPECT_EQ(cache.inflated_chunks, 14u);

  // A wrong check value: the changed piece is written out, then refused.
  std::vector<uint8_t>& packed = chunk(*second, 2)->packed;
  // A zlib stream ends with the Adler-32 checksum of its data, so flipping the last byte lets the
  // piece inflate in full before the check refuses it.
  packed.back() ^= 0xff;
  EXPECT_EQ(scene_packet::decode(*second, cache), "replay scene decompression failed");
  EXPECT_TRUE(cache.chunks.empty());
  packed.back() ^= 0xff;
  EXPECT_EQ(decode(*first), stream.bytes);
  // The refused chunk counts as one, and the emptied cache then makes all four chunks of the first
  // stream decode again: 14 + 1 + 4 = 19.
  EXPECT_EQ(cache.inflated_chunks, 19u);
}

TEST_F(store, the_accounting_adds_the_fixed_amounts) {
  const std::vector<uint8_t> piece = pattern_bytes(0x4000, 5);
  std::vector<uint8_t> packed;
  // Compressed separately to learn the packed size, so the expected sum does not rely on the chunk
  // under test.
  ASSERT_TRUE(compress_level1(piece.data(), piece.size(), packed));
  scene_accounting log;
  auto first = pack(one_section(piece, "list-geometry"), true, &log);
  // Chunk, piece entry, both index blocks, a reference vector of capacity 1.
  const uint64_t expected = packed.size() + 128 + 56 + 14384 + 4;
  EXPECT_EQ(allocated, expected);
  // The section is charged with everything but the reference vector, whose 4 bytes have an entry
  // of their own.
  EXPECT_EQ(log["presentation-list-geometry"], packed.size() + 128 + 56 + 14384);
  EXPECT_EQ(log["presentation-references"], 4u);

  // The 257th index needs a third-level block alone; references double
  // their capacity from 1.
  scene_stream many;
  for (int i = 0; i < 256; ++i) {
    many.sections.push_back({many.bytes.size(), "frame"});
    many.bytes.push_back(static_cast<uint8_t>(i));
    // The shift binds tighter than the XOR and gives 0 for i below 256, so the second byte is 0x77
    // throughout. The first byte alone makes the 256 pieces distinct, and each becomes a new
    // chunk.
    many.bytes.push_back(static_cast<uint8_t>(i >> 8 ^ 0x77));
  }
  // The first packet must stay alive here: it holds index 0 and with it both index blocks. The new
  // chunks take indices 1 to 256, and only the last of them falls outside the existing third-level
  // block.
  allocated = 0;
  auto second = pack(many);
  uint64_t chunks = 0;
  for (size_t i = 0; i < second->references.size(); ++i) chunks += chunk(*second, i)->packed.size();
  EXPECT_EQ(second->references.capacity(), 256u);
  // 6168 is the one new third-level block. No 56-byte piece entries are added, as they are for
  // "list-geometry" above, and the references are charged at their final capacity of 256.
  EXPECT_EQ(allocated, chunks + 256 * 128 + 6168 + 256 * 4);
}

TEST_F(store, emptied_index_blocks_are_freed_and_indices_not_handed_out_again) {
  const std::vector<uint8_t> piece = pattern_bytes(300, 2);
  uint32_t first_index = 0;
  {
    auto packet = pack(one_section(piece, "frame"));
    first_index = packet->references[0];
    EXPECT_EQ(table->blocks(), (std::array<size_t, 2>{1, 1}));
  }
  // The packet's end released the only reference, which emptied and freed both levels.
  EXPECT_EQ(table->blocks(), (std::array<size_t, 2>{0, 0}));
  EXPECT_FALSE(table->resolve(first_index));
  // A chunk a delta state keeps alive comes back under a new index.
  auto kept = pack(one_section(piece, "list-geometry"));
  const std::shared_ptr<scene_chunk> held = chunk(*kept, 0);
  const uint32_t kept_index = kept->references[0];
  EXPECT_GT(kept_index, first_index);
  kept.reset();
  // Still in memory but no longer registered. Being alive and having an index are separate: the
  // pointer keeps the chunk, the references keep the index.
  EXPECT_EQ(held->index, -1);
  auto again = pack(one_section(piece, "list-geometry"));
  EXPECT_EQ(chunk(*again, 0), held);
  EXPECT_GT(again->references[0], kept_index);
}

TEST_F(store, decoding_and_registration_errors_are_texts) {
  auto packet = pack(one_section(pattern_bytes(1000, 4), "frame"));
  std::vector<uint8_t> out;

  packet->raw_size += 1;
  EXPECT_EQ(scene_packet::decode(*packet, out), "replay scene packet is incomplete");
  packet->raw_size -= 2;
  // The size is now 999 while the chunk still yields 1000 bytes, so it does not fit in the output.
  // One byte too many in the size, as above, instead leaves the output short after the last chunk.
  EXPECT_EQ(scene_packet::decode(*packet, out), "replay scene decompression failed");
  packet->raw_size += 1;

  std::shared_ptr<scene_chunk> c = chunk(*packet, 0);
  const std::vector<uint8_t> packed = c->packed;
  c->packed[c->packed.size() / 2] ^= 0xff;
  EXPECT_EQ(scene_packet::decode(*packet, out), "replay scene decompression failed");
  c->packed = packed;

  std::shared_ptr<scene_chunk_table> table_kept = packet->table;
  // An empty table knows none of the packet's indices; the null table below gives the same text.
  packet->table = std::make_shared<scene_chunk_table>();
  EXPECT_EQ(scene_packet::decode(*packet, out), "replay scene chunk reference is invalid");
  packet->table = nullptr;
  EXPECT_EQ(scene_packet::decode(*packet, out), "replay scene chunk reference is invalid");
  packet->table = table_kept;
  EXPECT_EQ(scene_packet::decode(*packet, out), "");

  // A damaged chunk found through the raw lookup ends the pack.
  auto geometry = pack(one_section(pattern_bytes(500, 6), "list-geometry"));
  chunk(*geometry, 0)->packed[3] ^= 0xff;
  scene_packet refused;
  EXPECT_EQ(pack_stream(one_section(pattern_bytes(500, 6), "list-geometry"), refused, packed_chunks,
                        piece_chunks, table, &deltas, allocated, nullptr, ""),
            "replay scene compression failed");

  scene_packet full;
  // The highest 32-bit count: one more reference would wrap to 0, so the pack is refused.
  table->set_count(packet->references[0], 0xffffffffu);
  EXPECT_EQ(pack_stream(one_section(pattern_bytes(1000, 4), "frame"), full, packed_chunks,
                        piece_chunks, table, nullptr, allocated, nullptr, ""),
            "replay scene chunk reference is invalid");
  // The count has to match the one reference the packet really holds, so that its release drops
  // the chunk from the table.
  table->set_count(packet->references[0], 1);

  table->set_next_index(scene_index_limit + 1);
  scene_packet past;
  // Random bytes that were not packed before, because only a new chunk needs an index; a known
  // piece would be shared without reaching the limit.
  EXPECT_EQ(pack_stream(one_section(random_bytes(64, 1), "frame"), past, packed_chunks,
                        piece_chunks, table, nullptr, allocated, nullptr, ""),
            "replay scene chunk index limit reached");
}

TEST_F(store, zlib_inflates_every_chunk_to_the_piece_it_stands_for) {
  std::vector<uint8_t> bytes = pattern_bytes(0x4000 * 3 + 77, 1);
  std::vector<std::unique_ptr<scene_packet>> packets;
  std::vector<std::vector<uint8_t>> streams;
  for (int step = 0; step < 6; ++step) {
    // The flips pile up at bytes 5 to 5005, all inside the first piece, so that piece changes at
    // every step while the others repeat.
    bytes[step * 1000 + 5] ^= 0x33;
    scene_stream stream;
    stream.bytes = bytes;
    // The first section is cut into 0x4000 and 5 bytes, the second into 0x4000, 0x4000 and 72,
    // which gives five references in each packet.
    stream.sections = {{0, "list-geometry"}, {0x4000 + 5, "logic-slots"}};
    packets.push_back(pack(stream));
    streams.push_back(bytes);
  }
  size_t plain = 0;
  size_t delta = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    size_t offset = 0;
    for (size_t i = 0; i < packets[p]->references.size(); ++i) {
      const std::shared_ptr<scene_chunk> c = chunk(*packets[p], i);
      std::vector<uint8_t> piece = zlib_inflate(*c);
      if (c->base) {
        const std::vector<uint8_t> base = zlib_inflate(*c->base);
        ASSERT_EQ(base.size(), piece.size());
        // One XOR is enough because a base is itself a whole piece and never a delta.
        for (size_t k = 0; k < piece.size(); ++k) piece[k] ^= base[k];
        delta += 1;
      } else {
        plain += 1;
      }
      ASSERT_LE(offset + piece.size(), streams[p].size());
      EXPECT_EQ(0, std::memcmp(piece.data(), streams[p].data() + offset, piece.size()));
      offset += piece.size();
    }
    EXPECT_EQ(offset, streams[p].size());
  }
  // Both kinds must have occurred, otherwise one branch above would have gone untested.
  EXPECT_GT(plain, 0u);
  EXPECT_GT(delta, 0u);
}

TEST(scene_chunk_table_death, releasing_a_reference_not_held_aborts) {
  auto table = std::make_shared<scene_chunk_table>();
  auto c = std::make_shared<scene_chunk>();
  uint32_t index = 0;
  uint64_t allocated = 0;
  // Registering already counts as one reference, so the first release below is valid and the
  // second has nothing left to release.
  ASSERT_EQ(table->register_chunk(c, index, allocated), "");
  table->release(index);
  // The statement runs in a child process, so the table here is unchanged for the next check,
  // which uses an index beyond the permitted range.
  EXPECT_DEATH(table->release(index), "replay scene chunk reference release is invalid");
  EXPECT_DEATH(table->release(scene_index_limit + 1),
               "replay scene chunk reference release is invalid");
}

}  // namespace
