// The frame history the board keeps for drawing: the logic frames of the
// newest emulated frames with their object slots, viewports, camera turn and
// object motion; the tracking of display-list words back to the game objects
// that wrote them; the per-frame scroll records and the smoothed scroll.
//
// Map of this folder:
//   frame_history.h      this header: the records and the history itself
//   records.h            the records of a logic frame and of the game's hooks
//   list_tracking.cpp    note_list_write: list words tied to game objects
//   logic_frames.cpp     record_logic_frame, the motion estimate, the steady rule, smoothing
//   slots.cpp            slot building from a finished list and the carry-over of objects
//   camera_turn.cpp      the camera's smoothed turn and the objects' motion records
//   matrices.h           poses and cameras as 4x4 matrices, quaternions and rotation vectors
//   camera_motion.cpp    estimate_camera_motion: the view's motion, cuts and pairing repair
//   identity_slots.cpp   the slots of a frame by first identity, in reused storage
//   rigid_fit.h/.cpp     the rigid motion fit of paired points
//   scroll.cpp           scroll-register and row-scroll records, the smoothed scroll
//   turn_blend.cpp       the turn and screw blends of two poses and the rotation test
//   unit_quaternion.h    a rotation quaternion at unit length
//   slot_blend.cpp       blend_slots: slot pairing, the jump and cut tests, the blended poses
//   annotations.cpp      annotation matching and the blended annotation matrices
//   camera_match.cpp     slot matching through the captured cameras
//   camera_blend.cpp     the blend through the world and the interpolated camera
//   renderer_queries.cpp the renderer's queries and the row-scrolled draw
//   walk_lookups.cpp     the queries as the 3D walk asks them while it draws a logic frame
//   walk_slots.cpp       the walk's slots and per-load matrices of the drawn logic frame
//   smooth_choice.cpp    the steady boost, blending or carrying on, the mean position, the log
//   smooth_timing.cpp    the weight of a picture time, the host's picture time, the replay rewind
//   scene_chunks.h/.cpp  the replay scenes' chunk store: pieces, deltas, the chunk index, packets
//   scene_pages.h/.cpp   the replay scenes' RAM pages, compressed and raw
//   scene_storage.h      what one chain of replay scenes shares
//   scene_sections.h/.cpp the replay-scene stream layout, its reader and the logic-frame stream
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "video/history/matrices.h"
#include "video/history/records.h"
#include "video/history/rigid_fit.h"
#include "video/render3d/smoothed_walk.h"

namespace game {
struct gameplay_callbacks;
struct presentation;
}  // namespace game

namespace picture {
struct picture_geometry;
}

namespace render3d {
struct renderer_state;
}

namespace tiles {
struct row_offset_layer;
}

