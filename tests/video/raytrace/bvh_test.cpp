// The hierarchy against the tests' own brute force: seeded triangle soups
// queried by any-hit and closest-hit rays, the tree against a reference build
// of the split rule (serial and parallel sizes, centroids that tie), the same
// tree on any number of workers, refit against rebuild, storage left by
// destroyed hierarchies, the queries' edge cases and the GPU export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>

#include "base/threads/row_pool.h"
#include "support/test_sample.h"
#include "video/raytrace/bvh.h"

namespace {

using raytrace::bvh;
using raytrace::triangle;

// The defaults give a triangle that is seen from both sides and casts a shadow.
triangle make_triangle(glm::vec3 p, glm::vec3 q, glm::vec3 r, int32_t id, uint32_t colour = 0,
                       uint8_t one_sided = 0, uint8_t no_shadow = 0) {
  triangle t;
  for (int a = 0; a < 3; ++a) {
    t.P[a] = p[a];
    t.Q[a] = q[a];
    t.R[a] = r[a];
  }
  t.id = id;
  t.colour = colour;
  t.one_sided = one_sided;
  t.no_shadow = no_shadow;
  return t;
}

glm::vec3 corner(const float (&c)[3]) {
  return {c[0], c[1], c[2]};
}

// `count` small triangles scattered through a cube of side `spread`; ids in
// pairs as the decoder gives them, every seventh casting no shadow.
std::vector<triangle> soup(uint32_t seed, size_t count, float spread = 20.0f, float size = 1.5f) {
  // A fixed seed makes the same soup on every run, so a failing ray or node number can be found
  // again.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> place(-spread / 2, spread / 2);
  std::uniform_real_distribution<float> offset(-size, size);
  std::vector<triangle> out;
  for (size_t i = 0; i < count; ++i) {
    const glm::vec3 c{place(random), place(random), place(random)};
    const glm::vec3 q = c + glm::vec3{offset(random), offset(random), offset(random)};
    const glm::vec3 r = c + glm::vec3{offset(random), offset(random), offset(random)};
    // The colour holds the triangle's index, so a colour tells the two triangles of one id apart.
    // Every third triangle is one-sided.
    out.push_back(make_triangle(c, q, r, static_cast<int32_t>(i / 2),
                                static_cast<uint32_t>(0x100000 + i), i % 3 == 0, i % 7 == 0));
  }
  return out;
}

// --- The brute force: every triangle, in input order. ---

bool brute_any_hit(const std::vector<triangle>& tris, glm::vec3 o, glm::vec3 d, int32_t ignore,
                   float t_max) {
  for (const triangle& tri : tris) {
    // Shadow rays pass through no_shadow triangles; brute_closest below does not skip them, since
    // closest-hit rays still see them.
    if (tri.no_shadow || tri.id == ignore) continue;
    float t;
    // The limit is exclusive: a hit at exactly t_max does not block.
    if (raytrace::intersect_triangle(o, d, tri, t) && t < t_max) return true;
  }
  return false;
}

// Several triangles can lie at the same nearest distance, and the tree may return any of them,
// depending on the order it visits leaves. The set keeps all their ids so that a tie is not
// reported as a mismatch.
struct brute_hit {
  bool hit = false;
  float t = FLT_MAX;
  std::set<int32_t> ids;  // every triangle at the nearest distance
};

brute_hit brute_closest(const std::vector<triangle>& tris, glm::vec3 o, glm::vec3 d,
                        int32_t ignore) {
  brute_hit best;
  for (const triangle& tri : tris) {
    if (tri.id == ignore) continue;
    float t;
    if (!raytrace::intersect_triangle(o, d, tri, t)) continue;
    if (!best.hit || t < best.t) {
      // A nearer hit drops the ids gathered so far, as they belong to a greater distance. Hits at
      // 7, 5 and 5 leave just the ids of the two at 5.
      best = {true, t, {tri.id}};
    } else if (t == best.t) {
      best.ids.insert(tri.id);
    }
  }
  return best;
}

// Returns how many rays hit something.
int expect_queries_match(const bvh& tree, const std::vector<triangle>& tris, uint32_t seed,
                         int rays) {
  std::mt19937 random(seed);
  // Origins reach 14 from the centre on an axis while the default soup places its first corners
  // within 10, so rays start both inside and outside it.
  std::uniform_real_distribution<float> place(-14.0f, 14.0f);
  std::uniform_real_distribution<float> dir(-1.0f, 1.0f);
  // Ids run from 0 to (size - 1) / 2, so -1 ignores nothing, and for an even count neither does
  // the top value: 3000 triangles have ids 0 to 1499 and picks go up to 1500.
  std::uniform_int_distribution<int32_t> ignore_pick(-1, static_cast<int32_t>(tris.size() / 2));
  int hits = 0;
  for (int i = 0; i < rays; ++i) {
    const glm::vec3 o{place(random), place(random), place(random)};
    const glm::vec3 d{dir(random), dir(random), dir(random)};
    const int32_t ignore = ignore_pick(random);
    // Odd rays have no practical limit; even ones stop at 6, measured in lengths of d, which tests
    // that the tree honours a limit that cuts off farther hits.
    const float t_max = i % 2 ? FLT_MAX : 6.0f;
    EXPECT_EQ(tree.occluded(o, d, ignore, t_max), brute_any_hit(tris, o, d, ignore, t_max))
        << "ray " << i;
    const raytrace::hit got = tree.closest_hit(o, d, ignore);
    const brute_hit want = brute_closest(tris, o, d, ignore);
    EXPECT_EQ(got.hit, want.hit) << "ray " << i;
    // Distance and id mean something just when both sides hit; a disagreement has already been
    // reported above.
    if (!want.hit || !got.hit) continue;
    ++hits;
    // The distances are compared exactly, so the tree's triangle test must round just as
    // intersect_triangle does.
    EXPECT_EQ(got.t, want.t) << "ray " << i;
    EXPECT_TRUE(want.ids.count(got.id)) << "ray " << i;
  }
  return hits;
}

TEST(bvh, queries_match_the_brute_force_over_seeded_soups) {
  // One triangle gives a lone leaf, and 9 is the smallest count that splits, since a leaf holds up
  // to 8.
  for (const size_t count : {size_t{1}, size_t{9}, size_t{300}, size_t{3000}, size_t{8200}}) {
    const std::vector<triangle> tris = soup(static_cast<uint32_t>(count), count);
    const bvh tree(tris);
    // The brute force tests up to every triangle for each ray, so the large soups get fewer rays.
    const int rays = kx_test::sampled(count > 1000 ? 600 : 2000);
    const int hits = expect_queries_match(tree, tris, 77 + static_cast<uint32_t>(count), rays);
    // Dense enough to test the closest hits.
    if (count >= 3000) {
      EXPECT_GT(hits, rays / 3);
    }
  }
}

TEST(bvh, equal_distances_keep_a_triangle_of_that_distance_and_back_faces_show_grey) {
  // Two copies of one triangle with different ids and colours: both at the
  // same distance; the first found stays, so either may come back.
  const glm::vec3 p{-1, -1, 5}, q{1, -1, 5}, r{0, 1, 5};
  std::vector<triangle> tris{make_triangle(p, q, r, 3, 0x112233),
                             make_triangle(p, q, r, 4, 0x445566)};
  const bvh tree(tris);
  const raytrace::hit h = tree.closest_hit({0, 0, 0}, {0, 0, 1}, -1);
  ASSERT_TRUE(h.hit);
  EXPECT_FLOAT_EQ(h.t, 5.0f);
  EXPECT_TRUE((h.id == 3 && h.colour == 0x112233) || (h.id == 4 && h.colour == 0x445566));
  // Ignoring id 3 must uncover the other copy at the same distance, not turn the ray into a miss.
  EXPECT_EQ(tree.closest_hit({0, 0, 0}, {0, 0, 1}, 3).id, 4);

  // One-sided: (Q - P) x (R - P) points along +z here, so a ray along +z
  // reaches its back.
  const std::vector<triangle> one{make_triangle(p, q, r, 1, 0xabcdef, 1)};
  const bvh single(one);
  EXPECT_EQ(single.closest_hit({0, 0, 0}, {0, 0, 1}, -1).colour, raytrace::back_face_colour);
  // From z = 10 looking down -z the ray meets the front, so the triangle's own colour comes back.
  EXPECT_EQ(single.closest_hit({0, 0, 10}, {0, 0, -1}, -1).colour, 0xabcdefu);
}

// --- The split rule, built again here. ---

struct reference_node {
  // A node that is not inner and has an empty leaf set is a slot the recursion did not reach;
  // expect_reference_tree relies on this to find the gaps in the array.
  float min[3], max[3];
  std::set<uint32_t> leaf;  // kept triangle numbers; empty for an inner node
  bool inner = false;
};

// Builds the expected tree by plain recursion, with the children of node n at 2n + 1 and 2n + 2.
// Items come by value, so sorting them here does not disturb the caller's list. The vector `out`
// must already have its full size: `node` is a reference into it and has to stay valid.
void reference_build(const std::vector<triangle>& kept, const std::vector<glm::vec3>& centres,
                     std::vector<uint32_t> items, size_t n, std::vector<reference_node>& out) {
  ASSERT_LT(n, out.size());
  reference_node& node = out[n];
  // Two boxes are kept: the node's own encloses the corners, while this one encloses the centroids
  // and serves just to choose the split axis.
  std::array<float, 3> cmin{FLT_MAX, FLT_MAX, FLT_MAX}, cmax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int a = 0; a < 3; ++a) node.min[a] = FLT_MAX, node.max[a] = -FLT_MAX;
  for (uint32_t i : items) {
    const triangle& t = kept[i];
    const glm::vec3 c = centres[i];
    for (int a = 0; a < 3; ++a) {
      node.min[a] = std::min({node.min[a], t.P[a], t.Q[a], t.R[a]});
      node.max[a] = std::max({node.max[a], t.P[a], t.Q[a], t.R[a]});
      cmin[a] = std::min(cmin[a], c[a]);
      cmax[a] = std::max(cmax[a], c[a]);
    }
  }
  if (items.size() <= 8) {
    node.leaf.insert(items.begin(), items.end());
    return;
  }
  node.inner = true;
  const float ex = cmax[0] - cmin[0], ey = cmax[1] - cmin[1], ez = cmax[2] - cmin[2];
  // Ties fall to the later axis: x must be strictly the longest, and y must beat z. Extents of 2,
  // 2, 1 choose y, and 1, 1, 1 choose z. Another tie rule would give a different tree.
  const int axis = ex > ey && ex > ez ? 0 : (ey > ez ? 1 : 2);
  // Equal centroids are ordered by triangle number, which makes the order total. Without that,
  // std::sort could leave ties in any order and the halves would not be determined.
  std::sort(items.begin(), items.end(), [&](uint32_t a, uint32_t b) {
    return centres[a][axis] < centres[b][axis] || (centres[a][axis] == centres[b][axis] && a < b);
  });
  // An odd count puts the extra triangle on the right: 17 split into 8 and 9.
  const size_t half = items.size() / 2;
  reference_build(kept, centres, {items.begin(), items.begin() + half}, 2 * n + 1, out);
  reference_build(kept, centres, {items.begin() + half, items.end()}, 2 * n + 2, out);
}

