// What a smoothed picture reads of the board, kept at the start of the frame
// after a picture that may be drawn again, and the record of that picture.
// A redraw after the game thread ran on exchanges the kept copy in for the
// draw and out again (presented_state.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "video/history/records.h"
#include "video/render3d/view.h"

// The last smoothed picture drawn for the host. Whether that picture went
// into GPU parts is the compositor's `picture_in_parts`.
struct redraw_information {
  bool redraw_recorded = false;     // a smoothed picture was drawn and can be drawn again
  double redraw_time = 0.0;         // its picture time
  int64_t redraw_frame_number = 0;  // the frame counter when it was drawn
  bool picture_made = false;        // a picture for the host was made
};

// The kept copy, field by field in the order it is kept.
struct presented_state {
  bool kept = false;  // nothing to exchange until the first keep
  uint64_t frame = 0;
  history::logic_frame older;
  history::logic_frame newer;
  history::logic_frame oldest;
  int32_t last_cut_frame = -1;
  std::array<history::scroll_entry, 16> scroll_ring{};
  std::array<history::row_scroll_snapshot, 16> row_scroll_ring{};
  std::array<std::vector<history::row_scroll_record>, 8> row_scroll_history;
  std::vector<uint16_t> tile_ram;
  // Copied again only when the tile generator's character stamp moved.
  std::vector<uint16_t> char_ram;
  uint64_t char_stamp = 0;
  bool char_ram_kept = false;
  std::vector<uint32_t> colours;  // the palette's 8192 converted colours
  std::vector<uint16_t> palette;
  std::vector<uint16_t> colour_table;
  std::array<render3d::colour_entry, 256> view_colours{};
  std::array<float, 3> view_light{};
  uint8_t view_flag = 0;
  std::array<uint8_t, 4> game_bytes{};  // kept only when the presentation names them
  // The sky's backdrop-is-sky decision and its art match (art, offset, scroll).
  bool sky_decision = false;
  int32_t kept_sky = -1;
  int32_t sky_offset = 0;
  int32_t sky_scroll_x = 0;
};
