// The frame update: one picture of the board in a fixed order. The tile
// generator is brought up to date once per emulated frame; the backdrop and
// the layers under the 3D go first, then the 3D of the display list, the
// marker pass, edge smoothing, the layers over the 3D, the overlay objects
// beneath those layers and, on a 4:3 picture with side areas, the sides.
#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "base/log/log.h"
#include "video/picture/compositor.h"
#include "video/render3d/render_state.h"
#include "video/render3d/view.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_generator.h"
#include "video/tiles/tile_layers.h"

namespace picture {
namespace {

constexpr uint32_t undrawn_bit = picture::pixel_undrawn_bit;

// Rows [first, end) of the clip rectangle, or nothing when it is empty or
// lies outside the frame.
rectangle clip_to(const bitmap_rgb32& frame, const rectangle& clip) {
  return {std::max(clip.min_x, 0), std::min(clip.max_x, frame.width - 1), std::max(clip.min_y, 0),
          std::min(clip.max_y, frame.height - 1)};
}

bool empty(const rectangle& r) {
  return r.max_x < r.min_x || r.max_y < r.min_y;
}

}  // namespace

void compositor::screen_update(const frame_inputs& in, bitmap_rgb32& frame,
                               const rectangle& whole_clip) {
  take_inputs(in);
  const auto step = [this](std::string_view name) {
    if (frame_step_hook) frame_step_hook(name);
  };
  const rectangle clip = clip_to(frame, whole_clip);
  const int32_t width = frame.width;
  const int32_t scale = geometry.render_scale;
  const int32_t side = geometry.side_width;
  board_.renderer->view->update_turn();

  update_layer_inputs();

  if (tile_update_frame != board_.frame_counter) {
    step("tile update");
    const uint64_t start = picture::clock_ns();
    if (board_.tiles->all_dirty || board_.tiles->planes[0].empty()) tiles_full += 1;
    board_.tiles->update(board_.palette_colours);
    tile_update_frame = board_.frame_counter;
    tiles_ns += static_cast<int64_t>(picture::clock_ns() - start);
  }

  step("backdrop");
  picture::gpu_parts* parts = collecting_parts;
  if (parts != nullptr) {
    parts_begin(frame);
  } else if (!empty(clip)) {
    const uint32_t backdrop = board_.palette_colours[0];
    board_.layers->run_rows(clip.max_y - clip.min_y + 1, [&](int first, int end) {
      for (int32_t y = clip.min_y + first; y < clip.min_y + end; ++y) {
        fill_pixels(frame.row(y) + clip.min_x, frame.row(y) + clip.max_x + 1, backdrop);
      }
    });
  }
  if (parts == nullptr) geometry.whole_picture_dirty = true;
  if (board_.log_scroll) {
    const std::vector<uint16_t>& t = board_.tiles->tile_ram;
    log_event("board", "frame %llu tm2 h %04x v %04x tm3 h %04x v %04x ctrl %04x %04x\n",
              static_cast<unsigned long long>(board_.frame_counter), t[0x5002], t[0x5006],
              t[0x5003], t[0x5007], t[0x5004], t[0x5006]);
  }

  step("wide decision");
  // Wide or 4:3, and the side backdrop of a 4:3 frame (the sky decides both).
  if (board_.sky != nullptr) {
    update_sky_inputs();
    board_.sky->decide_wide(geometry.wide_frame);
  }
  update_layer_inputs();
  const bool no_polys = board_.no_polys;
  render3d::renderer_state& renderer = *board_.renderer;
  const bool gpu_3d = !no_polys && renderer.gpu3d_usable();

  const bool hud = !board_.renderer->cameras.free_camera_on && !board_.isolated_playback;
  const auto lower_layers = [this, &frame, &clip, parts] {
    const uint64_t start = picture::clock_ns();
    board_.layers->prepare_layers();
    layers_ns += static_cast<int64_t>(picture::clock_ns() - start);
    if (parts != nullptr) {
      add_lower_layer_parts();
    } else {
      board_.layers->draw_lower_layers(frame, clip);
    }
  };
  // The layers' work goes beside the walk when the previous walk was slow
  // enough to pay for the hand-off and the 3D goes to the GPU. The two write
  // nothing the other reads: the walk writes only the 3D's stores and pixels
  // and appends no placements; the side job writes only the layer caches, the
  // sky's and side areas' pictures, and slots 0 to 6 and 8 with their placements.
  const bool overlap = parts != nullptr && gpu_3d && !board_.no_layer_overlap &&
                       list_walk_ns >= layer_overlap_walk_ns;
  std::exception_ptr side_failure;
  // Waits for the side job on every way out, so that nothing the job reaches
  // goes away while it runs.
  struct side_wait {
    side_job* job = nullptr;
    ~side_wait() {
      if (job != nullptr) job->wait();
    }
  } lower_layers_beside_walk;
  if (overlap) {
    step("lower layers beside the walk");
    lower_layers_beside_walk.job = &side_job_;
    side_job_.start([this, &lower_layers, &side_failure, hud] {
      try {
        lower_layers();
        if (hud) layer_buffer(upper_layers, upper_key, upper_version, {7, 5, 3, 1});
      } catch (...) {
        side_failure = std::current_exception();
      }
    });
  } else {
    step("lower layers");
    lower_layers();
  }
  board_.renderer->overlay_objects_seen = false;
  board_.renderer->raster.quads_drawn = 0;

  if (edge_smoothing_on && parts == nullptr && !no_polys) {
    step("undrawn marking");
    board_.layers->run_rows(frame.height, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        uint32_t* row = frame.row(y);
        for (int32_t x = 0; x < width; ++x) row[x] |= undrawn_bit;
      }
    });
  }

  const int32_t left = side * scale;
  const int32_t right = std::min(width, left + picture::native_width * scale);
  // The 3D never shows in the side areas of a 4:3 frame with a side backdrop.
  const bool keep_sides = parts == nullptr && board_.layers->inputs.side_backdrop && left >= 1;
  if (keep_sides && !empty(clip)) {
    const int32_t side_columns = std::min(left, width) + (width - right);
    saved_sides.resize(static_cast<size_t>(clip.max_y - clip.min_y + 1) * side_columns);
    for (int32_t y = clip.min_y; y <= clip.max_y; ++y) {
      const uint32_t* row = frame.row(y);
      uint32_t* to = saved_sides.data() + static_cast<size_t>(y - clip.min_y) * side_columns;
      std::copy(row, row + std::min(left, width), to);
      std::copy(row + right, row + width, to + std::min(left, width));
    }
  }

  step("walk");
  {
    renderer.raster.raster_ms = 0.0;
    const uint64_t start = picture::clock_ns();
    if (gpu_3d) renderer.begin_gpu3d_frame(frame);
    if (!no_polys) walk(frame, clip, 0);
    list_walk_ns = picture::clock_ns() - start;
  }
  if (overlap) {
    lower_layers_beside_walk.job = nullptr;
    side_job_.wait();
    if (side_failure) std::rethrow_exception(side_failure);
  }
  const auto fw = static_cast<float>(width);
  const auto fh = static_cast<float>(frame.height);
  // Slot 5: the layers over the 3D, or, without the game's own layers, the
  // replay side panel when there is one.
  const bitmap_rgb32* slot_5 = nullptr;
  if (parts != nullptr && hud) {
    layer_buffer(upper_layers, upper_key, upper_version, {7, 5, 3, 1});
    parts->slots[5] = {upper_layers.pixels.data(), upper_layers.width, upper_layers.height,
                       upper_layers.width, upper_version};
    slot_5 = &upper_layers;
  } else if (parts != nullptr && board_.layers->draw_side_panel(
                                     board_.layers->side_panel, board_.layers->side_panel_key,
                                     board_.layers->side_panel_version)) {
    const bitmap_rgb32& panel = board_.layers->side_panel;
    parts->slots[5] = {panel.pixels.data(), panel.width, panel.height, panel.width,
                       board_.layers->side_panel_version};
    slot_5 = &panel;
  }
  bool handed = false;
  if (parts != nullptr) {
    // The CPU's 3D is slot 7's own pixels.
    picture::part_placement p;
    p.slot = picture::slot_3d;
    p.src_w = p.dst_w = fw;
    p.src_h = p.dst_h = fh;
    parts->placements.push_back(p);
    // The side backdrop lies over the 3D as well as under it.
    if (board_.layers->inputs.side_backdrop) {
      picture::part_placement sides = p;
      sides.slot = 8;
      parts->placements.push_back(sides);
    }
  }

  if (gpu_3d) {
    step("gpu 3d");
    renderer.gpu3d_frame(frame, {parts, edge_smoothing_on, gpu_edge_pass_allowed});
  } else {
    // A CPU frame records its outcome too.
    renderer.gpu.gpu_drew = false;
    renderer.gpu.gpu_ms = 0.0;
    renderer.gpu.picture_ms = renderer.raster.raster_ms;
  }

  const bool fill_black = side > 0 && !geometry.wide_frame && board_.gameplay != nullptr &&
                          board_.gameplay->allow_side_fill && !board_.gameplay->allow_side_fill();

  if (geometry.scaled_picture) {
    step("marker pass");
    marker_pass(frame, clip);
  }

  if (edge_smoothing_on && !no_polys && parts != nullptr && parts->gpu_3d_texture >= 0) {
    // The 3D went into a texture of the GPU: the edge pass runs there.
    parts->gpu_edge_pass = true;
  } else if (edge_smoothing_on && !no_polys) {
    step("edge smoothing");
    const uint64_t start = picture::clock_ns();
    edge_smooth(frame, parts != nullptr);
    edge_ns += static_cast<int64_t>(picture::clock_ns() - start);
  }

  if (keep_sides && !empty(clip)) {
    const int32_t side_columns = std::min(left, width) + (width - right);
    for (int32_t y = clip.min_y; y <= clip.max_y; ++y) {
      uint32_t* row = frame.row(y);
      const uint32_t* from =
          saved_sides.data() + static_cast<size_t>(y - clip.min_y) * side_columns;
      std::copy(from, from + std::min(left, width), row);
      std::copy(from + std::min(left, width), from + side_columns, row + right);
    }
  }

  step("upper layers");
  if (parts == nullptr) {
    for (int n : {7, 5, 3, 1}) board_.layers->draw_tiles(frame, clip, n, 0);
  } else if (slot_5 != nullptr) {
    picture::part_placement p;
    p.slot = 5;
    p.src_w = static_cast<float>(slot_5->width);
    p.src_h = static_cast<float>(picture::native_height);
    p.dst_w = static_cast<float>(slot_5->width * scale);
    p.dst_h = static_cast<float>(picture::native_height * scale);
    parts->placements.push_back(p);
  }
  if (!board_.renderer->overlay_objects_seen && parts != nullptr) handed = hand_off_parts();

  bool overlay_marked = false;
  if (board_.renderer->overlay_objects_seen && !no_polys) {
    step("overlays");
    const bool permitted = board_.presentation != nullptr && board_.presentation->overlay_parts;
    if (parts == nullptr || !permitted) {
      if (parts != nullptr) board_.renderer->raster.parts_refused = true;
      build_overlay_mask(frame, clip);
      walk(frame, clip, 1);
      apply_overlay_stencil(frame, clip);
    } else {
      if (overlay_picture.width != width || overlay_picture.height != frame.height)
        overlay_picture.resize(width, frame.height);
      std::fill(overlay_picture.pixels.begin(), overlay_picture.pixels.end(), picture::pixel_empty);
      render3d::raster_state& raster = board_.renderer->raster;
      raster.parts_3d_pass = true;
      raster.parts_3d_rect = {0, -1, 0, -1};
      walk(overlay_picture, clip, 1);
      raster.parts_3d_pass = false;
      if (!raster.parts_refused) add_overlay_parts(clip);
      if (!handed) {
        handed = hand_off_parts();
      } else {
        if (geometry.scaled_picture) marker_pass(frame, clip);
        overlay_marked = true;
      }
    }
  }
  if (!overlay_marked) {
    if (board_.renderer->overlay_objects_seen && geometry.scaled_picture) marker_pass(frame, clip);
    if (!handed) last_quads_drawn = board_.renderer->raster.quads_drawn;

    if (fill_black) {
      step("sides");
      if (parts == nullptr) {
        for (int32_t y = clip.min_y; y <= clip.max_y; ++y) {
          uint32_t* row = frame.row(y);
          std::fill(row, row + std::min(left, width), 0u);
          std::fill(row + right, row + width, 0u);
        }
      } else {
        picture::part_placement p;
        p.dst_w = static_cast<float>(left);
        p.dst_h = fh;
        parts->placements.push_back(p);
        p.dst_x = static_cast<float>(right);
        p.dst_w = static_cast<float>(width - right);
        parts->placements.push_back(p);
      }
    }
  }
  if (parts != nullptr) parts_end(frame);
}