// Compares a serial-default build with reference_build, slot by slot. Source may contain invalid
// triangles; they are filtered out first, because the tree's order array numbers the kept
// triangles and not the input positions.
void expect_reference_tree(const std::vector<triangle>& source, size_t expected_nodes) {
  const bvh tree(source);
  std::vector<triangle> kept;
  for (const triangle& t : source) {
    glm::vec3 c;
    if (raytrace::triangle_valid(t, c)) kept.push_back(t);
  }
  ASSERT_EQ(tree.nodes.size(), expected_nodes);
  std::vector<reference_node> want(expected_nodes);
  std::vector<uint32_t> all(kept.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<glm::vec3> centres;
  for (const triangle& t : kept) {
    // Each corner is divided before the sum, in this order. Writing (P + Q + R) / 3 could round
    // differently, which would make or break ties and so move triangles across a split.
    centres.push_back((corner(t.P) / 3.0f + corner(t.Q) / 3.0f) + corner(t.R) / 3.0f);
  }
  reference_build(kept, centres, all, 0, want);
  for (size_t n = 0; n < expected_nodes; ++n) {
    const raytrace::node& got = tree.nodes[n];
    // Slots below a leaf stay unused and must be all zero bytes. With 17 triangles node 1 is a
    // leaf of 8 and node 2 splits into 5 and 6, so slots 3 and 4 are empty although the array has
    // 7 nodes.
    if (want[n].leaf.empty() && !want[n].inner) {
      const raytrace::node zero{};
      EXPECT_EQ(std::memcmp(&got, &zero, sizeof zero), 0) << "empty slot " << n;
      continue;
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(got.min[a], want[n].min[a]) << "node " << n;
      EXPECT_EQ(got.max[a], want[n].max[a]) << "node " << n;
    }
    // The count tells the kinds apart: 0 for an inner node, and the number of triangles for a
    // leaf.
    if (want[n].inner) {
      EXPECT_EQ(got.count, 0u);
      EXPECT_EQ(got.left, 2 * n + 1);
      EXPECT_EQ(got.right, 2 * n + 2);
    } else {
      EXPECT_EQ(got.left, 0u);
      // A leaf owns the run order[first] to order[first + count - 1]. It is compared as a set
      // because the order inside a leaf is not part of the split rule.
      std::set<uint32_t> leaf(tree.order.begin() + got.first,
                              tree.order.begin() + got.first + got.count);
      EXPECT_EQ(leaf, want[n].leaf) << "leaf " << n;
    }
  }
}

TEST(bvh, trees_follow_the_split_rule_serial_and_parallel) {
  struct size_case {
    size_t kept;
    // The array is a full binary tree down to the deepest leaf. Halving 8192 ten times gives
    // leaves of 8, so there are 2^11 - 1 = 2047 nodes; 8191 needs the same ten halvings, as its
    // largest part is also 8.
    size_t nodes;
  } cases[] = {{1, 1}, {8, 1}, {9, 3}, {17, 7}, {8191, 2047}, {8192, 2047}};
  const std::vector<triangle> all = soup(5, 8192);
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.kept);
    expect_reference_tree({all.begin(), all.begin() + c.kept}, c.nodes);
  }
  // 9 kept triangles: a root over two leaves of 4 and 5.
  const bvh nine(std::vector<triangle>(all.begin(), all.begin() + 9));
  EXPECT_EQ(nine.nodes[1].count, 4u);
  EXPECT_EQ(nine.nodes[2].count, 5u);
}

