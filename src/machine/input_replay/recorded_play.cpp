/*
 * Feeds a loaded recording to the machine: the EEPROM image first, then one input frame per
 * machine frame, and a single RAM comparison at the last one. Only a matching hash sets
 * reached_end_, which the final verdict depends on.
 */
#include "machine/input_replay/recorded_play.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/log/log.h"
#include "machine/karvex.h"

namespace input_replay {

recorded_play::recorded_play(recording&& run, std::string label)
    : frames_(std::move(run.frames)),
      ram_hash_(run.ram_hash),
      eeprom_(std::move(run.eeprom)),
      label_(std::move(label)) {}

void recorded_play::start(karvex& machine) {
  // A recording without an image leaves the board's EEPROM contents alone.
  if (eeprom_.size() != eeprom_bytes) return;
  const std::span<const uint8_t, eeprom_image_bytes> image(eeprom_.data(), eeprom_image_bytes);
  // A board with no EEPROM of its own takes the image in its substitute bytes instead.
  if (eeprom_words* words = machine.eeprom()) {
    load_eeprom_image(*words, image);
  } else {
    std::copy(image.begin(), image.end(), machine.substitute_eeprom().begin());
  }
}

input_frame recorded_play::script_inputs(int frame) {
  if (frame < 1 || static_cast<size_t>(frame) > frames_.size()) return {};
  // Frame numbers start at 1, so frame 1 reads index 0, and with 600 frames number 601 is already
  // neutral.
  return frames_[static_cast<size_t>(frame) - 1];
}

std::string recorded_play::check_frame(int frame, karvex& machine) {
  // The hash describes only the state after the last frame, so earlier frames pass unchecked.
  if (frame < 1 || static_cast<size_t>(frame) != frames_.size()) return {};
  if (ram_hash(machine) != ram_hash_)
    return label_ + " recording diverged: RAM hash differs from the recorded run's at its last frame";
  reached_end_ = true;
  return {};
}

std::string recorded_play::verdict() {
  if (reached_end_) return {};
  return label_ + " recording: the run ended before the recording's last frame";
}

int recorded_play::frame_limit() {
  // The reader accepts at most 1000000 frames, so a parsed recording's count fits an int.
  return static_cast<int>(frames_.size());
}

std::unique_ptr<game::auto_play> make_recorded_play(const char* path, std::string_view game_id,
                                                    const std::string& label) {
  recording run;
  const std::string error = read_file(path, game_id, run);
  if (!error.empty()) {
    log_event("input replay", "%s recording scenario (run from the repository's folder): %s\n",
              label.c_str(), error.c_str());
    return nullptr;
  }
  // The frames are moved into the player, not copied; run is not used afterwards.
  return std::make_unique<recorded_play>(std::move(run), label);
}

}  // namespace input_replay
