/*
 * Counts the machine frames for a scripted player, with prepare and after_frame meant to be called
 * in turn around each one. Without a player both do nothing.
 */
#include "host/recordings/scenario_run.h"

#include "machine/karvex.h"

void scenario_run::attach(std::unique_ptr<game::auto_play> player, karvex& board) {
  player_ = std::move(player);
  frames_ = 0;
  judged_ = false;
  if (player_) player_->start(board);
}

void scenario_run::prepare(karvex& board) {
  if (!player_) return;
  // Frames count from 1, and the count rises only after the frame ran, so inputs and check get the
  // same number.
  const input_replay::input_frame frame = player_->inputs(frames_ + 1, board);
  auto& buttons = board.io_window().inputs.buttons;
  for (size_t port = 0; port < buttons.size(); ++port)
    buttons[port] = static_cast<uint8_t>(~frame.buttons[port]);
  for (size_t channel = 0; channel < frame.analog.size(); ++channel) {
    const int32_t value = frame.analog[channel];
    if (value >= 0 && value <= 255)
      board.io_window().set_analog(static_cast<int>(channel), static_cast<uint8_t>(value));
  }
}

std::string scenario_run::after_frame(karvex& board) {
  if (!player_) return {};
  frames_ += 1;
  std::string failure = player_->check_frame(frames_, board);
  if (!failure.empty()) return failure;
  const int limit = player_->frame_limit();
  // The verdict is asked for once; a limit of 0 or less means none.
  if (judged_ || limit <= 0 || frames_ < limit) return {};
  judged_ = true;
  return player_->verdict();
}