// Triangles in planes of constant x, y or z through small integer corners
// (zeros of both signs among them): their centroids tie on every axis by
// the thousand, so the splits are decided by triangle number. Every
// hundredth triangle has no area.
std::vector<triangle> tied_soup(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> place(-2, 2);
  std::uniform_int_distribution<int> pick(0, 2);
  std::vector<triangle> out;
  for (size_t i = 0; i < count; ++i) {
    glm::vec3 p;
    for (int a = 0; a < 3; ++a) {
      // About a third of the zeros become -0.0f, which compares equal to 0.0f. A build that
      // ordered centroids by their bits would separate the two and break the tie.
      const int v = place(random);
      p[a] = v == 0 && pick(random) == 0 ? -0.0f : static_cast<float>(v);
    }
    const int plane = pick(random);
    glm::vec3 q = p, r = p;
    // The coordinate on axis `plane` is left the same in all three corners. For plane 0, q moves 3
    // along y and r moves 3 along z, giving a right triangle at constant x.
    q[(plane + 1) % 3] += 3.0f;
    r[(plane + 2) % 3] += i % 100 == 0 ? 0.0f : 3.0f;
    // With r equal to q the triangle has no area, so it is invalid and shifts the numbers of the
    // kept triangles after it.
    if (i % 100 == 0) r = q;
    out.push_back(make_triangle(p, q, r, static_cast<int32_t>(i / 2)));
  }
  return out;
}