namespace history {

// What the history reads of the board (not owned). Any pointer may be null:
// the history then acts as if the memory read zero or the flag was clear.
struct board_inputs {
  render3d::renderer_state* renderer = nullptr;  // lists, status, selection, observed lists
  const uint64_t* frame_counter = nullptr;
  const std::vector<uint8_t>* work_ram = nullptr;   // 256 KB at 0x500000
  const std::vector<uint16_t>* tile_ram = nullptr;  // 0x8000 words at 0x700000
  const game::presentation* presentation = nullptr;
  const game::gameplay_callbacks* gameplay = nullptr;
  const picture::picture_geometry* picture = nullptr;
  const uint32_t* v60_registers = nullptr;  // r0-r31, then the program counter
  const bool* smoothing = nullptr;
  const bool* keep_logic_frames = nullptr;
  // A 32-bit read of RAM or ROM only (devices read 0): the tracking reads the
  // stack and object tables while the game writes, and must not disturb I/O.
  std::function<uint32_t(uint32_t address)> read_memory32;
  // Switches: log the pairing, jumps and cuts of the blend; no turn blend.
  bool log_smooth = false;
  bool no_turn_blend = false;
};

// Slot indices by object id.
using slot_groups = std::unordered_map<int32_t, std::vector<int32_t>>;

// The working storage of slot blending, kept between calls so that a warm
// blend allocates nothing.
struct blend_working {
  std::vector<int32_t> pairing;
  std::vector<uint8_t> realigned;
  std::vector<uint8_t> jumped;
  // (cost, shorter index << 32 | longer index) of the greedy pass.
  std::vector<std::pair<double, uint64_t>> pair_costs;
  std::vector<uint8_t> taken;
  // (identity, -annotation count, slot) of the anchored slots of the earlier frame.
  std::vector<std::array<int64_t, 3>> anchored_slots;
  // The camera-based blend.
  std::vector<int32_t> camera_pairing;
  std::vector<matrix4> sources;
  std::vector<uint8_t> has_source;
  std::vector<int32_t> step_pairing;
  std::vector<matrix4> step_sources;
  std::vector<uint8_t> step_has_source;
  std::vector<int32_t> anchor_pairing;
  std::vector<matrix4> world_poses;
  slot_groups older_groups;
  slot_groups newer_groups;
};

// A frame's slots by first identity (a hash multimap, each identity's slots
// in slot order), with a mark per identity; rebuilt per use in storage that
// keeps its capacity.
struct identity_slots {
  struct bucket {
    uint32_t identity = 0;
    int32_t begin = 0;  // the first of its entries in `slots`
    int32_t count = 0;  // 0: the bucket is free
    int32_t filled = 0;
    bool marked = false;
  };
  std::vector<bucket> buckets;  // open addressing; a power of two in size
  std::vector<int32_t> slots;

  // Indexes the slots that carry an identity; every mark is cleared.
  void build(const std::vector<logic_slot>& frame_slots);
  // The slots whose first identity is `identity`, ascending.
  std::span<const int32_t> slots_of(uint32_t identity) const;
  // Marks an identity the frame carries; others are ignored.
  void mark(uint32_t identity);
  bool marked(uint32_t identity) const;

 private:
  // The identity's bucket, or the free bucket where it would go.
  size_t find(uint32_t identity) const;
};

// The working storage of the camera motion estimate, kept between calls so
// that a warm estimate allocates nothing.
struct camera_motion_working {
  identity_slots older_by_identity;
  identity_slots newer_by_identity;
  fit_context fit;
  std::vector<uint8_t> carried;       // per newer slot
  std::vector<uint8_t> scenery_pair;  // per pair
  // The fit kept while another is tried.
  std::vector<double> saved_residuals;
  std::vector<uint8_t> saved_inliers;
  std::vector<double> weights;          // per pair, of the refinement
  std::vector<int32_t> partner_counts;  // per older slot
  std::vector<uint8_t> used;            // per older slot
  std::vector<size_t> remembered;       // newer slots
  std::vector<float> fits;              // per newer slot, for the record
};

struct frame_history {
  frame_history();

  board_inputs board;

  // The newest logic frame, the one before it and the one before that.
  logic_frame newer;
  logic_frame older;
  logic_frame oldest;
  // The object commands behind the current picture.
  int32_t frame_object_count = 0;
  // The frame-end draw waits for the host; set when it had to.
  bool defer_draw = false;
  bool redraw_pending = false;

  // Display-list write tracking, per list.
  std::array<list_tracking, 2> lists;

  // Scroll tracking.
  float scroll_fraction_x = 0.0f;
  float scroll_fraction_y = 0.0f;
  bool x_matched = false;
  bool y_matched = false;
  bool half_phase = false;
  int64_t scroll_write_frame = -1;
  std::array<scroll_entry, 16> scroll_ring;
  std::array<row_scroll_snapshot, 16> row_scroll_ring;
  std::array<std::vector<row_scroll_record>, 8> row_scroll_history;
  // Set by smoothed drawing while it draws a blended picture at `smooth_time`
  // (frames, counted as the logic frames' numbers are).
  bool smooth_drawing = false;
  double smooth_time = 0.0;
  bool scroll_follows_cut = false;
  bool sky_shown = false;

