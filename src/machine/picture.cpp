// The board's picture: the record of what the compositor reads of the board
// this frame, the frame-end drawing, the picture the host takes, and the
// compositor's operations under the board's names, and the counts of the
// picture work.
#include <algorithm>

#include "machine/board_switches.h"
#include "machine/karvex.h"

// Gathers what the compositor reads of the board, partly as pointers to live objects and partly as
// plain values. The frame counter, the switches and the backdrop word are copies made at this
// call, so a record kept while the board runs on would mix old values with new memory. That is why
// the drawing methods below build a new record for their own call.
picture::frame_inputs karvex::picture_inputs() {
  const board_switches& switches = switches_.board;
  // The layers' answers while a smoothed picture is drawn.
  float shift_x = 0.0f, shift_y = 0.0f;
  // Outside a smoothed drawing the history is not asked and both shifts stay 0. The replay
  // camera's scroll look-up passes the same 4.
  if (frames_.smooth_drawing) frames_.smoothed_scroll(shift_x, shift_y, 4);
  // Designated initialisers have to follow the order in which the struct declares its fields, so a
  // new entry goes at its declared place. The scene byte falls back to 0 when work RAM does not
  // reach index 0x1138. The interpolation time is -1 outside a smoothed drawing; inside one, a
  // smooth_time of 0.5 is passed as 2.5.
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
          .log_scroll = switches.log_scroll,
          .no_layer_overlap = switches.no_layer_overlap,
          .sky = &sky_,
          .rom = images_.maincpu,
          .backdrop_word = backdrop_word(),
          .log_wide = switches.log_wide,
          .log_backdrop = switches.log_backdrop,
          .log_sky_jobs = switches.dbg_sky,
          .smoothed_row_scroll = frames_.smooth_drawing ? &row_scroll_query_ : nullptr,
          .interpolation_time = frames_.smooth_drawing ? frames_.smooth_time + 2.0 : -1.0,
          .smoothed_scroll_x = shift_x,
          .smoothed_scroll_y = shift_y};
}

// Returns 0 when there is no profile, no ready word, or too little work RAM behind the offset, so
// a caller cannot tell these cases from a stored zero.
uint32_t karvex::backdrop_word() const {
  if (profile_ == nullptr || !profile_->ready_word) return 0;
  // The sum below is made in 64 bits, so an offset close to the top of 32 bits cannot wrap to a
  // small number and pass the check. With 0x10000 bytes of RAM, offset 0xFFFC passes and 0xFFFD
  // does not.
  const uint64_t offset = *profile_->ready_word;
  if (offset + 4 > work_ram_.size()) return 0;
  const uint8_t* b = work_ram_.data() + offset;
  // The lowest address holds the lowest byte: 78 56 34 12 gives 0x12345678. The last byte is made
  // unsigned before its shift, because a value of 0x80 or more would otherwise reach the sign bit
  // of an int.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The inputs go in before the update that reads them. The three sky methods below come through
// here, so they work on the board as it is now, even if no frame was drawn since it changed.
void karvex::prepare_sky() {
  compositor_.take_inputs(picture_inputs());
  compositor_.update_sky_inputs();
}

std::vector<std::string> karvex::sky_names() {
  prepare_sky();
  return sky_.sky_names();
}

bool karvex::set_sky_picture(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                             int32_t height) {
  prepare_sky();
  return sky_.set_sky_picture(name, std::move(pixels), width, height);
}

bool karvex::load_backdrop_art(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                               int32_t height) {
  prepare_sky();
  return sky_.load_backdrop_art(name, std::move(pixels), width, height);
}

void karvex::draw_frame() {
  compositor_.draw_frame(picture_inputs());
}

// The result refers to the compositor's own bitmap and is not a copy, so the next drawing into
// that bitmap changes what the caller sees.
const bitmap_rgb32& karvex::take_picture(picture_request request) {
  switch (request) {
    case picture_request::finished:
      redraw_if_pending();
      break;
    case picture_request::again:
      // The mark holds for this one redraw and is taken back at once, so that ordinary drawing
      // afterwards runs without it.
      compositor_.stopped_redraw = true;
      redraw_frame();
      compositor_.stopped_redraw = false;
      break;
  }
  return compositor_.geometry.frame_bitmap;
}

void karvex::screen_update(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.screen_update(picture_inputs(), frame, clip);
}

// The compositor's operation takes no inputs as an argument, so they are stored first; the
// wrappers below that call take_inputs do so for the same reason.
void karvex::update_layer_inputs() {
  compositor_.take_inputs(picture_inputs());
  compositor_.update_layer_inputs();
}

void karvex::marker_pass(bitmap_rgb32& frame, const rectangle& clip) {
  compositor_.take_inputs(picture_inputs());
  compositor_.marker_pass(frame, clip);
}

// The smoothed path needs both the smoothing setting and a recorded smoothed draw. Restoring a
// scene clears that record, so a redraw after it cannot repeat a picture of the state before.
void karvex::redraw_frame() {
  // In smooth mode the last smoothed picture is drawn again, from the state
  // it was made from; before there is one the picture is black.
  if (smoothing_ && redraw_.redraw_recorded) {
    redraw_smoothed_picture();
    return;
  }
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

// Nothing is reset here: two calls with no work between them give the same figures.
work_figures karvex::picture_work() const {
  work_figures w;
  w.tiles_full = compositor_.tiles_full;
  w.tiles_ns = compositor_.tiles_ns;
  w.layers_built = layers_.rebuilt_layers;
  w.layers_ns = compositor_.layers_ns;
  const sky::sky_statistics& sky = sky_.statistics;
  w.sky_builds = sky.builds;
  w.sky_build_ns = sky.build_ns;
  w.sky_scalings = sky.scalings + sky.jobs;
  w.sky_scale_ns = sky.scale_ns;
  w.padded_copies = compositor_.padded_copies;
  w.edge_ns = compositor_.edge_ns;
  w.pictures = compositor_.pictures_drawn;
  w.quads = compositor_.last_quads_drawn;
  // The blend and cut marks are reported only while smoothing is on, because the history's flags
  // may still hold values from an earlier smoothed draw. Drawing in parts is reported either way.
  if (smoothing_) w.mode |= work_mode::smoothed;
  if (compositor_.picture_in_parts) w.mode |= work_mode::in_parts;
  if (smoothing_ && frames_.camera_blend_active) w.mode |= work_mode::camera_blend;
  if (smoothing_ && frames_.blend_cut) w.mode |= work_mode::cut;
  w.weight = frames_.shown_weight;
  // A frame with an empty list counts as 0 whatever its object count says. The clamp keeps a count
  // of 3000000000 from turning negative; it is reported as 2147483647.
  const auto objects = [](const logic_frame& f) {
    return f.list.empty() ? 0 : static_cast<int32_t>(std::min<uint32_t>(f.object_count, INT32_MAX));
  };
  const auto hash = [](const logic_frame& f) {
    return f.list.empty() ? 0u : static_cast<uint32_t>(f.hash);
  };
  w.objects_older = objects(frames_.older);
  w.objects_newer = objects(frames_.newer);
  w.hash_older = hash(frames_.older);
  w.hash_newer = hash(frames_.newer);
  const render3d::row_range& rows = renderer_.raster.dirty_rows;
  // Both ends are inclusive, so 5 to 5 is one row. An empty or negative range leaves the record's
  // defaults, since -1 cast to unsigned would read as row 4294967295.
  if (rows.first <= rows.last && rows.first >= 0) {
    w.rows_first = static_cast<uint32_t>(rows.first);
    w.rows_last = static_cast<uint32_t>(rows.last);
  }
  return w;
}
