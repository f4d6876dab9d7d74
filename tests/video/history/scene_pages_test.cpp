// The replay scenes' RAM pages: whole RAMs and single pages shared between
// captures, keyframes and their deltas, short pages, raw page vectors, and
// the decode with its cache.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "video/history/scene_pages.h"

namespace {

using namespace history;

// Builds compressible test RAM: byte i holds i / 512, and each 97th byte is random. The eight
// steps inside a 4096-byte page differ from those of its neighbours, so no two pages of one RAM
// here match by chance. The seed fixes the random bytes, so a failure repeats exactly.
std::vector<uint8_t> ram_of(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 97 == 0 ? random() : i / 512);
  return bytes;
}

// The state and the chunk map live as long as one test, so each capture builds on the ones before
// it and the order of captures matters. The cost in allocated adds up over the captures until a
// test sets it back to 0.
struct pages : testing::Test {
  ram_delta_state state;
  chunk_multimap packed_chunks;
  uint64_t allocated = 0;
  std::shared_ptr<ram_packet> capture(const std::vector<uint8_t>& ram) {
    auto packet = capture_ram_pages(ram, state, packed_chunks, allocated);
    EXPECT_TRUE(packet);
    return packet;
  }
  std::vector<uint8_t> decode(const ram_packet& packet, size_t length, ram_decode_entry& cache) {
    // The buffer starts as 0xee, so a byte the decode leaves unwritten shows up in the caller's
    // comparison with the original RAM.
    std::vector<uint8_t> ram(length, 0xee);
    EXPECT_EQ(ram_packet::decode(packet, ram, cache), "");
    return ram;
  }
};

