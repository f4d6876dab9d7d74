// Painter's order for a flush: quads without the draw-last flag first, then
// farther before nearer, equal depths in store order; then the correction of
// the order inside and around the objects a game marks as groups.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "video/render3d/geometry_store.h"

namespace game {
struct presentation;
}

namespace render3d {

// Three-way painter's order: -1 when `a` is drawn first. A depth that is not
// a number is neither nearer nor farther than any other, so only the store
// order decides for it.
int quad_depth_compare(const quad* a, const quad* b);

// Flushes above this many quads with finite depths take the radix path.
inline constexpr size_t radix_threshold = 255;

// Both sorts take `order` in store order (consecutive quads of one store) and
// leave it in painter's order. The radix sort needs finite depths; its work
// buffers are grown, never shrunk.
void sort_quads_radix(std::span<quad*> order, std::vector<uint64_t>& work_a,
                      std::vector<uint64_t>& work_b);
void sort_quads_compare(std::span<quad*> order);

// The whole ordering of a flush: `order` in store order on entry.
void order_quads(std::span<quad*> order, std::vector<uint64_t>& work_a,
                 std::vector<uint64_t>& work_b, const game::presentation* presentation);

// Separating-axis test of two screen outlines; touching counts as apart.
bool quads_overlap(const quad& a, const quad& b);

// The group pass; does nothing without the presentation's object_group.
void order_object_groups(std::span<quad*> order, const game::presentation* presentation);

}  // namespace render3d
