/*
 * Counts display-list and scroll-register writes as they arrive and turns them into per-frame
 * records. The note methods only add to running totals; record_logic_frame moves those totals into
 * a fresh newest record and zeroes them, so a write counts towards the next frame recorded after
 * it. Three records are held, and keep_presented_state copies all three together.
 */
#include "video/history/frame_history.h"

#include <algorithm>

namespace history {

void list_write_tracking::clear() {
  std::fill(word_values.begin(), word_values.end(), 0);
  std::fill(word_flags.begin(), word_flags.end(), 0);
  writes = 0;
  kept.clear();
}

void frame_history::note_list_write(int list, uint32_t word_index) {
  list_write_tracking& tracking = list_tracking[list & 1];
  const uint32_t index = word_index & (list_write_tracking::words - 1);
  tracking.word_flags[index] = 1;
  tracking.writes += 1;
}

void frame_history::note_scroll_write(uint32_t address) {
  // 0x70a004, 0x70a006, 0x70a00c, 0x70a00e -> 0, 1, 2, 3.
  const uint32_t slot = ((address >> 1) & 1) | ((address >> 2) & 2);
  scroll_history[slot] += 1;
}

void frame_history::record_logic_frame(uint64_t frame_number) {
  // Shift from the oldest end: overwriting older before it is copied to before would lose that
  // frame.
  before = older;
  older = newer;
  newer = logic_frame{};
  newer.valid = true;
  newer.frame_number = frame_number;
  for (int list = 0; list < 2; ++list) {
    newer.list_writes[list] = static_cast<uint32_t>(list_tracking[list].writes);
    // Only the count restarts per frame; word_flags stay set until clear() runs.
    list_tracking[list].writes = 0;
  }
  newer.scroll_writes = scroll_history;
  scroll_history.fill(0);
}

void frame_history::keep_presented_state() {
  presented = {newer, older, before};
  presented_copies += 1;
}

void frame_history::clear_logic_frames() {
  newer = logic_frame{};
  older = newer;
  before = newer;
}

void frame_history::reset() {
  for (auto& tracking : list_tracking) tracking.clear();
  scroll_history.fill(0);
  keep_presented = false;
  keep_frame = 0;
  presented = {};
  clear_logic_frames();
}

}  // namespace history