  // ---- Slot blending: the results the renderer reads while a smoothed
  // picture is drawn (sized to the later frame's slots on every blend and
  // reused, so a warm blend allocates nothing). ----
  std::vector<pose_matrix> blended_poses;
  std::vector<uint8_t> blended;
  std::vector<pose_matrix> source_poses;
  std::vector<pose_matrix> target_poses;
  std::vector<std::array<float, 4>> partner_lights;  // light x, y, z, 1 when set
  std::vector<std::vector<int32_t>> annotation_matches;
  std::vector<const std::vector<object_record>*> partner_annotations;
  // Annotation poses to blend from, by (slot << 32 | annotation); sorted by key.
  std::vector<std::pair<uint64_t, pose_matrix>> annotation_sources;
  // Blended viewport centres, sorted by key.
  std::vector<std::pair<view_key, std::array<float, 2>>> blended_views;
  double blend_factor = 0.0;
  bool blend_cut = false;
  bool camera_blend_active = false;
  std::array<float, 9> blended_camera_rotation{};
  int32_t unmatched_count = 0;
  int32_t jumped_count = 0;
  int32_t blended_count = 0;
  // What smoothed drawing tells the blend and the queries.
  bool draw_from_older = false;
  bool extrapolation_valid = false;
  bool repeat_render = false;
  // The weight of the blend being drawn; 1 outside a smoothed draw.
  float blend_weight = 1.0f;
  // The newer frame whose extrapolation passed the probe (the steady boost
  // waits for it to become the older one) and the newer frame of the last
  // cut; -1 when none.
  int32_t extrapolation_frame = -1;
  int32_t last_cut_frame = -1;
  // The race replay draws this picture through its replay camera.
  bool use_replay_camera = false;
  float shown_weight = 0.0f;
  std::array<float, 3> shown_mean_position{};
  // The walk's slot and the blend entries of that slot for the object decoder.
  int32_t walk_slot = -1;
  const pose_matrix* current_source_pose = nullptr;
  const pose_matrix* current_target_pose = nullptr;
  const std::array<float, 4>* current_partner_light = nullptr;
  // The blend's working storage, kept between calls.
  blend_working working;
  // The slots and per-load matrices the 3D walk reads while it draws a
  // logic frame, rebuilt per picture in storage kept between pictures.
  std::vector<render3d::smoothed_slot> walk_slots;
  std::vector<render3d::recorded_load> walk_loads;

  // --- walk_slots.cpp ---
  // Builds walk_slots and walk_loads from the slots of `drawn`; with
  // `blend_applies` the last blend's poses of the drawn frame are the
  // matrices drawn (and probed), else every load draws its recorded matrix.
  void build_walk_slots(const logic_frame& drawn, bool blend_applies);