void compositor::update_layer_inputs() {
  tiles::layer_inputs& in = board_.layers->inputs;
  in.tiles = board_.tiles;
  in.colours = board_.palette_colours;
  in.render_scale = geometry.render_scale;
  in.side_width = geometry.side_width;
  in.wide_frame = geometry.wide_frame;
  in.frame_counter = static_cast<int64_t>(board_.frame_counter);
  in.scene = board_.scene;
  in.colour_changes = board_.tile_colour_changes;
  in.isolated_playback = board_.isolated_playback;
  in.free_camera_on = board_.renderer->cameras.free_camera_on;
  in.free_camera_yaw = free_camera_pose.yaw;
  in.replay_camera_active = board_.renderer->cameras.replay_camera_active;
  in.replay_sky_scroll_valid = replay_sky_scroll_valid;
  in.replay_sky_scroll = replay_sky_scroll;
  in.replay_sky_shift = replay_sky_shift;
  in.sky = board_.sky;
  in.side_backdrop = board_.sky != nullptr && board_.sky->side_backdrop >= 0;
  in.presentation = board_.presentation;
  in.gameplay = board_.gameplay;
  if (board_.smoothed_row_scroll != nullptr) {
    in.smoothed_row_scroll = *board_.smoothed_row_scroll;
  } else if (in.smoothed_row_scroll) {
    in.smoothed_row_scroll = nullptr;
  }
  in.interpolation_time = board_.interpolation_time;
  in.smoothed_scroll_x = board_.smoothed_scroll_x;
  in.smoothed_scroll_y = board_.smoothed_scroll_y;
  if (board_.sky != nullptr) update_sky_inputs();
}

