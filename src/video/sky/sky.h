// The game's sky across wide pictures: the panoramas the game keeps in ROM
// tables (sky arts), the per-frame wide decision and sky match, the arts'
// pictures built from the tiles or given by the host and scaled to the render
// scale on a background job, the sky drawn across the whole frame, and the
// named backdrops drawn into the side areas of 4:3 frames.
//
//   sky.h           this header: the records and the board's sky state
//   sky_list.cpp    ROM tables, the sky list, the backdrop hash, the wide
//                   decision, the sky match, host pictures and named backdrops
//   sky_scaling.cpp the picture of an art from its tiles, taps, softening, the scaler
//   sky_job.cpp     the background scaling job, its bands, the shown picture
//   sky_drawing.cpp the sky drawn into the frame or as parts, the side backdrop
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "video/picture/bitmap.h"
#include "video/picture/picture_parts.h"
#include "video/tiles/tile_layers.h"

namespace game {
struct presentation;
struct gameplay_callbacks;
}  // namespace game

struct tile_generator;

namespace sky {

inline constexpr int32_t panorama_columns = 256;
inline constexpr int32_t max_rows = 48;
inline constexpr int32_t max_picture_side = 16384;

// One panorama the game names: its tiles from the ROM tables and the hashes
// by which its columns are found on the sky tilemap.
struct sky_art {
  std::string name;
  int32_t rows = 0;
  std::vector<uint16_t> tiles;                    // rows x 256, row-major
  std::unordered_map<uint64_t, int32_t> columns;  // column hash -> column, unique in the period
  // 0x00RRGGBB, width x height; never changed in place (a running job
  // reads the same pixels), a new picture replaces the pointer.
  std::shared_ptr<const std::vector<uint32_t>> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool from_tiles = true;
  std::vector<int32_t> palettes;
  std::vector<int32_t> characters;
  int32_t period = panorama_columns;
  uint64_t built_hash = 0;
  uint64_t pending_hash = 0;
  int32_t pending_count = 0;
};

// A fixed picture for the side areas of 4:3 frames.
struct named_backdrop {
  std::string name;
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// A picture of an art with its own pixels.
struct sky_source {
  int32_t rows = 0;
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool from_tiles = true;
};

// What a scaling reads of an art; the pixels stay alive while it runs.
struct sky_source_view {
  int32_t rows = 0;
  std::span<const uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool from_tiles = true;

