// The 3D front end's state the board owns, and the operations on it: list
// buffers and control, the display-list walk, inline polygons and object
// decoding. The board hands it its memories through `board_inputs`.
//
// Map of this folder:
//   render_state.h       this header: the renderer state and the list reader
//   view.h               the view: window, clip rectangle, slopes, projection, colour entries
//   geometry_store.h     points, quads, their stores and the order array
//   clipping.h           projection and whole-quad clipping against the window's planes
//   transforms.h         matrices, the object-box cull, the point cache, camera adjustments,
//                        the shading light and the specular factor
//   palette.h            palette RAM writes and the 24-bit colour table
//   render_switches.h    ray-tracing switches and their copy between machines
//   object_records.h     the extra-model and surface records the game's hooks hand over
//   list_buffers.cpp     control and status, the pre-scan, the object count, the recorded list
//   display_list_walk.cpp  the walk and the flush of a view
//   depth_order.h        painter's order: the sorts and the object-group pass
//                        (object_groups.cpp)
//   raster_state.h       the CPU drawing's board state, drawing context and span writers
//                        (pixel_rule.cpp)
//   ray_tracing.cpp      the switches asked per walk and flush, the hierarchy cache
//   scan_convert.h       quads to spans: float and fixed-point fills, lines (lines.cpp)
//   rasteriser.cpp       the flush's routing, the row jobs, the shadow-depth pass, pick
//   gpu_frame.h          the GPU 3D frame: backend, switches, batches, checks and counters;
//                        batches (gpu_batch.cpp), the frame and its checks (gpu_frame.cpp),
//                        the start-up scene (gpu_startup_test.cpp)
//   inline_polygons.cpp  command 2's screen-space strips, their widening and HUD shift
//   hud_shift.cpp        the wide-screen HUD rule for the walk, the decoder and inline pieces
//   object_decode.cpp    models in polygon ROM and RAM to lit, culled, clipped quads
//   smoothed_walk.h      the walk between two logic frames and the redraw pass: the drawn
//                        frame's slots, the history's look-ups, the blend matrices, the probe
//                        (smoothed_walk.cpp)
//   seam_closing.h       seam edges of models, their view-space copies and the seam quads
//                        of a blended picture (seam_closing.cpp)
//   rounding.h           lroundf without the library call
//   replay_camera.h      the replay camera of a playback machine: car poses, the cars to
//                        follow, the camera matrix, sky and projection (replay_camera.cpp)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/memory/zeroed_pages.h"
#include "video/picture/bitmap.h"
#include "video/picture/wide_hud.h"
#include "video/raytrace/bvh.h"
#include "video/render3d/clipping.h"
#include "video/render3d/geometry_store.h"
#include "video/render3d/gpu_frame.h"
#include "video/render3d/object_records.h"
#include "video/render3d/raster_state.h"
#include "video/render3d/render_switches.h"
#include "video/render3d/seam_closing.h"
#include "video/render3d/smoothed_walk.h"
#include "video/render3d/transforms.h"
#include "video/render3d/view.h"

namespace game {
struct gameplay_callbacks;
struct presentation;
}  // namespace game

namespace picture {
struct picture_geometry;
}