void compositor::update_sky_inputs() {
  sky::sky_inputs& in = board_.sky->inputs;
  in.rom = board_.rom;
  in.tiles = board_.tiles;
  in.colours = board_.palette_colours;
  in.presentation = board_.presentation;
  in.gameplay = board_.gameplay;
  in.frame_counter = board_.frame_counter;
  in.render_scale = geometry.render_scale;
  in.side_width = geometry.side_width;
  in.wide_frame = geometry.wide_frame;
  in.backdrop_word = board_.backdrop_word;
  in.redrawing = redrawing;
  in.stopped_redraw = stopped_redraw;
  in.replay_camera_active = board_.renderer->cameras.replay_camera_active;
  in.parts = collecting_parts;
  in.log_wide = board_.log_wide;
  in.log_backdrop = board_.log_backdrop;
  in.log_jobs = board_.log_sky_jobs;
  tiles::tile_layers* layers = board_.layers;
  if (!in.rows)
    in.rows = [layers](int rows, const sky::row_job& job) { layers->run_rows(rows, job); };
}

void compositor::marker_pass(bitmap_rgb32& frame, const rectangle& whole_clip) {
  const rectangle clip = clip_to(frame, whole_clip);
  render3d::row_range& rows = board_.renderer->raster.marker_rows;
  const int32_t first = std::max(clip.min_y, rows.first);
  const int32_t last = std::min(clip.max_y, rows.last);
  rows = {};
  for (int32_t y = first; y <= last; ++y) {
    uint32_t* row = frame.row(y);
    for (int32_t x = clip.min_x; x <= clip.max_x; ++x) {
      uint32_t& p = row[x];
      if (p == picture::pixel_empty) continue;
      if ((p >> 24) == 0xfd) {
        p = ((colour_under_3d(x, y) >> 1) & 0x7f7f7f) + (p & 0x7f7f7f);
      } else {
        p &= 0x40ffffff;
      }
    }
  }
}

