// The board's picture: the record of what the compositor reads of the board
// this frame, the frame-end drawing, the picture the host takes, and the
// compositor's operations under the board's names.
#include "machine/board_switches.h"
#include "machine/karvex.h"

picture::frame_inputs karvex::picture_inputs() {
  const board_switches& switches = switches_.board;
  return {.layers = &layers_,
          .tiles = &tiles_,
          .renderer = &renderer_,
          .palette_colours = palette_colours_.data(),
          .frame_counter = frame_counter_,
          .scene = work_ram_.size() > 0x1138 ? work_ram_[0x1138] : uint8_t{0},
          .tile_colour_changes = tile_colour_changes_,
          .isolated_playback = isolated_playback_,
          .smoothing = smoothing_,
          .presentation = presentation_,
          .gameplay = &gameplay_,
          .no_polys = switches.no_polys,
          .log_scroll = switches.log_scroll};
}

void karvex::draw_frame() {
  compositor_.draw_frame(picture_inputs());
}

const bitmap_rgb32& karvex::take_picture(picture_request request) {
  switch (request) {
    case picture_request::finished:
      if (frames_.redraw_pending) {
        frames_.redraw_pending = false;
        redraw_frame();
      }
      break;
    case picture_request::newest_frame:
      // Until the board draws pictures between its frames, smooth mode's due
      // picture is its own picture of the newest frame.
      if (smoothing_) draw_frame();
      break;
    case picture_request::again:
      // Smooth mode has no picture between frames to redraw: the newest
      // frame's is drawn again.
      if (smoothing_) {
        draw_frame();
      } else {
        redraw_frame();
      }
      break;
  }
  return compositor_.geometry.frame_bitmap;
}

void karvex::screen_update(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.screen_update(picture_inputs(), frame, clip);
}

void karvex::update_layer_inputs() {
  compositor_.take_inputs(picture_inputs());
  compositor_.update_layer_inputs();
}

void karvex::marker_pass(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.take_inputs(picture_inputs());
  compositor_.marker_pass(frame, clip);
}

void karvex::redraw_frame() {
  compositor_.redraw_frame(picture_inputs());
}

void karvex::layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                          std::initializer_list<int> list) {
  compositor_.take_inputs(picture_inputs());
  compositor_.layer_buffer(target, key, version, list);
}

void karvex::build_overlay_mask(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.take_inputs(picture_inputs());
  compositor_.build_overlay_mask(frame, clip);
}

void karvex::apply_overlay_stencil(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.take_inputs(picture_inputs());
  compositor_.apply_overlay_stencil(frame, clip);
}

void karvex::parts_begin(bitmap_rgb32& frame) {
  compositor_.take_inputs(picture_inputs());
  compositor_.parts_begin(frame);
}

void karvex::parts_end(bitmap_rgb32& frame) {
  compositor_.take_inputs(picture_inputs());
  compositor_.parts_end(frame);
}

void karvex::screen_update_parts() {
  compositor_.screen_update_parts(picture_inputs());
}

bool karvex::hand_off_parts() {
  compositor_.take_inputs(picture_inputs());
  return compositor_.hand_off_parts();
}

void karvex::add_lower_layer_parts() {
  compositor_.take_inputs(picture_inputs());
  compositor_.add_lower_layer_parts();
}

void karvex::add_layer_part(int layer, int flags, const bitmap_rgb32& picture,
                            uint64_t source_version, bool stretch, float dx, float dy) {
  compositor_.take_inputs(picture_inputs());
  compositor_.add_layer_part(layer, flags, picture, source_version, stretch, dx, dy);
}

const bitmap_rgb32& karvex::padded_layer(const bitmap_rgb32& picture, padded_picture& cache,
                                         uint64_t source_version) {
  compositor_.take_inputs(picture_inputs());
  return compositor_.padded_layer(picture, cache, source_version);
}

const bitmap_rgb32& karvex::stretched(int index, const bitmap_rgb32& source, int first_row,
                                      int rows, float x, bool padded, uint64_t key) {
  compositor_.take_inputs(picture_inputs());
  return compositor_.stretched(index, source, first_row, rows, x, padded, key);
}

void karvex::add_overlay_parts(const rectangle& clip) {
  compositor_.take_inputs(picture_inputs());
  compositor_.add_overlay_parts(clip);
}

void karvex::edge_smooth(bitmap_rgb32& frame, bool parts) {
  compositor_.take_inputs(picture_inputs());
  compositor_.edge_smooth(frame, parts);
}