TEST_F(pages, an_unchanged_ram_is_the_same_packet_and_one_changed_byte_one_new_page) {
  std::vector<uint8_t> ram = ram_of(0x10000, 1);
  auto first = capture(ram);
  const uint64_t first_cost = allocated;
  allocated = 0;
  // This compares shared pointers, not contents: an unchanged RAM has to give back the very same
  // packet object, at no cost.
  EXPECT_EQ(capture(ram), first);
  EXPECT_EQ(allocated, 0u);

  // 0x3005 / 0x1000 is 3, so the flipped bit lies in page 3 and the other 15 pages must stay
  // shared.
  ram[0x3005] ^= 0x40;
  auto second = capture(ram);
  ASSERT_NE(second, first);
  ASSERT_EQ(second->pages.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(second->pages[i] == first->pages[i], i != 3) << i;
  // The changed page is stored as a delta whose base is the chunk the first capture made for that
  // page.
  EXPECT_EQ(second->pages[3]->base, first->pages[3]->chunk);
  // The packet, the page and its delta chunk.
  EXPECT_EQ(allocated, 16 * 16 + 48 + 48 + second->pages[3]->chunk->packed.size() + 128);
  // The fixed part comes to 256 + 48 + 16 * 176 = 3120 bytes. The first capture must exceed it,
  // because the packed bytes of its chunks come on top.
  EXPECT_GT(first_cost, 16u * 16 + 48 + 16 * (48 + 128));
  ram_decode_entry cache;
  EXPECT_EQ(decode(*second, ram.size(), cache), ram);
}

// Changes pile up in page 1 of two, one new byte per capture, from 0x1001 up to 0x1021. Deltas 1
// to 32 all refer straight to the first keyframe rather than to each other, and change 33 starts
// over with a page that has no base.
TEST_F(pages, a_page_that_changes_in_33_captures_gets_a_new_keyframe_at_the_33rd) {
  std::vector<uint8_t> ram = ram_of(0x2000, 2);
  auto keyframe = capture(ram)->pages[1]->chunk;
  for (int change = 1; change <= 33; ++change) {
    SCOPED_TRACE(change);
    ram[0x1000 + change] ^= 0x11;
    auto packet = capture(ram);
    const ram_page& page = *packet->pages[1];
    if (change <= 32) {
      EXPECT_EQ(page.base, keyframe);
    } else {
      EXPECT_FALSE(page.base);
      // The capture state must hold the new chunk as the page's keyframe, in step with the packet.
      EXPECT_EQ(state.pages[1].keyframe, page.chunk);
    }
    // A new cache in each round keeps bytes decoded in an earlier round from hiding a wrong delta.
    ram_decode_entry cache;
    EXPECT_EQ(decode(*packet, ram.size(), cache), ram);
  }
}

TEST_F(pages, short_last_pages_and_raw_vectors_without_the_tail) {
  // 8292 bytes make two whole pages and a last one of 100 bytes. The packet keeps all three, while
  // the raw vector below holds the two whole pages only.
  const std::vector<uint8_t> ram = ram_of(4096 * 2 + 100, 3);
  auto packet = capture(ram);
  ASSERT_EQ(packet->pages.size(), 3u);
  EXPECT_EQ(packet->pages[2]->chunk->raw_size, 100u);
  ram_decode_entry cache;
  EXPECT_EQ(decode(*packet, ram.size(), cache), ram);

  raw_page_multimap raw_pages;
  uint64_t raw_allocated = 0;
  auto raw = share_raw_pages(ram.data(), ram.size(), nullptr, raw_pages, raw_allocated);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 2u);
  // The vector is charged by its capacity, not its size, so the expected cost does not depend on
  // how the library grows it. The two pages add 2 * 4168 = 8336.
  EXPECT_EQ(raw_allocated, raw->capacity() * 16 + 24 + 2 * 4168);
  // Unchanged: the previous vector itself. One page changed: a new vector
  // sharing the other page, its new page found by content when it exists.
  raw_allocated = 0;
  EXPECT_EQ(share_raw_pages(ram.data(), ram.size(), raw, raw_pages, raw_allocated), raw);
  EXPECT_EQ(raw_allocated, 0u);
  std::vector<uint8_t> swapped = ram;
  // Page 1 becomes a copy of page 0. It differs from the previous page 1, yet its content is
  // already in raw_pages, so the new vector must point to page 0's object twice.
  std::copy(ram.begin(), ram.begin() + 4096, swapped.begin() + 4096);
  auto next = share_raw_pages(swapped.data(), swapped.size(), raw, raw_pages, raw_allocated);
  EXPECT_EQ((*next)[0], (*raw)[0]);
  EXPECT_EQ((*next)[1], (*raw)[0]);
  // Only the new vector is paid for, since no page was created.
  EXPECT_EQ(raw_allocated, next->capacity() * 16 + 24);
  // 4095 bytes do not fill one page, so there is nothing to share and the result is null.
  EXPECT_FALSE(share_raw_pages(ram.data(), 4095, nullptr, raw_pages, raw_allocated));
}

