// The hierarchy's build and refit. The tree is a median split on the widest
// centroid axis into an implicit complete tree. The top levels split on the
// row pool level by level: a large node by a radix selection of its median
// over pieces of its range and a stable partition into a second buffer, a
// smaller one whole by one job. The nodes below are built as whole
// subtrees, one pool job each. Every step depends only on the triangles,
// never on how many threads take part, so the tree is the same on every
// machine.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>

#include "base/threads/row_pool.h"
#include "video/raytrace/bvh.h"

namespace raytrace {

namespace {

using box6 = std::array<float, 6>;  // min x, y, z, max x, y, z

// An empty box that any union replaces.
constexpr box6 no_box{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};

box6 triangle_box(const triangle& tri) {
  box6 box{};
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min({tri.P[axis], tri.Q[axis], tri.R[axis]});
    box[axis + 3] = std::max({tri.P[axis], tri.Q[axis], tri.R[axis]});
  }
  return box;
}

inline void grow(box6& box, const float* min, const float* max) {
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(box[axis], min[axis]);
    box[axis + 3] = std::max(box[axis + 3], max[axis]);
  }
}

inline void grow(box6& box, const box6& other) {
  grow(box, other.data(), other.data() + 3);
}

size_t node_count(size_t kept) {
  if (kept == 0) return 0;
  if (kept <= leaf_size) return 1;
  const uint64_t leaves = (kept + leaf_size - 1) / leaf_size;
  const int levels = std::bit_width(leaves - 1);  // ceil(log2(leaves))
  return (size_t{1} << (levels + 1)) - 1;
}

// Writes a whole node.
void store_node(node& target, const box6& box, uint32_t first, uint32_t count, uint32_t left) {
  for (int axis = 0; axis < 3; ++axis) {
    target.min[axis] = box[axis];
    target.max[axis] = box[axis + 3];
  }
  target.first = first;
  target.count = count;
  target.left = left;
  target.right = left == 0 ? 0 : left + 1;
}

// Calls f(i) for every i in [0, count) on `pool`, each i a chunk of its own
// that the next free thread takes; serial where the pool cannot help.
template <typename function_type>
void for_each_job(row_pool& pool, size_t count, const function_type& f) {
  const int jobs = static_cast<int>(count);
  pool.run(
      jobs,
      [&f](int first, int end) {
        for (int i = first; i < end; ++i) f(static_cast<size_t>(i));
      },
      jobs, /*small_ok=*/true);
}

// Passes over a span or a node's range take this many triangles a job.
constexpr size_t chunk_triangles = 4096;

size_t chunk_total(size_t count) {
  return (count + chunk_triangles - 1) / chunk_triangles;
}

