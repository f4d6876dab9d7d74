// The interface of scripted-input players: a player gives each machine frame's
// inputs, checks the run as it goes and gives the final verdict.
#pragma once

#include <string>

#include "board/game/input_frame.h"

class karvex;

namespace game {

class auto_play {
 public:
  virtual ~auto_play() = default;
  // Called when the scenario starts; does nothing by default.
  virtual void start(karvex& machine);
  // The scripted inputs of a 1-based frame number.
  virtual input_replay::input_frame script_inputs(int frame) = 0;
  // The inputs to apply; by default the scripted ones.
  virtual input_replay::input_frame inputs(int frame, karvex& machine);
  // A failure text, empty while the run is on course.
  virtual std::string check_frame(int frame, karvex& machine);
  // The final failure text, empty when the run passed.
  virtual std::string verdict();
  // How many frames the run may last; 0 for no limit.
  virtual int frame_limit();
};

}  // namespace game