  sky_source_view(int32_t rows_, std::span<const uint32_t> pixels_, int32_t width_, int32_t height_,
                  bool from_tiles_)
      : rows(rows_), pixels(pixels_), width(width_), height(height_), from_tiles(from_tiles_) {}
  // NOLINTNEXTLINE(google-explicit-constructor): an owned picture scales as itself.
  sky_source_view(const sky_source& s)
      : sky_source_view(s.rows, s.pixels, s.width, s.height, s.from_tiles) {}
};

// Floats that the passes overwrite: never cleared, and the pages of a new
// one are first touched by the band that fills them.
class float_buffer {
 public:
  // At least n floats, contents unspecified; kept when no more than twice n.
  float* get(size_t n) {
    if (n > size_ || size_ / 2 > n) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<float[]>(n);
      size_ = n;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<float[]> data_;
  size_t size_ = 0;
};

// The buffers of a scaling, kept between calls: fresh pages cost more than
// the passes that fill them.
struct scale_buffers {
  float_buffer across;       // source rows x 3 channel planes x output width
  float_buffer soft_across;  // softening's pass across, 3 planes a source row
};

// Calls job over row ranges covering [0, rows), returning when all are done.
using row_job = std::function<void(int first, int end)>;
using row_runner = std::function<void(int rows, const row_job& job)>;

// Taps of one axis of a scaling: per output sample its first tap and count.
struct sky_taps {
  struct tap {
    float weight = 0.0f;
    int32_t index = 0;
  };
  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<tap> taps;
};
enum class filter_type { nearest, linear, cubic };

// n source samples to m output samples; `wrap`: the axis is cyclic, else clamped.
sky_taps make_taps(int32_t n, int32_t m, filter_type type, bool wrap);
// The 5-tap Gaussian weights of softening (d = -2..2).
std::array<float, 5> soften_weights();
std::vector<uint32_t> soften(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                             const row_runner& runner);
// The scaled picture, 2048*s x 8*rows*s, into `out` (its storage is reused
// when it is no more than twice the size). `scratch`, when given, holds the
// buffers between calls.
void scale_sky_px(const sky_source_view& art, int32_t s, bool soften_first,
                  std::vector<uint32_t>& out, const row_runner& runner,
                  scale_buffers* scratch = nullptr);
// Bands of the job for `hardware_threads` threads.
int band_count(unsigned hardware_threads);
// Runs job over [0, rows) on `bands` bands: band 0 on the calling thread,
// the others each on a new thread, all joined before it returns.
void run_bands(int bands, int rows, const row_job& job);

// Column hash of words[row * stride] for rows 1 .. rows-1 (row 0 is never hashed).
uint64_t column_hash(const uint16_t* column, int32_t rows, int32_t stride);

// The sky picture for the GPU compositor.
struct sky_picture_view {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;
  uint64_t key = 0;
};

// What the sky reads of the board for one picture.
struct sky_inputs {
  std::span<const uint8_t> rom;  // the main CPU ROM image
  const tile_generator* tiles = nullptr;
  const uint32_t* colours = nullptr;  // the board's colour table, 8192 entries
  const game::presentation* presentation = nullptr;
  const game::gameplay_callbacks* gameplay = nullptr;
  uint64_t frame_counter = 0;
  int32_t render_scale = 1;
  int32_t side_width = 0;
  bool wide_frame = false;
  uint32_t backdrop_word = 0;  // the game's work-RAM word the profile names, else 0
  bool redrawing = false;
  bool stopped_redraw = false;
  bool replay_camera_active = false;
  picture::gpu_parts* parts = nullptr;  // non-null while the frame is collected as parts
  bool log_wide = false;
  bool log_backdrop = false;
  bool log_jobs = false;
  row_runner rows;  // the row pool
};

// Counts and times for the host's frame-timings columns.
struct sky_statistics {
  uint64_t builds = 0;
  int64_t build_ns = 0;
  uint64_t scalings = 0;  // synchronous
  uint64_t jobs = 0;      // jobs taken
  int64_t scale_ns = 0;   // both kinds
};

// The board's sky: owned by the board for its whole life. The machine thread
// calls everything but the job body and sky_picture.
class sky_state final : public tiles::backdrop_sky {
 public:
  sky_state();
  sky_state(const sky_state&) = delete;
  sky_state& operator=(const sky_state&) = delete;
  // Waits for a pending job: it writes into this state's back picture.
  ~sky_state() override;

  // --- sky_list.cpp ---
  uint32_t backdrop_hash() const;
  void build_sky_list();
  int32_t choose_sky();
  void match_sky() override;
  bool sky_columns_match(const sky_art& art, int32_t sx, int32_t o) const;
  std::vector<std::string> sky_names() const;
  bool set_sky_picture(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                       int32_t height);
  bool load_backdrop_art(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                         int32_t height);
  // The wide decision of one frame with side areas: `wide` (the frame's
  // flag, kept between frames) and the side backdrop; with no side areas the
  // flag keeps its value and there is no side backdrop.
  void decide_wide(bool& wide);
  // The backdrop pass draws the sky art this frame (the list built first).
  bool sky_wanted() override;
  std::vector<int32_t>& backdrop_sources() override { return backdrop_sources_; }
  bool frame_sky_set() const override { return frame_sky >= 0; }
  int32_t matched_offset() const override { return sky_offset; }
  // The sky art's per-column tile word at panorama column c of row r.
  uint16_t tile(const sky_art& art, int32_t r, int32_t c) const;

