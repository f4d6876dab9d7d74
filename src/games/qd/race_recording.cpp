// The race recorder: frame records opened and closed round each live
// machine frame, the simulation data the board's hooks report during it, the
// scenes after it, and the byte budgets that end a long recording instead of
// exhausting memory.
#include "games/qd/race_recording.h"

#include <new>

#include "board/devices/link_block.h"
#include "machine/input_replay/board_frames.h"
#include "machine/input_replay/recording.h"
#include "machine/replay_scenes.h"

namespace race_replay {

namespace {

// Builds a race_recording one machine frame at a time. After start, each frame is bracketed by
// begin_frame, which appends a record and stores the inputs, and end_frame, which adds the RAM
// hash and the scene; in between, the board's hooks add link and sound data to the open record.
// The first error stays in status and stops further recording, and since the hooks cannot return
// errors, theirs surface at end_frame. Frame and event storage is charged against limit, while
// scenes have a budget of their own.
constexpr const char* allocation_failed = "replay recording allocation failed";
constexpr const char* limit_reached = "replay recording memory limit reached";
constexpr const char* outside_frame = "replay event outside its frame";

}  // namespace

void add_checkpoint(std::vector<checkpoint>& list, checkpoint added) {
  list.push_back(std::move(added));
  if (list.size() <= max_checkpoints) return;
  const size_t n = list.size();
  // Thins the list by dropping the entry whose removal leaves the smallest gap. Index 0 is judged
  // by the gap from position 0 to the second entry, and the newest entry is never a candidate. For
  // 200, 300, 400, 500 the start value is 300, index 1 gives 400 - 200 = 200, and 300 is dropped.
  // On a tie the earlier entry goes.
  size_t removed = 0;
  uint64_t smallest = list[1].position;
  for (size_t i = 1; i + 1 < n; ++i) {
    const uint64_t gap = list[i + 1].position - list[i - 1].position;
    if (gap < smallest) {
      smallest = gap;
      removed = i;
    }
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(removed));
}

bool race_recorder::charge(uint64_t bytes) {
  // Testing used > limit first keeps the subtraction from wrapping. An earlier status is kept, so
  // the first cause is the one reported.
  if (used > limit || limit - used < bytes) {
    if (status.empty()) status = limit_reached;
    return false;
  }
  used += bytes;
  return true;
}

std::string race_recorder::start() {
  karvex& m = *machine;
  // Tested before anything is reset, so a refused start leaves the previous recording intact.
  if (active || (record_inputs && (m.link_replay_hook || m.link_record_hook || m.uart_replay_hook ||
                                   m.uart_record_hook))) {
    return "replay recording hooks are already in use";
  }
  recording.reset();
  used = 0;
  status.clear();
  try {
    recording = std::make_shared<race_recording>();
  } catch (const std::bad_alloc&) {
    return allocation_failed;
  }
  if (capture_scenes) {
    std::shared_ptr<const karvex::render_scene> scene;
    uint64_t size = 0;
    std::string error;
    try {
      error = karvex::capture_replay_scene(m, scene, size);
    } catch (const std::bad_alloc&) {
      error = "replay scene recording allocation failed";
    }
    // Returning here leaves active false and no hooks attached, so begin_frame will refuse to run.
    if (!error.empty()) return error;
    recording->first_scene = std::move(scene);
    recording->scene_bytes = size;
    m.set_record_logic_frames(true);
  }
  active = true;
  if (record_inputs) attach_hooks();
  return {};
}

bool race_recorder::reserve_frames() {
  if (!status.empty()) return false;
  std::vector<replay_frame>& frames = recording->frames;
  // Growing here, ahead of begin_frame's emplace_back, means the append itself never has to
  // allocate.
  if (frames.size() < frames.capacity()) return true;
  const uint64_t old_capacity = frames.capacity();
  const uint64_t new_capacity = old_capacity == 0 ? 1 : 2 * old_capacity;
  // Dividing the limit avoids an overflow in the multiplication below. Going from 4 to 8 records
  // needs room for 8 within the whole limit, but charges only the 4 new ones.
  if (limit / frame_record_charge < new_capacity) {
    status = limit_reached;
    return false;
  }
  if (!charge((new_capacity - old_capacity) * frame_record_charge)) return false;
  try {
    frames.reserve(new_capacity);
  } catch (const std::bad_alloc&) {
    status = allocation_failed;
    return false;
  }
  return true;
}

std::string race_recorder::begin_frame() {
  karvex& m = *machine;
  if (!active || in_frame || m.line_counter() != 0) return "invalid replay frame boundary";
  if (!reserve_frames()) return status;
  recording->frames.emplace_back();
  replay_frame& record = recording->frames.back();
  record.frame = m.frame_counter();
  if (record_inputs) {
    if (!status.empty()) return status;
    // Room is tested before the allocation and charged only after it succeeds, so a failed
    // allocation costs nothing.
    if (used > limit || limit - used < frame_inputs_charge) {
      status = limit_reached;
      return status;
    }
    try {
      record.inputs = std::make_unique<frame_inputs>();
    } catch (const std::bad_alloc&) {
      status = allocation_failed;
      return status;
    }
    charge(frame_inputs_charge);
    record.inputs->input = input_replay::board_frame(m);
    // With the free camera on, look-back is stored as 0 whatever the machine reports.
    record.inputs->look_back = m.free_camera_on() ? 0 : (m.look_back() ? 1 : 0);
  }
  in_frame = true;
  return {};
}

frame_inputs* race_recorder::open_record(uint64_t frame) {
  if (!in_frame || recording->frames.empty()) return nullptr;
  replay_frame& record = recording->frames.back();
  // The frame number must match too, so an event reported for a neighbouring frame is not stored
  // in this record.
  if (record.frame != frame || !record.inputs) return nullptr;
  return record.inputs.get();
}

void race_recorder::record_reply(uint64_t frame, int line, uint8_t byte) {
  if (!status.empty()) return;
  frame_inputs* inputs = open_record(frame);
  if (inputs == nullptr) {
    status = outside_frame;
    return;
  }
  std::vector<uint64_t>& replies = inputs->sound_replies;
  if (replies.size() == replies.capacity()) {
    const uint64_t old_capacity = replies.capacity();
    const uint64_t new_capacity = old_capacity == 0 ? 1 : 2 * old_capacity;
    if (limit / sound_reply_charge < new_capacity) {
      status = limit_reached;
      return;
    }
    if (!charge((new_capacity - old_capacity) * sound_reply_charge)) return;
    try {
      replies.reserve(new_capacity);
    } catch (const std::bad_alloc&) {
      status = allocation_failed;
      return;
    }
  }
  // The line takes the low 32 bits and the byte the next 8. Casting to uint32_t first stops a
  // negative line from spreading into the byte: line -1 with byte 0x41 gives 0x41FFFFFFFF.
  replies.push_back(static_cast<uint32_t>(line) | uint64_t{byte} << 32);
}

void race_recorder::record_link(uint64_t frame, const kxcomm& link) {
  if (!status.empty()) return;
  frame_inputs* inputs = open_record(frame);
  if (inputs == nullptr) {
    status = outside_frame;
    return;
  }
  // Playback expects exactly one link exchange in a frame that has one, so a second cannot be
  // represented.
  if (inputs->link) {
    status = "duplicate replay link event";
    return;
  }
  if (used > limit || limit - used < link_event_charge) {
    status = limit_reached;
    return;
  }
  try {
    inputs->link = std::make_unique<link_event>(link_event{link});
  } catch (const std::bad_alloc&) {
    status = allocation_failed;
    return;
  }
  charge(link_event_charge);
}

void race_recorder::attach_hooks() {
  karvex& m = *machine;
  // Both hooks hold this, so the recorder must neither move nor be destroyed before detach clears
  // them.
  m.link_record_hook = [this](uint64_t frame, const kxcomm& link) { record_link(frame, link); };
  m.uart_record_hook = [this](uint64_t frame, int line, uint8_t byte) {
    record_reply(frame, line, byte);
  };
}

void race_recorder::detach() {
  karvex& m = *machine;
  // Clears only what start set up under the same flags, which must therefore not change in
  // between. The recording itself is kept.
  if (record_inputs) {
    m.link_record_hook = nullptr;
    m.uart_record_hook = nullptr;
  }
  if (capture_scenes) m.set_record_logic_frames(false);
  active = false;
  in_frame = false;
}

std::string race_recorder::end_frame() {
  karvex& m = *machine;
  if (!active || !in_frame || m.line_counter() != 0 || recording->frames.empty() ||
      recording->frames.back().frame + 1 != m.frame_counter()) {
    return "invalid replay frame completion";
  }
  // The frame counts as closed even if a check below fails, but not if the boundary test above
  // did.
  in_frame = false;
  if (!status.empty()) return status;
  std::vector<replay_frame>& frames = recording->frames;
  replay_frame& record = frames.back();
  // A machine with a link block must have reported its exchange, and one without must have none;
  // replay_race_frame insists on the same match.
  if (record_inputs && (m.link_block() != nullptr) != (record.inputs && record.inputs->link)) {
    status = "replay link event was not captured";
    return status;
  }
  record.ram_hash = input_replay::ram_hash(m);
  if (capture_scenes) {
    // The preceding scene goes in and the captured one comes out through the same variable. With 1
    // record that is first_scene; with 5 it is the scene of frames[3].
    std::shared_ptr<const karvex::render_scene> scene =
        frames.size() >= 2 ? frames[frames.size() - 2].scene : recording->first_scene;
    uint64_t size = 0;
    try {
      status = karvex::capture_replay_scene(m, scene, size);
    } catch (const std::bad_alloc&) {
      status = "replay scene recording allocation failed";
    }
    if (!status.empty()) return status;
    // Compared without wrapping: the first scene is not checked and may
    // alone be larger than the budget.
    if (size > scene_budget || recording->scene_bytes > scene_budget - size) {
      status = "replay scene recording memory limit reached";
      return status;
    }
    recording->scene_bytes += size;
    record.scene = std::move(scene);
  }
  return status;
}

void race_recorder::add_checkpoint(std::function<bool(karvex&)> restore) {
  // The position is the number of records, so call this between frames: after 600 completed frames
  // it is 600, and restore_checkpoint compares against record 599. Inside an open frame, the
  // unfinished record would be counted too.
  race_replay::add_checkpoint(recording->checkpoints,
                              {recording->frames.size(), std::move(restore)});
}

}  // namespace race_replay
