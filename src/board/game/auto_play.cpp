/*
 * Supplies a scripted player's defaults: the script's inputs pass through unchanged and the checks
 * report no failure.
 */
#include "board/game/auto_play.h"

namespace game {

void auto_play::start(karvex&) {}

input_replay::input_frame auto_play::inputs(int frame, karvex&) {
  return script_inputs(frame);
}

std::string auto_play::check_frame(int, karvex&) {
  return {};
}

std::string auto_play::verdict() {
  return {};
}

int auto_play::frame_limit() {
  return 0;
}

}  // namespace game
