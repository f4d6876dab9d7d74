// The picture of one frame, composed from the board's 2D layers, its 3D and
// its overlays: plain pixels into the frame bitmap, or parts (slots and
// placements) that the host composes. The compositor owns every buffer of the
// picture and reaches the board only through the record it is handed.
//
// Files of the compositor:
//   compositor.h         this header: the record and the compositor
//   compositor.cpp       the frame-end drawing, the redraw, the picture in its
//                        fixed order: tiles, backdrop, lower layers, the 3D,
//                        markers, upper layers, overlays, sides; the overlay
//                        objects' mask and stencil under the upper layers
//   frame_parts.cpp      the frame as parts: begin, end, composition, hand-off,
//                        the tile layers as slots
//   edge_smoothing.cpp   the edge-smoothing pass over the 3D
//   free_camera.cpp      the free camera's pose and matrix, the replay-camera override
//   wide_hud.h           the wide-screen HUD rule the 3D and the tile layers share
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/threads/side_job.h"
#include "video/picture/bitmap.h"
#include "video/picture/picture_geometry.h"
#include "video/picture/picture_parts.h"

namespace game {
struct presentation;
struct gameplay_callbacks;
}  // namespace game

namespace render3d {
struct renderer_state;
}

namespace tiles {
class tile_layers;
}

namespace sky {
class sky_state;
}

struct tile_generator;

namespace picture {

// What the compositor reads of the machine for one picture (not owned).
struct frame_inputs {
  tiles::tile_layers* layers = nullptr;
  tile_generator* tiles = nullptr;
  render3d::renderer_state* renderer = nullptr;
  const uint32_t* palette_colours = nullptr;  // 8192 colours; entry 0 is the backdrop
  uint64_t frame_counter = 0;
  uint8_t scene = 0;  // the game's scene byte (work RAM 0x501138)
  uint64_t tile_colour_changes = 0;
  bool isolated_playback = false;
  bool smoothing = false;  // the frame history's smooth mode
  const game::presentation* presentation = nullptr;
  const game::gameplay_callbacks* gameplay = nullptr;
  // KX_NO_POLYS and KX_LOG_SCROLL.
  bool no_polys = false;
  bool log_scroll = false;
  // KX_NO_LAYER_OVERLAP: the layers under the 3D never beside the walk.
  bool no_layer_overlap = false;
  // The board's sky (null: none), the main CPU ROM its tables lie in, the
  // game's backdrop word, and KX_LOG_WIDE, KX_LOG_BACKDROP and KX_DBG_SKY.
  sky::sky_state* sky = nullptr;
  std::span<const uint8_t> rom{};
  uint32_t backdrop_word = 0;
  bool log_wide = false;
  bool log_backdrop = false;
  bool log_sky_jobs = false;
  // While a smoothed picture is drawn: the per-row positions of a layer's
  // smoothed row scroll (null otherwise), the picture's time and the
  // backdrop layer's sub-pixel shift at that time.
  const std::function<bool(int layer, float* rows)>* smoothed_row_scroll = nullptr;
  double interpolation_time = -1.0;
  float smoothed_scroll_x = 0.0f;
  float smoothed_scroll_y = 0.0f;
};

// The free camera's pose: position and the turn (yaw) and tilt (pitch), radians.
struct camera_pose {
  float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 0.0f;
};

// A replay camera chosen by the game module for an isolated playback machine.
struct replay_camera_override {
  float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 0.0f;
  int32_t view = 0;  // 0 to 5
  uint32_t mounted = 0;
  uint32_t car = 0;  // 0: no car named
  uint32_t recorded_view = 0;
  uint32_t valid = 0;  // the override is active
};

class compositor {
 public:
  // A cached picture of one tile layer; key -1 redraws it.
  struct layer_cache {
    int64_t key = -1;
  };
  // A copy of a layer picture and the version that moves only when its
  // pixels do.
  struct content_copy {
    const bitmap_rgb32* picture = nullptr;
    uint64_t source_version = 0;
    std::vector<uint32_t> pixels;
    uint64_t version = 0;
  };
  // The 4:3 area of a layer picture with 32 edge pixels repeated all round.
  struct padded_picture {
    bitmap_rgb32 picture;
    uint64_t key = ~uint64_t{0};
    uint64_t version = 0;
  };
  struct stretched_picture {
    bitmap_rgb32 picture;
    uint64_t key = 0;
    uint64_t version = 0;
  };

