// What the renderer asks while a smoothed picture is drawn: the blended pose
// of the slot the walk draws with, the blended viewport centres and the row
// scroll at the picture's time; the smoothed draw that writes that row scroll
// into tile RAM for the composition; and two queries on the newest frame.
#include <algorithm>
#include <cmath>

#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/tiles/tile_layers.h"

namespace history {

namespace {

// The table for m starts 512 words further on for each step, so m of 1 starts at 0x4200.
constexpr uint32_t row_table = 0x4000;
constexpr uint32_t scene_byte_address = 0x501138;

double wrap512(double v) {
  // fmod keeps the sign of its input, so -3 stays -3 and needs the 512 added to become 509.
  const double r = std::fmod(v, 512.0);
  return r < 0.0 ? r + 512.0 : r;
}

// The step from word a to word b in the nine scroll bits, the nearer way round.
double scroll_step(uint16_t a, uint16_t b) {
  // From 510 to 2 the plain difference is -508; rounding -508 / 512 gives -1, so the step becomes
  // 4 across the wrap.
  const double d = static_cast<double>(b & 0x1ff) - static_cast<double>(a & 0x1ff);
  return d - 512.0 * std::round(d / 512.0);
}

}  // namespace

// On false the pose is left as the caller passed it. A slot outside the blended range, or one not
// marked as blended, counts as having no smoothed pose.
bool frame_history::smoothed_matrix(pose_matrix& pose) {
  if (!smooth_drawing || (draw_from_older && !extrapolation_valid)) return false;
  if (walk_slot < 0 || static_cast<size_t>(walk_slot) >= blended.size() ||
      blended[walk_slot] == 0) {
    return false;
  }
  pose = blended_poses[walk_slot];
  if (extrapolation_valid) {
    // An extrapolated pose has no source and target pair, so the pointers are cleared to keep
    // those of the slot before from being used.
    current_source_pose = nullptr;
    current_target_pose = nullptr;
    current_partner_light = nullptr;
  } else {
    current_source_pose = &source_poses[walk_slot];
    current_target_pose = &target_poses[walk_slot];
    current_partner_light = &partner_lights[walk_slot];
  }
  return true;
}

void frame_history::lookup_view_override(const view_key& key, float& a, float& b) const {
  if (!smooth_drawing || blend_cut || (draw_from_older && !extrapolation_valid)) return;
  // The binary search needs blended_views sorted by key. Without an exact match a and b keep the
  // caller's values.
  const auto found = std::lower_bound(blended_views.begin(), blended_views.end(), key,
                                      [](const std::pair<view_key, std::array<float, 2>>& entry,
                                         const view_key& v) { return entry.first < v; });
  if (found == blended_views.end() || found->first != key) return;
  a = found->second[0];
  b = found->second[1];
}

bool frame_history::frame_shows_object(uint32_t value) const {
  for (const logic_slot& slot : newer.slots) {
    if (std::find(slot.identities.begin(), slot.identities.end(), value) != slot.identities.end()) {
      return true;
    }
    for (const object_record& record : slot.annotations) {
      if (record.polygon == value) return true;
    }
  }
  return false;
}

int32_t frame_history::smooth_status(float& weight, int32_t& older_frame, int32_t& newer_frame,
                                     float* mean_position) const {
  // A frame number of -1 stands for a frame that is not stored. The mean position is optional, and
  // its buffer must hold all of shown_mean_position.
  weight = shown_weight;
  if (mean_position != nullptr)
    std::copy(shown_mean_position.begin(), shown_mean_position.end(), mean_position);
  older_frame = older.list.empty() ? -1 : older.frame;
  newer_frame = newer.list.empty() ? -1 : newer.frame;
  return newer_frame;
}

// Gives one row's scroll at time x from the ring of the last 16 snapshots, where n - 1 is the
// newest one used. On false the value is not written.
bool frame_history::row_scroll_at(int row, int scene, double x, float& value) const {
  const auto n = static_cast<int64_t>(frame());
  if (row < 0 || row >= row_scroll_rows || n <= 0 || !std::isfinite(x) || x < 0.0) return false;
  const auto present = [&](int64_t j) {
    if (j < 0) return false;
    const row_scroll_snapshot& snapshot = row_scroll_ring[j % 16];
    // Frames 16 apart share a ring place, so the stored number must match, and the scene too, or
    // rows of another scene would be blended in.
    return snapshot.frame == j && snapshot.scene == scene;
  };
  const auto word = [&](int64_t j) { return row_scroll_ring[j % 16].rows[row]; };
  if (!present(n - 1)) return false;
  const double g = std::min(static_cast<double>(n), x);
  const auto k = static_cast<int64_t>(std::floor(g));
  const double f = g - static_cast<double>(k);
  // Past the newest snapshot the last step is carried on: rows of 100 and then 104 give 106 half a
  // frame later. A step over 128 is taken as a jump, and the newest row is used unchanged.
  if (k >= n - 1) {
    const uint16_t newest = word(n - 1);
    double v = newest & 0x1ff;
    if (f > 0.0 && n != 1 && present(n - 2)) {
      const double s = scroll_step(word(n - 2), newest);
      if (std::abs(s) <= 128.0) v = wrap512(s * f + (newest & 0x1ff));
    }
    value = static_cast<float>(v);
    return true;
  }
  if (!present(k) || !present(k + 1) || n - 1 - k > 15) return false;
  const double a = word(k) & 0x1ff;
  const double s = scroll_step(word(k), word(k + 1));
  // Between two snapshots the step is followed across the wrap: from 510 to 2, halfway gives 512,
  // which wraps to 0. After a jump the earlier row holds.
  value = static_cast<float>(std::abs(s) <= 128.0 ? wrap512(a + s * f) : wrap512(a));
  return true;
}

void frame_history::draw_with_row_scroll(double t, const row_scroll_draw& draw) {
  const game::presentation* rules = board.presentation;
  const uint8_t scene = work_byte(scene_byte_address);
  int32_t layer = -1;
  if (smoothing() && rules != nullptr && rules->interpolated_pictures != 0 && !repeat_render) {
    for (const game::row_scroll_track& track : rules->row_scroll_tracks) {
      for (int half = 0; half < 2 && layer < 0; ++half) {
        // A track holds two groups of three words: the scene, the layer and a word that must be
        // positive. The first match ends the search, and a layer of 8 or more becomes 8, which the
        // test below turns away.
        const uint32_t* words = track.words.data() + 3 * half;
        if (words[0] == scene && static_cast<int32_t>(words[2]) > 0) {
          layer = words[1] < 8 ? static_cast<int32_t>(words[1]) : 8;
        }
      }
      if (layer >= 0) break;
    }
  }
  // Two layers share one control word and one row table. For a layer of -1 this value is
  // meaningless, but the test on the layer comes before its use.
  const uint32_t m = static_cast<uint32_t>(layer) / 2;
  if (layer < 0 || layer > 7 || board.tile_ram == nullptr || draw.remainder == nullptr ||
      (tile_word(0x5000 + m) & 0x8000) == 0) {
    draw.compose();
    return;
  }
  if (smooth_drawing) {
    std::array<float, row_scroll_rows> rows{};
    if (smoothed_row_scroll(layer, rows.data())) {
      draw.compose();
      return;
    }
  }
  tiles::row_offset_layer& remainder = *draw.remainder;
  const uint32_t base = row_table + 512 * m;
  std::array<uint16_t, row_scroll_rows> kept{};
  bool changed = false;
  // Read before any write: the copy serves both to restore the rows and to keep their upper seven
  // bits.
  for (int i = 0; i < row_scroll_rows; ++i) kept[i] = tile_word(base + i);
  std::array<float, row_scroll_rows> remainders{};
  // The rows are written as they are computed: everything written so far is
  // put back however the draw ends.
  int written = 0;
  // Puts the rows back on each way out, an exception from a callback included. It holds
  // references, so it must be declared after what it refers to.
  struct restore {
    const row_scroll_draw& draw;
    tiles::row_offset_layer& remainder;
    const std::array<uint16_t, row_scroll_rows>& kept;
    const int& written;
    uint32_t base;
    int layer;
    bool armed = true;
    ~restore() {
      if (!armed) return;
      remainder.active = false;
      remainder.layer = -1;
      for (int i = 0; i < written; ++i) draw.write_tile(base + i, kept[i]);
      draw.invalidate_layer(layer);
    }
  } guard{draw, remainder, kept, written, base, layer};
  for (int i = 0; i < row_scroll_rows; ++i) {
    float v = 0.0f;
    // Set before the write, so row i is restored even if its own write throws.
    written = i + 1;
    if (!row_scroll_at(i, scene, t, v)) continue;
    const float r = std::round(v);
    remainders[i] = v - r;
    // The word takes the rounded scroll and the remainder takes the rest: 511.6 rounds to 512,
    // which is stored as 0 with a remainder of -0.4.
    const auto word = static_cast<uint16_t>((static_cast<int32_t>(r) & 0x1ff) | (kept[i] & 0xfe00));
    if (word != kept[i]) {
      draw.write_tile(base + i, word);
      changed = true;
    } else if (std::abs(v - r) > 0.001f) {
      changed = true;
    }
  }
  if (!changed) {
    // No word was written on this path, so there is nothing to put back and no layer to
    // invalidate.
    guard.armed = false;
    draw.compose();
    return;
  }
  if (draw.compose_on_cpu) draw.compose_on_cpu();
  // The remainders must be in place before the composition; the guard switches them off again
  // after it.
  remainder.offsets = remainders;
  remainder.layer = layer;
  remainder.active = true;
  draw.compose();
}

}  // namespace history
