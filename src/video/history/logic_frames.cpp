// Logic frames: at the end of each frame the finished display list becomes a
// logic frame when its content changed, and the three newest are kept.
#include <algorithm>
#include <bit>
#include <cmath>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "base/util/fnv1a.h"
#include "video/history/frame_history.h"
#include "video/render3d/render_state.h"

namespace history {

frame_history::frame_history() = default;

// Folds the words in one after another, so their order counts as well as their values. An empty
// list gives the bare start value.
uint64_t list_hash(const std::vector<uint16_t>& list) {
  uint64_t hash = util::fnv1a64_start;
  for (uint16_t w : list) hash = util::fnv1a64_step(hash, w);
  return hash;
}

namespace {

// The hash carried on over the slots' attached records.
uint64_t slot_hash(uint64_t hash, const std::vector<logic_slot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    // A slot without records adds nothing, so a list with no attached records keeps its plain list
    // hash. For the others the slot index goes in first, so the same record on another slot gives
    // another hash.
    if (slots[i].annotations.empty()) continue;
    hash = util::fnv1a64_step(hash, i);
    for (const object_record& record : slots[i].annotations) {
      for (uint32_t word : {record.texture, record.polygon, record.size, record.object_number}) {
        hash = util::fnv1a64_step(hash, word);
      }
      // A matrix counts only with its flag set, so leftover entries behind a cleared flag cannot
      // make a frame look new.
      if (record.has_matrix != 0) {
        for (float f : record.matrix) hash = util::fnv1a64_step(hash, std::bit_cast<uint32_t>(f));
      }
    }
  }
  return hash;
}

// True when the picture has all but stopped after a real move. With a motion of 0.1 in the step
// before, the new one must be below 0.005. A motion of -1.0, meaning no estimate, fails the first
// test.
bool is_steady(const logic_frame& frame, const logic_frame& newer, const logic_frame& older) {
  const double r = newer.motion;
  const double m = frame.motion;
  // The three frames must be evenly spaced, or the two motions cover different times: 10, 12, 14
  // passes and 10, 12, 13 does not. Unsigned subtraction keeps this right when the counter wraps.
  const bool spaced = static_cast<uint32_t>(frame.frame) - static_cast<uint32_t>(newer.frame) ==
                      static_cast<uint32_t>(newer.frame) - static_cast<uint32_t>(older.frame);
  return m >= 0.0 && r > 0.01 && r < 0.3 && m < 0.05 * r && !older.list.empty() && spaced;
}

}  // namespace

// Gives the median distance the paired slots moved, or -1.0 when the frames cannot be compared.
// Slots are paired by index, so one differing first identity rejects the whole pair of frames.
double motion_estimate(const logic_frame& a, const logic_frame& b) {
  if (a.slots.size() != b.slots.size() || a.slots.empty()) return -1.0;
  std::vector<double> distances;
  distances.reserve(a.slots.size());
  for (size_t i = 0; i < a.slots.size(); ++i) {
    const logic_slot& sa = a.slots[i];
    const logic_slot& sb = b.slots[i];
    if (sa.identities.empty() != sb.identities.empty()) return -1.0;
    if (sa.identities.empty()) continue;
    if (sa.identities.front() != sb.identities.front()) return -1.0;
    const float dx = sb.pose[9] - sa.pose[9];
    const float dy = sb.pose[10] - sa.pose[10];
    const float dz = sb.pose[11] - sa.pose[11];
    const double x = dx, y = dy, z = dz;
    distances.push_back(std::sqrt(x * x + y * y + z * z));
  }
  if (distances.empty()) return -1.0;
  // With an even count this is the upper of the two middle values: of four distances, the third
  // smallest.
  const size_t middle = distances.size() / 2;
  std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(middle),
                   distances.end());
  return distances[middle];
}

bool frame_history::record_logic_frame(bool draw) {
  capture_row_scroll_history();
  // Starts from the newest kept frame, so a frame without a complete list does not read as empty
  // and wipe the history below.
  uint32_t count = newer.list.empty() ? 0 : newer.object_count;

  render3d::renderer_state* renderer = board.renderer;
  if (renderer != nullptr && renderer->list_complete()) {
    const int list = renderer->select_recorded_list() & 1;
    const uint16_t* words = renderer->board.lists[list];
    logic_frame fresh;
    if (words != nullptr) fresh.list.assign(words, words + render3d::list_words);
    // Pads to the full size even without words, so an empty list in a kept frame can only mean
    // that no frame is stored.
    fresh.list.resize(render3d::list_words);
    fresh.hash = list_hash(fresh.list);
    fresh.frame = static_cast<int32_t>(static_cast<uint32_t>(frame()));
    fresh.scroll_x = tile_word(0x5002);
    fresh.scroll_y = tile_word(0x5006);
    build_slots(fresh, list);
    // Has to follow build_slots, because the records it hashes hang on the slots.
    fresh.hash = slot_hash(fresh.hash, fresh.slots);

    const list_tracking& tracking = lists[list];
    fresh.camera = tracking.captured_camera;
    const bool tracking_on = board.presentation != nullptr && board.presentation->track_lists != 0;
    const bool identified = std::any_of(fresh.slots.begin(), fresh.slots.end(),
                                        [](const logic_slot& s) { return s.object_id != 0; });
    fresh.camera_valid = tracking.captured_camera_valid && tracking_on && identified;
    count = fresh.object_count;

    if (fresh.hash != newer.hash || newer.list.empty()) {
      // These steps compare the fresh frame with the kept ones, so they come before the shift. The
      // motion comes before is_steady, which reads it.
      carry_over(fresh);
      fresh.motion = motion_estimate(newer, fresh);
      fresh.steady = is_steady(fresh, newer, older);
      fresh.steady_motion = fresh.steady ? newer.motion : 0.0;
      compute_camera_turn(fresh);
      compute_object_motion(fresh);
      // Shifts from the oldest end, so each frame is moved on before its place is overwritten.
      oldest = std::move(older);
      older = std::move(newer);
      newer = std::move(fresh);
    }
  }

  store_scroll_records();
  if (renderer != nullptr) renderer->skip_frame = false;
  frame_object_count = static_cast<int32_t>(count);

  if (count == 0) {
    oldest = logic_frame{};
    newer = logic_frame{};
    older = logic_frame{};
    // With nothing to smooth the frame is drawn as it is; the board draws it.
    if (draw) {
      if (defer_draw) {
        redraw_pending = true;
      } else {
        return true;
      }
    }
  }
  return false;
}

// Drops the frames and what each list noted for them, while the word ids, annotations and captured
// camera of the lists stay.
void frame_history::smoothing_changed() {
  for (auto& history : row_scroll_history) history.clear();
  oldest = logic_frame{};
  newer = logic_frame{};
  older = logic_frame{};
  for (list_tracking& tracking : lists) {
    tracking.list_visibility.clear();
    tracking.list_poses.clear();
    tracking.last_noted_frame = -1;
  }
}

void frame_history::clear_logic_frames() {
  // A copy, not a move: newer stays in place and older becomes equal to it, so no motion is left
  // between the two.
  older = newer;
  oldest = logic_frame{};
}

void frame_history::reset() {
  // The inputs are set aside because the assignment below puts every member back to its default,
  // the board's pointers included.
  const board_inputs inputs = std::move(board);
  *this = frame_history{};
  board = inputs;
}

}  // namespace history