  // --- compositor.cpp ---
  // Takes the record the helpers below read; the operations that take a
  // record take it themselves.
  void take_inputs(const frame_inputs& in) { board_ = in; }
  // The frame-end picture into the frame bitmap: parts when the host composes
  // them, else plain; counts the picture and marks it ready.
  void draw_frame(const frame_inputs& in);
  // Draws the current picture again into the frame bitmap.
  void redraw_frame(const frame_inputs& in);
  // One picture into `frame` (the frame bitmap or a picture of its size) inside `clip`.
  void screen_update(const frame_inputs& in, bitmap_rgb32& frame, const rectangle& clip);
  // The frame-end picture: parts when the host composes them, else plain.
  void screen_update_parts(const frame_inputs& in);
  // The picture state as the tile layers and the sky read it.
  void update_layer_inputs();
  void update_sky_inputs();
  // Resolves the marker and blended pixels of the marker rows inside `clip`.
  void marker_pass(bitmap_rgb32& frame, const rectangle& clip);
  // The colour the 2D picture has under the 3D at frame pixel (x, y).
  uint32_t colour_under_3d(int x, int y) const;
  // Forgets the cached layer pictures (machine reset and restore).
  void forget_layer_caches();
  // The geometry's changes that make the frame bitmap anew: a render scale, an
  // aspect, or the bitmap sized again as it is. The finished frame's parts go
  // with the old bitmap, which their 3D slot reads at the old size: none is
  // handed on afterwards, and the next picture makes its parts at the new size.
  void set_render_scale(int32_t n, bool fixed_raster);
  void set_aspect(float a);
  void alloc_frame_buffer();

  // Overlay objects under the upper layers: the mask of where they show (with
  // the frame's pixels there saved) and the saved pixels put back.
  void build_overlay_mask(bitmap_rgb32& frame, const rectangle& clip);
  void apply_overlay_stencil(bitmap_rgb32& frame, const rectangle& clip);
  // An upper-layer pixel that hides overlay objects: drawn and not near black.
  static bool upper_visible(uint32_t v) {
    return v != 0xff000000 && (((v >> 16) & 0xff) > 8 || ((v >> 8) & 0xff) > 8 || (v & 0xff) > 8);
  }

  // --- frame_parts.cpp ---
  // The frame as parts instead of pixels: the start (the 3D's old footprint
  // cleared, the backdrop placed) and the end (the 3D's new footprint and the
  // changed rectangles of slot 7).
  void parts_begin(bitmap_rgb32& frame);
  void parts_end(bitmap_rgb32& frame);
  // Every output pixel of `parts` through the pixel rule, rows on the row pool.
  void compose_cpu(const picture::gpu_parts& parts, int w, int h, std::vector<unsigned>& out);
  // Runs the host's one-shot hand-off when the frame's parts can be composed.
  bool hand_off_parts();
  void add_overlay_parts(const rectangle& clip);

  // The listed layers put together into one one-scale picture; `version`
  // moves when its pixels change.
  void layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                    std::initializer_list<int> list);
  // The layers under the 3D as slots 0 or 2, 1 or 3, and 4.
  void add_lower_layer_parts();
  // One tile layer's one-scale picture as a slot and its placement: as it is,
  // spread over the whole frame width (`stretch`), or shifted by a sub-pixel
  // scroll (dx, dy one-scale pixels) through a copy padded by its edges.
  void add_layer_part(int layer, int flags, const bitmap_rgb32& picture, uint64_t source_version,
                      bool stretch, float dx, float dy);
  uint64_t content_version(content_copy& cache, const bitmap_rgb32& picture,
                           uint64_t source_version);
  const bitmap_rgb32& padded_layer(const bitmap_rgb32& picture, padded_picture& cache,
                                   uint64_t source_version);
  // Rows [first_row, first_row + rows) of a layer picture (plain: its 4:3
  // columns; padded: a padded picture shifted by x) spread over the frame width.
  const bitmap_rgb32& stretched(int index, const bitmap_rgb32& source, int first_row, int rows,
                                float x, bool padded, uint64_t key);

  // --- edge_smoothing.cpp ---
  // Pulls pixels on strong edges of the 3D part way towards the neighbour
  // across the edge; `parts`: the frame is the parts' 3D picture.
  void edge_smooth(bitmap_rgb32& frame, bool parts);

  // --- free_camera.cpp ---
  // Switches the mode; the pose goes back to the origin either way.
  void set_free_camera_mode(render3d::renderer_state& renderer, bool on);
  void reset_free_camera(render3d::renderer_state& renderer);
  // Ignored when any value is not finite.
  void set_free_camera(render3d::renderer_state& renderer, const camera_pose& pose);
  // Moves along the view direction, to the right and up, and turns and tilts.
  void move_free_camera(render3d::renderer_state& renderer, float forward, float sideways, float up,
                        float turn, float tilt);
  // False, with a message, off an isolated playback machine or for a valid
  // override with a bad view or pose.
  bool set_replay_camera(render3d::renderer_state& renderer, bool isolated_playback,
                         const replay_camera_override& o);

