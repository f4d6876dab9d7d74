// Smoothed pictures: one picture at a fractional time between the two newest
// logic frames (the blend, the choice between blending and carrying the older
// frame on, the probe of that choice, and the draw through the board's own
// picture path with the blended slots in place), the same through the replay
// camera or into a caller's parts, the frame-end picture of smooth mode, and
// the redraw of the last smoothed picture.
#include <algorithm>
#include <utility>

#include "machine/karvex.h"

namespace {

// Puts a value back however the scope ends.
template <typename value>
struct kept_value {
  value& place;
  value kept;
  explicit kept_value(value& v) : place(v), kept(v) {}
  ~kept_value() { place = kept; }
  kept_value(const kept_value&) = delete;
  kept_value& operator=(const kept_value&) = delete;
};

}  // namespace

void karvex::walk_logic_frame(const logic_frame& drawn, bool blend_applies, float weight) {
  frames_.build_walk_slots(drawn, blend_applies);
  render3d::smoothed_walk& walk = renderer_.smooth;
  walk.on = !drawn.list.empty();
  walk.weight = weight;
  walk.list = drawn.list.empty() ? nullptr : drawn.list.data();
  walk.slots = frames_.walk_slots;
  walk.loads = frames_.walk_loads;
  walk.lookups = &walk_lookups_;
}

void karvex::compose_smoothed_picture() {
  if (smooth_parts_ == nullptr || smooth_parts_on_cpu_) {
    draw_frame();
    return;
  }
  // Into the caller's parts, as the frame end collects its own.
  compositor_.pictures_drawn += 1;
  compositor_.take_inputs(picture_inputs());
  compositor_.frame_parts = nullptr;
  compositor_.collecting_parts = smooth_parts_;
  struct detach {
    picture::compositor& c;
    ~detach() { c.collecting_parts = nullptr; }
  } detached{compositor_};
  bitmap_rgb32& frame = compositor_.geometry.frame_bitmap;
  compositor_.screen_update(picture_inputs(), frame, frame.whole());
  compositor_.geometry.picture_ready = true;
  compositor_.picture_in_parts = true;
}

bool karvex::probe_extrapolation() {
  // The walk draws nothing in a redraw pass; it marks a quad whose blended
  // position crosses the line of sight.
  const view_t view = *renderer_.view;
  const bool walked = renderer_.skip_frame;
  renderer_.redraw_pass = true;
  renderer_.smooth.probe_hit = false;
  struct after_probe {
    karvex& board;
    const view_t& view;
    bool walked;
    ~after_probe() {
      board.renderer_.redraw_pass = false;
      *board.renderer_.view = view;
      board.renderer_.skip_frame = walked;
      board.renderer_.smooth.on = false;
    }
  } after{*this, view, walked};
  walk_logic_frame(frames_.older, true, 1.0f);
  bitmap_rgb32& frame = compositor_.geometry.frame_bitmap;
  display_list_walk(frame, frame.whole(), 0);
  const bool failed = renderer_.smooth.probe_hit;
  renderer_.smooth.probe_hit = false;
  return !failed;
}

void karvex::choose_smoothed_frame(double w, bool cut) {
  history::frame_history& h = frames_;
  const int32_t f = h.older.frame, g = h.newer.frame, o = h.oldest.frame;
  const bool evenly_spaced = !h.oldest.list.empty() && int64_t{f} - o == int64_t{g} - f;
  const history::smooth_choice choice =
      history::choose_smoothing(cut, w, h.newer.steady, evenly_spaced);
  h.draw_from_older = choice.draw_from_older;
  h.extrapolation_valid = false;
  if (!choice.extrapolate) {
    h.blend_cut = choice.cut_after;
    if (choice.cut_after) h.last_cut_frame = g;
    return;
  }
  // The older frame carried on along its motion from the oldest.
  h.blend_slots(h.oldest, h.older, 1.0 + choice.ease);
  h.extrapolation_valid = !h.blend_cut;
  if (h.blend_cut) {
    h.blend_cut = cut;
    if (cut) h.last_cut_frame = g;
    return;
  }
  if (!probe_extrapolation()) h.extrapolation_valid = false;
  if (cut) {
    h.blend_cut = true;
    h.last_cut_frame = g;
  } else {
    h.blend_cut = false;
    if (h.extrapolation_valid) h.extrapolation_frame = g;
  }
}