namespace render3d {

// Control word bits.
inline constexpr uint16_t control_alternate = 0x04;  // list 1 and 0 take turns, frame by frame
inline constexpr uint16_t control_start_list1 = 0x08;
inline constexpr uint16_t control_draw_list1 = 0x40;
// Read back as set in the control word.
inline constexpr uint16_t control_read_ones = 0x30;
// The status word's low five bits, all set when a list is complete.
inline constexpr uint16_t status_list_ready = 0x1f;

inline constexpr uint32_t list_words = 0x8000;
inline constexpr uint32_t list_mask = list_words - 1;
// Texture RAM answers list addresses 0x40000-0xfffff, polygon RAM 0x800000-0xbfffff.
inline constexpr uint32_t texture_base = 0x40000;
inline constexpr uint32_t texture_words = 0xc0000;
inline constexpr uint32_t polygon_ram_base = 0x800000;
inline constexpr uint32_t polygon_ram_words = 0x400000;
// The object count, the pre-scan and the walk stop after this many commands;
// an inline-polygon strip longer than twice the ring ends there.
inline constexpr uint32_t max_list_commands = 0x10000;
inline constexpr uint64_t max_walk_words = 2 * list_words;
// Items that commands 4, 5 and 6 of one walk or pre-scan write at most: twice
// polygon RAM, far beyond what a list can carry, so that counts that wrap the
// cursor back onto the same command cannot repeat huge writes 0x10000 times.
inline constexpr uint64_t max_list_items = 2 * 0x400000;

// Reads a list ring in place: every index is taken modulo 0x8000.
struct list_reader {
  const uint16_t* words = nullptr;
  uint16_t word(uint32_t index) const { return words[index & list_mask]; }
  uint32_t value(uint32_t index) const {
    return static_cast<uint32_t>(word(index + 1)) << 16 | word(index);
  }
  float real(uint32_t index) const;
};

// The memories and records of the board the front end reads (not owned).
struct board_inputs {
  std::array<const uint16_t*, 2> lists{};  // 0x8000 words each
  const std::array<int64_t, 2>* list_written_frame = nullptr;
  const uint16_t* palette_ram = nullptr;      // 0x2000 entries
  const uint32_t* palette_colours = nullptr;  // 0x2000 colours
  const uint16_t* shading_table = nullptr;    // 0x6000 words, three banks
  std::span<const uint8_t> polygon_rom;       // little-endian 32-bit words
  const uint64_t* frame_counter = nullptr;
  const game::presentation* presentation = nullptr;    // may be null
  const game::gameplay_callbacks* gameplay = nullptr;  // may be null
  const picture::picture_geometry* picture = nullptr;  // may be null: no side areas
  const uint8_t* scene = nullptr;  // the game's scene byte (work RAM 0x501138); null reads 0
  bool isolated_playback = false;
};

// What the list-write observer keeps for one list.
struct list_objects {
  std::vector<uint32_t> object_numbers;  // one per list word; empty reads 0
  std::map<uint32_t, std::vector<game::extra_model>> extra_records;  // by list word index
  bool camera_seen = false;
  bool poses_captured = false;
  bool look_back_marked = false;
  uint32_t look_back_position = 0;
};

// The replay camera's extra object and projection scale for this walk.
struct replay_requests {
  bool extra_object_valid = false;
  uint32_t extra_texture = 0;
  uint32_t extra_polygon = 0;
  uint32_t extra_size = 0;
  uint32_t extra_object_number = 0;
  std::array<float, 12> extra_matrix{};
  bool projection_scale_valid = false;
  std::array<float, 2> projection_scale{};
};

// The per-object colour cache: keyed on the texture, polygon and size and the
// bit patterns of the view rotation (a NaN must not break the map's order).
struct colour_key {
  uint32_t texture = 0;
  uint32_t polygon = 0;
  uint32_t size = 0;
  std::array<uint32_t, 9> rotation{};
  auto operator<=>(const colour_key&) const = default;
};

// Takes the ordered quads of a flush in place of the CPU drawing (the
// front end's tests watch flushes through it).
using flush_sink = std::function<void(std::span<quad* const> quads, const view_t& view,
                                      bitmap_rgb32& bitmap, const rectangle& clip)>;

struct renderer_state {
  static constexpr size_t polygon_ram_bytes = 16777216;
  static constexpr size_t texture_ram_bytes = 1572864;

  board_inputs board;
  std::unique_ptr<view_t> view;
  zeroed_array<uint8_t> polygon_ram;  // little-endian 32-bit words
  zeroed_array<uint8_t> texture_ram;  // little-endian 16-bit words
  // One mark per page of polygon and of texture RAM written since a replay
  // scene restore last made the page what its scene holds (that restore
  // clears the marks of the pages it made good); set by the lists' memory
  // commands, the allocation and mark_memories_written.
  static constexpr size_t memory_page_bytes = 4096;
  std::vector<uint8_t> polygon_pages_written;
  std::vector<uint8_t> texture_pages_written;
  geometry_store store;
  // Index 0 the control word, 1 the status word.
  std::array<uint16_t, 2> list_control{};
  // The pre-scan skip byte: set when a walk starts.
  bool skip_frame = false;
  int current_list = 0;
  int recorded_list = 0;
  uint64_t list_scans = 0;  // pre-scans run
  std::array<list_objects, 2> observed_lists;

  camera_state cameras;
  replay_requests replay;
  // Places the replay camera for the walk about to start (isolated playback
  // machines only); empty: the camera stays as it is.
  std::function<void()> place_replay_camera;
  // Drawing between two logic frames, and the seams of its blended objects.
  smoothed_walk smooth;
  seam_state seams;
  render_switches switches;
  bool redraw_pass = false;
  bool overlay_objects_seen = false;
  bool rt_capture = false;
  bool gpu_frame_open = false;
  float brightness_factor = 1.0f;
  std::map<colour_key, std::vector<uint32_t>> colour_cache;
  point_cache object_points;  // the point cache of the object being decoded
  flush_sink quad_sink;
  raster_state raster;
  // The triangles of the pending quads (emptied at every flush's end), the
  // hierarchies kept between flushes and frames, and how many were taken
  // since the last reset.
  std::vector<raytrace::triangle> rt_triangles;
  std::vector<raytrace::bvh> bvh_cache;
  uint64_t bvh_cache_next = 0;
  gpu_frame_state gpu;