  // Render scale, side width and the frame bitmap (changed through the
  // compositor's set_render_scale, set_aspect and alloc_frame_buffer).
  picture_geometry geometry;
  // Frame-end pictures drawn so far.
  uint64_t pictures_drawn = 0;
  std::array<layer_cache, 8> layer_caches{};

  // The frame update's state and statistics.
  uint64_t tile_update_frame = UINT64_MAX;  // frame_counter at the last tile update
  uint64_t list_walk_ns = 0;                // the last normal walk's duration
  int32_t tiles_full = 0;                   // tile updates that decoded everything
  int64_t tiles_ns = 0;
  int64_t layers_ns = 0;
  int64_t edge_ns = 0;
  uint64_t padded_copies = 0;  // padded layer copies made
  // Edge smoothing's changes of one band: pixel index and new colour.
  std::array<std::vector<std::pair<int32_t, uint32_t>>, 64> edge_fixups;
  int32_t last_quads_drawn = 0;
  bool edge_smoothing_on = false;
  // The host lets the GPU compositor smooth the edges of this picture's 3D.
  bool gpu_edge_pass_allowed = false;
  // The free camera: the mode and matrix live with the 3D's cameras.
  camera_pose free_camera_pose;
  replay_camera_override replay_override;
  // The replay camera's outputs besides the 3D's own.
  bool replay_camera_set = false;
  std::array<float, 2> replay_sky_shift{};
  bool replay_sky_scroll_valid = false;
  std::array<float, 2> replay_sky_scroll{};
  bool redrawing = false;
  // The host draws the picture again for a stopped machine.
  bool stopped_redraw = false;
  // The side columns of a 4:3 frame with a side backdrop, kept from the 3D.
  std::vector<uint32_t> saved_sides;
  // The upper layers' one-scale picture and the overlay pass's mask and saved pixels.
  bitmap_rgb32 upper_layers;
  uint64_t upper_key = 0;
  uint64_t upper_version = 0;
  std::vector<std::pair<int32_t, int32_t>> upper_spans;  // per row: columns [first, end) shown
  rectangle overlay_rect{0, -1, 0, -1};                  // the last mask's rectangle and scale
  int32_t overlay_scale = 1;
  std::vector<uint8_t> overlay_mask;
  std::vector<uint32_t> overlay_colours;
  // Picture parts: the compositor's own record, the one being filled (null in
  // the plain form) and the finished frame's (null when the frame is plain).
  picture::gpu_parts own_parts;
  picture::gpu_parts* collecting_parts = nullptr;
  const picture::gpu_parts* frame_parts = nullptr;
  bool picture_in_parts = false;
  bool compose_parts = false;  // the host puts frames together from their parts
  std::vector<std::pair<int16_t, int16_t>> row_spans;  // per row: last frame's 3D columns
  std::function<void()> parts_hand_off;                // one-shot, run by hand_off_parts
  // One-shot, left by a smoothed draw for the moment its parts are taken
  // (hand_off_parts runs it before the host's hand-off).
  std::function<void()> frame_drawn_hook;
  bitmap_rgb32 lower_parts;  // slot 4: layers 2 and 0
  uint64_t lower_key = 0;
  uint64_t lower_version = 0;
  std::array<content_copy, 2> layer_contents;         // 0 other layers, 1 layer 4
  std::array<padded_picture, 2> padded_layers;        // 0 other layers, 1 layer 4
  std::array<stretched_picture, 2> stretched_layers;  // 0 other layers, 1 layer 4
  bitmap_rgb32 overlay_picture;                       // slot 9
  uint64_t overlay_version = 0;
  // Called with each step's name as screen_update reaches it; empty: nothing.
  std::function<void(std::string_view step)> frame_step_hook;
  // The previous walk's duration from which the layers under the 3D are
  // prepared and drawn on the side job while the walk runs.
  static constexpr uint64_t layer_overlap_walk_ns = 1500000;

 private:
  // The 3D of the display list into `bitmap` (overlay pass 0 or 1).
  void walk(bitmap_rgb32& bitmap, const rectangle& clip, int overlay_pass);
  // No finished parts: those of the last picture read a frame bitmap that is gone.
  void drop_finished_parts();
  // The record of the picture being made; the helpers read the board through it.
  frame_inputs board_;
  // The board's side job: the layers under the 3D beside the walk. Last, so
  // that its thread has stopped before anything it reaches goes away.
  side_job side_job_;
};

}  // namespace picture