TEST(bvh, tied_centroids_split_by_triangle_number) {
  // Largest first: each smaller tree is built in the storage the one before
  // it left, whose stale nodes must all be written over.
  struct size_case {
    size_t count;
    // The node counts follow from the valid triangles: 40000 lose 400, and 39600 need 13 halvings
    // to reach leaves of at most 8, so 2^14 - 1 = 16383.
    size_t nodes;
  } cases[] = {{40000, 16383}, {9000, 4095}, {300, 127}};
  const std::vector<triangle> all = tied_soup(61, 40000);
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.count);
    expect_reference_tree({all.begin(), all.begin() + c.count}, c.nodes);
  }
}

// The nodes are compared by bytes, which is stricter than comparing floats: 0.0f and -0.0f in a
// box would count as different.
bool same_hierarchy(const bvh& a, const bvh& b) {
  return a.nodes.size() == b.nodes.size() &&
         std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(raytrace::node)) ==
             0 &&
         a.order == b.order && a.valid_index == b.valid_index && a.build_cost == b.build_cost;
}

TEST(bvh, the_tree_is_the_same_on_any_number_of_workers) {
  // Large enough for every kind of split on the pool (a median found
  // across it, nodes split one a job, whole subtrees), with ties and
  // invalid triangles among scattered ones.
  std::vector<triangle> tris = soup(71, 30000, 60.0f);
  const std::vector<triangle> tied = tied_soup(72, 10000);
  tris.insert(tris.end(), tied.begin(), tied.end());
  std::vector<triangle> moved = tris;
  for (triangle& t : moved) {
    // All corners shift together along y, so the triangles keep their shape and the refit below is
    // expected to accept them.
    for (float* c : {t.P, t.Q, t.R}) c[1] += 0.25f;
  }
  // A pool of 0 workers leaves the work to the calling thread, which gives the reference the
  // threaded builds must match.
  row_pool serial(0);
  const bvh want(tris, serial);
  // The refit gets a reference of its own, since a refitted tree keeps the old order and need not
  // equal a fresh build of the moved triangles.
  bvh moved_want(tris, serial);
  ASSERT_TRUE(moved_want.refit(moved, serial));
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    row_pool pool(workers);
    const bvh got(tris, pool);
    EXPECT_TRUE(same_hierarchy(got, want));
    // Into storage that held another tree, and refitted.
    bvh kept(soup(73, 9000), pool);
    kept.rebuild(tris, pool);
    EXPECT_TRUE(same_hierarchy(kept, want));
    ASSERT_TRUE(kept.refit(moved, pool));
    EXPECT_TRUE(same_hierarchy(kept, moved_want));
  }
  expect_queries_match(want, tris, 74, kx_test::sampled(100));
}