// In the plain form the 3D blends onto the picture itself and leaves no
// marker; what lies under it then is at most the backdrop.
uint32_t compositor::colour_under_3d(int x, int y) const {
  if (collecting_parts != nullptr) return picture::compose_pixel(*collecting_parts, x, y, 7);
  return board_.palette_colours[0] & 0xffffff;
}

void compositor::redraw_frame(const frame_inputs& in) {
  take_inputs(in);
  // A redraw walks the list again, which sets the pre-scan skip byte; the
  // frame-end pre-scan must still run (or not) as the frame's own walk left it.
  const bool walked = board_.renderer->skip_frame;
  const int32_t quads = last_quads_drawn;
  bitmap_rgb32& frame = geometry.frame_bitmap;
  if (!board_.smoothing) {
    redrawing = true;
    screen_update(in, frame, frame.whole());
    redrawing = false;
  } else {
    // No interpolated picture has been made to redraw.
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
  }
  board_.renderer->skip_frame = walked;
  last_quads_drawn = quads;
  geometry.picture_ready = false;
  // The redrawn picture is plain pixels.
  picture_in_parts = false;
  frame_parts = nullptr;
}

void compositor::draw_frame(const frame_inputs& in) {
  pictures_drawn += 1;
  render3d::raster_state& raster = in.renderer->raster;
  raster.raster_ms = 0.0;
  raster.dirty_rows = {};
  screen_update_parts(in);
  geometry.picture_ready = true;
}

