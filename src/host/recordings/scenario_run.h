// A scripted player attached to the single-cabinet loop: it gives each
// machine frame's inputs in place of the players, checks every frame after
// it ran and gives its verdict once its frame limit is reached. A failure
// ends the run (the loop's stop flag) with exit code 1.
#pragma once

#include <memory>
#include <string>

#include "board/game/auto_play.h"

class karvex;

class scenario_run {
 public:
  // Attaches `player` and starts it on the board.
  void attach(std::unique_ptr<game::auto_play> player, karvex& board);
  bool attached() const { return player_ != nullptr; }
  // The next frame's inputs into the board: the three button bytes
  // inverted into its active-low ports, each analog value from 0 on into its
  // channel (the others are left as they are).
  void prepare(karvex& board);
  // After the machine frame: the failure text, empty while the run is on
  // course (the frame's check, then the verdict at the frame limit).
  std::string after_frame(karvex& board);
  // Machine frames run under the player.
  int frames() const { return frames_; }

 private:
  std::unique_ptr<game::auto_play> player_;
  int frames_ = 0;
  bool judged_ = false;
};