TEST(bvh, storage_left_at_thread_exit_is_freed_once) {
  const std::vector<triangle> tris = soup(81, 2000);
  // A thread of its own makes the thread_local destructors run at its exit, before join returns,
  // and so within this test.
  std::thread([&] {
    // Made before the thread's kept storage, so destroyed after it.
    thread_local bvh late;
    late.rebuild(tris);
    { const bvh dropped(soup(82, 4000)); }
    // Built after a larger tree of 4000 triangles was dropped, this one must still match `late`,
    // which holds the same triangles: nothing of the dropped tree may show.
    const bvh reused(tris);
    EXPECT_TRUE(same_hierarchy(reused, late));
  }).join();
}

TEST(bvh, invalid_triangles_stay_out_and_keep_their_positions) {
  std::vector<triangle> tris = soup(9, 12);
  tris[3] = make_triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 1);  // no area
  tris[7].Q[1] = NAN;
  tris[10].R[0] = INFINITY;
  // The corners are finite, but the edges' cross product is 3e19 * 3e19 = 9e38, above the largest
  // float of about 3.4e38.
  tris[11] = make_triangle({0, 0, 0}, {3e19f, 0, 0}, {0, 3e19f, 0}, 5);  // area past FLT_MAX
  const bvh tree(tris);
  // built_count counts the whole input, invalid triangles included, while valid_index lists the
  // input positions that were kept: kept number 3 is input 4.
  EXPECT_EQ(tree.built_count, 12u);
  EXPECT_EQ(tree.valid_index, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 8, 9}));
  EXPECT_EQ(tree.nodes.size(), 1u);
  // Eight of the twelve remain, which just fit in one leaf.
  EXPECT_EQ(tree.nodes[0].count, 8u);
}