// A finite coordinate as an unsigned number of the same order, both zeros
// alike, and back (a zero comes back as +0).
uint32_t ordered_bits(float coordinate) {
  const uint32_t bits = std::bit_cast<uint32_t>(coordinate == 0.0f ? 0.0f : coordinate);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float from_ordered_bits(uint32_t ordered) {
  return std::bit_cast<float>((ordered & 0x80000000u) ? ordered & 0x7fffffffu : ~ordered);
}

// What the build sorts: a kept triangle's centroid, each coordinate as its
// ordered bits, and its number.
struct build_item {
  uint32_t centre[3];
  uint32_t index;
};
static_assert(sizeof(build_item) == 16);

// The box of a range's centroids, in ordered bits.
struct centre_box {
  uint32_t min[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
  uint32_t max[3] = {0, 0, 0};

  void add(const uint32_t* c) {
    for (int axis = 0; axis < 3; ++axis) {
      min[axis] = std::min(min[axis], c[axis]);
      max[axis] = std::max(max[axis], c[axis]);
    }
  }
  void add(const centre_box& other) {
    for (int axis = 0; axis < 3; ++axis) {
      min[axis] = std::min(min[axis], other.min[axis]);
      max[axis] = std::max(max[axis], other.max[axis]);
    }
  }
  // x when its extent is greater than both others, else y when greater than
  // z's, else z.
  int split_axis() const {
    float extent[3];
    for (int axis = 0; axis < 3; ++axis) {
      extent[axis] = from_ordered_bits(max[axis]) - from_ordered_bits(min[axis]);
    }
    const float ex = extent[0], ey = extent[1], ez = extent[2];
    return (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
  }
};

centre_box range_centres(const build_item* items, uint32_t count) {
  centre_box box;
  for (const build_item* item = items; item != items + count; ++item) box.add(item->centre);
  return box;
}

// The split's order as one unsigned number: the centroid on the split axis,
// then the triangle number.
uint64_t split_key(const build_item& item, int axis) {
  return uint64_t{item.centre[axis]} << 32 | item.index;
}

template <int axis>
struct comes_first {
  bool operator()(const build_item& a, const build_item& b) const {
    return split_key(a, axis) < split_key(b, axis);
  }
};

// Puts the first `half` items of the split order first.
void select_half(build_item* items, uint32_t half, uint32_t count, int axis) {
  build_item* const end = items + count;
  switch (axis) {
    case 0:
      std::nth_element(items, items + half, end, comes_first<0>{});
      break;
    case 1:
      std::nth_element(items, items + half, end, comes_first<1>{});
      break;
    default:
      std::nth_element(items, items + half, end, comes_first<2>{});
      break;
  }
}

// The radix selection takes the 64-bit key in six digits, high to low: two
// of twelve bits and one of eight for the coordinate, the same for the
// number. Scattered coordinates are usually decided after the first two.
constexpr int digit_count = 6;
constexpr int digit_shift[digit_count] = {52, 40, 32, 20, 8, 0};
constexpr uint32_t digit_bins = 4096;

uint64_t digit_mask(int digit) {
  const int width = (digit == 0 ? 64 : digit_shift[digit - 1]) - digit_shift[digit];
  return ((uint64_t{1} << width) - 1) << digit_shift[digit];
}

// Nodes of at least this many triangles find their median across the pool;
// smaller ones of a level split whole, one pool job each.
constexpr uint32_t parallel_select_from = 32768;

// A node of a level split on the pool.
struct split_task {
  uint32_t node = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t buffer = 0;  // which of the two item buffers holds the range
  centre_box centres;
  int axis = 0;
  bool whole = false;  // split by one job, in its own buffer
  centre_box left_centres;
  centre_box right_centres;
  // The selection: the digits found so far are `prefix` under the mask
  // `decided`, and `rank` counts the keys still to find below them; once
  // `chosen`, the keys below `prefix` go left.
  uint64_t prefix = 0;
  uint64_t decided = 0;
  uint32_t rank = 0;
  bool chosen = false;
  uint32_t work_first = 0;  // its pieces in the work list
  uint32_t work_end = 0;
};

// A piece of a split task's range for one pool job.
struct work_piece {
  uint32_t task = 0;
  uint32_t first = 0;
  uint32_t end = 0;
  uint32_t left_count = 0;  // keys below the threshold
  uint32_t left_at = 0;     // where its left and right items go
  uint32_t right_at = 0;
  centre_box left_centres;
  centre_box right_centres;
};

// A node built with everything below it by one pool job.
struct subtree_task {
  uint32_t node = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t buffer = 0;
};

// The build's scratch, kept by each building thread from build to build.
// Pool jobs reach it through the building thread's reference, never by name.
struct build_scratch {
  std::vector<uint8_t> valid;
  std::vector<uint32_t> chunk_start;
  std::vector<centre_box> chunk_centres;
  std::vector<build_item> items[2];
  std::vector<split_task> level;
  std::vector<split_task> next_level;
  std::vector<work_piece> work;
  std::vector<uint32_t> whole_tasks;  // the level's tasks split by one job
  std::vector<uint32_t> histograms;   // digit_bins per work piece
  std::vector<subtree_task> subtrees;
  std::vector<uint32_t> split_nodes;  // in the order they split
};
thread_local build_scratch thread_scratch;

// Storage of a destroyed hierarchy, kept for the next one its thread builds,
// so that a hierarchy made and dropped every flush reuses pages that are
// already mapped instead of faulting in fresh ones.
struct kept_storage {
  std::vector<triangle> triangles;
  std::vector<glm::vec3> centroids;
  std::vector<std::array<float, 6>> bounds;
  std::vector<uint32_t> valid_index;
  std::vector<uint32_t> order;
  std::vector<node> nodes;
  ~kept_storage();
};
// Set once the thread's kept storage is gone (at thread exit), so that a
// hierarchy destroyed after it frees its own storage.
thread_local bool kept_storage_gone = false;
thread_local kept_storage recycled;
kept_storage::~kept_storage() {
  kept_storage_gone = true;
}

void swap_storage(bvh& tree, kept_storage& storage) {
  tree.triangles.swap(storage.triangles);
  tree.centroids.swap(storage.centroids);
  tree.bounds.swap(storage.bounds);
  tree.valid_index.swap(storage.valid_index);
  tree.order.swap(storage.order);
  tree.nodes.swap(storage.nodes);
}

// The kept triangles of each chunk of the span: the validity of every
// triangle, and where each chunk's kept triangles begin. Returns the count kept.
size_t count_valid(row_pool& pool, std::span<const triangle> source, build_scratch& scratch) {
  std::vector<uint8_t>& valid = scratch.valid;
  std::vector<uint32_t>& chunk_start = scratch.chunk_start;
  valid.resize(source.size());
  const size_t chunks = chunk_total(source.size());
  chunk_start.assign(chunks + 1, 0);
  for_each_job(pool, chunks, [&](size_t c) {
    const size_t first = c * chunk_triangles;
    const size_t end = std::min(source.size(), first + chunk_triangles);
    uint32_t kept = 0;
    for (size_t j = first; j < end; ++j) {
      glm::vec3 centre;
      valid[j] = triangle_valid(source[j], centre);
      kept += valid[j];
    }
    chunk_start[c + 1] = kept;
  });
  for (size_t c = 0; c < chunks; ++c) chunk_start[c + 1] += chunk_start[c];
  return chunk_start[chunks];
}

// Builds one hierarchy's tree from the items the fill left in buffer 0.
class tree_builder {
 public:
  tree_builder(bvh& tree, row_pool& pool, build_scratch& scratch)
      : tree_(tree), pool_(pool), scratch_(scratch) {}

  void build(uint32_t kept, const centre_box& centres) {
    if (kept < parallel_build_from) {
      subtree(0, scratch_.items[0].data(), 0, kept);
      return;
    }
    scratch_.items[1].resize(kept);
    scratch_.level.assign(1, split_task{});
    split_task& root = scratch_.level[0];
    root.count = kept;
    root.centres = centres;
    scratch_.subtrees.clear();
    scratch_.split_nodes.clear();
    while (!scratch_.level.empty()) split_level();
    // Largest first, so that the last jobs taken are short.
    std::sort(scratch_.subtrees.begin(), scratch_.subtrees.end(),
              [](const subtree_task& a, const subtree_task& b) {
                return a.count > b.count || (a.count == b.count && a.node < b.node);
              });
    for_each_job(pool_, scratch_.subtrees.size(), [this](size_t i) {
      const subtree_task& task = scratch_.subtrees[i];
      subtree(task.node, scratch_.items[task.buffer].data(), task.first, task.count);
    });
    // The split nodes' boxes from their children's, deepest first.
    for (auto n = scratch_.split_nodes.rbegin(); n != scratch_.split_nodes.rend(); ++n) {
      const node& left = tree_.nodes[2 * *n + 1];
      const node& right = tree_.nodes[2 * *n + 2];
      box6 box = no_box;
      grow(box, left.min, left.max);
      grow(box, right.min, right.max);
      store_node(tree_.nodes[*n], box, 0, 0, 2 * *n + 1);
    }
  }

 private:
  // Builds node n over items[first, first + count) and everything below it,
  // in the range's buffer; returns the node's box.
  box6 subtree(uint32_t n, build_item* items, uint32_t first, uint32_t count) {
    std::vector<node>& nodes = tree_.nodes;
    box6 box = no_box;
    build_item* const range = items + first;
    if (count <= leaf_size) {
      for (uint32_t i = 0; i < count; ++i) {
        tree_.order[first + i] = range[i].index;
        grow(box, tree_.bounds[range[i].index]);
      }
      store_node(nodes[n], box, first, count, 0);
      clear_below(n);
      return box;
    }
    const uint32_t half = count / 2;
    select_half(range, half, count, range_centres(range, count).split_axis());
    grow(box, subtree(2 * n + 1, items, first, half));
    grow(box, subtree(2 * n + 2, items, first + half, count - half));
    store_node(nodes[n], box, 0, 0, 2 * n + 1);
    return box;
  }

  // Empties the slots below leaf n: on each deeper level they are one run.
  void clear_below(uint64_t n) {
    std::vector<node>& nodes = tree_.nodes;
    for (uint64_t low = 2 * n + 1, high = 2 * n + 2; low < nodes.size();
         low = 2 * low + 1, high = 2 * high + 2) {
      std::fill(nodes.begin() + static_cast<ptrdiff_t>(low),
                nodes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(high + 1, nodes.size())),
                node{});
    }
  }

  // Splits every task of the level on the pool. A large one finds its
  // median by radix selection over pieces of its range, then the pieces
  // move their items stably into the other buffer; a smaller one is split
  // whole by one job in its own buffer. Children of parallel_build_from
  // triangles or more form the next level; the others become subtree tasks.
  void split_level() {
    std::vector<split_task>& level = scratch_.level;
    std::vector<work_piece>& work = scratch_.work;
    work.clear();
    scratch_.whole_tasks.clear();
    for (uint32_t t = 0; t < level.size(); ++t) {
      split_task& task = level[t];
      task.axis = task.centres.split_axis();
      task.rank = task.count / 2;
      task.prefix = task.decided = 0;
      task.whole = task.count < parallel_select_from;
      task.chosen = task.whole;
      task.work_first = static_cast<uint32_t>(work.size());
      scratch_.split_nodes.push_back(task.node);
      if (task.whole) {
        task.work_end = task.work_first;
        scratch_.whole_tasks.push_back(t);
        continue;
      }
      for (uint32_t first = task.first; first < task.first + task.count; first += chunk_triangles) {
        work_piece piece;
        piece.task = t;
        piece.first = first;
        piece.end = std::min<uint32_t>(task.first + task.count, first + chunk_triangles);
        work.push_back(piece);
      }
      task.work_end = static_cast<uint32_t>(work.size());
    }
    scratch_.histograms.resize(work.size() * digit_bins);
    for (int digit = 0; digit < digit_count; ++digit) {
      if (!count_digits(digit)) break;
    }
    partition();
    scratch_.next_level.clear();
    for (split_task& task : level) {
      const uint32_t half = task.count / 2;
      for (uint32_t w = task.work_first; w < task.work_end; ++w) {
        task.left_centres.add(work[w].left_centres);
        task.right_centres.add(work[w].right_centres);
      }
      const uint32_t buffer = task.whole ? task.buffer : 1 - task.buffer;
      add_child(2 * task.node + 1, task.first, half, buffer, task.left_centres);
      add_child(2 * task.node + 2, task.first + half, task.count - half, buffer,
                task.right_centres);
    }
    level.swap(scratch_.next_level);
  }

  void add_child(uint32_t n, uint32_t first, uint32_t count, uint32_t buffer,
                 const centre_box& centres) {
    if (count >= parallel_build_from) {
      split_task child;
      child.node = n;
      child.first = first;
      child.count = count;
      child.buffer = buffer;
      child.centres = centres;
      scratch_.next_level.push_back(child);
    } else {
      scratch_.subtrees.push_back({n, first, count, buffer});
    }
  }

  // One digit of every open selection: each piece counts its keys that match
  // the decided digits by this digit's value; the bin that holds the rank
  // decides the digit, and the bins below it add to each piece's left count.
  // False when every selection is decided.
  bool count_digits(int digit) {
    std::vector<split_task>& level = scratch_.level;
    std::vector<work_piece>& work = scratch_.work;
    const bool open = std::any_of(level.begin(), level.end(),
                                  [](const split_task& task) { return !task.chosen; });
    if (!open) return false;
    const int shift = digit_shift[digit];
    const uint64_t bin_mask = digit_mask(digit) >> shift;
    for_each_job(pool_, work.size(), [&](size_t w) {
      const work_piece& piece = work[w];
      const split_task& task = level[piece.task];
      if (task.chosen) return;
      uint32_t* const bins = &scratch_.histograms[w * digit_bins];
      std::fill(bins, bins + digit_bins, 0u);
      const build_item* const items = scratch_.items[task.buffer].data();
      for (uint32_t i = piece.first; i < piece.end; ++i) {
        const uint64_t key = split_key(items[i], task.axis);
        if ((key & task.decided) == task.prefix) ++bins[(key >> shift) & bin_mask];
      }
    });
    uint32_t totals[digit_bins];
    for (split_task& task : level) {
      if (task.chosen) continue;
      std::fill(std::begin(totals), std::end(totals), 0u);
      for (uint32_t w = task.work_first; w < task.work_end; ++w) {
        const uint32_t* const bins = &scratch_.histograms[w * digit_bins];
        for (uint32_t b = 0; b < digit_bins; ++b) totals[b] += bins[b];
      }
      uint32_t bin = 0;
      uint32_t below = 0;
      while (below + totals[bin] <= task.rank) below += totals[bin++];
      for (uint32_t w = task.work_first; w < task.work_end; ++w) {
        const uint32_t* const bins = &scratch_.histograms[w * digit_bins];
        for (uint32_t b = 0; b < bin; ++b) work[w].left_count += bins[b];
      }
      task.rank -= below;
      task.prefix |= uint64_t{bin} << shift;
      task.decided |= digit_mask(digit);
      // With no key left to find below the decided digits, every key that
      // shares them goes right.
      task.chosen = task.rank == 0;
    }
    return true;
  }

  // Moves each piece's items below its task's threshold to the left part of
  // the range in the other buffer, the rest to the right part, both in their
  // order, taking the children's centroid boxes on the way; in the same run
  // each whole task is split in place.
  void partition() {
    std::vector<split_task>& level = scratch_.level;
    std::vector<work_piece>& work = scratch_.work;
    for (split_task& task : level) {
      uint32_t left_before = 0;
      for (uint32_t w = task.work_first; w < task.work_end; ++w) {
        work_piece& piece = work[w];
        piece.left_at = task.first + left_before;
        piece.right_at = task.first + task.count / 2 + (piece.first - task.first - left_before);
        left_before += piece.left_count;
      }
    }
    for_each_job(pool_, work.size() + scratch_.whole_tasks.size(), [&](size_t w) {
      if (w >= work.size()) {
        split_whole(level[scratch_.whole_tasks[w - work.size()]]);
        return;
      }
      work_piece& piece = work[w];
      const split_task& task = level[piece.task];
      const build_item* const from = scratch_.items[task.buffer].data();
      build_item* const to = scratch_.items[1 - task.buffer].data();
      uint32_t left = piece.left_at;
      uint32_t right = piece.right_at;
      for (uint32_t i = piece.first; i < piece.end; ++i) {
        const build_item& item = from[i];
        if (split_key(item, task.axis) < task.prefix) {
          to[left++] = item;
          piece.left_centres.add(item.centre);
        } else {
          to[right++] = item;
          piece.right_centres.add(item.centre);
        }
      }
    });
  }

  void split_whole(split_task& task) {
    build_item* const range = scratch_.items[task.buffer].data() + task.first;
    const uint32_t half = task.count / 2;
    select_half(range, half, task.count, task.axis);
    task.left_centres = range_centres(range, half);
    task.right_centres = range_centres(range + half, task.count - half);
  }

  bvh& tree_;
  row_pool& pool_;
  build_scratch& scratch_;
};

}  // namespace

bvh::bvh(std::span<const triangle> source) : bvh(source, row_pool::get()) {}

bvh::bvh(std::span<const triangle> source, row_pool& pool) {
  rebuild(source, pool);
}

bvh::~bvh() {
  if (!kept_storage_gone && triangles.capacity() > recycled.triangles.capacity()) {
    swap_storage(*this, recycled);
  }
}

void bvh::rebuild(std::span<const triangle> source) {
  rebuild(source, row_pool::get());
}

void bvh::rebuild(std::span<const triangle> source, row_pool& pool) {
  build_scratch& scratch = thread_scratch;
  built_count = source.size();
  build_cost = 0.0;
  const size_t kept_count = count_valid(pool, source, scratch);
  if (kept_count > triangles.capacity() && !kept_storage_gone &&
      recycled.triangles.capacity() > triangles.capacity()) {
    swap_storage(*this, recycled);
  }
  // Resized, not emptied: storage of the same size is written over, never
  // cleared first.
  triangles.resize(kept_count);
  centroids.resize(kept_count);
  bounds.resize(kept_count);
  valid_index.resize(kept_count);
  order.resize(kept_count);
  nodes.resize(node_count(kept_count));
  if (kept_count == 0) return;
  std::vector<build_item>& items = scratch.items[0];
  items.resize(kept_count);
  const size_t chunks = chunk_total(source.size());
  scratch.chunk_centres.assign(chunks, centre_box{});
  for_each_job(pool, chunks, [&](size_t c) {
    const size_t first = c * chunk_triangles;
    const size_t end = std::min(source.size(), first + chunk_triangles);
    size_t m = scratch.chunk_start[c];
    centre_box& chunk_centres = scratch.chunk_centres[c];
    for (size_t j = first; j < end; ++j) {
      if (!scratch.valid[j]) continue;
      const glm::vec3 centre = centroid(source[j]);
      triangles[m] = source[j];
      centroids[m] = centre;
      bounds[m] = triangle_box(source[j]);
      valid_index[m] = static_cast<uint32_t>(j);
      items[m] = {{ordered_bits(centre.x), ordered_bits(centre.y), ordered_bits(centre.z)},
                  static_cast<uint32_t>(m)};
      chunk_centres.add(items[m].centre);
      ++m;
    }
  });
  centre_box centres;
  for (const centre_box& chunk_centres : scratch.chunk_centres) centres.add(chunk_centres);
  tree_builder(*this, pool, scratch).build(static_cast<uint32_t>(kept_count), centres);
  build_cost = cost();
}

namespace {

// Node n's box again: a leaf's from its triangles' boxes, an inner node's
// from its children's; an empty slot stays as it is.
void refit_node(bvh& tree, uint32_t n) {
  node& target = tree.nodes[n];
  box6 box = no_box;
  if (target.count > 0) {
    for (uint32_t k = target.first; k < target.first + target.count; ++k) {
      grow(box, tree.bounds[tree.order[k]]);
    }
  } else if (target.left != 0) {
    grow(box, tree.nodes[target.left].min, tree.nodes[target.left].max);
    grow(box, tree.nodes[target.right].min, tree.nodes[target.right].max);
  } else {
    return;
  }
  store_node(target, box, target.first, target.count, target.left);
}

// Node n and every node below it, children first.
void refit_below(bvh& tree, uint32_t n) {
  const node& target = tree.nodes[n];
  if (target.count == 0 && target.left != 0) {
    refit_below(tree, target.left);
    refit_below(tree, target.right);
  }
  refit_node(tree, n);
}

// Refits run one pool job for each subtree rooted this deep.
constexpr int refit_job_depth = 6;

}  // namespace

bool bvh::refit(std::span<const triangle> source) {
  return refit(source, row_pool::get());
}

bool bvh::refit(std::span<const triangle> source, row_pool& pool) {
  if (source.size() != built_count || nodes.empty()) return false;
  // Every kept triangle must be valid still and every other one invalid;
  // each chunk finds its first kept triangle by its position in the span.
  std::atomic<bool> same_set{true};
  for_each_job(pool, chunk_total(source.size()), [&](size_t c) {
    const size_t first = c * chunk_triangles;
    const size_t end = std::min(source.size(), first + chunk_triangles);
    size_t m = static_cast<size_t>(std::lower_bound(valid_index.begin(), valid_index.end(), first) -
                                   valid_index.begin());
    for (size_t j = first; j < end; ++j) {
      glm::vec3 centre;
      const bool valid = triangle_valid(source[j], centre);
      const bool kept = m < valid_index.size() && valid_index[m] == j;
      if (valid != kept) {
        same_set.store(false, std::memory_order_relaxed);
        return;
      }
      if (!kept) continue;
      triangles[m] = source[j];
      bounds[m] = triangle_box(source[j]);
      ++m;
    }
  });
  if (!same_set.load()) return false;
  // The subtrees from refit_job_depth down, one job each, then the nodes
  // above them from their children, from the last up to the root.
  const int depth = std::min(refit_job_depth, static_cast<int>(std::bit_width(nodes.size())) - 1);
  const uint32_t roots_first = (1u << depth) - 1;
  for_each_job(pool, size_t{1} << depth,
               [&](size_t r) { refit_below(*this, roots_first + static_cast<uint32_t>(r)); });
  for (uint32_t n = roots_first; n-- > 0;) refit_node(*this, n);
  return cost() <= 2.0 * build_cost;
}

bool bvh::update(std::span<const triangle> source) {
  return update(source, row_pool::get());
}

bool bvh::update(std::span<const triangle> source, row_pool& pool) {
  if (refit(source, pool)) return true;
  rebuild(source, pool);
  return false;
}

}  // namespace raytrace
