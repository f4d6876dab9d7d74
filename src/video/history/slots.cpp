// Slot building: one walk over a logic frame's copied list finds its object
// matrices (slots), what each draws, the viewports and their centres; and the
// carry-over of objects that a game drawing at half rate left out of a frame.
#include <algorithm>
#include <bit>
#include <cmath>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/history/matrices.h"
#include "video/render3d/render_state.h"
#include "video/render3d/view.h"

namespace history {

namespace {

using render3d::list_mask;

// Turns a copied command list into the slots of a logic frame, then fills in objects the list left
// out. The walk in build_slots steps from command to command by length; matrix, viewport, centre
// and light commands set a state that later commands pick up, and objects attach to the newest
// slot. carry_over reads those slots, so it has to run after build_slots and while newer still
// holds the preceding frame. Neither changes the history itself: both write only to the frame
// passed in. The cap here ends a walk that would otherwise circle the wrapping list for ever.
constexpr uint32_t max_commands = 0x10000;
// The blocks of one inline-polygon command never run longer than the list:
// a command that would is damaged and ends the walk.
constexpr uint64_t max_command_words = 0x8000;

// Indexes wrap at the end of the list, so a command may run across it. A 32-bit value has its low
// word first: the words 0x0001, 0x0002 read as 0x00020001.
struct list_words {
  const std::vector<uint16_t>& words;
  uint16_t word(uint64_t index) const { return words[index & list_mask]; }
  uint32_t value(uint64_t index) const {
    return static_cast<uint32_t>(word(index + 1)) << 16 | word(index);
  }
  float real(uint64_t index) const { return std::bit_cast<float>(value(index)); }
};

// The length of the inline-polygon command at `p`; 0 when its blocks run
// beyond the cap.
uint64_t inline_polygon_words(const list_words& list, uint64_t p) {
  // Each block is announced by the two low bits of a word: 2 adds 12 words, 1 or 3 add 20, 0 ends
  // the command. Tags 2, 1, 0 give 18 + 12 + 20 + 4 = 54 words.
  uint64_t length = 18;
  for (;;) {
    const uint32_t bits = list.word(p + length + 2) & 3;
    if (bits == 0) break;
    length += bits == 2 ? 12 : 20;
    if (length > max_command_words) return 0;
  }
  return length + 4;
}

// The low halves are signed, and y is turned over: a y word of 230 becomes 192, and 0xffff (-1)
// becomes 423. Exact comparison works because 16-bit whole numbers have no rounding in a float.
bool listed_centre(const game::presentation* rules, uint32_t x_word, uint32_t y_word) {
  if (rules == nullptr) return false;
  const float x = static_cast<float>(static_cast<int16_t>(x_word & 0xffff));
  const float y = 422.0f - static_cast<float>(static_cast<int16_t>(y_word & 0xffff));
  return std::any_of(rules->hud_window_centres.begin(), rules->hud_window_centres.end(),
                     [&](const game::hud_centre& c) { return c.x == x && c.y == y; });
}

}  // namespace

void frame_history::build_slots(logic_frame& frame, int list_index) const {
  const list_tracking& tracking = lists[list_index & 1];
  const game::presentation* rules = board.presentation;
  frame.slots.clear();
  frame.views.clear();
  frame.special_pass = false;
  frame.object_count = 0;
  frame.visibility = tracking.list_visibility;
  frame.poses = tracking.list_poses;
  // Visibility and poses are already copied at this point; a list of any other size leaves the
  // frame with those but without a single slot.
  if (frame.list.size() != list_mask + 1) return;

  // Lists change little from frame to frame: room for as many slots as the
  // newest frame had, so that slots are not moved while the list is walked.
  frame.slots.reserve(newer.slots.size() + 16);
  // Slot 0 stands for objects drawn before any matrix command. It also keeps slots.back() valid
  // below, and makes slot n belong to the n-th matrix command of the walk.
  logic_slot identity;
  identity.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  identity.kind = 1;
  frame.slots.push_back(std::move(identity));

  view_key viewport{};
  std::array<uint32_t, 2> centre{};
  bool centre_seen = false;
  std::array<float, 3> light{};
  bool light_seen = false;

  // Called at each drawing command, so a viewport that draws nothing gets no entry. The first
  // centre drawn with stays; a different one later only clears unique.
  const auto flush_viewport = [&] {
    if (!centre_seen) return;
    const auto [it, inserted] =
        frame.views.try_emplace(viewport, view_centre{centre[0], centre[1]});
    if (inserted) return;
    // Compared as floats, not bits, so 0.0 and -0.0 count as the same centre.
    if (std::bit_cast<float>(it->second.x) != std::bit_cast<float>(centre[0]) ||
        std::bit_cast<float>(it->second.y) != std::bit_cast<float>(centre[1])) {
      it->second.unique = false;
    }
  };

  // The first visibility record of each id, found by a binary search.
  std::vector<std::pair<uint32_t, uint32_t>> visibility_index;
  visibility_index.reserve(frame.visibility.size());
  for (size_t i = 0; i < frame.visibility.size(); ++i) {
    visibility_index.emplace_back(frame.visibility[i].id, static_cast<uint32_t>(i));
  }
  // Sorting by id, then index, puts the earliest record first: ids 7, 3, 7 become (3,1), (7,0),
  // (7,2), and a search for (7,0) lands on record 0.
  std::sort(visibility_index.begin(), visibility_index.end());
  const auto first_visibility = [&](uint32_t id) -> const visibility_record* {
    const auto found = std::lower_bound(visibility_index.begin(), visibility_index.end(),
                                        std::pair<uint32_t, uint32_t>{id, 0});
    if (found == visibility_index.end() || found->first != id) return nullptr;
    return &frame.visibility[found->second];
  };

  const list_words list{frame.list};
  uint64_t p = 0;
  for (uint32_t command = 0; command < max_commands; ++command) {
    p &= list_mask;
    const uint32_t opcode = list.value(p);
    uint64_t length = 0;
    switch (opcode) {
      case 0:
        length = 2;
        break;
      case 1:
      case 65: {
        length = 8;
        flush_viewport();
        logic_slot& slot = frame.slots.back();
        if (opcode == 65) {
          slot.special_pass = true;
          frame.special_pass = true;
        }
        if (slot.identities.capacity() == 0) slot.identities.reserve(8);
        slot.identities.push_back(list.value(p + 4));
        // Objects of opcode 65 count as identities but not as drawn, so they alone never make a
        // slot eligible for carry_over.
        if (opcode == 1 && slot.has_visibility) {
          if (slot.drawn.capacity() == 0) slot.drawn.reserve(4);
          object_record& drawn = slot.drawn.emplace_back();
          drawn.texture = list.value(p + 2);
          drawn.polygon = list.value(p + 4);
          drawn.size = list.value(p + 6);
        }
        frame.object_count += 1;
        break;
      }
      case 2:
        flush_viewport();
        length = inline_polygon_words(list, p);
        break;
      case 3:
        length = 16;
        for (int i = 0; i < 6; ++i) viewport[i] = list.value(p + 4 + 2 * i);
        break;
      case 4:
        // The count is widened before doubling, so a huge one cannot wrap to a small length. A
        // count of 16 gives 8 + 32 = 40 words.
        length = 8 + 2 * uint64_t{list.value(p + 4)};
        break;
      case 5:
      case 6:
        length = 6 + 2 * uint64_t{list.value(p + 4)};
        break;
      case 7:
      case 8:
        length = 4;
        break;
      case 9:
        length = 6;
        centre = {list.value(p + 2), list.value(p + 4)};
        centre_seen = true;
        break;
      case 10:
        length = 8;
        light = render3d::light_vector(list.real(p + 2), list.real(p + 4), list.real(p + 6));
        light_seen = true;
        break;
      case 11: {
        length = 26;
        // The tracking tables are keyed by the word at which the matrix command starts, hence the
        // wrapped position.
        const auto position = static_cast<uint32_t>(p);
        logic_slot slot;
        for (int i = 0; i < 12; ++i) slot.pose[i] = list.real(p + 2 + 2 * i);
        slot.is_light = tracking.light_position.found && tracking.light_position.word == position;
        slot.is_camera =
            tracking.camera_position.found && tracking.camera_position.word == position;
        slot.centre_match = listed_centre(rules, viewport[0], viewport[1]);
        slot.light = light;
        slot.light_set = light_seen;
        // Vectors of another length (a restored record) count as not kept.
        const bool ids_kept = tracking.word_object_ids.size() == list_mask + 1;
        const bool kinds_kept = tracking.word_kinds.size() == list_mask + 1;
        slot.object_id = ids_kept ? tracking.word_object_ids[position] : 0;
        slot.kind = !kinds_kept || tracking.word_kinds[position] != 0 ? 1 : 0;
        const visibility_record* record = first_visibility(static_cast<uint32_t>(slot.object_id));
        if (record != nullptr) {
          slot.visibility = *record;
          slot.visibility_flag = record->flag;
          slot.has_visibility = true;
        }
        const auto found = tracking.word_annotations.find(position);
        if (found != tracking.word_annotations.end()) {
          slot.annotations = found->second;
          // Annotated polygons join the identities, so carry_over takes the slot's object as drawn
          // even if no object command follows.
          for (const object_record& record : slot.annotations) {
            slot.identities.push_back(record.polygon);
          }
        }
        frame.slots.push_back(std::move(slot));
        break;
      }
      case 12:
        length = 6;
        viewport[6] = list.value(p + 2);
        viewport[7] = list.value(p + 4);
        break;
      default:
        break;
    }
    // An unknown opcode or an overlong polygon command has no length to step by, so the walk ends
    // and keeps the slots found so far.
    if (length == 0) break;
    p += length;
  }
}

void frame_history::carry_over(logic_frame& frame) const {
  const game::gameplay_callbacks* hooks = board.gameplay;
  if (hooks == nullptr || !hooks->object_visibility) return;
  if (!frame.camera_valid || !newer.camera_valid) return;
  // Unsigned subtraction stays defined when the frame numbers wrap. Only a gap of exactly two
  // frames qualifies.
  if (static_cast<uint32_t>(frame.frame) - static_cast<uint32_t>(newer.frame) != 2) return;
  const float tolerance = board.presentation != nullptr ? board.presentation->motion_limit : 0.0f;
  if (cameras_differ(newer.camera, frame.camera, tolerance)) return;

  std::vector<int32_t> drawn_ids;
  for (const logic_slot& slot : frame.slots) {
    if (!slot.identities.empty()) drawn_ids.push_back(slot.object_id);
  }
  const matrix4 new_camera = to_matrix4(frame.camera);
  // A pose includes the camera: undoing the old camera gives the place in the world, where the
  // object's own movement is added before the new camera applies. With equal cameras and no
  // movement the pose stays the same but for rounding.
  const matrix4 old_camera_inverse = affine_inverse(to_matrix4(newer.camera));
  const size_t old_count = newer.slots.size();
  for (size_t i = 0; i < old_count; ++i) {
    const logic_slot& s = newer.slots[i];
    // A slot that was itself carried is passed over, so an object is held for one frame at most
    // and then disappears unless drawn again.
    if (s.carried || !s.has_visibility || s.drawn.empty()) continue;
    // drawn_ids is not extended in this loop, so an object with several slots has all of them
    // carried.
    if (std::find(drawn_ids.begin(), drawn_ids.end(), s.object_id) != drawn_ids.end()) continue;
    const auto record = std::find_if(
        frame.visibility.begin(), frame.visibility.end(),
        [&](const visibility_record& r) { return r.id == static_cast<uint32_t>(s.object_id); });
    if (record == frame.visibility.end() || record->flag == 0) continue;
    const std::array<double, 3> delta{double{record->position[0]} - s.visibility.position[0],
                                      double{record->position[1]} - s.visibility.position[1],
                                      double{record->position[2]} - s.visibility.position[2]};
    const double distance =
        std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    // Written so that a distance that is not a number also fails. A move of (4, 4, 4) is about 6.9
    // and passes; (8, 1, 0) is about 8.06 and does not.
    if (!(distance <= 8.0)) continue;

    logic_slot carried = s;
    const matrix4 moved = multiply(
        multiply(multiply(new_camera, translation(delta)), old_camera_inverse), to_matrix4(s.pose));
    carried.pose = to_pose(moved);
    carried.visibility = *record;
    carried.visibility_flag = record->flag;
    carried.has_visibility = true;
    carried.carried = true;
    frame.slots.push_back(std::move(carried));
  }
}

}  // namespace history