TEST(bvh, empty_and_degenerate_spans_give_no_nodes) {
  const std::vector<triangle> empty;
  // The first triangle has its corners on one line and the second is a single point; neither has
  // an area, so this span behaves like the empty one.
  const std::vector<triangle> flat{make_triangle({0, 0, 1}, {1, 0, 1}, {2, 0, 1}, 0),
                                   make_triangle({0, 0, 1}, {0, 0, 1}, {0, 0, 1}, 0)};
  for (const std::vector<triangle>* tris : {&empty, &flat}) {
    bvh tree(*tris);
    EXPECT_TRUE(tree.nodes.empty());
    EXPECT_EQ(tree.cost(), 0.0);
    EXPECT_FALSE(tree.occluded({0, 0, 0}, {1, 0, 0}, -1, FLT_MAX));
    EXPECT_FALSE(tree.closest_hit({0, 0, 0}, {1, 0, 0}, -1).hit);
    // There is no tree to refit, so refit and update both return false even for the very triangles
    // given to the constructor.
    EXPECT_FALSE(tree.refit(*tris));
    EXPECT_FALSE(tree.update(*tris));
    EXPECT_TRUE(tree.nodes.empty());
  }
}

TEST(bvh, query_edge_cases) {
  const std::vector<triangle> tris{make_triangle({-1, -1, 5}, {1, -1, 5}, {0, 1, 5}, 0)};
  const bvh tree(tris);
  const glm::vec3 o{0, 0, 0};
  // The triangle lies at z = 5, so a unit ray along +z hits at exactly 5. Directions that are
  // zero, too short or not finite must count as a miss, as must a limit of zero or less.
  struct any_case {
    const char* what;
    glm::vec3 direction;
    float t_max;
    bool blocked;
  } cases[] = {
      {"straight on", {0, 0, 1}, FLT_MAX, true},
      {"the limit is exclusive", {0, 0, 1}, 5.0f, false},
      {"just past the triangle", {0, 0, 1}, 5.001f, true},
      {"zero direction", {0, 0, 0}, FLT_MAX, false},
      {"tiny direction", {0, 0, 1e-7f}, FLT_MAX, false},
      {"not finite", {0, NAN, 1}, FLT_MAX, false},
      {"zero limit", {0, 0, 1}, 0.0f, false},
      {"negative limit", {0, 0, 1}, -1.0f, false},
      {"away", {0, 0, -1}, FLT_MAX, false},
  };
  for (const any_case& c : cases) {
    EXPECT_EQ(tree.occluded(o, c.direction, -1, c.t_max), c.blocked) << c.what;
  }
  EXPECT_FALSE(tree.closest_hit(o, {0, 0, 0}, -1).hit);
  EXPECT_FALSE(tree.closest_hit({NAN, 0, 0}, {0, 0, 1}, -1).hit);
  EXPECT_FALSE(tree.occluded(o, {0, 0, 1}, 0, FLT_MAX));  // its own id
  // The direction's length is the unit of distance.
  EXPECT_FLOAT_EQ(tree.closest_hit(o, {0, 0, 2}, -1).t, 2.5f);
  std::vector<triangle> shadowless = tris;
  shadowless[0].no_shadow = 1;
  const bvh passing(shadowless);
  EXPECT_FALSE(passing.occluded(o, {0, 0, 1}, -1, FLT_MAX));
  EXPECT_TRUE(passing.closest_hit(o, {0, 0, 1}, -1).hit);  // reflections still see it
}