TEST_F(pages, the_decode_refuses_damage_and_copies_what_the_last_restore_left) {
  std::vector<uint8_t> ram = ram_of(0x4000, 4);
  auto first = capture(ram);
  // 0x2100 lies in page 2, the only page in which the two packets differ.
  ram[0x2100] ^= 1;
  auto second = capture(ram);

  ram_decode_entry cache;
  std::vector<uint8_t> board(0x4000, 0);
  ASSERT_EQ(ram_packet::decode(*second, board, cache), "");
  // The decode does not name its packet in the cache; the caller does so after a success. Without
  // this step the next decode could not tell which packet the cached bytes belong to.
  cache.packet = second;
  cache.bytes = board;
  const uint64_t inflated = cache.inflated_pages;
  ASSERT_EQ(ram_packet::decode(*second, board, cache), "");
  EXPECT_EQ(cache.inflated_pages, inflated);
  EXPECT_EQ(board, ram);
  // The first packet shares three pages with the cached one.
  ASSERT_EQ(ram_packet::decode(*first, board, cache), "");
  // Pages 0, 1 and 3 come from the cache, and page 2 alone is inflated.
  EXPECT_EQ(cache.inflated_pages, inflated + 1);

  // Another length is refused before anything is written.
  std::vector<uint8_t> longer(0x5000, 0x33);
  EXPECT_EQ(ram_packet::decode(*second, longer, cache), "replay scene RAM packet is incomplete");
  EXPECT_EQ(longer, std::vector<uint8_t>(0x5000, 0x33));

  struct damage_case {
    const char* what;
    void (*damage)(ram_packet&);
  };
  const damage_case cases[] = {
      {"missing page", [](ram_packet& p) { p.pages[1] = nullptr; }},
      {"missing chunk", [](ram_packet& p) { p.pages[1] = std::make_shared<ram_page>(); }},
      {"chunk of another size",
       [](ram_packet& p) {
         // The page and its chunk are copied before the change, because the packet's page list
         // holds shared pointers. Changing them in place would damage the second packet and with
         // it the cases that follow.
         auto page = std::make_shared<ram_page>(*p.pages[1]);
         auto chunk = std::make_shared<scene_chunk>(*page->chunk);
         chunk->raw_size = 100;
         page->chunk = chunk;
         p.pages[1] = page;
       }},
      {"damaged zlib stream",
       [](ram_packet& p) {
         auto page = std::make_shared<ram_page>(*p.pages[1]);
         auto chunk = std::make_shared<scene_chunk>(*page->chunk);
         chunk->packed.resize(chunk->packed.size() / 2);
         page->chunk = chunk;
         p.pages[1] = page;
       }},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    ram_packet damaged;
    damaged.size = second->size;
    damaged.pages = second->pages;
    c.damage(damaged);
    std::vector<uint8_t> target(0x4000, 0x55);
    // An empty cache makes the decode read the damaged chunk instead of copying a good page from
    // an earlier restore.
    ram_decode_entry fresh;
    EXPECT_EQ(ram_packet::decode(damaged, target, fresh), "replay scene RAM decompression failed");
    // The pages before the failing one are written.
    EXPECT_TRUE(std::equal(target.begin(), target.begin() + 4096, ram.begin()));
    // Page 2 follows the failing page and must be untouched. Its first byte would otherwise be
    // 8192 / 512 = 16, not 0x55.
    EXPECT_EQ(target[2 * 4096], 0x55);
  }
}

// The cache's bytes follow each decode page by page, so that the board's RAM
// is never copied into them whole; a decode that fails after it has changed
// some of them leaves the cache standing for no packet.
TEST_F(pages, the_cache_holds_each_decoded_packet_and_nothing_after_a_failure) {
  std::vector<uint8_t> ram = ram_of(0x4000, 5);
  auto first = capture(ram);
  const std::vector<uint8_t> first_ram = ram;
  ram[0x2100] ^= 1;
  auto second = capture(ram);
  ram_decode_entry cache;
  std::vector<uint8_t> board(0x4000, 0);
  ASSERT_EQ(ram_packet::decode(*first, board, cache), "");
  cache.packet = first;
  ASSERT_EQ(ram_packet::decode(*second, board, cache), "");
  cache.packet = second;
  // The test never assigned these bytes: the two decodes kept them up to date themselves.
  EXPECT_EQ(cache.bytes, ram);
  // Four pages for the first packet and one for the page that changed in the second.
  EXPECT_EQ(cache.inflated_pages, 5u);

  // Page 0 of another RAM, then a page without its chunk.
  std::vector<uint8_t> other = ram;
  for (size_t i = 0; i < 4096; ++i) other[i] = static_cast<uint8_t>(i * 13);
  auto third = capture(other);
  ram_packet damaged;
  damaged.size = second->size;
  damaged.pages = second->pages;
  // Page 0 is sound and differs from the cached one, so the decode alters the cached bytes before
  // it fails at page 1.
  damaged.pages[0] = third->pages[0];
  damaged.pages[1] = std::make_shared<ram_page>();
  EXPECT_EQ(ram_packet::decode(damaged, board, cache), "replay scene RAM decompression failed");
  EXPECT_FALSE(cache.packet.lock());
  // With the board cleared, the next decode has to supply each page again. Had the cache still
  // stood for the second packet, page 0 would come back with the other RAM's content.
  std::fill(board.begin(), board.end(), 0);
  ASSERT_EQ(ram_packet::decode(*second, board, cache), "");
  EXPECT_EQ(board, ram);
  cache.packet = second;
  ASSERT_EQ(ram_packet::decode(*first, board, cache), "");
  EXPECT_EQ(board, first_ram);
}

}  // namespace
