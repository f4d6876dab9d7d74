// Object decoding: a model in polygon ROM or RAM becomes lit, coloured,
// culled and clipped quads, with the game's hooks applied in their order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "base/log/log.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/picture/picture_geometry.h"
#include "video/render3d/palette.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

// Bit 23 of a polygon number picks polygon RAM instead of ROM; the 23 bits below it are the index
// of a 32-bit word in that memory.
constexpr uint32_t polygon_in_ram = 0x800000;
constexpr uint32_t polygon_index_mask = 0x7fffff;
// Accepted as a starting address although no texel is read from it: a first record with bit 0x1000
// steps it to 0x40000 before use.
constexpr uint32_t texture_first_valid = 0x3ffff;
constexpr uint32_t texture_last = 0xfffff;
constexpr uint32_t max_size = 0xffffff;
// Marks an unfilled slot in the colour cache. A computed colour leaves the top byte 0 at that
// stage, so the two can't be confused.
constexpr uint32_t no_colour = 0xffffffff;

// The memory an object's model is read from.
struct model_memory {
  // Words are 32 bits wide. word and real do no bounds check, so the caller compares the index
  // with words first.
  const uint8_t* bytes = nullptr;
  uint64_t words = 0;
  uint32_t word(uint64_t index) const {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return w;
  }
  float real(uint64_t index) const { return std::bit_cast<float>(word(index)); }
};

bool listed(const std::vector<uint32_t>& models, uint32_t polygon) {
  return std::find(models.begin(), models.end(), polygon) != models.end();
}

// The upper bound is left out of each range, unlike the paint ranges, which include their last
// polygon.
template <size_t n>
bool in_ranges(const std::array<game::identity_range, n>& ranges, uint32_t value) {
  for (const game::identity_range& r : ranges) {
    if (r.low <= value && value < r.high) return true;
  }
  return false;
}