  // --- sky_scaling.cpp ---
  bool build_sky_pixels(sky_art& art);
  bool sky_pixels_ready(sky_art& art);
  bool soften_flag() const;

  // --- sky_job.cpp ---
  void set_background_filter(bool on);
  bool background_filter() const { return background_filter_; }
  bool sky_ready(int32_t art);
  void scale_sky(int32_t art);
  bool sky_picture(sky_picture_view& out) const;
  // Waits for a pending job and drops it; its exception reaches the caller.
  void drop_job() { (void)end_job(); }
  bool job_pending() const;
  // Blocks until a pending job has finished; it stays pending.
  void wait_for_job() const;

  // --- sky_drawing.cpp ---
  void draw_sky(bitmap_rgb32& frame, float dx, float dy) override;
  uint32_t sky_row_colour(int32_t row) const;
  void add_sky_parts(int32_t art, int32_t x0, int32_t y0, int32_t row_shift, bool stretch);
  // The side areas from the side backdrop, tinted to the layer picture's
  // edges; into the side bitmap (skipped when unchanged) or the frame.
  void draw_screen_sides(bitmap_rgb32& target, const bitmap_rgb32& layer_picture) override;
  bool side_backdrop_set() const override { return side_backdrop >= 0; }
  // The side bitmap of the parts form, made frame-sized; slot 8's picture.
  bitmap_rgb32& side_picture(int32_t width, int32_t height);

  sky_inputs inputs;
  std::vector<sky_art> sky_arts;
  std::vector<named_backdrop> named_backdrops;
  bool sky_backdrop_on = false;
  int32_t side_backdrop = -1;  // index into named_backdrops, -1 none
  int32_t frame_sky = -1;      // index into sky_arts, -1 none
  int32_t kept_sky = -1;
  int32_t sky_offset = 0;    // panorama x at the game area's left edge, 0..2047
  int32_t sky_scroll_x = 0;  // tilemap x there when last matched, 0..511

  std::vector<uint32_t> sky_front;
  int32_t shown_sky = -1;
  int32_t shown_sky_scale = 0;
  uint64_t sky_front_sequence = 0;
  std::vector<uint32_t> sky_back;
  uint64_t sky_sequence_counter = 0;
  sky_statistics statistics;

  // The most frequent colours of the first and last rows of sky_front, with
  // the key (art, scale) they were computed for; art -1 when forgotten.
  uint32_t sky_top_colour = 0;
  uint32_t sky_bottom_colour = 0;
  int32_t colours_art = -1;
  int32_t colours_scale = 0;
  std::vector<int32_t> sky_column_map;

  bitmap_rgb32 side_bitmap;
  uint64_t side_version = 0;
  // The last side drawing's backdrop and tints.
  int32_t side_drawn_backdrop = -2;
  std::array<float, 6> side_drawn_tints{};

  // Hardware threads the job's bands are counted from (0: the machine's).
  unsigned job_threads = 0;

 private:
  // The pending job and what it scales (sky_job.cpp), kept there so that the
  // board's includers do without the standard library's futures.
  struct sky_job;
  // The art of the pending job.
  int32_t job_art() const;
  void take_job();
  // Waits for a pending job and drops it, handing back the storage of its
  // picture; its exception reaches the caller.
  std::vector<uint32_t> end_job();
  uint64_t art_version(const sky_art& art) const { return art.from_tiles ? art.built_hash : 0; }
  uint64_t tilemap_column_hash(int32_t j, int32_t rows) const;
  void forget_colours() { colours_art = -1; }

  std::vector<int32_t> backdrop_sources_;
  // The float buffers of the job's scaling and of the synchronous one.
  scale_buffers job_scratch_;
  scale_buffers scale_scratch_;
  bool background_filter_ = false;
  std::unique_ptr<sky_job> job_;
  uint32_t last_logged_hash_ = 0;
  bool last_wide_logged_ = false;
};

}  // namespace sky
