/*
 * Allocates the view and memories, keeps the two list control words, picks the current list from
 * them once per frame step, and turns 16-bit palette entries into 24-bit colours.
 */
#include "video/render3d/render_state.h"

namespace render3d {

void renderer_state::allocate() {
  view = std::make_unique<view_t>();
  polygon_ram.assign(polygon_ram_bytes, 0);
  texture_ram.assign(texture_ram_bytes, 0);
}

uint16_t renderer_state::read_list_control(int index) const {
  // The forced bits appear only in the value read; the stored word is unchanged.
  if (index == 0) return static_cast<uint16_t>(list_control[0] | control_read_ones);
  return list_control[1];
}

void renderer_state::write_list_control(int index, uint16_t data, uint16_t mask) {
  uint16_t& word = list_control[index == 0 ? 0 : 1];
  word = static_cast<uint16_t>((data & mask) | (word & ~mask));
}

void renderer_state::end_list_frame(int run, uint64_t frame_counter) {
  if (run == 0) return;
  uint16_t& control = list_control[0];
  if (!skip_frame && (list_control[1] & status_list_ready) == status_list_ready) {
    // Without alternation the draw bit follows the start bit. With it, the flip below moves the
    // draw bit after the choice, so it counts from the next step.
    if ((control & control_alternate) == 0) {
      control = static_cast<uint16_t>((control & ~control_draw_list1) |
                                      ((control & control_start_list1) ? control_draw_list1 : 0));
    }
    current_list = (control & control_draw_list1) ? 1 : 0;
    // The list's texture, polygon and colour commands are carried out by the
    // display-list walk; here the chosen list is only counted.
    scanned_list = current_list;
    list_scans += 1;
  } else {
    skip_frame = false;
  }
  if ((control & control_alternate) != 0 && (frame_counter & 1) != 0) {
    control = static_cast<uint16_t>(control ^ control_draw_list1);
  }
}

uint32_t palette_colour(uint16_t entry) {
  const auto widen = [entry](int shift) {
    const uint32_t c = (entry >> shift) & 0x1f;
    // Repeating the top bits fills the range: 31 gives 248 | 7 = 255, or 127 when bit 15 is clear.
    const uint32_t wide = (c << 3) | (c >> 2);
    return (entry & 0x8000) ? wide : wide >> 1;
  };
  return (widen(0) << 16) | (widen(5) << 8) | widen(10);
}

}  // namespace render3d
