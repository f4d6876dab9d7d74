// Threads taking and dropping references to the chunks of one chunk index
// at the same time, as packets of one chain made and released on different
// threads do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "video/history/scene_chunks.h"

namespace {

using namespace history;

TEST(scene_chunk_table_threads, references_taken_and_dropped_on_four_threads_balance) {
  auto table = std::make_shared<scene_chunk_table>();
  // One chunk every thread shares, and one per thread that comes and goes.
  auto shared = std::make_shared<scene_chunk>();
  uint32_t shared_index = 0;
  uint64_t allocated = 0;
  ASSERT_EQ(table->register_chunk(shared, shared_index, allocated), "");
  constexpr int thread_count = 4;
  constexpr int rounds = 2000;
  std::array<std::vector<uint32_t>, thread_count> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      uint64_t own_allocated = 0;
      for (int round = 0; round < rounds; ++round) {
        uint32_t index = 0;
        EXPECT_EQ(table->register_chunk(shared, index, own_allocated), "");
        EXPECT_EQ(index, shared_index);
        auto own = std::make_shared<scene_chunk>();
        uint32_t own_index = 0;
        EXPECT_EQ(table->register_chunk(own, own_index, own_allocated), "");
        seen[t].push_back(own_index);
        EXPECT_EQ(table->resolve(own_index), own);
        table->release(own_index);
        table->release(index);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(table->count(shared_index), 1u);
  // Every registration got an index of its own, never handed out twice.
  std::vector<uint32_t> all;
  for (const auto& indices : seen) all.insert(all.end(), indices.begin(), indices.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(table->next_index(), 1u + thread_count * rounds);
  table->release(shared_index);
  EXPECT_EQ(table->blocks(), (std::array<size_t, 2>{0, 0}));
}

}  // namespace