void compositor::screen_update_parts(const frame_inputs& in) {
  take_inputs(in);
  frame_parts = nullptr;
  geometry.picture_ready = false;
  picture_in_parts = false;
  bitmap_rgb32& frame = geometry.frame_bitmap;
  // The 3D is drawn on the CPU into slot 7; the plain one-scale 4:3 picture
  // gains nothing from parts.
  const bool plain = geometry.render_scale == 1 && geometry.side_width == 0;
  if (!compose_parts || plain) {
    screen_update(in, frame, frame.whole());
    return;
  }
  own_parts.clear();
  collecting_parts = &own_parts;
  board_.renderer->raster.parts_refused = false;
  screen_update(in, frame, frame.whole());
  collecting_parts = nullptr;
  if (board_.renderer->raster.parts_refused) {
    own_parts.clear();
    redrawing = true;
    screen_update(in, frame, frame.whole());
    redrawing = false;
    geometry.whole_picture_dirty = true;  // the next parts frame starts from a clear slot 7
    return;
  }
  frame_parts = &own_parts;
  geometry.picture_ready = true;
  picture_in_parts = true;
}

// The frame columns [first, end) of row y that an upper-layer span covers.
static std::pair<int32_t, int32_t> upper_columns(
    const std::vector<std::pair<int32_t, int32_t>>& spans, int32_t y, int32_t s,
    const rectangle& clip) {
  const size_t uy = static_cast<size_t>(y / s);
  if (uy >= spans.size()) return {0, 0};
  const int32_t first = std::max(clip.min_x, spans[uy].first * s);
  const int32_t end = std::min(clip.max_x + 1, spans[uy].second * s);
  return {first, std::max(first, end)};
}

