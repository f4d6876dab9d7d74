/*
 * Sorts quad pointers into drawing order: larger depth first, draw_last quads after the others,
 * ties by address. order_quads takes the radix sort for long lists whose depths are finite and an
 * introsort on quad_depth_compare otherwise, then passes the result to order_object_groups. Both
 * sorts give the same order provided the list enters the radix sort as consecutive quads in store
 * order.
 */
#include "video/render3d/depth_order.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace render3d {

namespace {

bool comes_first(const quad* a, const quad* b) {
  return quad_depth_compare(a, b) < 0;
}

uint32_t depth_key(float depth) {
  // Gives 0.0 and -0.0 one key, as they compare equal; their bits alone would give two.
  if (depth == 0.0f) return 0x7fffffff;
  const uint32_t bits = std::bit_cast<uint32_t>(depth);
  // Turns descending depth into ascending unsigned keys. Positive values have their lower bits
  // flipped: 2.0 gives 0x3fffffff, before 1.0 with 0x407fffff. Negative ones already grow as the
  // depth falls.
  return (bits & 0x80000000u) ? bits : bits ^ 0x7fffffffu;
}

void insertion_sort(quad** first, ptrdiff_t count) {
  for (ptrdiff_t i = 1; i < count; ++i) {
    quad* value = first[i];
    ptrdiff_t j = i;
    while (j > 0 && comes_first(value, first[j - 1])) {
      first[j] = first[j - 1];
      --j;
    }
    first[j] = value;
  }
}

void sift_down(quad** first, ptrdiff_t count, ptrdiff_t root) {
  for (;;) {
    ptrdiff_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && comes_first(first[child], first[child + 1])) ++child;
    if (!comes_first(first[root], first[child])) return;
    std::swap(first[root], first[child]);
    root = child;
  }
}

void heap_sort(quad** first, ptrdiff_t count) {
  // Builds a heap with the quad that comes last at the root, so that each swap below moves it to
  // the end of the range.
  for (ptrdiff_t i = count / 2; i-- > 0;) sift_down(first, count, i);
  for (ptrdiff_t end = count - 1; end > 0; --end) {
    std::swap(first[0], first[end]);
    sift_down(first, end, 0);
  }
}

// Introsort whose every loop is bounded by indices, so an order that is not
// consistent (a depth that is not a number) cannot lead it out of the array.
void intro_sort(quad** first, ptrdiff_t count, int depth_limit) {
  while (count > 16) {
    // Once the allowed partitions are used up, heap sort takes over and keeps the time at n log n
    // even for bad pivots.
    if (depth_limit-- == 0) {
      heap_sort(first, count);
      return;
    }
    const ptrdiff_t last = count - 1;
    const ptrdiff_t mid = count / 2;
    // Median of three into the middle.
    if (comes_first(first[mid], first[0])) std::swap(first[mid], first[0]);
    if (comes_first(first[last], first[mid])) std::swap(first[last], first[mid]);
    if (comes_first(first[mid], first[0])) std::swap(first[mid], first[0]);
    const quad* pivot = first[mid];
    ptrdiff_t i = -1;
    ptrdiff_t j = count;
    for (;;) {
      do ++i;
      while (i < last && comes_first(first[i], pivot));
      do --j;
      while (j > 0 && comes_first(pivot, first[j]));
      if (i >= j) break;
      std::swap(first[i], first[j]);
    }
    // Keeps left between 1 and count - 1, so neither side is empty and each round shrinks the
    // range.
    if (j >= last) j = last - 1;
    if (j < 0) j = 0;
    const ptrdiff_t left = j + 1;
    // Recurse into the smaller side, loop on the larger.
    if (left < count - left) {
      intro_sort(first, left, depth_limit);
      first += left;
      count -= left;
    } else {
      intro_sort(first + left, count - left, depth_limit);
      count = left;
    }
  }
  insertion_sort(first, count);
}

}  // namespace

