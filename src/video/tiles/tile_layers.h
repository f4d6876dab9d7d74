// The eight tile layers as the frame shows them: one-scale cached pictures
// (as wide as the frame's 4:3 area plus both side areas) rebuilt when stale,
// built in parallel at the start of a frame and copied into the frame at the
// render scale; the HUD moved out to the edges of wide frames; the side areas
// filled with the layer's continuation; repeating rows continued along a
// searched seam.
//
//   layer_caches.cpp    keys, staleness, cache builds, prepare_layers
//   layer_drawing.cpp   draw_tiles with its copies, the backdrop pass, the lower layers
//   hud_shift.cpp       the HUD rule (video/picture/wide_hud.h) for this frame, layer-1 HUD tiles
//   side_fill.cpp       side fill, uniform_colour, the replay side panel
//   curtain_stitch.cpp  row analysis, seam search, the stitch cache
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/picture/bitmap.h"
#include "video/picture/wide_hud.h"
#include "video/tiles/tile_generator.h"

class row_pool;

namespace game {

// One item of the replay side panel: a block of tile entry words drawn at
// cell (x, y) of the 4:3 area, `width` cells a row, row after row.
struct side_panel_item {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> tiles;
};

}  // namespace game

namespace tiles {

inline constexpr uint32_t no_pixel = 0xff000000;
inline constexpr int opaque_flag = tile_generator::opaque_flag;
inline constexpr int layer_rows = 384;
inline constexpr int layer_columns = 496;

// What a layer's picture depends on besides the frame.
struct layer_cache_key {
  uint64_t stamp = 0;
  uint64_t colours = 0;
  uint64_t scene = 0;
  uint64_t game_key = 0;
  bool operator==(const layer_cache_key&) const = default;
};

// One cached layer picture: W1 x 384 one-scale pixels with layer column 0 at
// picture column `side`; no_pixel where the layer left nothing.
struct layer_cache_entry {
  int64_t built_frame = -1;
  int32_t flags = 0;
  int32_t side = 0;
  bool wide = false;
  bitmap_rgb32 picture;
  std::vector<int16_t> row_start;  // per row, [start, end) holds its pixels
  std::vector<int16_t> row_end;
  std::vector<uint8_t> row_flags;   // per row: repeat the edge pixels into the sides
  std::vector<int32_t> source_map;  // tile source records of a curtain build; -1 none
  uint64_t version = 0;
  bool extended = false;  // the build already drew the side areas
  double smooth_time = -1.0;
  layer_cache_key key;
  // The side fill's working picture; one per entry, so parallel builds share none.
  bitmap_rgb32 side_fill_picture;
};

// Result of a seam search: the repeat distance (0 when no search was
// possible) and, per row of the group, the seam column + 1.
struct curtain_stitch {
  int32_t step = 0;
  std::vector<int16_t> seams;
};

// Searched stitches by the content of their pixel-value block; emptied
// whenever it holds more than stitch_cache_limit entries before an insertion.
struct stitch_cache {
  static constexpr size_t stitch_cache_limit = 31;
  std::mutex mutex;
  std::unordered_map<uint64_t, curtain_stitch> results;
  // Stores `result` under `key` unless the key is present by then.
  void insert(uint64_t key, const curtain_stitch& result);
};

// The sky art the backdrop pass may draw in place of layer 4, and the named
// backdrop of a 4:3 frame's side areas (video/sky implements it).
struct backdrop_sky {
  virtual ~backdrop_sky() = default;
  // The backdrop pass draws the sky art this frame.
  virtual bool sky_wanted() = 0;
  // Per pixel of the layer pass picture, its tile source while sky is wanted.
  virtual std::vector<int32_t>& backdrop_sources() = 0;
  // Finds this frame's sky art and offset from the recorded sources.
  virtual void match_sky() = 0;
  virtual bool frame_sky_set() const = 0;
  // The matched panorama x at the game area's left edge, one-scale pixels.
  virtual int32_t matched_offset() const = 0;
  // The sky across the frame (or as parts) with the backdrop's sub-pixel offsets.
  virtual void draw_sky(bitmap_rgb32& frame, float dx, float dy) = 0;
  virtual bool side_backdrop_set() const = 0;
  // The side areas from the side backdrop, tinted to the layer picture's edges.
  virtual void draw_screen_sides(bitmap_rgb32& target, const bitmap_rgb32& layer_picture) = 0;
};

// The board's picture state the layers read for one frame.
struct layer_inputs {
  tile_generator* tiles = nullptr;
  const uint32_t* colours = nullptr;  // the board's colour table, 8192 entries
  int32_t render_scale = 1;
  int32_t side_width = 0;
  bool wide_frame = false;
  int64_t frame_counter = 0;
  uint8_t scene = 0;            // the game's scene byte (work RAM 0x501138)
  uint64_t colour_changes = 0;  // changes of the colours below entry 0x1000
  bool isolated_playback = false;
  bool free_camera_on = false;
  float free_camera_yaw = 0.0f;  // radians; turns the backdrop with the free camera
  bool replay_camera_active = false;
  // The replay camera's recorded sky scroll (valid or not) and its sky shift.
  bool replay_sky_scroll_valid = false;
  std::array<float, 2> replay_sky_scroll{};
  std::array<float, 2> replay_sky_shift{};
  bool side_backdrop = false;   // a backdrop picture fills the side areas
  backdrop_sky* sky = nullptr;  // none: the backdrop never shows sky art
  const game::presentation* presentation = nullptr;
  const game::gameplay_callbacks* gameplay = nullptr;
  // Per-row horizontal positions of a smoothed row scroll for a layer (384
  // floats); false when there are none. Unset: never.
  std::function<bool(int layer, float* row_positions)> smoothed_row_scroll;
  double interpolation_time = -1.0;
  float smoothed_scroll_x = 0.0f;  // sub-pixel offsets of layer 4
  float smoothed_scroll_y = 0.0f;
};

// A layer drawn shifted per row by offsets[y] one-scale pixels (redraws of
// interpolated pictures).
struct row_offset_layer {
  bool active = false;
  int32_t layer = 0;
  std::array<float, 384> offsets{};
};

// Majority colour of columns [x0, x1) of rows 0..383 (find mode with
// colour == no_pixel), allowing one pixel in a hundred to differ.
struct uniform_result {
  bool found = false;
  uint32_t colour = 0;
};
uniform_result uniform_colour(const bitmap_rgb32& picture, int32_t x0, int32_t x1, uint32_t colour);
// Searches the best repeat step and seam path over rows x cols pixel values.
curtain_stitch stitch_curtain(const uint8_t* ids, int rows, int cols);
// Puts a layer pixel over a frame pixel by its transparency byte.
void layer_blend(uint32_t& destination, uint32_t pixel);

class tile_layers {
 public:
  explicit tile_layers(row_pool& pool);
  // On the process-wide row pool.
  tile_layers();