float distance(const point& a, const point& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void report(const char* reason, uint64_t frame, uint32_t texture, uint32_t polygon, uint32_t size,
            uint64_t cursor_texture, uint64_t cursor_polygon) {
  log_once({"renderer", reason},
           "Karvex renderer: %s (frame %llu, object texture %08x polygon %08x size %08x, "
           "cursor texture %08x polygon %08x)\n",
           reason, static_cast<unsigned long long>(frame), texture, polygon, size,
           static_cast<uint32_t>(cursor_texture), static_cast<uint32_t>(cursor_polygon));
}

// Uses only the first nine elements. Two matrices that agree in those turn a normal alike, which
// is what same_turn relies on.
std::array<float, 3> rotate(const std::array<float, 12>& m, const std::array<float, 3>& n) {
  return {m[0] * n[0] + m[3] * n[1] + m[6] * n[2], m[1] * n[0] + m[4] * n[1] + m[7] * n[2],
          m[2] * n[0] + m[5] * n[1] + m[8] * n[2]};
}

float length_of(const std::array<float, 3>& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// Adds one polygon as the triangles 0-1-2 and 0-2-3 and returns their pair number n, so they lie
// at 2n and 2n + 1. decode_object uses that number to put the final colour into both. Corners are
// in view space, with the eye at the origin.
renderer_state::traced_polygon renderer_state::add_ray_triangles(
    const std::array<const point*, 4>& corners, const game::surface_effects& surface, uint32_t h,
    int32_t palette_entry, int32_t light_group) {
  traced_polygon traced;
  traced.ray_triangle = static_cast<int32_t>(rt_triangles.size() / 2);
  std::array<glm::vec3, 4> p;
  for (size_t k = 0; k < 4; ++k) p[k] = {corners[k]->x, corners[k]->y, corners[k]->z};
  if (surface.no_shadow) {
    // Moved a little toward the eye, so that the surface it lies on is not
    // hidden behind it.
    glm::vec3 m = glm::cross(p[1] - p[0], p[2] - p[0]);
    // Takes the fourth corner when the first three lie almost in a line and give no usable normal.
    if (glm::dot(m, m) < 1e-12f) m = glm::cross(p[1] - p[0], p[3] - p[0]);
    const float length = glm::length(m);
    if (std::isfinite(length) && length > 1e-6f) {
      // The eye is at the origin, so -p[0] points to it; the normal is turned to that side, and
      // the step of 0.002 goes toward the viewer.
      if (glm::dot(-p[0], m) < 0.0f) m = -m;
      const glm::vec3 step = m * (0.002f / length);
      for (glm::vec3& c : p) c += step;
    }
  }
  uint32_t unlit = 0;
  // A negative entry means reflections are off or there is no texel; the colour then stays 0 and
  // no reflection is set.
  if (palette_entry >= 0) {
    const auto expand = [](uint32_t x) { return (x << 3) | (x >> 2); };
    const uint32_t entry = static_cast<uint32_t>(palette_entry);
    unlit = expand(entry & 0x1f) << 16 | expand((entry >> 5) & 0x1f) << 8 |
            expand((entry >> 10) & 0x1f);
    traced.reflect_kind = surface.reflect_kind == 1 ? 2 : surface.reflect_kind == 2 ? 4 : 0;
    if (surface.has_reflect_normal)
      traced.reflect_normal = rotate(view->matrix, surface.reflect_normal);
  }
  const auto make = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    raytrace::triangle t;
    for (int axis = 0; axis < 3; ++axis) {
      t.P[axis] = a[axis];
      t.Q[axis] = b[axis];
      t.R[axis] = c[axis];
    }
    t.id = traced.ray_triangle;
    t.colour = unlit;
    // The same bit switches off back-face culling in decode_object, so both renderers agree on
    // which polygons have two sides.
    t.one_sided = (h & 0x4000) ? 0 : 1;
    t.no_shadow = surface.no_shadow ? 1 : 0;
    t.emission = surface.emission;
    t.light_group = surface.light_group ? light_group : -1;
    rt_triangles.push_back(t);
  };
  make(p[0], p[1], p[2]);
  make(p[0], p[2], p[3]);
  return traced;
}

// Turns one model into quads in the store. After the hooks and checks, the strip is walked record
// by record: points are made, then the polygon is culled, given a depth, coloured and clipped.
// depth_cell goes in and out, so a depth can carry over from earlier polygons. An invalid model
// ends the walk, but quads already stored stay.
void renderer_state::decode_object(uint32_t texture, uint32_t polygon, uint32_t size,
                                   float& depth_cell, uint32_t object_number, const object_box* box,
                                   bool look_back, bool world) {
  if (store.exhausted) return;
  const game::presentation* rules = board.presentation;
  const game::gameplay_callbacks* hooks = board.gameplay;
  view_t& v = *view;

  // Model choice.
  const bool draw_last = rules != nullptr && listed(rules->draw_last_models, polygon);
  const bool world_object = world && !draw_last;
  if (!world_object) {
    world = false;
    if (board.isolated_playback) return;
  }
  if (cameras.replay_camera_active) {
    look_back = false;
    if (world_object && hooks != nullptr && hooks->extra_models) {
      for (const game::extra_model& record : hooks->extra_models(object_number, polygon)) {
        if (!record.has_matrix) continue;
        const std::array<float, 12> saved = v.matrix;
        // Extra models are placed relative to the object, so the matrix is combined for the call
        // and put back afterwards. The nested call clears object_points and asks extra_models
        // again with its own polygon, and so it runs before this object makes any points.
        v.matrix = compose_matrix(v.matrix, record.matrix);
        decode_object(record.texture, record.polygon, record.size, depth_cell, object_number,
                      nullptr, look_back, world);
        v.matrix = saved;
      }
    }
    // False drops the object itself; its extra models are already in the store by then.
    if (hooks != nullptr && hooks->remap_model &&
        !hooks->remap_model(object_number, texture, polygon, size)) {
      return;
    }
  } else if (look_back && world_object) {
    if (hooks != nullptr && hooks->remap_rear_view_model) {
      hooks->remap_rear_view_model(object_number, texture, polygon, size);
    }
  } else {
    // From here on look_back is true only for a world object seen without the replay camera.
    look_back = false;
  }
  if (hooks != nullptr && hooks->remap_model_paint) {
    hooks->remap_model_paint(object_number, texture, polygon, size);
  }

  // Checks and set-up.
  const uint64_t now = frame();
  // Comes after the remap hooks, so any change they make to the numbers is checked too.
  if (texture < texture_first_valid || texture > texture_last || size > max_size) {
    report("invalid object request", now, texture, polygon, size, texture, polygon);
    return;
  }
  uint16_t paint_code = 0;
  if (rules != nullptr) {
    for (const game::paint_range& range : rules->paint_ranges) {
      // Both ends are included, and the loop runs on after a match, so the last matching range
      // decides the code.
      if (range.first <= polygon && polygon <= range.last && texture == range.texture) {
        paint_code = range.code;
      }
    }
  }
  model_memory model;
  if (polygon & polygon_in_ram) {
    model = {polygon_ram.data(), polygon_ram_words};
  } else {
    model = {board.polygon_rom.data(), board.polygon_rom.size() / 4};
  }
  const uint64_t start = polygon & polygon_index_mask;
  // The first edge needs six words. The comparison with words comes first, as the unsigned
  // subtraction would wrap for a start beyond the end.
  if (start > model.words || model.words - start <= 5) {
    report("truncated object vertices", now, texture, polygon, size, texture, start);
    return;
  }
  if (cameras.free_camera_on && draw_last) return;
  game::object_hooks object;
  // A redraw pass does not ask the hook, so the object keeps its default hooks there.
  if (hooks != nullptr && hooks->draw_object && !redraw_pass) {
    object = hooks->draw_object(object_number, texture, polygon & polygon_index_mask, size,
                                reinterpret_cast<const float*>(model.bytes));
  }
  if (object.hidden) return;
  const uint16_t group =
      rules != nullptr && rules->object_group ? rules->object_group(object_number) : 0;
  bool box_outside = false;
  // The box is tested only when the points stay where the view matrix puts them; a camera move or
  // a vertex modifier could bring them outside it.
  if (box != nullptr && !(world && cameras.replay_camera_active) && !look_back &&
      !object.vertex_modifier) {
    box_outside = cull_object_box(v, *box);
  }
  // Between two logic frames: the object's matrices under both frames, for
  // the two-light shading and the near-crossing cull; its seam edges; and in
  // a redraw pass the probe of a marked load.
  const recorded_load* load = smooth.on ? smooth.load() : nullptr;
  // Compares the matrices exactly, so the other frame's data is used only when this object is
  // drawn with the very matrix of that load.
  const bool exact_load = load != nullptr && v.matrix == load->drawn;
  const blend_matrices& blend = smooth.blend;
  const bool two_light = smooth.blending() && blend.active && blend.light[3] > 0.0f;
  // Both frames turn the object alike (it only moved): one shade serves both.
  const bool same_turn =
      two_light && std::equal(blend.first.begin(), blend.first.begin() + 9, blend.second.begin());
  const bool near_cull = smooth.blending() && blend.active && exact_load && rules != nullptr &&
                         rules->blend_cull_on && !in_ranges(rules->blend_exempt_ranges, polygon) &&
                         !listed(rules->blend_exempt_models, polygon);
  const std::vector<seam_edge>* seam_edges = nullptr;
  std::vector<int64_t> polygon_colours;
  if (smooth.blending() && !redraw_pass && !box_outside && !object.vertex_modifier &&
      !(polygon & polygon_in_ram) && rules != nullptr && in_ranges(rules->seam_ranges, polygon) &&
      !listed(rules->blend_exempt_models, polygon)) {
    seam_edges = &extract_seam_edges(model.bytes, start, model.words, size, polygon);
    if (seam_edges->empty()) {
      seam_edges = nullptr;
    } else {
      // Sized up to the highest polygon number among the seam edges. A polygon that is not drawn
      // keeps -1.
      uint32_t last = 0;
      for (const seam_edge& e : *seam_edges) last = std::max(last, e.polygon_number);
      polygon_colours.assign(static_cast<size_t>(last) + 1, -1);
    }
  }
  bool probing = false;
  std::array<float, 3> probe_eye{};
  if (redraw_pass && exact_load && load->probe && !smooth.probe_hit) {
    matrix34 other_inverse{};
    if (invert_matrix(load->other, other_inverse)) {
      // The eye of the other frame, seen from this one: the origin goes back to model space
      // through the other matrix and forward through the current one. At distance 0 the eye did
      // not move, and there is nothing to probe.
      probe_eye = apply_matrix(v.matrix, apply_matrix(other_inverse, {0.0f, 0.0f, 0.0f}));
      const float l = std::sqrt(probe_eye[0] * probe_eye[0] + probe_eye[1] * probe_eye[1] +
                                probe_eye[2] * probe_eye[2]);
      probing = l > 0.0f && std::isfinite(l);
    }
  }
  std::vector<uint32_t>* cached_colours = nullptr;
  // The key holds the model numbers and the exact bits of the rotation. Light, colour table and
  // frame number are not in it, so an entry is valid only while those stay the same. Two-light
  // shading depends on more than this one matrix and is kept out.
  if (box != nullptr && !box_outside && !object.bypasses_decode_cache() && !two_light) {
    colour_key key{texture, polygon, size, {}};
    for (int k = 0; k < 9; ++k) key.rotation[k] = std::bit_cast<uint32_t>(v.matrix[k]);
    cached_colours = &colour_cache[key];
  }
  // A listed HUD model moves right by the side width in a wide HUD scene; the
  // view gets its centre back when the object ends, however it ends.
  struct centre_restore {
    view_t* view = nullptr;
    float centre_offset_x = 0.0f;
    ~centre_restore() {
      if (view == nullptr) return;
      view->centre_offset_x = centre_offset_x;
      view->update_projection();
    }
  } hud_shift;
  if (rules != nullptr && listed(rules->hud_shift_models, polygon) && wide_hud_active()) {
    hud_shift = {&v, v.centre_offset_x};
    v.centre_offset_x += static_cast<float>(board.picture->side_width);
    // Has to happen before transform and screen are made below, since they read the view's values
    // once.
    v.update_projection();
  }
  // Size 0 means no limit; the walk then ends at a record of type 0.
  const uint32_t record_limit = size == 0 ? 0xffffffffu : size;
  // Without hooks that see or change single polygons, equal shading inputs
  // give equal colours (the blend matrices of two-light shading stay the same
  // for the whole object).
  const bool repeat_shading = !object.bypasses_decode_cache();
  bool last_shade_valid = false;
  std::array<uint32_t, 5> last_shade{};
  uint32_t last_shade_colour = 0;

  point_cache& cache = object_points;
  // The cached points were made with another object's matrix and hook.
  cache.clear();
  clipper writer{store, v, now};
  // The view stays as it is while the object's points are made: its values
  // are read once.
  const view_transform transform(v);
  const projection screen(v);
  const bool cameras_adjust = cameras_move(cameras, look_back, world);
  const bool vertex_hook = static_cast<bool>(object.vertex_modifier);
  const bool surface_hook = object.surface_effects && !draw_last;
  // Each point's corner_codes are kept beside it for the clipper.
  const auto make_point = [&](point & p, float x, float y, float z) __attribute__((always_inline))
                              ->uint32_t {
    // The modifier runs first, so the cache sees the changed position. The order after it is
    // matrix, camera move, near-cross measure, projection.
    if (vertex_hook) object.vertex_modifier(x, y, z);
    const std::array<float, 3> q = transform.apply_cached(cache, x, y, z);
    // Every field is written once, straight into the store.
    p.x = q[0];
    p.y = q[1];
    p.z = q[2];
    if (cameras_adjust) transform_point(cameras, v, p, look_back, world);
    p.near_cross = 0;
    p.cross_distance = 0.0f;
    if (near_cull) measure_near_cross(p, x, y, z);
    bool drawable;
    // A point level with or behind the eye can't be divided by its depth, so its screen fields are
    // set to 0 and the codes returned leave the rest to the clipper.
    if (p.z > 0.0f) {
      drawable = screen.apply(p);
    } else {
      p.px = p.py = p.sx = p.sy = 0.0f;
      p.sx_int = p.sy_int = 0;
      drawable = drawable_corner(p);
    }
    return corner_codes(v, p, drawable);
  };

  const bool reflections_on = rt_reflections_on();
  // The light group of this object's polygons: the pair number of its first triangles.
  const int32_t first_light_group = static_cast<int32_t>(rt_triangles.size() / 2);
  if (!store.check_capacity(2, 0)) return;
  // The first two points form the starting edge of the strip; they draw nothing until a record
  // links to them.
  point* edge_a = store.take_points(2);
  point* edge_b = edge_a + 1;
  uint32_t edge_a_codes =
      make_point(*edge_a, model.real(start), model.real(start + 1), model.real(start + 2));
  uint32_t edge_b_codes =
      make_point(*edge_b, model.real(start + 3), model.real(start + 4), model.real(start + 5));

  uint64_t record = start + 6;
  uint32_t texture_cursor = texture;
  const auto texture_ram_word = [this](uint32_t address) -> uint16_t {
    const size_t byte = static_cast<size_t>(address - texture_base) * 2;
    return static_cast<uint16_t>(texture_ram[byte] | texture_ram[byte + 1] << 8);
  };

  for (uint32_t polygon_number = 0; polygon_number < record_limit; ++polygon_number) {
    if (record >= model.words) {
      report("unterminated object", now, texture, polygon, size, texture_cursor, record);
      return;
    }
    const uint32_t h = model.word(record);
    const uint32_t type = h & 3;
    // Tested before the length check, because the ending record is one word and may be the last of
    // the model.
    if (type == 0) break;
    // A record takes ten words: the header, a normal and two points. The tenth is record + 9, so
    // more than nine must be left.
    if (model.words - record <= 9) {
      report("truncated object polygon", now, texture, polygon, size, texture_cursor, record);
      return;
    }
    if (walk_records_left == 0) {
      // A request larger than the whole store can't be met. Its result is ignored, so it is made
      // only for its effect on the store.
      store.check_capacity(geometry_store::point_capacity + 1, 0);
      return;
    }
    walk_records_left -= 1;
    if (h & 0x1000) {
      texture_cursor += 1;
      if (texture_cursor > texture_last) {
        report("object texture address out of range", now, texture, polygon, size, texture_cursor,
               record);
        return;
      }
    }
    if (!store.check_capacity(2, 0)) return;
    point* a = store.take_points(2);
    point* b = a + 1;
    std::array<float, 3> normal{model.real(record + 1), model.real(record + 2),
                                model.real(record + 3)};
    if (object.normal_modifier) object.normal_modifier(normal[0], normal[1], normal[2]);
    const uint32_t a_codes =
        make_point(*a, model.real(record + 4), model.real(record + 5), model.real(record + 6));
    // A type 2 record is a triangle: its one new point stands for both corners, codes included. It
    // still takes ten words.
    uint32_t b_codes = a_codes;
    if (type == 2) {
      *b = *a;
    } else {
      b_codes =
          make_point(*b, model.real(record + 7), model.real(record + 8), model.real(record + 9));
    }
    // Header bits 17 to 20 become bits 0 to 3 of the index and bit 22 becomes bit 7: 0x460000
    // gives 3 and 0x80, so 0x83.
    const uint32_t colour_index = object.texture_override >= 0
                                      ? static_cast<uint32_t>(object.texture_override)
                                      : (((h >> 17) & 0xf) | ((h >> 15) & 0x80));
    const uint32_t link = (h >> 8) & 3;
    const uint64_t this_record = record;
    record += 10;
    // Link 0 starts a new strip: the two points become the edge and no polygon is drawn.
    if (link == 0) {
      edge_a = a;
      edge_b = b;
      edge_a_codes = a_codes;
      edge_b_codes = b_codes;
      continue;
    }
    const uint32_t p0_codes = edge_b_codes;
    const uint32_t p1_codes = edge_a_codes;
    // Has to run on every path that goes on to the next record, also for culled or hidden
    // polygons; otherwise the next one would attach to an old edge. Link 1 keeps edge_a, link 3
    // keeps edge_b and link 2 replaces both.
    const auto move_edge = [&] {
      if (link == 1) {
        edge_b = a;
        edge_b_codes = a_codes;
      } else if (link == 2) {
        edge_a = a;
        edge_b = b;
        edge_a_codes = a_codes;
        edge_b_codes = b_codes;
      } else {
        edge_a = b;
        edge_a_codes = b_codes;
      }
    };
    // The corners stay in registers; the quad record is filled at the end.
    const point* const corner0 = edge_b;
    const point* const corner1 = edge_a;
    const point* const corner2 = a;
    const point* const corner3 = b;
    // A redraw pass stores no quads here. It only looks for a polygon that the probe crosses and
    // stops testing after the first hit.
    if (redraw_pass) {
      if (probing && probe_crosses({corner0, corner1, corner2, corner3}, probe_eye)) {
        smooth.probe_hit = true;
        probing = false;
      }
      move_edge();
      continue;
    }
    // A missing texel gives 0 without a report at this point; the report comes only if the polygon
    // survives culling and needs a colour.
    uint16_t texture_word =
        texture_cursor > texture_first_valid ? texture_ram_word(texture_cursor) : 0;
    if (object.colour_modifier) texture_word = object.colour_modifier(texture_word);
    // Without the hook the record keeps its defaults: no depth offset, shown.
    game::surface_effects surface;
    surface.texture_word = texture_word;
    if (surface_hook) {
      object.surface_effects(static_cast<int>(polygon_number), h, normal, rt_capture, surface);
      texture_word = surface.texture_word;
    }
    const float depth_offset = surface.depth_offset;
    const bool hide = surface.hide != 0;
    // The triangles come before the culling: a polygon culled, hidden or
    // outside the view still casts shadows and shows in reflections.
    traced_polygon traced;
    // Translucent polygons (0x2000) and models drawn last add no ray triangles.
    if (rt_capture && object.traced && surface.ray_trace == 1 && !draw_last && !(h & 0x2000)) {
      traced =
          add_ray_triangles({corner0, corner1, corner2, corner3}, surface, h,
                            reflections_on && texture_cursor > texture_first_valid
                                ? board.palette_ram[polygon_palette_base + (texture_word & 0x3ff)]
                                : -1,
                            first_light_group);
    }

    bool drawn = true;
    if (!(h & 0x4000)) {
      const point &p0 = *corner0, &p1 = *corner1, &p2 = *corner2;
      const double ux = static_cast<double>(p1.x) - p0.x, uy = static_cast<double>(p1.y) - p0.y,
                   uz = static_cast<double>(p1.z) - p0.z;
      const double vx = static_cast<double>(p2.x) - p0.x, vy = static_cast<double>(p2.y) - p0.y,
                   vz = static_cast<double>(p2.z) - p0.z;
      const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
      // The normal of the first three corners against the line from the eye. For (0,0,1), (1,0,1),
      // (0,1,1) the normal is (0,0,1) and the product 1, so the polygon faces away and is dropped.
      if (cx * p0.x + cy * p0.y + cz * p0.z > 0.0) drawn = false;
    }
    float depth = 0.0f;
    // Chosen before the culling takes effect, as a culled polygon must still update depth_cell for
    // later ones that reuse it in case 0. The remaining case gives depth 0 and leaves the cell
    // alone.
    switch ((h >> 10) & 3) {
      case 0:
        depth = depth_cell;
        break;
      case 1:
        depth = min4(corner0->z, corner1->z, corner2->z, corner3->z);
        depth_cell = depth;
        break;
      case 2:
        depth = max4(corner0->z, corner1->z, corner2->z, corner3->z);
        depth_cell = depth;
        break;
      default:
        break;
    }
    if (depth_offset != 0.0f) {
      const float n_length = length_of(normal);
      const std::array<float, 3> unit = {normal[0] / n_length, normal[1] / n_length,
                                         normal[2] / n_length};
      const std::array<float, 3> moved = rotate(v.matrix, unit);
      // The offset is scaled by what the matrix does to a unit normal. With a matrix that doubles
      // lengths, an offset of 0.5 brings depth 10 to 9; a negative one moves it away. depth_cell
      // keeps the depth without the offset.
      const float shift = length_of(moved) * std::fabs(depth_offset);
      depth -= depth_offset > 0.0f ? shift : -shift;
    }
    if (hide) drawn = false;
    // A polygon whose corner jumped across the near plane between the two
    // frames by more than its size would smear across the picture.
    if (drawn && near_cull) {
      float crossed = 0.0f;
      for (const point* corner : {corner0, corner1, corner2, corner3}) {
        if (corner->near_cross) crossed = std::max(crossed, corner->cross_distance);
      }
      // The size of the polygon is its longer diagonal. Corners that did not cross add nothing, so
      // a polygon with none is kept.
      if (crossed > std::max(distance(*corner2, *corner0), distance(*corner3, *corner1))) {
        drawn = false;
      }
    }
    int first_plane = plane_top;
    if (drawn && box != nullptr) {
      if (box_outside) {
        drawn = false;
      } else {
        uint32_t shared = 15;
        uint32_t any = 0;
        for (const point* corner : {corner0, corner1, corner2, corner3}) {
          const uint32_t bits =
              (outside_left(v, *corner) ? 1u : 0u) | (outside_right(v, *corner) ? 2u : 0u) |
              (outside_top(v, *corner) ? 4u : 0u) | (outside_bottom(v, *corner) ? 8u : 0u);
          shared &= bits;
          any |= bits;
        }
        // shared keeps the sides that all four corners lie beyond, and one such side means nothing
        // is visible. Corners beyond different sides may still span the picture and go to the
        // clipper.
        if (shared != 0) drawn = false;
        // With no corner outside the four sides, the clipper can skip those planes.
        if (any == 0) first_plane = plane_none;
      }
    }
    if (!drawn) {
      move_edge();
      continue;
    }

    // Colour of the polygon.
    uint32_t colour = no_colour;
    if (cached_colours != nullptr && polygon_number < cached_colours->size()) {
      colour = (*cached_colours)[polygon_number];
    }
    if (colour == no_colour) {
      const int variant =
          object.polygon_filter ? object.polygon_filter(static_cast<int>(polygon_number)) : 0;
      // A negative variant leaves the polygon out; any other is passed on to colour_hook.
      if (variant < 0) {
        move_edge();
        continue;
      }
      if (texture_cursor <= texture_first_valid) {
        report("object texture address out of range", now, texture, polygon, size, texture_cursor,
               this_record);
        return;
      }
      // A texel of 0xffff marks a paintable polygon. Code 0x25 gives 0xfc25: palette index 0x25
      // with the unlit bit 0x400 set. The hooks run again because they saw the unpainted word
      // before, but only the texture word is taken from this second call.
      if (paint_code != 0 && texture_ram_word(texture_cursor) == 0xffff) {
        texture_word = static_cast<uint16_t>(0xfc00 | paint_code);
        if (object.colour_modifier) texture_word = object.colour_modifier(texture_word);
        if (object.surface_effects && !draw_last) {
          game::surface_effects fresh;
          fresh.texture_word = texture_word;
          object.surface_effects(static_cast<int>(polygon_number), h, normal, rt_capture, fresh);
          texture_word = fresh.texture_word;
        }
      }
      // The colour depends only on the texture word, the colour index and the
      // normal here: a polygon repeating the last one's takes its colour.
      const std::array<uint32_t, 5> shade{
          texture_word, colour_index, std::bit_cast<uint32_t>(normal[0]),
          std::bit_cast<uint32_t>(normal[1]), std::bit_cast<uint32_t>(normal[2])};
      if (repeat_shading && last_shade_valid && shade == last_shade) {
        colour = last_shade_colour;
      } else {
        // Returns a level from 0 to 255. With d = 0.5, diffuse 0.5, ambient 0.25 and no specular,
        // the intensity is 0.5 and the level 127. A normal of length 0 is left as it is, so it
        // gets no diffuse light.
        const auto shade_level = [&](const matrix34& m, const std::array<float, 3>& l) {
          std::array<float, 3> n = rotate(m, normal);
          const float n_length = length_of(n);
          if (n_length > 0.0f) {
            const float inverse = 1.0f / n_length;
            n = {n[0] * inverse, n[1] * inverse, n[2] * inverse};
          }
          const float d = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
          const colour_entry& entry = v.colours[colour_index & 0xff];
          const float specular = specular_term(v, n, l, d, entry);
          const float intensity = std::max(d, 0.0f) * entry.diffuse + entry.ambient + specular;
          // A NaN (from list data) shades as dark.
          const float scaled = std::min(intensity, 1.0f) * 255.0f;
          return scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u;
        };
        // Unlit polygons keep level 255 in both frames and skip the lighting.
        const bool unlit = (texture_word & 0x400) != 0;
        const bool blended_shading = two_light && !unlit;
        const std::array<float, 3> blend_light{blend.light[0], blend.light[1], blend.light[2]};
        uint32_t level = 255;
        uint32_t second_level = 255;
        if (blended_shading) {
          level = shade_level(blend.first, blend_light);
          second_level = same_turn ? level : shade_level(blend.second, blend_light);
        } else if (!unlit) {
          level = shade_level(v.matrix, v.light);
        }
        const uint16_t entry = board.palette_ram[polygon_palette_base + (texture_word & 0x3ff)];
        int c0 = entry & 0x1f;
        int c1 = (entry >> 5) & 0x1f;
        int c2 = (entry >> 10) & 0x1f;
        // With bit 0x400 set and 0x800 clear, the three components trade places on odd frames, so
        // the colour alternates from frame to frame.
        if ((texture_word & 0xc00) == 0x400 && (now & 1) != 0) {
          const int first = c0;
          c0 = c1;
          c1 = c2;
          c2 = first;
        }
        if (object.colour_hook)
          object.colour_hook(static_cast<uint32_t>(this_record), variant, c0, c1, c2);
        const auto colour_at = [&](uint32_t shade) {
          // Level 0 to 255 becomes one of 64 table columns. For channel 1, component 16 and column
          // 63 the entry is 0x2000 + 0x1000 + 0x3f = 0x303f. The mask on c keeps an odd component
          // value within its channel's block.
          const uint32_t s = std::min<uint32_t>(shade >> 2, 63);
          const auto channel = [this, s](int k, int c) {
            const uint32_t value =
                (board.shading_table[k * 0x2000 + ((static_cast<uint32_t>(c) & 0x1f) << 8) + s] >>
                 3) &
                0x1f;
            return (value << 3) | (value >> 2);
          };
          return channel(0, c0) << 16 | channel(1, c1) << 8 | channel(2, c2);
        };
        colour = colour_at(level);
        // The two frames are mixed as finished colours, after the table, not as light levels.
        if (blended_shading && second_level != level) {
          colour = mix_colours(colour, colour_at(second_level), smooth.weight);
        }
        if (repeat_shading) {
          last_shade = shade;
          last_shade_colour = colour;
          last_shade_valid = true;
        }
      }
      // Stored before dimming and without the translucent bit, which are applied again each time
      // the colour is used. Skipped polygons leave no_colour in the slots between.
      if (cached_colours != nullptr) {
        if (cached_colours->size() <= polygon_number) {
          cached_colours->resize(static_cast<size_t>(polygon_number) + 1, no_colour);
        }
        (*cached_colours)[polygon_number] = colour;
      }
    }
    if (brightness_factor < 1.0f) {
      const auto dim = [this](uint32_t c) {
        // At a factor of 0.5 a channel of 200 becomes 100; the top byte is left untouched.
        const long v = std::lroundf(static_cast<float>(c) * brightness_factor);
        return static_cast<uint32_t>(std::clamp<long>(v, 0, 255));
      };
      colour = (colour & 0xff000000) | dim((colour >> 16) & 0xff) << 16 |
               dim((colour >> 8) & 0xff) << 8 | dim(colour & 0xff);
    }
    // A polygon that is drawn replaces the unlit palette colour of its ray triangles with its
    // shaded one. Culled polygons did not get this far and keep the unlit colour.
    if (traced.ray_triangle >= 0 && reflections_on) {
      for (size_t k = 0; k < 2; ++k) rt_triangles[2 * traced.ray_triangle + k].colour = colour;
    }
    if (seam_edges != nullptr && polygon_number < polygon_colours.size()) {
      polygon_colours[polygon_number] = colour;
    }
    if (h & 0x2000) colour |= colour_translucent;
    // Reads edge_a and edge_b directly, so it has to be called before move_edge.
    const auto fill = [&](quad& to) {
      to.p0 = edge_b;
      to.p1 = edge_a;
      to.p2 = a;
      to.p3 = b;
      to.depth = depth;
      to.colour = colour;
      to.polygon_address = 0;
      to.draw_last = draw_last ? 1 : 0;
      to.object_group = group;
      to.ray_triangle = traced.ray_triangle;
      to.reflect_kind = traced.reflect_kind;
      to.reflect_normal = traced.reflect_normal;
    };
    // The codes made with the points tell whether clipping is needed at all. If not, the quad is
    // filled directly in the store, and left out when take_quad has none to give.
    if (clipper::stores_whole(first_plane, p0_codes, p1_codes, a_codes, b_codes)) {
      // Written in place: nothing to clip.
      if (quad* to = writer.take_quad()) fill(*to);
    } else {
      quad q;
      fill(q);
      writer.clip_coded(first_plane, q, p0_codes, p1_codes, a_codes, b_codes);
    }
    move_edge();
  }
  // Reached only when the walk ends normally; the early returns above leave the object without
  // seams.
  if (seam_edges != nullptr) store_object_seams(*seam_edges, polygon_colours, draw_last);
}

}  // namespace render3d
