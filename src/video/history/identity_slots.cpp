// The slots of a frame by first identity: an open-addressing hash table over
// vectors that keep their capacity, so that rebuilding it allocates nothing
// once it has seen a frame as large.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/history/frame_history.h"

namespace history {

namespace {

size_t home_bucket(uint32_t identity, size_t mask) {
  return static_cast<size_t>((uint64_t{identity} * 0x9e3779b97f4a7c15u) >> 29) & mask;
}

}  // namespace

size_t identity_slots::find(uint32_t identity) const {
  const size_t mask = buckets.size() - 1;
  size_t b = home_bucket(identity, mask);
  while (buckets[b].count != 0 && buckets[b].identity != identity) b = (b + 1) & mask;
  return b;
}

void identity_slots::build(const std::vector<logic_slot>& frame_slots) {
  // At most half of the buckets in use keeps the probe runs short.
  const size_t wanted = std::bit_ceil(std::max<size_t>(16, 2 * frame_slots.size()));
  buckets.assign(wanted, bucket{});
  size_t indexed = 0;
  for (const logic_slot& slot : frame_slots) {
    if (slot.identities.empty()) continue;
    bucket& entry = buckets[find(slot.identities.front())];
    entry.identity = slot.identities.front();
    entry.count += 1;
    indexed += 1;
  }
  int32_t begin = 0;
  for (bucket& entry : buckets) {
    entry.begin = begin;
    begin += entry.count;
  }
  slots.resize(indexed);
  for (size_t j = 0; j < frame_slots.size(); ++j) {
    if (frame_slots[j].identities.empty()) continue;
    bucket& entry = buckets[find(frame_slots[j].identities.front())];
    slots[static_cast<size_t>(entry.begin + entry.filled)] = static_cast<int32_t>(j);
    entry.filled += 1;
  }
}

std::span<const int32_t> identity_slots::slots_of(uint32_t identity) const {
  if (buckets.empty()) return {};
  const bucket& entry = buckets[find(identity)];
  return {slots.data() + entry.begin, static_cast<size_t>(entry.count)};
}

void identity_slots::mark(uint32_t identity) {
  if (buckets.empty()) return;
  bucket& entry = buckets[find(identity)];
  if (entry.count != 0) entry.marked = true;
}

bool identity_slots::marked(uint32_t identity) const {
  return !buckets.empty() && buckets[find(identity)].marked;
}

}  // namespace history