  // --- slot_blend.cpp ---
  // Pairs the slots of `b` with those of `a` and blends them by `x`.
  void blend_slots(const logic_frame& a, const logic_frame& b, double x);
  // --- annotations.cpp ---
  // Pairs the anchored annotations of paired slots.
  void match_annotations(const logic_frame& a, const logic_frame& b,
                         const std::vector<int32_t>& pairing);
  // The blended matrix of annotation `annotation` of the walk's slot.
  void smoothed_object_matrix(int annotation, const pose_matrix& in, pose_matrix& out) const;
  // --- camera_match.cpp ---
  // Pairs the slots of `newer` with those of `older` by the objects they show
  // and gives each placed slot its source matrix in the older view.
  void match_slots_by_camera(const logic_frame& older, const logic_frame& newer,
                             std::vector<int32_t>& pairing, std::vector<matrix4>& sources,
                             std::vector<uint8_t>& has_source);
  // --- camera_blend.cpp ---
  void camera_blend(const logic_frame& a, const logic_frame& b, double x);
  // Adds the newer frame's drawn slots to the blended and unmatched counts.
  void count_blended_slots(const logic_frame& b);
  // --- renderer_queries.cpp ---
  // The blended pose of the walk's slot; false when it has none.
  bool smoothed_matrix(pose_matrix& pose);
  // The blended centre of a viewport, when there is one.
  void lookup_view_override(const view_key& key, float& a, float& b) const;
  // Whether the newest frame draws or annotates object `value`.
  bool frame_shows_object(uint32_t value) const;
  // The weight and frames of the last picture shown; returns the newer frame.
  int32_t smooth_status(float& weight, int32_t& older_frame, int32_t& newer_frame,
                        float* mean_position) const;
  // One row-scroll value at time `x`; false when there is none.
  bool row_scroll_at(int row, int scene, double x, float& value) const;
  // What draw_with_row_scroll needs of the board's picture path.
  struct row_scroll_draw {
    // Writes a tile-RAM word with the change marks of any write.
    std::function<void(uint32_t word, uint16_t value)> write_tile;
    // Composes the board picture.
    std::function<void()> compose;
    // The layer's cached rows are stale.
    std::function<void(int layer)> invalidate_layer;
    // This picture is composed on the CPU, not from GPU parts.
    std::function<void()> compose_on_cpu;
    // Carries the rows' sub-pixel remainders to the layer code.
    tiles::row_offset_layer* remainder = nullptr;
  };
  // The smoothed picture's draw at time `t`, with the row scroll of the
  // picture's time written into tile RAM for the draw; the kept words, the
  // remainder and the layer's cached rows are put back on every way out.
  void draw_with_row_scroll(double t, const row_scroll_draw& draw);

  // --- smooth_choice.cpp ---
  // The mean position of the drawn objects of `frame`: the blended pose of a
  // slot the blend marked (when `blended_poses_apply`), else its own pose;
  // (0, 0, 0) when no slot draws anything.
  std::array<float, 3> mean_position(const logic_frame& frame, bool blended_poses_apply) const;
  // With the smoothing log on, a picture blended at `w` < 1 is logged with
  // its time and the last blend's counts.
  void log_smoothed_picture(double t, double w) const;

  // --- list_tracking.cpp ---
  // After the board stored a word of `list` (0 or 1) at `word` (its index).
  void note_list_write(int list, uint32_t word);

  // --- logic_frames.cpp ---
  // At the end of every frame while smoothing or the kept logic frames are on.
  // True when `draw` asks for the frame end's picture and there is nothing to
  // smooth: the board then draws the frame as it is (unless defer_draw holds
  // it back as redraw_pending).
  bool record_logic_frame(bool draw);
  // Called after the board's smoothing switch changed.
  void smoothing_changed();
  // The newest frame stays drawable, unblended, until two new ones exist.
  void clear_logic_frames();
  // Reset: every record and observer cleared.
  void reset();

  // --- slots.cpp ---
  // Slots, views and per-object data of `frame` from its copied list.
  void build_slots(logic_frame& frame, int list) const;
  // Adds the objects of `newer` that a half-rate game did not draw again.
  void carry_over(logic_frame& frame) const;

  // --- camera_turn.cpp ---
  void compute_camera_turn(logic_frame& frame) const;
  void compute_object_motion(logic_frame& frame) const;