  // --- list_buffers.cpp ---
  // Allocates the view, polygon RAM, texture RAM and the stores; control 0.
  void allocate();
  // Every page of polygon and texture RAM counts as written (after the RAMs
  // were filled some other way).
  void mark_memories_written();
  uint16_t read_list_control(int index) const;
  // Merges `data` into the control (0) or status (1) word under `mask`.
  uint16_t write_list_control(int index, uint16_t data, uint16_t mask);
  bool list_complete() const;
  // Normalises the control word (bit 2 clear: bit 6 := bit 3), makes the
  // selected list current.
  void select_list();
  bool list_select_bit();
  // The frame step at line 384: the pre-scan, then with alternation the
  // selection flips after odd frames. `at_vblank` false does nothing.
  void end_list_frame(bool at_vblank);
  void prescan_list();
  uint32_t count_list_objects();
  // The list a logic frame records; the selected list stays current.
  int select_recorded_list();
  bool list_ready() const;
  // The list a walk reads: the drawn logic frame's copy in smoothed drawing.
  list_reader current_reader() const {
    return {smooth.on ? smooth.list : board.lists[current_list & 1]};
  }
  // The writes of commands 4, 5 and 6 at `cursor`, cut to the target memory
  // and to the items left in `budget`.
  void write_texture_items(const list_reader& list, uint32_t cursor, uint64_t& budget);
  void write_polygon_items(const list_reader& list, uint32_t cursor, uint64_t& budget);
  void load_colour_items(const list_reader& list, uint32_t cursor, uint64_t& budget);
  // Commands 4, 5 and 6 by the opcode at `cursor`; false for any other.
  bool apply_memory_command(const list_reader& list, uint32_t cursor, uint64_t& budget);

  // --- display_list_walk.cpp ---
  void display_list_walk(bitmap_rgb32& bitmap, const rectangle& clip, int overlay_pass);
  void flush_view(bitmap_rgb32& bitmap, const rectangle& clip);
  void read_look_back_axis();
  // The extra records of a matrix load, each at the list matrix composed with
  // its own (blended between the logic frames when `smoothed`).
  void draw_extra_records(std::span<const game::extra_model> records, const matrix34& list_matrix,
                          float depth_cell, uint32_t object_number, bool world, bool look_back,
                          bool smoothed);

  // --- smoothed_walk.cpp ---
  // Command 11 of a smoothed walk after the list matrix is loaded: the slot
  // it reaches gives the object number, the slot objects (once a walk) and
  // the extra records.
  void smoothed_matrix_load(const matrix34& list_matrix, uint32_t& object_number, float depth_cell,
                            bool world, bool look_back, int overlay_pass);
  // The look-back axis from the drawn frame's turn object.
  void read_smoothed_look_back_axis();
  // The redraw probe over one polygon's view-space corners: true when the
  // segment from `eye` to the origin crosses it.
  static bool probe_crosses(const std::array<const point*, 4>& corners,
                            const std::array<float, 3>& eye);
  // The near-plane crossing of object point (x, y, z) between the two blend
  // matrices, into p's near_cross and cross_distance.
  void measure_near_cross(point& p, float x, float y, float z) const;

  // --- seam_closing.cpp ---
  // A model's seam edges (cached by polygon address for the board's life).
  const std::vector<seam_edge>& extract_seam_edges(const uint8_t* model_bytes, uint64_t start,
                                                   uint64_t memory_words, uint32_t size,
                                                   uint32_t polygon_address);
  // The object's edges into view space (the end of an object's decoding).
  void store_object_seams(const std::vector<seam_edge>& edges,
                          const std::vector<int64_t>& polygon_colours, bool draw_last);
  // Matches the collected edges and adds the seam quads; empties the edges.
  void close_seams();

  // --- rasteriser.cpp ---
  // Puts the pending quads into the order array in painter's order.
  void order_quads();
  // Draws the ordered pending quads inside `clip` (or hands them to the sink).
  void flush_quads(bitmap_rgb32& bitmap, const rectangle& clip);
  // Draws order positions 0..count-1 with the view's clip rectangle, traced
  // toward `light` (null: the view's shading light).
  void raster_quads(bitmap_rgb32& bitmap, const view_t& v, int count,
                    const glm::vec3* light = nullptr);
  // Lets the shadow-depth pass's buffer go; made again when needed.
  void release_cpu_draw_buffers();