  // Calls job over row ranges covering [0, rows) on the layers' row pool
  // (for the frame's other row passes, whose owners do not reach the pool).
  void run_rows(int rows, const std::function<void(int first, int end)>& job);

  // --- layer_caches.cpp ---
  layer_cache_key layer_key(int layer) const;
  bool layer_stale(int layer, int flags, double smooth_time, const layer_cache_key& key) const;
  // Brings one cache up to date and returns it.
  const layer_cache_entry& layer_cache(int layer, int flags);
  // Builds the stale caches of the frame in parallel on the row pool.
  void prepare_layers();
  // Presentation-driven clearing of a cached layer's side columns; true when
  // it filled them with pixels (black, for an opaque layer).
  bool clear_layer_sides(bitmap_rgb32& picture, int layer, int flags) const;

  // --- layer_drawing.cpp ---
  // Draws one layer into the frame (plain form).
  void draw_tiles(bitmap_rgb32& frame, const rectangle& clip, int layer, int flags);
  // The layers under the 3D: 6 and 4 opaque, then 2 and 0.
  void draw_lower_layers(bitmap_rgb32& frame, const rectangle& clip);
  // Layer 4's one-scale picture for this frame (layer_pass), built when stale.
  const bitmap_rgb32& backdrop_picture(int flags);
  // The backdrop pass's decision for this frame: layer 4's picture built (its
  // tile sources recorded and the sky matched when sky art is wanted), then
  // whether the sky art draws and the backdrop's sub-pixel offsets.
  struct backdrop_plan {
    bool sky = false;
    float x = 0.0f;
    float y = 0.0f;
  };
  backdrop_plan plan_backdrop(int flags);

  // --- hud_shift.cpp ---
  // The wide-screen HUD rule's state for this frame's picture.
  picture::wide_hud_state wide_hud() const;
  bool wide_hud_active() const;
  float wide_hud_shift(float min_x, float max_x) const;
  float wide_shift_at(float x, float y, bool window) const;
  // Moves the HUD tile groups of layer 1 out to the edges of a wide frame.
  void shift_hud_tiles(bitmap_rgb32& layer_picture, int layer) const;
  // 0 empty, 1 a tile of no HUD group, 2 + the index of its HUD group.
  int hud_cell_class(const bitmap_rgb32& layer_picture, int column, int row) const;

  // --- side_fill.cpp ---
  // `working` is the caller's own scratch picture for the tilemap continuation.
  // False when it left the picture alone.
  bool fill_side_areas(bitmap_rgb32& layer_picture, int layer, int flags,
                       bitmap_rgb32& working) const;
  // The replay side panel; false when there is none this frame.
  bool draw_side_panel(bitmap_rgb32& target, uint64_t& key, uint64_t& version) const;

  // --- curtain_stitch.cpp ---
  void analyse_layer(layer_cache_entry& entry, int layer, int flags);

  layer_inputs inputs;
  uint32_t skipped_layers = 0;  // bit n: layer n is not drawn (a diagnostic switch)
  row_offset_layer offset_layer;
  std::array<layer_cache_entry, 8> caches;
  // Layer 4's one-scale picture for the backdrop pass and its build record.
  struct layer_pass_record {
    int64_t frame = -1;
    int32_t side = -1;
    bool sky = false;
    bool wide = false;
  };
  bitmap_rgb32 layer_pass;
  layer_pass_record layer_pass_built;
  uint64_t layer_pass_version = 0;
  bitmap_rgb32 layer_pass_fill;
  std::vector<int32_t> column_map;
  bitmap_rgb32 side_panel;
  uint64_t side_panel_key = 0;
  uint64_t side_panel_version = 0;
  stitch_cache stitches;
  bool layer_batch = false;
  uint64_t rebuilt_layers = 0;

 private:
  int32_t one_scale_width() const { return layer_columns + 2 * inputs.side_width; }
  const game::layer_stretch* stretch_for(int layer) const;
  void backdrop_pass(bitmap_rgb32& frame, int flags);
  void scaled_copy(bitmap_rgb32& frame, const bitmap_rgb32& source, const layer_cache_entry* entry,
                   bool stretch, bool keep_sides);
  void shifted_copy(bitmap_rgb32& frame, const bitmap_rgb32& source, const layer_cache_entry* entry,
                    bool stretch, float x, float y);
  void row_offset_copy(bitmap_rgb32& frame, const bitmap_rgb32& source);
  void panel_copy(bitmap_rgb32& frame, const bitmap_rgb32& panel, int columns);

  row_pool& pool_;
};

}  // namespace tiles