TEST(bvh, ray_and_box_rules) {
  const raytrace::ray zero = raytrace::make_ray({0, 0, 0});
  EXPECT_FALSE(zero.valid);
  // A parallel axis gets an inverse of 0 and not infinity, which keeps infinities and NaN out of
  // the box arithmetic.
  EXPECT_EQ(zero.inverse[0] + zero.inverse[1] + zero.inverse[2], 0.0f);
  const raytrace::ray r = raytrace::make_ray({2, 1e-9f, -4});
  EXPECT_TRUE(r.valid);
  // The weights 1, 2 and 4 turn the three flags into one number, so 2 means that y alone is
  // parallel: 1e-9 is too small a component to divide by.
  EXPECT_EQ(r.parallel[0] + r.parallel[1] * 2 + r.parallel[2] * 4, 2);
  EXPECT_EQ(r.inverse[0], 0.5f);
  EXPECT_EQ(r.inverse[1], 0.0f);

  const float box_min[3] = {-1, -1, 1};
  const float box_max[3] = {1, 1, 2};
  // A parallel axis is decided by the origin alone, bounds included: x = 1 is in, 1.0001 is out.
  // The "before the limit" ray enters at z = 1, past its limit of 0.5. The "beside" ray reaches z
  // = 1 at t = 5, where x is already 5.
  struct box_case {
    const char* what;
    glm::vec3 origin, direction;
    float t_max;
    bool hit;
  } cases[] = {
      {"through", {0, 0, 0}, {0, 0, 1}, FLT_MAX, true},
      {"on a face, along a parallel axis", {1, 0, 0}, {0, 0, 1}, FLT_MAX, true},
      {"just outside, parallel", {1.0001f, 0, 0}, {0, 0, 1}, FLT_MAX, false},
      {"before the limit", {0, 0, 0}, {0, 0, 1}, 0.5f, false},
      // The direction's length is the unit: the exit at z = 2 lies 1e-4 and 2e-4 away.
      {"exit at 1e-4", {0, 0, 0}, {0, 0, 20000}, FLT_MAX, false},
      {"exit past 1e-4", {0, 0, 0}, {0, 0, 10000}, FLT_MAX, true},
      {"inside", {0, 0, 1.5f}, {1, 1, 1}, FLT_MAX, true},
      {"behind", {0, 0, 3}, {0, 0, 1}, FLT_MAX, false},
      {"beside", {0, 0, 0}, {1, 0, 0.2f}, FLT_MAX, false},
  };
  for (const box_case& c : cases) {
    EXPECT_EQ(raytrace::intersect_box(c.origin, raytrace::make_ray(c.direction), box_min, box_max,
                                      c.t_max),
              c.hit)
        << c.what;
  }

  const triangle t = make_triangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, 0);
  float distance = 0;
  // Hits very close to the origin are dropped: 5e-5 away is a miss and 2e-4 away is a hit.
  EXPECT_FALSE(raytrace::intersect_triangle({0, 0, -5e-5f}, {0, 0, 1}, t, distance));
  EXPECT_TRUE(raytrace::intersect_triangle({0, 0, -2e-4f}, {0, 0, 1}, t, distance));
  EXPECT_FALSE(raytrace::intersect_triangle({0, 0, -1}, {1, 0, 0}, t, distance));  // parallel
  EXPECT_FALSE(raytrace::intersect_triangle({5, 0, -1}, {0, 0, 1}, t, distance));  // beside
}

TEST(bvh, refit_follows_small_moves_and_large_ones_rebuild) {
  const std::vector<triangle> start = soup(21, 600);
  // A small move keeps every triangle's validity: the tree is refitted, its
  // boxes enclose the moved triangles exactly, and queries see them.
  std::vector<triangle> moved = start;
  for (triangle& t : moved) {
    for (float* c : {t.P, t.Q, t.R}) c[0] += 0.05f, c[2] -= 0.03f;
  }
  bvh tree(start);
  const std::vector<raytrace::node> before = tree.nodes;
  // A true result means the tree was refitted; false means it was rebuilt, not that the update
  // failed.
  ASSERT_TRUE(tree.update(moved));
  for (size_t n = 0; n < tree.nodes.size(); ++n) {
    const raytrace::node& node = tree.nodes[n];
    // Inner nodes and unused slots have a count of 0 and own no triangles to measure.
    if (node.count == 0) continue;
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = node.first; i < node.first + node.count; ++i) {
      // Two lookups lead back to the input: order gives the kept number, and valid_index turns
      // that into a position in the caller's span.
      const triangle& t = moved[tree.valid_index[tree.order[i]]];
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min({lo[a], t.P[a], t.Q[a], t.R[a]});
        hi[a] = std::max({hi[a], t.P[a], t.Q[a], t.R[a]});
      }
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(node.min[a], lo[a]);
      EXPECT_EQ(node.max[a], hi[a]);
    }
    // A refit changes boxes but not which triangles a leaf holds, so its run in the order array
    // starts where it did.
    EXPECT_EQ(node.first, before[n].first);
  }
  expect_queries_match(tree, moved, 4, kx_test::sampled(500));

  // Scattered far apart, the old tree's boxes overlap badly: rebuilt, and
  // then the same as a fresh build.
  const std::vector<triangle> scattered = soup(22, 600, 400.0f);
  // The soup spans 400 units instead of 20, with the same 600 valid triangles, so it is the cost
  // of the stretched boxes and not a changed set that forces the rebuild.
  EXPECT_FALSE(tree.update(scattered));
  const bvh fresh(scattered);
  ASSERT_EQ(tree.nodes.size(), fresh.nodes.size());
  EXPECT_EQ(std::memcmp(tree.nodes.data(), fresh.nodes.data(),
                        fresh.nodes.size() * sizeof(raytrace::node)),
            0);
  // The rebuild must also renew the stored cost, or it would still describe the earlier tree.
  EXPECT_EQ(tree.build_cost, fresh.build_cost);
}

