// Display-list write tracking: while the game's code writes a list word by
// word, each word is tied to the game object being drawn (found from the
// writing instruction, its caller on the stack and a register), and the
// game's hooks say what they know of the objects, the camera and the light.
// The 3D walk reads the object numbers and the attached records too.
#include <algorithm>
#include <cstring>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/render3d/render_state.h"

namespace history {

namespace {

using render3d::list_mask;

// Indices into board.v60_registers, where the program counter sits directly after r0-r31.
constexpr int stack_pointer = 31;
constexpr int program_counter = 32;

}  // namespace

// Works in stages: the annotation hook runs first, so attached records stay current even when
// object tracking is off. The switches then decide whether to go on, the writing instruction
// selects a table entry, and that entry yields the object id stored for the word. Once-per-frame
// captures happen on the way.
void frame_history::note_list_write(int list, uint32_t word) {
  list &= 1;
  word &= list_mask;
  list_tracking& tracking = lists[list];
  const game::gameplay_callbacks* hooks = board.gameplay;
  const game::presentation* rules = board.presentation;
  render3d::list_objects* observed =
      board.renderer != nullptr ? &board.renderer->observed_lists[list] : nullptr;

  // A write to word 0 counts as the start of a new list, so the light and camera searches begin
  // again.
  if (word == 0) {
    tracking.light_position.found = false;
    tracking.camera_position.found = false;
    if (observed != nullptr) observed->camera_seen = false;
  }

  if (hooks != nullptr && hooks->annotate_list_word) {
    // Drop what an earlier pass left at this word before asking the hook, which may hand back a
    // different word to attach the records to.
    tracking.word_annotations.erase(word);
    if (observed != nullptr) observed->extra_records.erase(word);
    uint32_t moved = word;
    std::vector<object_record> records = hooks->annotate_list_word(moved);
    moved &= list_mask;
    if (!records.empty()) {
      // The observed list takes its copy first, because the next statement moves the records away.
      if (observed != nullptr) observed->extra_records[moved] = records;
      tracking.word_annotations[moved] = std::move(records);
    } else if (moved != word) {
      // The hook chose another word but had nothing to attach, so old records there must go as
      // well.
      tracking.word_annotations.erase(moved);
      if (observed != nullptr) observed->extra_records.erase(moved);
    }
  }

  // Both branches below return when this is false, which is what allows rules to be dereferenced
  // without a null test further down.
  const bool tracking_on = rules != nullptr && rules->track_lists != 0;
  const bool recording = smoothing() || keeps_logic_frames();
  if (recording) {
    if (!tracking_on) return;
    if (hooks != nullptr && hooks->list_camera) {
      const game::list_camera_record camera = hooks->list_camera(list);
      tracking.captured_camera_valid = camera.valid;
      if (camera.valid) {
        // Rows of [rotation | translation] into rotation columns, then the translation.
        for (int row = 0; row < 3; ++row) {
          for (int column = 0; column < 3; ++column) {
            // Transposes while flattening: rows[0][1] lands at index 3, and the translation
            // rows[2][3] at index 11.
            tracking.captured_camera[column * 3 + row] = camera.rows[row][column];
          }
          tracking.captured_camera[9 + row] = camera.rows[row][3];
        }
      }
    }
  } else {
    const bool object_hooks = hooks != nullptr && (hooks->draw_object || hooks->is_light_object ||
                                                   hooks->is_camera_object);
    if (!object_hooks || !tracking_on) return;
  }

  if (tracking.word_object_ids.size() != list_mask + 1 ||
      tracking.word_kinds.size() != list_mask + 1) {
    // First use, or a size mismatch: every word starts out with object 0, meaning no object.
    tracking.word_object_ids.assign(list_mask + 1, 0);
    tracking.word_kinds.assign(list_mask + 1, 0);
  }
  if (observed != nullptr && observed->object_numbers.size() != list_mask + 1) {
    observed->object_numbers.assign(list_mask + 1, 0);
  }

  // The object: the first table entry for the writing instruction whose caller
  // (the return address on the stack) fits.
  const uint32_t pc = board.v60_registers != nullptr ? board.v60_registers[program_counter] : 0;
  const game::list_annotation* entry = nullptr;
  uint32_t caller = 0;
  bool caller_read = false;
  for (const game::list_annotation& candidate : rules->list_annotations) {
    if (candidate.pc != pc) continue;
    // A candidate with caller 0 accepts any caller. The stack is read at most once per call, and
    // only when a candidate with the right pc needs it. Table order matters, since the first fit
    // wins.
    if (candidate.caller != 0) {
      if (!caller_read) {
        const uint32_t sp = board.v60_registers != nullptr ? board.v60_registers[stack_pointer] : 0;
        caller = board.read_memory32 ? board.read_memory32(sp) : 0;
        caller_read = true;
      }
      if (candidate.caller != caller) continue;
    }
    entry = &candidate;
    break;
  }
  if (entry == nullptr) {
    // Zero the word instead of leaving it, or it would still name the object from an earlier list.
    tracking.word_object_ids[word] = 0;
    tracking.word_kinds[word] = 0;
    if (observed != nullptr) observed->object_numbers[word] = 0;
    return;
  }
  const uint32_t register_value = board.v60_registers != nullptr && entry->register_number < 32
                                      ? board.v60_registers[entry->register_number]
                                      : 0;
  uint32_t id = entry->offset + register_value;
  // For an indirect entry the sum is an address, and the id is the 32-bit value stored there.
  if (entry->indirect != 0) id = board.read_memory32 ? board.read_memory32(id) : 0;
  // The range excludes its last value. Anything outside becomes 1, which marks a word from a known
  // instruction without a usable object; 0 means no entry matched, and real ids are tested from 2
  // up.
  if (id < rules->annotation_range.first || id >= rules->annotation_range.last) id = 1;

  const int64_t now = static_cast<int64_t>(frame());
  // Runs on the first matched write to this list in each frame, so the poses are captured once and
  // the visibility is fetched anew.
  if (tracking.last_noted_frame != now) {
    tracking.list_visibility.clear();
    if (hooks != nullptr && hooks->capture_object_poses) {
      tracking.list_poses = hooks->capture_object_poses();
      // A list is ready for the race replay only with poses to show.
      if (observed != nullptr) observed->poses_captured = !tracking.list_poses.empty();
    }
    tracking.last_noted_frame = now;
  }

  if (recording) {
    // Without a camera hook, 48 raw bytes are copied from work RAM, enough for twelve 32-bit
    // values. They are not rearranged as the hook's rows are, so memory must already hold the
    // layout of captured_camera.
    if (hooks == nullptr || !hooks->list_camera) {
      std::array<uint8_t, 48> bytes{};
      for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = work_byte(rules->camera_address + i);
      std::memcpy(tracking.captured_camera.data(), bytes.data(), bytes.size());
      tracking.captured_camera_valid = true;
    }
    // Asked again on later writes of the frame for as long as the answer is empty, each time with
    // the current word's id.
    if (hooks != nullptr && hooks->object_visibility && tracking.list_visibility.empty()) {
      tracking.list_visibility = hooks->object_visibility(id);
    }
  }

  tracking.word_object_ids[word] = static_cast<int32_t>(id);
  tracking.word_kinds[word] = entry->kind;
  if (observed != nullptr) observed->object_numbers[word] = id;

  if (id >= 2) {
    // The first matching word is kept; later ones are ignored until word 0 is written again.
    if (!tracking.light_position.found && hooks != nullptr && hooks->is_light_object &&
        hooks->is_light_object(id)) {
      tracking.light_position = {word, true};
    }
    if (!tracking.camera_position.found && hooks != nullptr && hooks->is_camera_object &&
        hooks->is_camera_object(id)) {
      tracking.camera_position = {word, true};
      if (observed != nullptr) observed->camera_seen = true;
    }
  }
}

}  // namespace history
