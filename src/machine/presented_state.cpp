// The presented state kept for redraws: the copy taken at line 0 of the frame
// after a picture that may be drawn again, its exchange with the live state
// around such a redraw, and the record each smoothed draw leaves.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "machine/karvex.h"

namespace {

constexpr uint32_t work_ram_start = 0x500000;

// The four game bytes the presentation names, inside work RAM; null when it
// names none or they do not lie wholly inside it.
uint8_t* game_bytes(const game::presentation* rules, std::vector<uint8_t>& work_ram) {
  if (rules == nullptr || !rules->keep_game_bytes || rules->game_bytes_address < work_ram_start)
    return nullptr;
  const uint64_t offset = rules->game_bytes_address - work_ram_start;
  if (offset + 4 > work_ram.size()) return nullptr;
  return work_ram.data() + offset;
}

}  // namespace

void karvex::keep_presented_state() {
  presented_state& kept = presented_;
  kept.kept = true;
  kept.frame = frame_counter_;
  kept.older = frames_.older;
  kept.newer = frames_.newer;
  kept.oldest = frames_.oldest;
  kept.last_cut_frame = frames_.last_cut_frame;
  kept.scroll_ring = frames_.scroll_ring;
  kept.row_scroll_ring = frames_.row_scroll_ring;
  kept.row_scroll_history = frames_.row_scroll_history;
  kept.tile_ram = tiles_.tile_ram;
  // The character RAM is the largest table and rarely changes once a scene runs.
  if (!kept.char_ram_kept || kept.char_stamp != tiles_.char_changes ||
      kept.char_ram.size() != tiles_.char_ram.size()) {
    kept.char_ram = tiles_.char_ram;
    kept.char_stamp = tiles_.char_changes;
    kept.char_ram_kept = true;
  }
  kept.colours = palette_colours_;
  kept.palette = palette_ram_;
  kept.colour_table = colour_table_;
  if (renderer_.view) {
    kept.view_colours = renderer_.view->colours;
    kept.view_light = renderer_.view->light;
    kept.view_flag = renderer_.view->specular_on;
  }
  if (const uint8_t* bytes = game_bytes(presentation_, work_ram_))
    std::copy(bytes, bytes + 4, kept.game_bytes.begin());
  kept.sky_decision = sky_.sky_backdrop_on;
  kept.kept_sky = sky_.kept_sky;
  kept.sky_offset = sky_.sky_offset;
  kept.sky_scroll_x = sky_.sky_scroll_x;
}

void karvex::exchange_presented_state() {
  presented_state& kept = presented_;
  if (!kept.kept) return;
  using std::swap;
  swap(kept.frame, frame_counter_);
  swap(kept.older, frames_.older);
  swap(kept.newer, frames_.newer);
  swap(kept.oldest, frames_.oldest);
  swap(kept.last_cut_frame, frames_.last_cut_frame);
  swap(kept.scroll_ring, frames_.scroll_ring);
  swap(kept.row_scroll_ring, frames_.row_scroll_ring);
  for (size_t i = 0; i < kept.row_scroll_history.size(); ++i) {
    kept.row_scroll_history[i].swap(frames_.row_scroll_history[i]);
  }
  kept.tile_ram.swap(tiles_.tile_ram);
  // Both sides hold the live character RAM's words or their own copy; the
  // stamp moves with the words it describes.
  kept.char_ram.swap(tiles_.char_ram);
  swap(kept.char_stamp, tiles_.char_changes);
  kept.colours.swap(palette_colours_);
  kept.palette.swap(palette_ram_);
  kept.colour_table.swap(colour_table_);
  // The 3D reads the palette and the shading table through pointers taken
  // when the renderer was made; the tile layers keep the colours of their
  // last update.
  render3d::board_inputs& in = renderer_.board;
  if (in.palette_ram != nullptr) in.palette_ram = palette_ram_.data();
  if (in.palette_colours != nullptr) in.palette_colours = palette_colours_.data();
  if (in.shading_table != nullptr) in.shading_table = colour_table_.data();
  if (tiles_.colours != nullptr) tiles_.colours = palette_colours_.data();
  if (renderer_.view) {
    swap(kept.view_colours, renderer_.view->colours);
    swap(kept.view_light, renderer_.view->light);
    swap(kept.view_flag, renderer_.view->specular_on);
  }
  if (uint8_t* bytes = game_bytes(presentation_, work_ram_))
    std::swap_ranges(bytes, bytes + 4, kept.game_bytes.begin());
  swap(kept.sky_decision, sky_.sky_backdrop_on);
  swap(kept.kept_sky, sky_.kept_sky);
  swap(kept.sky_offset, sky_.sky_offset);
  swap(kept.sky_scroll_x, sky_.sky_scroll_x);
  // The next composition rebuilds every layer from the exchanged tile RAM.
  tiles_.all_dirty = true;
  compositor_.tile_update_frame = UINT64_MAX;
}

void karvex::record_redraw_information(bool redraw, double t) {
  // Parts being collected now (the hook runs as they are taken), or the
  // picture just drawn went into parts.
  const bool collecting = compositor_.collecting_parts != nullptr || compositor_.picture_in_parts;
  compositor_.picture_in_parts = collecting;
  redraw_.picture_made = !redraw || collecting;
  if (!redraw) return;
  redraw_.redraw_recorded = true;
  redraw_.redraw_time = t;
  redraw_.redraw_frame_number = static_cast<int64_t>(frame_counter_);
}