TEST(bvh, refit_refuses_a_changed_triangle_set) {
  const std::vector<triangle> start = soup(31, 40);
  std::vector<triangle> invalid = start;
  invalid[5].P[0] = NAN;
  std::vector<triangle> longer = start;
  longer.push_back(start[0]);
  // The first two cases change the count, 40 against 41. The last two keep it at 40 and change
  // just which triangles are valid, so comparing sizes alone would not catch them.
  struct refit_case {
    const char* what;
    const std::vector<triangle>& built;
    const std::vector<triangle>& next;
  } cases[] = {
      {"one more triangle", start, longer},
      {"one fewer", longer, start},
      {"a triangle turned invalid", start, invalid},
      {"a triangle turned valid", invalid, start},
  };
  for (const refit_case& c : cases) {
    bvh tree(c.built);
    EXPECT_FALSE(tree.refit(c.next)) << c.what;
    // After the refused refit, update must take the rebuild path; the size and the queries below
    // then show that the tree holds the new set.
    EXPECT_FALSE(tree.update(c.next)) << c.what;
    EXPECT_EQ(tree.built_count, c.next.size()) << c.what;
    expect_queries_match(tree, c.next, 8, kx_test::sampled(200));
  }
}

TEST(bvh, the_gpu_export_follows_the_order_array) {
  const std::vector<triangle> tris = soup(41, 100);
  const bvh tree(tris);
  std::vector<raytrace::node> nodes(2);  // an earlier hierarchy's
  std::vector<raytrace::gpu_triangle> out(3);
  // Both vectors already hold entries, so the export has to append: this tree's nodes start at
  // index 2 and its triangles at 3.
  tree.export_gpu(nodes, out);
  ASSERT_EQ(nodes.size(), 2 + tree.nodes.size());
  ASSERT_EQ(out.size(), 3 + tree.order.size());
  // The nodes are copied unchanged, so their child and triangle indices still count from this
  // tree's own start and a reader must add the offsets.
  EXPECT_EQ(
      std::memcmp(nodes.data() + 2, tree.nodes.data(), tree.nodes.size() * sizeof(raytrace::node)),
      0);
  for (const raytrace::node& leaf : tree.nodes) {
    // Inner nodes have a count of 0 and skip this loop, so the nodes need not be sorted by kind.
    for (uint32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
      // The tree's own triangles are indexed by order directly; valid_index is needed just to
      // reach the caller's input.
      const triangle& t = tree.triangles[tree.order[i]];
      const raytrace::gpu_triangle& g = out[3 + i];
      EXPECT_EQ(std::memcmp(g.P, t.P, sizeof g.P), 0);
      EXPECT_EQ(std::memcmp(g.R, t.R, sizeof g.R), 0);
      EXPECT_EQ(g.id, t.id);
      // Colour fills the low 24 bits, one_sided is bit 24 and no_shadow bit 25. Soup triangle 0
      // has both flags and colour 0x100000, so it packs to 0x03100000; triangle 3 is just
      // one-sided and gives 0x01100003.
      EXPECT_EQ(g.packed, (t.colour & 0xffffff) | (t.one_sided ? 1u << 24 : 0) |
                              (t.no_shadow ? 1u << 25 : 0));
    }
  }
}

}  // namespace