  // --- ray_tracing.cpp ---
  // Ray-traced shadows and reflections: wanted and allowed by the game.
  bool rt_shadows_on() const;
  bool rt_reflections_on() const;
  // The hierarchy over `rt_triangles` for this flush: the next of four cache
  // slots (refitted or rebuilt), after those the caller's spare, rebuilt.
  raytrace::bvh* acquire_bvh(raytrace::bvh& spare);
  // The walk's start and end: the count starts again, and the cache keeps
  // only the slots the walk took (none when nothing is traced).
  void begin_walk_hierarchies();
  void end_walk_hierarchies();
  // --- gpu_batch.cpp ---
  // Opens a GPU frame drawing into `bitmap`: the stores and the frame lists
  // start empty, and the frame decides whether it traces rays on the GPU.
  void begin_gpu3d_frame(const bitmap_rgb32& bitmap);
  // The first `count` ordered quads of a flush inside the view's `clip` as
  // GPU records of the open frame.
  void gpu3d_batch(const rectangle& clip, int count);

  // --- gpu_frame.cpp ---
  // Judged checks back to three (none with KX_G3_NO_VERIFY): the host calls
  // it whenever the 3D renderer, its backend or the frame buffer changes.
  void reset_gpu3d_checks();
  // Whether a GPU frame traces its rays on the GPU (asked when it opens).
  bool gpu_tracing_ready();
  // Whether the GPU may draw this machine's 3D.
  bool gpu3d_usable();
  // Takes the source machine's render settings; true when the picture may
  // change. `game_answer` is the game's own verdict when it has one.
  bool copy_render_settings(const renderer_state& source, std::optional<bool> game_answer);
  // Draws the open frame's batches through the backend (or the CPU) into
  // `bitmap` or a target of the picture parts; the outcome is in `gpu`.
  void gpu3d_frame(bitmap_rgb32& bitmap, const gpu_frame_picture& picture = {});
  // Draws every batch of the frame on the CPU.
  void gpu3d_replay_batches(bitmap_rgb32& bitmap);

  // --- gpu_startup_test.cpp ---
  // Draws a synthetic width x height scene on the CPU and the GPU; true when
  // the GPU drew every picture. Medians of `repeats` timed passes, and the
  // differing pixels (with their kinds in `gpu.startup`) when asked.
  bool gpu3d_startup_test(int32_t width, int32_t height, int repeats, double* cpu_ms,
                          double* gpu_ms, int64_t* differing);

  // --- inline_polygons.cpp ---
  uint32_t build_inline_polygons(uint32_t opcode_index);
  std::vector<uint32_t> point_groups(point* first_point, quad* first_quad) const;
  void stretch_edge_groups(point* first_point, quad* first_quad);
  // Moves the command's HUD pieces out to the edges of a wide frame.
  void shift_hud_groups(point* first_point, quad* first_quad);

  // --- hud_shift.cpp ---
  // The wide-screen HUD rule's state for this picture.
  picture::wide_hud_state wide_hud() const;
  bool wide_hud_active() const;
  float wide_hud_shift(float min_x, float max_x) const;
  float wide_shift_at(float x, float y, bool window) const;
  // Moves a screen-space point by n one-scale columns.
  void shift_quad(point& p, float n) const;

  // --- object_decode.cpp ---
  // What a polygon's ray-tracing triangles give its quads.
  struct traced_polygon {
    int32_t ray_triangle = -1;
    int32_t reflect_kind = 0;
    std::array<float, 3> reflect_normal{};
  };
  // Appends the polygon's two triangles to `rt_triangles`. `palette_entry`
  // is the polygon's palette entry when reflections want its unlit colour,
  // else -1; `light_group` the group its emissive pair joins when the
  // surface asks for one.
  traced_polygon add_ray_triangles(const std::array<const point*, 4>& corners,
                                   const game::surface_effects& surface, uint32_t h,
                                   int32_t palette_entry, int32_t light_group);
  void decode_object(uint32_t texture, uint32_t polygon, uint32_t size, float& depth_cell,
                     uint32_t object_number, const object_box* box, bool look_back, bool world);

  uint64_t frame() const { return board.frame_counter ? *board.frame_counter : 0; }
  // Polygon records left in this walk (the decoder's bound on hostile models).
  uint64_t walk_records_left = 0;
};

// The length in words of the command at `cursor` by the length table (32-bit,
// wrapping); false for an opcode outside it (the end of the list).
bool command_length(const list_reader& list, uint32_t cursor, uint32_t& length);
// Index of the command after the inline-polygon command at `opcode_index`.
uint32_t inline_polygon_length(const list_reader& list, uint32_t opcode_index);

}  // namespace render3d