int quad_depth_compare(const quad* a, const quad* b) {
  const bool last_a = a->draw_last != 0;
  const bool last_b = b->draw_last != 0;
  if (last_a != last_b) return last_a ? 1 : -1;
  // A NaN depth fails both comparisons and falls through to the address, which makes the order
  // inconsistent; the sort's index bounds allow for that.
  if (a->depth > b->depth) return -1;
  if (a->depth < b->depth) return 1;
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

void sort_quads_compare(std::span<quad*> order) {
  const ptrdiff_t count = static_cast<ptrdiff_t>(order.size());
  if (count < 2) return;
  // Twice the whole part of log2(count): 1000 quads allow 18 partitions.
  const int depth_limit = 2 * static_cast<int>(std::bit_width(static_cast<size_t>(count)) - 1);
  intro_sort(order.data(), count, depth_limit);
}

void sort_quads_radix(std::span<quad*> order, std::vector<uint64_t>& work_a,
                      std::vector<uint64_t>& work_b) {
  const size_t count = order.size();
  if (count < 2) return;
  if (work_a.size() < count) work_a.resize(count);
  if (work_b.size() < count) work_b.resize(count);
  // The result is rebuilt as base plus position, so on entry order[i] must equal order[0] + i.
  quad* const base = order[0];
  // Entry: key in the high half; the draw-last flag and the store position
  // in the low half.
  std::array<std::array<uint32_t, 512>, 4> counts{};
  for (size_t i = 0; i < count; ++i) {
    const quad& q = *order[i];
    const uint32_t key = depth_key(q.depth);
    const uint32_t last = q.draw_last != 0 ? 1u : 0u;
    work_a[i] = uint64_t{key} << 32 | last << 31 | static_cast<uint32_t>(i);
    counts[0][key & 0xff] += 1;
    counts[1][(key >> 8) & 0xff] += 1;
    counts[2][(key >> 16) & 0xff] += 1;
    // The last digit puts the draw-last flag above the key's top byte, so flagged quads fill
    // buckets 256 to 511, after all others.
    counts[3][last * 256 + (key >> 24)] += 1;
  }
  uint64_t* from = work_a.data();
  uint64_t* to = work_b.data();
  for (int pass = 0; pass < 4; ++pass) {
    std::array<uint32_t, 512>& histogram = counts[pass];
    const int buckets = pass == 3 ? 512 : 256;
    bool one_bucket = false;
    for (int b = 0; b < buckets; ++b) {
      // When all entries share a digit the pass would change nothing, so it is skipped without
      // swapping the buffers.
      if (histogram[b] == count) one_bucket = true;
    }
    if (one_bucket) continue;
    // Turns counts into start positions: 3, 0, 2 becomes 0, 3, 3.
    uint32_t start = 0;
    for (int b = 0; b < buckets; ++b) {
      const uint32_t n = histogram[b];
      histogram[b] = start;
      start += n;
    }
    // Going forwards keeps entries of equal digit in their earlier order. The passes depend on
    // this, and equal depths stay in store order as quad_depth_compare has them.
    for (size_t i = 0; i < count; ++i) {
      const uint64_t entry = from[i];
      const uint32_t key = static_cast<uint32_t>(entry >> 32);
      const uint32_t bucket = pass == 3
                                  ? static_cast<uint32_t>((entry >> 31) & 1) * 256 + (key >> 24)
                                  : (key >> (8 * pass)) & 0xff;
      to[histogram[bucket]++] = entry;
    }
    std::swap(from, to);
  }
  // The mask removes the key and the draw-last flag, leaving the position.
  for (size_t i = 0; i < count; ++i) order[i] = base + (from[i] & 0x7fffffff);
}

void order_quads(std::span<quad*> order, std::vector<uint64_t>& work_a,
                 std::vector<uint64_t>& work_b, const game::presentation* presentation) {
  bool all_finite = true;
  for (const quad* q : order) all_finite = all_finite && std::isfinite(q->depth);
  if (order.size() > radix_threshold && all_finite) {
    sort_quads_radix(order, work_a, work_b);
  } else {
    sort_quads_compare(order);
  }
  order_object_groups(order, presentation);
}

}  // namespace render3d
