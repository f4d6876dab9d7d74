// Display-list command 2: flat screen-space strips carried in the list, the
// widening of full-width pieces in a wide picture and the HUD pieces moved out
// to its edges.
#include <algorithm>
#include <numeric>

#include "video/picture/picture_geometry.h"
#include "video/render3d/palette.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

// Counted from the command's opcode. The texture address sits at word 2 and the two starting
// points at words 6 to 11 and 14 to 19, so the first control word is word 20. A base is two less
// than that, because the control word is read at base + 2.
constexpr uint32_t first_record_base = 18;

// A kind 2 record carries one point, at base + 8 to 13, and the other kinds a second one at base +
// 16 to 21. The next control word follows directly, at base + 14 or base + 22, hence steps of 12
// and 20.
uint32_t record_length(uint16_t control) {
  return (control & 3) == 2 ? 12 : 20;
}

}  // namespace

// Walks the control words without building anything and returns the list index after the command.
// The ending control takes two words, so a strip with no records ends at opcode_index + 18 + 4.
// command_length uses the same walk, which keeps the pre-scan and the drawing in step.
uint32_t inline_polygon_length(const list_reader& list, uint32_t opcode_index) {
  uint32_t base = first_record_base;
  // A strip that never ends would run round the ring for ever; past twice the
  // ring it is taken to end there.
  while (base <= max_walk_words) {
    const uint16_t control = list.word(opcode_index + base + 2);
    if ((control & 3) == 0) break;
    base += record_length(control);
  }
  return opcode_index + base + 4;
}

uint32_t renderer_state::build_inline_polygons(uint32_t opcode_index) {
  const list_reader list = current_reader();
  // Worked out before anything is built, so the caller gets the following command even when the
  // store runs out of room part way.
  const uint32_t next = inline_polygon_length(list, opcode_index);
  const view_t& v = *view;
  // The two cursors mark where this command's points and quads begin; the group passes at the end
  // look at nothing before them.
  point* const first_point = store.point_cursor;
  quad* const first_quad = store.quad_cursor;
  if (!store.check_capacity(2, 0)) return next;
  uint32_t texture = list.value(opcode_index + 2);
  point* edge_first = store.take_points(2);
  point* edge_second = edge_first + 1;
  place_screen_point(v, *edge_first, list.real(opcode_index + 6), list.real(opcode_index + 8),
                     list.real(opcode_index + 10));
  place_screen_point(v, *edge_second, list.real(opcode_index + 14), list.real(opcode_index + 16),
                     list.real(opcode_index + 18));
  clipper writer{store, v, frame()};

  for (uint32_t base = first_record_base; base <= max_walk_words;) {
    const uint32_t at = opcode_index + base;
    const uint16_t control = list.word(at + 2);
    const uint32_t kind = control & 3;
    if (kind == 0) break;
    // The address steps before the record's colour is read, and a record without this bit reuses
    // the texel of the one before it.
    if (control & 0x1000) texture += 1;
    if (!store.check_capacity(2, 1)) break;
    point* g = store.take_points(2);
    point* o = g + 1;
    place_screen_point(v, *g, list.real(at + 8), list.real(at + 10), list.real(at + 12));
    // The one point serves as both corners, so the quad drawn is a triangle with p2 and p3 at the
    // same place.
    if (kind == 2) {
      *o = *g;
    } else {
      place_screen_point(v, *o, list.real(at + 16), list.real(at + 18), list.real(at + 20));
    }
    const uint32_t polygon = (control >> 8) & 3;
    // A record with link 0 draws nothing and only moves the edge, which starts a separate strip
    // within the command.
    if (polygon != 0) {
      // A texture address outside texture RAM reads palette index 0.
      uint32_t index = 0;
      if (texture >= texture_base && texture - texture_base < texture_words) {
        const size_t byte = static_cast<size_t>(texture - texture_base) * 2;
        index = (texture_ram[byte] | texture_ram[byte + 1] << 8) & 0x3ff;
      }
      const uint16_t entry = board.palette_ram[polygon_palette_base + index];
      const uint32_t h = list.word(at + 5) >> 8;
      // The table has 64 shade columns: 100 gives level 50, and everything from 128 up gives 63.
      const uint32_t level = h >= 128 ? 63 : h >> 1;
      const uint16_t* s = board.shading_table;
      // Repeats the top bits at the bottom, so 31 becomes 255 and 16 becomes 132.
      const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
      // The table holds one block of 0x2000 entries for each channel, with 256 entries for each
      // 5-bit component. The palette word has red in its low bits, while the colour built here has
      // red in bits 16 to 23.
      const uint32_t r = (s[((entry & 0x1f) << 8) | level] >> 3) & 0x1f;
      const uint32_t gr = (s[0x2000 | ((entry >> 5) & 0x1f) << 8 | level] >> 3) & 0x1f;
      const uint32_t b = (s[0x4000 | ((entry >> 10) & 0x1f) << 8 | level] >> 3) & 0x1f;
      uint32_t colour = widen(r) << 16 | widen(gr) << 8 | widen(b);
      bool emit = true;
      if (control & 0x2000) {
        if (index == 0) colour = board.palette_colours[0];
        colour |= colour_translucent;
        const auto same = [edge_second](const point* p) {
          return p->sx_int == edge_second->sx_int && p->sy_int == edge_second->sy_int;
        };
        // A translucent quad whose four corners share one integer pixel is left out; an opaque one
        // is still stored.
        emit = !(same(edge_first) && same(g) && same(o));
      }
      if (emit) {
        quad q;
        q.p0 = edge_second;
        q.p1 = edge_first;
        q.p2 = g;
        q.p3 = o;
        q.depth = kind == 2 ? g->z : list.real(at + 14);
        q.colour = colour;
        writer.store_quad(q);
      }
    }
    // Chooses the edge the next record builds on: 1 keeps edge_first, 3 keeps edge_second, and 0
    // and 2 replace both. This has to follow the quad, which uses the old edge.
    switch (polygon) {
      case 1:
        edge_second = g;
        break;
      case 3:
        edge_first = o;
        break;
      default:
        edge_first = g;
        edge_second = o;
        break;
    }
    base += record_length(control);
  }
  // The shift measures the points again after the stretch, so a stretched piece is seen there at
  // its widened extents.
  stretch_edge_groups(first_point, first_quad);
  shift_hud_groups(first_point, first_quad);
  return next;
}

