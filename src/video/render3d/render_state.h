// The renderer state the board owns: the display-list control and status
// words, the view record, polygon and texture RAM, and the display lists'
// frame step at the vertical blank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace render3d {

// One of the view's 256 colour records (16 bytes each).
struct colour_entry {
  std::array<uint8_t, 16> bytes{};
};

// The renderer's view record; the board core touches only its colour entries.
struct view_t {
  std::array<colour_entry, 256> colours{};
};

// Control word bits.
inline constexpr uint16_t control_alternate = 0x04;  // list 1 and 0 take turns, frame by frame
inline constexpr uint16_t control_start_list1 = 0x08;
inline constexpr uint16_t control_draw_list1 = 0x40;
// Read back as set in the control word.
inline constexpr uint16_t control_read_ones = 0x30;
// The status word's low five bits, all set when a list is complete.
inline constexpr uint16_t status_list_ready = 0x1f;

struct renderer_state {
  static constexpr size_t polygon_ram_bytes = 16777216;
  static constexpr size_t texture_ram_bytes = 1572864;

  std::unique_ptr<view_t> view;
  std::vector<uint8_t> polygon_ram;
  std::vector<uint8_t> texture_ram;
  // Index 0 the control word, 1 the status word.
  std::array<uint16_t, 2> list_control{};
  // Set when the next frame step is to be skipped.
  bool skip_frame = false;
  // The display list the renderer draws from (0 or 1).
  int current_list = 0;
  // Number of list scans so far, and the list the last one scanned.
  uint64_t list_scans = 0;
  int scanned_list = -1;

  // Allocates the view, polygon RAM and texture RAM (zeroed).
  void allocate();
  // Index 0: the control word with bits 4 and 5 set; 1: the status word.
  uint16_t read_list_control(int index) const;
  // Merges `data` into the control (0) or status (1) word under `mask`.
  void write_list_control(int index, uint16_t data, uint16_t mask);
  // The frame step at the vertical blank; `run` 0 does nothing.
  void end_list_frame(int run, uint64_t frame_counter);
};

// The 24-bit colour 0x00RRGGBB of a palette entry: 5-bit channels red in bits
// 0-4, green 5-9, blue 10-14, widened to 8 bits and halved unless bit 15 (full
// brightness) is set.
uint32_t palette_colour(uint16_t entry);

}  // namespace render3d