// Only the columns an upper layer shows in are marked: nothing outside them
// is ever put back.
void compositor::build_overlay_mask(bitmap_rgb32& frame, const rectangle& whole_clip) {
  layer_buffer(upper_layers, upper_key, upper_version, {7, 5, 3, 1});
  upper_spans.assign(static_cast<size_t>(upper_layers.height), {0, 0});
  board_.layers->run_rows(upper_layers.height, [&](int first, int end) {
    for (int32_t y = first; y < end; ++y) {
      const uint32_t* row = upper_layers.row(y);
      int32_t lo = upper_layers.width, hi = 0;
      for (int32_t x = 0; x < upper_layers.width; ++x) {
        if (upper_visible(row[x])) {
          lo = std::min(lo, x);
          hi = x + 1;
        }
      }
      if (lo < hi) upper_spans[static_cast<size_t>(y)] = {lo, hi};
    }
  });
  const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
  if (overlay_mask.size() != pixels) {
    overlay_mask.assign(pixels, 0);
    overlay_colours.assign(pixels, 0);
  }
  overlay_rect = clip_to(frame, whole_clip);
  overlay_scale = std::max(geometry.render_scale, 1);
  const rectangle clip = overlay_rect;
  if (empty(clip)) return;
  const int32_t s = overlay_scale;
  const int32_t stride = frame.width;
  board_.layers->run_rows(clip.max_y - clip.min_y + 1, [&](int first, int end) {
    for (int y = clip.min_y + first; y < clip.min_y + end; ++y) {
      const auto [x0, x1] = upper_columns(upper_spans, y, s, clip);
      if (x0 >= x1) continue;
      const uint32_t* upper = upper_layers.row(y / s);
      const uint32_t* row = frame.row(y);
      uint8_t* mask = overlay_mask.data() + static_cast<size_t>(y) * stride;
      uint32_t* saved = overlay_colours.data() + static_cast<size_t>(y) * stride;
      for (int32_t x = x0; x < x1; ++x) {
        mask[x] = upper_visible(upper[x / s]);
        saved[x] = row[x];
      }
    }
  });
}

void compositor::apply_overlay_stencil(bitmap_rgb32& frame, const rectangle& whole_clip) {
  const rectangle clip = clip_to(frame, whole_clip);
  const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
  if (empty(clip) || overlay_mask.size() != pixels || clip != overlay_rect) return;
  const int32_t s = overlay_scale;
  const int32_t stride = frame.width;
  board_.layers->run_rows(clip.max_y - clip.min_y + 1, [&](int first, int end) {
    for (int y = clip.min_y + first; y < clip.min_y + end; ++y) {
      const auto [x0, x1] = upper_columns(upper_spans, y, s, clip);
      uint32_t* row = frame.row(y);
      const uint8_t* mask = overlay_mask.data() + static_cast<size_t>(y) * stride;
      const uint32_t* saved = overlay_colours.data() + static_cast<size_t>(y) * stride;
      for (int32_t x = x0; x < x1; ++x) {
        if (mask[x] != 0) row[x] = saved[x];
      }
    }
  });
}

void compositor::forget_layer_caches() {
  for (layer_cache& cache : layer_caches) cache.key = -1;
}

void compositor::set_render_scale(int32_t n, bool fixed_raster) {
  geometry.set_render_scale(n, fixed_raster);
  drop_finished_parts();
}

void compositor::set_aspect(float a) {
  geometry.set_aspect(a);
  drop_finished_parts();
}

void compositor::alloc_frame_buffer() {
  geometry.alloc_frame_buffer();
  drop_finished_parts();
}

void compositor::drop_finished_parts() {
  frame_parts = nullptr;
  picture_in_parts = false;
  own_parts.clear();
}

void compositor::walk(bitmap_rgb32& bitmap, const rectangle& clip, int overlay_pass) {
  board_.renderer->view->update_turn();
  board_.renderer->display_list_walk(bitmap, clip, overlay_pass);
}

}  // namespace picture