// Joins points that share a quad and returns the root index for each point. Quads linked by a
// common corner thus fall into one group, and a point used by no quad is a group of its own.
std::vector<uint32_t> renderer_state::point_groups(point* first_point, quad* first_quad) const {
  const size_t count = static_cast<size_t>(store.point_cursor - first_point);
  std::vector<uint32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0u);
  const auto find = [&parent](uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  for (const quad* q = first_quad; q < store.quad_cursor; ++q) {
    const uint32_t root = find(static_cast<uint32_t>(q->p0 - first_point));
    for (const point* corner : {q->p1, q->p2, q->p3}) {
      const uint32_t other = find(static_cast<uint32_t>(corner - first_point));
      if (other != root) parent[other] = root;
    }
  }
  for (uint32_t i = 0; i < count; ++i) parent[i] = find(i);
  return parent;
}

namespace {

// The smallest and largest native x of each point group (indexed by root).
struct group_extents {
  std::vector<float> low;
  std::vector<float> high;
};

// Undoes the render scale and the side margin: with scale 2 and margin 40, an sx of 80 is native x
// 0.
float native_x(const view_t& v, const point& p) {
  return p.sx / v.render_scale - v.side_margin;
}

group_extents extents_of(const view_t& v, const point* first_point,
                         const std::vector<uint32_t>& groups) {
  // The starting values are the opposite edges of the 496-wide picture, so the first point
  // replaces them unless it lies outside. Slots that are not roots keep them and are not looked
  // up.
  group_extents e{std::vector<float>(groups.size(), 496.0f),
                  std::vector<float>(groups.size(), 0.0f)};
  for (size_t i = 0; i < groups.size(); ++i) {
    const float nx = native_x(v, first_point[i]);
    e.low[groups[i]] = std::min(e.low[groups[i]], nx);
    e.high[groups[i]] = std::max(e.high[groups[i]], nx);
  }
  return e;
}

}  // namespace

void renderer_state::stretch_edge_groups(point* first_point, quad* first_quad) {
  if (board.picture == nullptr || board.picture->side_width == 0 || !board.picture->wide_frame ||
      store.quad_cursor == first_quad) {
    return;
  }
  const view_t& v = *view;
  const std::vector<uint32_t> groups = point_groups(first_point, first_quad);
  const group_extents e = extents_of(v, first_point, groups);
  for (size_t i = 0; i < groups.size(); ++i) {
    // Only a group that spans the whole native width is widened. Its points at the two edges move
    // outward by the margin and those between stay, so a strip from 0 to 496 with margin 40 runs
    // from -40 to 536.
    if (!(e.low[groups[i]] <= 0.5f && e.high[groups[i]] >= 495.5f)) continue;
    point& p = first_point[i];
    const float nx = native_x(v, p);
    float amount = 0.0f;
    if (nx <= 0.5f) amount = -v.side_margin;
    if (nx >= 495.5f) amount = v.side_margin;
    if (amount != 0.0f) shift_quad(p, amount);
  }
}

// A piece wholly in the left part of the 4:3 picture moves left by the side
// width, one wholly in the right part moves right; each connected piece of
// the command moves as a whole.
void renderer_state::shift_hud_groups(point* first_point, quad* first_quad) {
  if (!wide_hud_active()) return;
  const std::vector<uint32_t> groups = point_groups(first_point, first_quad);
  // Extents are taken before the first move, so all points of a group get the same amount and the
  // piece keeps its shape.
  const group_extents e = extents_of(*view, first_point, groups);
  for (size_t i = 0; i < groups.size(); ++i) {
    const float amount = wide_hud_shift(e.low[groups[i]], e.high[groups[i]]);
    if (amount != 0.0f) shift_quad(first_point[i], amount);
  }
}

}  // namespace render3d
