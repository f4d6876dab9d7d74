// A frame of inputs to the board (see board_inputs.h).
#include "host/controls/board_inputs.h"

#include "machine/karvex.h"
#include "games/game_host/game_host.h"

// Without controls the frame goes back as constructed. Otherwise the named channels take their
// rest value, and unnamed ones keep the default of a new frame.
input_replay::input_frame released_input_frame(const karvex& board) {
  input_replay::input_frame frame;
  if (!board.controls()) return frame;
  for (size_t channel = 0; channel < frame.analog.size(); ++channel)
    if (!board.controls()->analog_names[channel].empty())
      frame.analog[channel] = board.controls()->analog_rest[channel];
  return frame;
}

void write_input_frame(karvex& board, const input_replay::input_frame& frame) {
  // The inputs are active low, so the byte is inverted: 0x01 becomes 0xfe, and no button gives
  // 0xff.
  for (size_t port = 0; port < frame.buttons.size(); ++port)
    board.io_window().inputs.buttons[port] = static_cast<uint8_t>(~frame.buttons[port]);
  for (size_t channel = 0; channel < frame.analog.size(); ++channel) {
    const int32_t value = frame.analog[channel];
    // A value outside the byte range, such as -1, skips the write instead of being truncated.
    if (value >= 0 && value <= 255)
      board.io_window().set_analog(static_cast<int>(channel), static_cast<uint8_t>(value));
  }
}

void deliver_input_frame(karvex& board, game_host& host, input_replay::input_frame& frame) {
  host.before_frame(frame);
  write_input_frame(board, frame);
}