  // --- camera_motion.cpp ---
  // The measured motions, a ring overwritten at `camera_motion_next` (0..15).
  std::array<camera_motion_record, 16> camera_motions{};
  int32_t camera_motion_next = 0;
  // Outputs of estimate_camera_motion; the caller clears them and sizes the
  // per-slot lists to the newer frame's slots before each call.
  bool camera_cut = false;                     // the two frames are a camera cut: do not blend
  bool motion_continues = false;               // the step before was measured and this is no cut
  std::vector<float> slot_fit;                 // per newer slot; -1 untrusted, <= 0.02 fits
  std::vector<pose_matrix> compensated_poses;  // newer poses carried into the older view
  bool compensated_valid = false;
  std::vector<uint8_t> repaired_slots;  // re-paired or distrusted by the careful repair
  // Measures how the view moved from `older` to `newer` over the paired slots
  // (`pairing`: an older slot index or a pairing code per newer slot), decides
  // the camera cut, writes the fit errors and repairs pairs; `realigned` marks
  // the newer slots that may be re-paired by the simple repair. Returns the
  // number of pairing entries changed.
  int32_t estimate_camera_motion(const logic_frame& older, const logic_frame& newer,
                                 std::vector<int32_t>& pairing,
                                 const std::vector<uint8_t>& realigned);
  camera_motion_working motion_working;

  // --- scroll.cpp ---
  // The game's scroll variables for one phase of its half-step scroll.
  game_scroll_value game_scroll(bool phase) const;
  // The game's whole-pixel scroll (x, y).
  std::array<int32_t, 2> game_scroll_words() const;
  // After a write to a scroll register (0x70a004 x, 0x70a00c y).
  void note_scroll_write(uint32_t address);
  void capture_row_scroll_history();
  // The frame's scroll entry and row-scroll snapshot (frame end).
  void store_scroll_records();
  // Shift of a tile layer for the blended picture being drawn.
  void smoothed_scroll(float& dx, float& dy, int layer) const;
  // 384 interpolated row-scroll values of a layer; false when not applicable.
  bool smoothed_row_scroll(int layer, float* rows) const;
  bool game_scroll_agrees(const scroll_entry& entry) const;

