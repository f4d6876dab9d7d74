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
//   rigid_fit.h/.cpp     the rigid motion fit of paired points
//   scroll.cpp           scroll-register and row-scroll records, the smoothed scroll
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "video/history/records.h"
#include "video/history/rigid_fit.h"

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

  // The presentation state is kept for redraws when `keep_presented` is set
  // and `keep_frame` is the frame about to run.
  bool keep_presented = false;
  uint64_t keep_frame = 0;
  std::array<logic_frame, 3> presented{};
  uint64_t presented_copies = 0;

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
  // Copies the logic frames for redraws.
  void keep_presented_state();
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

}  // namespace history
