// The neck of a made fighter: the torso's camera and points recorded while
// the display list is walked, where each head polygon's lowest point lies in
// the torso's frame, the smoothed offset that moves the head onto the torso,
// and which player a polygon of a shared model belongs to.

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Closes the gap between head and torso with a delay of one walk. While objects are drawn,
// note_torso stores the torso's view and bounding box, and place_head maps head polygons into that
// frame and keeps the lowest height found near the neck axis. fit_necks then turns the distance
// from that height to the torso's top into a smoothed offset, which place_head hands out in the
// following walk, converted to the head's model space. The stages share neck_fits, and
// torso_points caches the points both sides are measured from. owner_player uses the stored torso
// positions to settle polygons found in both model sets.
constexpr uint32_t record_words = 10;
constexpr uint32_t max_records = 4096;
constexpr float least_determinant = 1e-12f;
constexpr float radius_share = 0.165f;
constexpr float top_margin = 0.05f;
constexpr float largest_gap = 0.25f;
constexpr float smoothing = 0.35f;
constexpr float least_offset = 1e-6f;
constexpr uint32_t player_move = 0x4006c8;

using rotation = std::array<float, 9>;  // by columns, as the view holds it
using vector3 = std::array<float, 3>;

vector3 turn(const rotation& m, const vector3& v) {
  return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
          m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

float determinant(const rotation& m) {
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
         m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// The inverse of a matrix whose determinant is d (not 0).
rotation inverse(const rotation& m, float d) {
  const float k = 1.0f / d;
  // Element (row r, column c) sits at index 3c + r.
  const auto at = [&](int r, int c) { return m[static_cast<size_t>(3 * c + r)]; };
  rotation out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Taking the rows from c and the columns from r transposes the cofactors, and the cyclic
      // indices carry the sign. For r = 0, c = 1 this gives m[5] * m[6] - m[8] * m[3].
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[static_cast<size_t>(3 * c + r)] = (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) * k;
    }
  return out;
}

// The view's rotation and translation now, identity without a view.
struct current_view {
  rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  vector3 t{};
};
current_view view_of(const karvex& board) {
  current_view out;
  if (const render3d::view_t* v = board.renderer().view.get()) {
    std::copy_n(v->matrix.begin(), 9, out.r.begin());
    std::copy_n(v->matrix.begin() + 9, 3, out.t.begin());
  }
  return out;
}

// A matrix's columns made unit length, written as rows.
rotation unit_rows(const rotation& m) {
  rotation out{};
  for (size_t c = 0; c < 3; ++c) {
    // A column of length zero stays zero instead of being divided by it.
    const float l = std::hypot(m[3 * c], m[3 * c + 1], m[3 * c + 2]);
    for (size_t k = 0; k < 3; ++k) out[3 * c + k] = l > 0.0f ? m[3 * c + k] / l : 0.0f;
  }
  return out;
}

float distance(const vector3& a, const vector3& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

const std::vector<std::array<float, 3>>& gameplay_state::torso_points(std::span<const float> data,
                                                                      uint32_t polygon) {
  const auto found = model_points.find(polygon);
  if (found != model_points.end()) return found->second;
  // The entry is made before the range check, so a list that does not fit is remembered as empty.
  // The address alone is the key, and data is read only at the first request. References handed
  // out stay valid when more lists are added, since unordered_map does not move its elements.
  std::vector<std::array<float, 3>>& points = model_points[polygon];
  const size_t size = data.size();
  if (polygon > size || size - polygon < 6) return points;
  const auto point = [&](size_t at) {
    return std::array<float, 3>{data[at], data[at + 1], data[at + 2]};
  };
  points.push_back(point(polygon));
  points.push_back(point(polygon + 3));
  // Records of 10 words follow the two opening points: words 4 to 6 and 7 to 9 are points, and a
  // first word with its low two bits clear ends the list. at never exceeds size, so the unsigned
  // size - at cannot wrap.
  size_t at = size_t{polygon} + 6;
  for (uint32_t n = 0; n < max_records && size - at >= record_words; ++n, at += record_words) {
    if ((std::bit_cast<uint32_t>(data[at]) & 3) == 0) break;
    points.push_back(point(at + 4));
    points.push_back(point(at + 7));
  }
  return points;
}

void gameplay_state::note_torso(int32_t player, std::span<const float> data, uint32_t polygon) {
  if (player < 0 || player > 1) return;
  const current_view view = view_of(*board);
  const float d = determinant(view.r);
  // The negated comparison also refuses a NaN determinant. The fit from an earlier call then stays
  // as it was.
  if (!(std::fabs(d) >= least_determinant)) return;
  neck_fit& fit = neck_fits[static_cast<size_t>(player)];
  fit.view_rotation = view.r;
  fit.inverse_rotation = inverse(view.r, d);
  fit.view_translation = view.t;
  fit.box_min = {1e30f, 1e30f, 1e30f};
  fit.box_max = {-1e30f, -1e30f, -1e30f};
  const std::vector<std::array<float, 3>>& points = torso_points(data, polygon);
  for (const auto& p : points)
    for (size_t k = 0; k < 3; ++k) {
      fit.box_min[k] = std::min(fit.box_min[k], p[k]);
      fit.box_max[k] = std::max(fit.box_max[k], p[k]);
    }
  fit.torso_polygon = polygon;
  // An empty list leaves the box inverted at its starting bounds, so the box may be used only
  // while torso_seen is true.
  fit.torso_seen = !points.empty();
  torso_noted[static_cast<size_t>(player)] = fit.torso_seen;
}

bool gameplay_state::place_head(int32_t player, uint8_t flag, std::span<const float> data,
                                uint32_t polygon, float cos, float sin,
                                std::array<float, 3>& offset) {
  if (player < 0 || player > 1) return false;
  neck_fit& fit = neck_fits[static_cast<size_t>(player)];
  if (!fit.torso_seen) return false;
  const current_view view = view_of(*board);
  // A nonzero flag skips the measurement only; the offset below is still given.
  if (flag == 0) {
    if (!fit.head_log) {
      fit.head_log_a = unit_rows(fit.view_rotation);
      fit.head_log_b = unit_rows(view.r);
      fit.head_log = true;
    }
    // The head's origin in the torso's frame. Its largest component tells which torso axis points
    // to the head and in which direction: (0.1, -1.2, 0.2) gives axis 1 with sign -1, and v = 2, w
    // = 0 span the cross-section. Equal sizes keep the lower axis.
    const vector3 seen = turn(fit.inverse_rotation, {view.t[0] - fit.view_translation[0],
                                                     view.t[1] - fit.view_translation[1],
                                                     view.t[2] - fit.view_translation[2]});
    int32_t up = 0;
    for (int32_t k = 1; k < 3; ++k)
      if (std::fabs(seen[static_cast<size_t>(k)]) > std::fabs(seen[static_cast<size_t>(up)]))
        up = k;
    const float sign = seen[static_cast<size_t>(up)] < 0.0f ? -1.0f : 1.0f;
    const auto u = static_cast<size_t>(up), v = (u + 1) % 3, w = (u + 2) % 3;
    const float radius =
        radius_share * std::max(fit.box_max[v] - fit.box_min[v], fit.box_max[w] - fit.box_min[w]);
    const float cv = 0.5f * (fit.box_min[v] + fit.box_max[v]);
    const float cw = 0.5f * (fit.box_min[w] + fit.box_max[w]);
    bool found = false;
    float bottom = 0.0f;
    // Each point is copied, because the turn about the y axis below must not change the cached
    // list.
    for (std::array<float, 3> p : torso_points(data, polygon)) {
      if (sin != 0.0f) p = {p[0] * cos + p[2] * sin, p[1], p[2] * cos - p[0] * sin};
      vector3 camera = turn(view.r, p);
      for (size_t k = 0; k < 3; ++k) camera[k] += view.t[k] - fit.view_translation[k];
      const vector3 m = turn(fit.inverse_rotation, camera);
      // Only points in a narrow cylinder around the middle of the torso's box count, so parts of
      // the head hanging outside it do not lower the bottom.
      if (std::hypot(m[v] - cv, m[w] - cw) > radius) continue;
      const float height = sign * m[u];
      if (!found || height < bottom) bottom = height;
      found = true;
    }
    if (found) {
      // Several polygons can make up one head, so the lowest height of the walk is kept. Heights
      // along another axis or direction cannot be compared, and in that case the new one replaces
      // the old.
      if (fit.head_measured && fit.up_axis == up && fit.up_sign == sign)
        bottom = std::min(bottom, fit.head_bottom);
      fit.head_measured = true;
      fit.up_axis = up;
      fit.up_sign = sign;
      fit.head_bottom = bottom;
    }
  }
  const float d = determinant(view.r);
  if (!(fit.neck_offset > 0.0f) || !(std::fabs(d) >= least_determinant)) return false;
  // The shift points from head to torso along the up axis of the torso's frame. The torso's
  // rotation takes it to camera space and the inverse of the head's view rotation takes it on to
  // the head's model space. No translation is applied, as this is a direction and not a position.
  vector3 shift{};
  shift[static_cast<size_t>(std::clamp(fit.up_axis, 0, 2))] = -fit.up_sign * fit.neck_offset;
  offset = turn(inverse(view.r, d), turn(fit.view_rotation, shift));
  return true;
}

bool gameplay_state::place_head_if_noted(int32_t player, uint8_t flag, std::span<const float> data,
                                         uint32_t polygon, float cos, float sin,
                                         std::array<float, 3>& offset) {
  if (player < 0 || player > 1 || !neck_fits[static_cast<size_t>(player)].torso_seen) return false;
  return place_head(player, flag, data, polygon, cos, sin, offset);
}

void fit_necks(gameplay_state& state) {
  const machine_switches& switches = state.board->switches();
  const bool redraw = state.board->renderer().redraw_pass;
  state.shared_torso_count = 0;
  for (size_t p = 0; p < 2; ++p) {
    neck_fit& fit = state.neck_fits[p];
    float gap = 0.0f;
    float top = 0.0f;
    float height = 0.0f;
    if (fit.torso_seen && fit.head_measured && fit.torso_polygon != 0) {
      const auto cached = state.model_points.find(fit.torso_polygon);
      if (cached != state.model_points.end() && !cached->second.empty()) {
        const auto u = static_cast<size_t>(std::clamp(fit.up_axis, 0, 2)), v = (u + 1) % 3,
                   w = (u + 2) % 3;
        height = fit.box_max[u] - fit.box_min[u];
        const float radius = radius_share * std::max(fit.box_max[v] - fit.box_min[v],
                                                     fit.box_max[w] - fit.box_min[w]);
        const float cv = 0.5f * (fit.box_min[v] + fit.box_max[v]);
        const float cw = 0.5f * (fit.box_min[w] + fit.box_max[w]);
        bool found = false;
        for (const auto& point : cached->second) {
          // The same cylinder as in place_head, so that the torso's top and the head's bottom are
          // compared at the same place.
          if (std::hypot(point[v] - cv, point[w] - cw) > radius) continue;
          const float level = fit.up_sign * point[u];
          if (!found || level > top) top = level;
          found = true;
        }
        if (found) {
          // The head should sink 5% of the torso's height below its top. With height 1, top 0.9
          // and head bottom 1.0 the gap is 1.0 - 0.85 = 0.15. A gap above a quarter of the height
          // is dropped as no neck gap.
          gap = std::max(0.0f, fit.head_bottom - (top - top_margin * height));
          if (gap > largest_gap * height) gap = 0.0f;
        }
      }
    }
    // Each walk covers 35% of the remaining distance: a gap of 0.15 takes an offset of 0 to
    // 0.0525, then to about 0.087. Without a measurement the gap is 0 and the offset dies away in
    // the same manner.
    float offset = fit.neck_offset + (gap - fit.neck_offset) * smoothing;
    if (switches.games.pn_no_neck_fit) offset = 0.0f;
    // A redraw pass keeps the offset, so drawing again does not advance the smoothing. This comes
    // after the switch above and overrides it.
    if (redraw) offset = fit.neck_offset;
    // Ends the decay at exactly 0, which place_head takes as no offset, and turns a NaN into 0 as
    // well.
    if (!(offset >= least_offset)) offset = 0.0f;
    fit.neck_offset = offset;
    if (switches.games.pn_necklog && gap > 0.0f)
      log_event("pn", "NECK pl%zu gap %.3f (head %.3f top %.3f axis %d%c, torso height %.3f)\n", p,
                static_cast<double>(gap), static_cast<double>(fit.head_bottom),
                static_cast<double>(top), fit.up_axis, fit.up_sign < 0.0f ? '-' : '+',
                static_cast<double>(height));
    if (switches.games.pn_headlog && fit.head_log) {
      std::string line;
      char text[64];
      // The cast to uint16_t keeps a negative move at four digits: -2 prints as fffe.
      std::snprintf(text, sizeof text, "HEAD f%llu pl%zu move %04x lean %.1f r",
                    static_cast<unsigned long long>(state.board->frame_counter()), p,
                    static_cast<uint16_t>(ram_i16(*state.board, player_move + player_stride * p)),
                    static_cast<double>(state.smoothed_lean[p]));
      line += text;
      for (float x : fit.head_log_a) {
        std::snprintf(text, sizeof text, " %.4f", static_cast<double>(x));
        line += text;
      }
      line += " v";
      for (float x : fit.head_log_b) {
        std::snprintf(text, sizeof text, " %.4f", static_cast<double>(x));
        line += text;
      }
      log_event("pn", "%s\n", line.c_str());
    }
    // The head's measurement lasts one walk, but the torso's view and box stay while the player
    // has a torso polygon, so a head drawn before its torso can still be placed.
    fit.head_log = false;
    fit.head_measured = false;
    if (state.torso_polygon[p] == 0) fit.torso_seen = false;
  }
  state.torso_noted = {};
}

int32_t gameplay_state::owner_player(uint32_t polygon) {
  const bool first = model_set[0].contains(polygon);
  const bool second = model_set[1].contains(polygon);
  if (!first && !second) return -1;
  if (first != second) {
    last_owner = first ? 0 : 1;
    return last_owner;
  }
  // Without both torso positions there is nothing to compare, and the last answer stands; it is -1
  // if there has been none.
  if (!neck_fits[0].torso_seen || !neck_fits[1].torso_seen) return last_owner;
  const vector3 at = view_of(*board).t;
  const std::array<float, 2> near{distance(neck_fits[0].view_translation, at),
                                  distance(neck_fits[1].view_translation, at)};
  // The factor of 2 keeps the answer from flickering between close fighters: with the other torso
  // at distance 1, the last owner holds at 1.8 and loses at 3.
  if (last_owner == 0 || last_owner == 1) {
    const auto last = static_cast<size_t>(last_owner);
    if (near[last] <= 2.0f * near[1 - last]) return last_owner;
  }
  // This choice is not stored, so last_owner keeps naming the player of the last polygon that only
  // one set held. Equal distances go to player 0.
  return near[1] < near[0] ? 1 : 0;
}

}  // namespace game::pn
