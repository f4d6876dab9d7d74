// A scenario player that plays an input recording back frame by frame and,
// at its last frame, compares the board's RAM hash with the recorded one.
// Its messages begin with a label naming the game.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "board/game/auto_play.h"
#include "machine/input_replay/recording.h"

namespace input_replay {

class recorded_play : public game::auto_play {
 public:
  recorded_play(recording&& run, std::string label);

  // Puts the recording's EEPROM image, when it has one, into the board's.
  void start(karvex& machine) override;
  // The recorded frame of a 1-based frame number; a neutral frame outside it.
  input_frame script_inputs(int frame) override;
  // At the last recorded frame: the divergence message when the RAM hash differs.
  std::string check_frame(int frame, karvex& machine) override;
  // Empty once the last frame was reached with the recorded hash.
  std::string verdict() override;
  // The number of recorded frames.
  int frame_limit() override;

 private:
  std::vector<input_frame> frames_;
  uint64_t ram_hash_;
  std::vector<uint8_t> eeprom_;
  std::string label_;
  bool reached_end_ = false;
};

// Reads the recording at `path` for `game_id` into a player; on failure
// logs "<label> recording scenario (run from the repository's folder):
// <error>" and gives none.
std::unique_ptr<game::auto_play> make_recorded_play(const char* path, std::string_view game_id,
                                                    const std::string& label);

}  // namespace input_replay