  // Board reads.
  uint64_t frame() const { return board.frame_counter ? *board.frame_counter : 0; }
  bool smoothing() const { return board.smoothing && *board.smoothing; }
  bool keeps_logic_frames() const { return board.keep_logic_frames && *board.keep_logic_frames; }
  uint16_t work_word(uint32_t address) const;
  uint8_t work_byte(uint32_t address) const;
  uint16_t tile_word(uint32_t index) const;
};

// The history's queries as the 3D walk asks them between two logic frames:
// the walk's matrix-load counter is the history's walk slot, and the blend
// entries of that slot are the decoder's blend matrices and light.
struct walk_lookups final : render3d::smoothed_lookups {
  explicit walk_lookups(frame_history& frames) : history(frames) {}
  bool smoothed_matrix(int32_t slot, uint32_t key, render3d::matrix34& out,
                       render3d::blend_matrices& blend) override;
  void lookup_view_override(const std::array<uint32_t, 8>& key, float& a, float& b) override;
  void smoothed_object_matrix(int32_t slot, int32_t record, const render3d::matrix34& in,
                              render3d::matrix34& out) override;
  // The annotation the blend paired with the record in the other frame.
  bool record_counterpart(int32_t slot, int32_t record, render3d::blend_matrices& load,
                          render3d::matrix34& counterpart) override;
  frame_history& history;
};

// Pairing entries other than an older slot index.
inline constexpr int32_t pairing_unpaired = -1;
inline constexpr int32_t pairing_ambiguous = -2;   // skipped by the blend
inline constexpr int32_t pairing_new_object = -3;  // drawn from its compensated pose

// The median displacement of the slots of `b` against those of `a`; -1 when
// the slots cannot be compared.
double motion_estimate(const logic_frame& a, const logic_frame& b);
// Whether two cameras differ: a turn above 25 degrees or positions further
// apart than `tolerance`.
bool cameras_differ(const std::array<float, 12>& a, const std::array<float, 12>& b,
                    float tolerance);
// The change-detection hash of a list's words.
uint64_t list_hash(const std::vector<uint16_t>& list);

// ---- Turn blending (turn_blend.cpp) ----
using basis_floats = std::array<float, 9>;
// Some basis vector of `a` and `b` turned by more than about 25 degrees.
bool basis_turned(const float* a, const float* b);
// The nearest rotation (or reflection) of a basis by the polar iteration.
basis_floats orthonormalise(const basis_floats& m);
// max(1, |position of a|, |position of b|).
float pose_scale(const pose_matrix& a, const pose_matrix& b);
// Blends the turning part of two poses: the basis of `out`.
void turn_blend(const pose_matrix& s, const pose_matrix& t, double x, pose_matrix& out);
// The screw motion carrying `s` onto `t` at `x`; false when the poses are no
// rigid turn of each other (then `out` is left alone).
bool screw_blend(const pose_matrix& s, const pose_matrix& t, double x, pose_matrix& out);
// The key of an annotation of a slot in the annotation sources.
inline uint64_t annotation_key(int32_t slot, int32_t annotation) {
  return (uint64_t{static_cast<uint32_t>(slot)} << 32) | static_cast<uint32_t>(annotation);
}
// Object id -> the ascending indices of the frame's slots that draw something.
slot_groups group_slots_by_object_id(const logic_frame& frame);

// ---- How a smoothed picture is drawn (smooth_choice.cpp) ----
// The weight raised towards the newer frame while the motion is steady and
// the older frame's extrapolation passed the probe; `w` when not.
double steady_boost(const logic_frame& older, const logic_frame& newer, int32_t extrapolation_frame,
                    double w);
// What the main blend's outcome asks of the picture.
struct smooth_choice {
  bool draw_from_older = false;  // draw `older`, not `newer`
  // Carry `older` on from `oldest` by 1 + `ease` of a step; the carried
  // blend then decides the cut.
  bool extrapolate = false;
  double ease = 0.0;
  // Without the carried blend: the picture counts as a cut (the newer frame's
  // number becomes the last cut's).
  bool cut_after = false;
};
// `cut` of the main blend at weight `w`; `evenly_spaced`: the three frames
// are the same number of frames apart.
smooth_choice choose_smoothing(bool cut, double w, bool newer_steady, bool evenly_spaced);

// ---- Smoothed picture timing (smooth_timing.cpp) ----
// The weight of `newer` against `older` in the picture at time `t` (logic
// frame numbers): 1 when `older` has no list or is not before `newer`; else
// (t - f - lag) / d clamped to [0, 1], d the frames' spacing and lag 2 for
// frames one apart, d otherwise.
double smooth_weight(const logic_frame& older, const logic_frame& newer, double t);
// The picture time the host asks for, from the board's counter (frames run
// outside the loop, the fast boot or an input replay, move it but not the
// loop's count of frames) and the loop clock's phase past its last frame
// (clamped to [0, 1]): the time at which smooth_weight gives (frames since
// the newest logic frame + phase) / d, d the spacing of `older` and `newer`,
// so that the weight runs from 0 to 1 once over every spacing; at most the
// time that shows `newer` whole. Without two spaced frames: counter - 1 +
// phase, at most the newest frame's number.
double picture_time(uint64_t frame_counter, double machine_clock, int64_t frames_run,
                    const logic_frame& older, const logic_frame& newer);
// The earliest time that shows `newer` whole (weight 1): its number plus the
// weight's lag.
double newest_picture_time(const logic_frame& older, const logic_frame& newer);
// Whether the replay machine draws time `t` between `oldest` and `older`.
bool replay_rewind_applies(const frame_history& frames, double t);
// On the isolated playback machine, a picture earlier than the newest pair
// shifts the history back by one frame for its draw; the shift is undone when
// the guard goes, a throwing draw included. The frames are moved, not copied.
class replay_rewind {
 public:
  replay_rewind(frame_history& frames, bool isolated_playback, double t);
  ~replay_rewind();
  replay_rewind(const replay_rewind&) = delete;
  replay_rewind& operator=(const replay_rewind&) = delete;
  bool active() const { return active_; }

 private:
  frame_history& frames_;
  logic_frame aside_;
  bool active_ = false;
};

}  // namespace history