void karvex::check_scroll_after_cut() {
  history::frame_history& h = frames_;
  h.scroll_follows_cut = false;
  const int64_t n = static_cast<int64_t>(frame_counter_);
  if (h.draw_from_older || h.last_cut_frame < 0 || int64_t{h.last_cut_frame} + 4 < n - 1 || n < 1)
    return;
  const history::scroll_entry& entry = h.scroll_ring[static_cast<size_t>((n - 1) % 16)];
  if (entry.frame != n - 1) return;
  if (entry.game_x != entry.x_word || entry.game_y != entry.y_word)
    h.scroll_follows_cut = h.game_scroll_agrees(entry);
}

bool karvex::render_smooth(double t, bool redraw) {
  history::frame_history& h = frames_;
  h.smooth_time = t - 2.0;
  const bool interpolated = presentation_ != nullptr && presentation_->interpolated_pictures != 0;
  // However the call ends: no blend weight, no hook, the 3D walks the live
  // list again, the parts collector is back and the flags are clear.
  struct after_call {
    karvex& board;
    ~after_call() {
      history::frame_history& h = board.frames_;
      board.compositor_.frame_drawn_hook = nullptr;
      board.renderer_.smooth.on = false;
      board.renderer_.redraw_pass = false;
      h.smooth_drawing = false;
      h.draw_from_older = false;
      h.extrapolation_valid = false;
      h.blend_weight = 1.0f;
    }
  } after{*this};

  if (!interpolated || h.newer.list.empty()) {
    if (!interpolated) {
      h.smooth_drawing = false;
      h.draw_from_older = false;
      h.extrapolation_valid = false;
    }
    compositor_.frame_drawn_hook = [this, redraw, t] { record_redraw_information(redraw, t); };
    draw_smoothed_picture(t);
    return true;
  }

  // The replay machine draws early pictures between the two frames before
  // the newest; the guard puts the history back however the call ends.
  const history::replay_rewind rewind(h, isolated_playback_, t);
  const int32_t f = h.older.frame, o = h.oldest.frame;
  const bool repeat = h.repeat_render;

  double w = history::smooth_weight(h.older, h.newer, t);
  h.blend_weight = static_cast<float>(w);
  if (!repeat) h.shown_weight = static_cast<float>(w);
  h.smooth_drawing = true;

  // The camera's motion of the step before, measured once per new frame.
  if (presentation_->camera_motion_prediction != 0 && !h.oldest.list.empty() &&
      !h.older.list.empty() && o < f &&
      std::none_of(h.camera_motions.begin(), h.camera_motions.end(),
                   [f](const history::camera_motion_record& r) { return r.to_frame == f; })) {
    h.blend_slots(h.oldest, h.older, 0.5);
  }
  h.unmatched_count = 0;
  h.jumped_count = 0;
  h.blended_count = 0;
  h.blend_slots(h.older, h.newer, w);
  const bool cut = h.blend_cut;
  if (!cut) {
    const double boosted = history::steady_boost(h.older, h.newer, h.extrapolation_frame, w);
    if (boosted != w) {
      w = boosted;
      h.blend_slots(h.older, h.newer, w);
      h.blend_weight = static_cast<float>(w);
      if (!repeat) h.shown_weight = static_cast<float>(w);
    }
  }
  choose_smoothed_frame(w, cut);
  check_scroll_after_cut();
  const logic_frame& drawn = h.draw_from_older ? h.older : h.newer;
  const bool blend_applies = !h.draw_from_older || h.extrapolation_valid;
  if (!repeat) h.shown_mean_position = h.mean_position(drawn, blend_applies);

  // The walk draws the chosen frame with the blended slots in place.
  walk_logic_frame(drawn, blend_applies && !(h.blend_cut && !h.draw_from_older),
                   h.draw_from_older ? 1.0f : h.blend_weight);
  const bool walked = renderer_.skip_frame;
  const int32_t quads = compositor_.last_quads_drawn;
  // A picture whose special-pass objects cannot go into parts is composed on
  // the CPU; the caller's collector is used again by its next picture.
  const kept_value<bool> compose_parts(compositor_.compose_parts);
  if ((smooth_parts_ != nullptr || compositor_.compose_parts) &&
      !presentation_->keep_parts_for_special_pass && drawn.special_pass) {
    if (smooth_parts_ != nullptr) smooth_parts_on_cpu_ = true;
    compositor_.compose_parts = false;
  }
  compositor_.frame_drawn_hook = [this, redraw, t, walked, quads] {
    renderer_.skip_frame = walked;
    compositor_.last_quads_drawn = quads;
    frames_.smooth_drawing = false;
    frames_.draw_from_older = false;
    frames_.extrapolation_valid = false;
    record_redraw_information(redraw, t);
  };
  draw_smoothed_picture(t);
  h.log_smoothed_picture(t, w);
  return true;
}

