// The frame history the board keeps for drawing: the logic frames of the
// newest emulated frames, the observers of display-list and scroll writes, and
// the presentation state kept for redraws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace history {

// What one emulated frame gives for drawing.
struct logic_frame {
  bool valid = false;
  uint64_t frame_number = 0;
  // Words written into each display list during the frame.
  std::array<uint32_t, 2> list_writes{};
  // Writes to each of the four tile-layer scroll words during the frame.
  std::array<uint32_t, 4> scroll_writes{};
};

// Write tracking of one display list.
struct list_write_tracking {
  static constexpr size_t words = 32768;
  std::vector<uint32_t> word_values = std::vector<uint32_t>(words);
  std::vector<uint8_t> word_flags = std::vector<uint8_t>(words);
  uint64_t writes = 0;
  std::vector<uint32_t> kept;

  void clear();
};

struct frame_history {
  // The newest logic frame, the one before it and the one before that.
  logic_frame newer;
  logic_frame older;
  logic_frame before;
  std::array<list_write_tracking, 2> list_tracking;
  // Scroll writes of the frame being run, by word (0x70a004, 0x70a006,
  // 0x70a00c, 0x70a00e).
  std::array<uint32_t, 4> scroll_history{};
  // The presentation state is kept for redraws when `keep_presented` is set
  // and `keep_frame` is the frame about to run.
  bool keep_presented = false;
  uint64_t keep_frame = 0;
  std::array<logic_frame, 3> presented{};
  uint64_t presented_copies = 0;

  // After a word of `list` (0 or 1) at `word_index` has been stored.
  void note_list_write(int list, uint32_t word_index);
  // After a write to one of the scroll words (a V60 word address).
  void note_scroll_write(uint32_t address);
  // Records the frame just run as the newest logic frame.
  void record_logic_frame(uint64_t frame_number);
  // Copies the logic frames for redraws.
  void keep_presented_state();
  // Empties the logic frames.
  void clear_logic_frames();
  // Reset: every record and observer cleared.
  void reset();
};

}  // namespace history
