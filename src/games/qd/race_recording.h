// Race recording: the recorded race a replay plays back (per machine frame a
// record with its RAM hash, a replay scene and, for re-running the race, the
// frame's inputs, link block and sound-board replies), the recorder that
// fills it from the live machine's hooks within a byte budget, and the
// checkpoints a re-run restarts from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/devices/link_block.h"
#include "board/game/input_frame.h"
#include "machine/karvex.h"

namespace race_replay {

// What the recorder charges against its budget for each allocation.
inline constexpr uint64_t frame_record_charge = 40;  // one slot of the frame vector
inline constexpr uint64_t frame_inputs_charge = 80;
inline constexpr uint64_t link_event_charge = 4112;
inline constexpr uint64_t sound_reply_charge = 8;  // one slot of a frame's reply vector
// Scenes are accounted apart, against this many bytes.
inline constexpr uint64_t scene_budget = 0x20000000;
// The racing host's budget for frame records and simulation data.
inline constexpr uint64_t recording_limit = 0x8000000;
// At most this many checkpoints are kept.
inline constexpr size_t max_checkpoints = 8;

// The link block as it stood after a frame's exchange.
struct link_event {
  link_block_state block;
};

// A frame's simulation data.
struct frame_inputs {
  input_replay::input_frame input;
  uint8_t look_back = 0;  // 0 while the free camera is on
  std::unique_ptr<link_event> link;
  // Bytes the main CPU took from the sound board: scanline | byte << 32.
  std::vector<uint64_t> sound_replies;
};

struct replay_frame {
  uint64_t frame = 0;     // the live machine's frame number when the frame began
  uint64_t ram_hash = 0;  // after the frame; 0 until the record is closed
  std::shared_ptr<const karvex::render_scene> scene;
  std::unique_ptr<frame_inputs> inputs;
};

// A machine state a re-run can restart from, at a number of frame records.
struct checkpoint {
  uint64_t position = 0;
  std::function<bool(karvex&)> restore;
};

struct race_recording {
  uint64_t scene_bytes = 0;
  std::shared_ptr<const karvex::render_scene> first_scene;
  std::vector<replay_frame> frames;
  std::vector<checkpoint> checkpoints;
  std::function<bool(karvex&)> start_checkpoint;
};

// Appends a checkpoint; past max_checkpoints removes the one whose
// neighbours lie closest together (the first's gap is its successor's
// position, the newest is never removed, the earliest wins a tie).
void add_checkpoint(std::vector<checkpoint>& list, checkpoint added);

// The recorder on the live machine. Every operation returns an error text,
// empty on success; the first failure is kept in `status` and returned by
// every later step.
struct race_recorder {
  karvex* machine = nullptr;
  std::shared_ptr<race_recording> recording;
  uint64_t limit = recording_limit;
  bool capture_scenes = true;
  bool record_inputs = false;
  uint64_t used = 0;
  bool active = false;
  bool in_frame = false;
  std::string status;

  // A new recording on the machine: its first scene, the hooks.
  std::string start();
  // Opens the record of the frame the machine is about to run.
  std::string begin_frame();
  // Closes it after the frame: the RAM hash and the frame's scene.
  std::string end_frame();
  // Room for one more frame record within the budget.
  bool reserve_frames();
  // The reply and link hooks on the machine, each holding this recorder
  // (which stays where it is while they are attached).
  void attach_hooks();
  // Off the machine, the recording kept.
  void detach();
  // A checkpoint at the current number of frame records.
  void add_checkpoint(std::function<bool(karvex&)> restore);

  // What the hooks record.
  void record_reply(uint64_t frame, int line, uint8_t byte);
  void record_link(uint64_t frame, const kxcomm& link);

 private:
  // Charges `bytes`, or sets `status` and answers false.
  bool charge(uint64_t bytes);
  // The open record of frame `frame`, or null.
  frame_inputs* open_record(uint64_t frame);
};

}  // namespace race_replay