void karvex::draw_smoothed_picture(double t) {
  if (frames_.use_replay_camera) {
    compose_smoothed_picture();
  } else {
    draw_with_row_scroll(t);
  }
  // The picture code runs the hook when the picture's parts are taken; a
  // picture composed on the CPU is drawn in full first.
  if (compositor_.frame_drawn_hook) {
    std::function<void()> drawn = std::move(compositor_.frame_drawn_hook);
    compositor_.frame_drawn_hook = nullptr;
    drawn();
  }
}

bool karvex::render_replay_view(double t) {
  const kept_value<bool> previous(frames_.use_replay_camera);
  frames_.use_replay_camera = true;
  compositor_.replay_camera_set = false;
  render_smooth(t, false);
  return compositor_.replay_camera_set;
}

int karvex::render_smooth_parts(double t, picture::gpu_parts& parts, bool redraw) {
  parts.clear();
  compositor_.frame_parts = nullptr;
  const picture::picture_geometry& geometry = compositor_.geometry;
  if (!smoothing_ || (geometry.render_scale == 1 && geometry.side_width == 0)) {
    render_smooth(t, redraw);
    return 2;
  }
  render3d::raster_state& raster = renderer_.raster;
  raster.parts_refused = false;
  bool on_cpu = false;
  {
    const kept_value<picture::gpu_parts*> collector(smooth_parts_);
    const kept_value<bool> cpu(smooth_parts_on_cpu_);
    smooth_parts_ = &parts;
    smooth_parts_on_cpu_ = false;
    render_smooth(t, redraw);
    on_cpu = smooth_parts_on_cpu_;
  }
  if (raster.parts_refused || on_cpu) {
    parts.clear();
    if (raster.parts_refused && compositor_.picture_in_parts) {
      // The same picture once more, whole on the CPU.
      render_again_on_cpu(t, redraw);
    }
    compositor_.picture_in_parts = false;
    return 2;
  }
  compositor_.frame_parts = &parts;
  if (!redraw) compositor_.geometry.whole_picture_dirty = true;
  return 1;
}

void karvex::draw_presentation() {
  if (compositor_.compose_parts) {
    // The host puts the picture together from parts: the smoothed parts
    // picture of the frame's own time.
    render_smooth_parts(static_cast<double>(frame_counter_), compositor_.own_parts, false);
    return;
  }
  draw_frame();
  redraw_.picture_made = true;
  compositor_.picture_in_parts = false;
}

void karvex::redraw_if_pending() {
  if (!frames_.redraw_pending) return;
  // The picture of the frame as the frame end would have drawn it.
  frame_counter_ -= 1;
  frames_.redraw_pending = false;
  struct count_back {
    uint64_t& counter;
    ~count_back() { counter += 1; }
  } back{frame_counter_};
  draw_presentation();
}

void karvex::redraw_smoothed_picture() {
  const bool walked = renderer_.skip_frame;
  const int32_t objects = frames_.frame_object_count;
  const int64_t now = static_cast<int64_t>(frame_counter_);
  // The kept state belongs to the recorded picture when the game thread has
  // run on since: it is exchanged in for the draw and out again.
  const bool exchange = redraw_.redraw_frame_number != now && presented_.kept &&
                        static_cast<int64_t>(presented_.frame) == redraw_.redraw_frame_number;
  struct after_redraw {
    karvex& board;
    bool exchanged;
    bool walked;
    int32_t objects;
    ~after_redraw() {
      if (exchanged) board.exchange_presented_state();
      board.renderer_.skip_frame = walked;
      board.frames_.frame_object_count = objects;
      board.redraw_.picture_made = false;
    }
  } after{*this, false, walked, objects};
  if (exchange) {
    exchange_presented_state();
    after.exchanged = true;
  }
  // The redrawn picture is plain pixels.
  render_again_on_cpu(redraw_.redraw_time, true);
}

void karvex::render_again_on_cpu(double t, bool redraw) {
  const kept_value<bool> repeat(frames_.repeat_render);
  const kept_value<bool> redrawing(compositor_.redrawing);
  const kept_value<bool> compose(compositor_.compose_parts);
  frames_.repeat_render = true;
  compositor_.redrawing = true;
  compositor_.compose_parts = false;
  render_smooth(t, redraw);
}
