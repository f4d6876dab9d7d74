/*
 * Converts between the board's input state and a replay frame, in both directions. Buttons are
 * inverted each way, so a frame taken from the board and applied again restores the same port
 * bytes. Applying stops at the first refusal, with buttons written last, so a refused frame never
 * changes them.
 */
#include "machine/input_replay/board_frames.h"

#include "machine/karvex.h"

namespace input_replay {

input_frame board_frame(const karvex& board) {
  input_frame frame;
  const auto& inputs = board.io_window().inputs;
  // The board holds a pressed button as a 0 bit: port value 0xfe is recorded as 0x01.
  for (size_t port = 0; port < frame.buttons.size(); ++port)
    frame.buttons[port] = static_cast<uint8_t>(~inputs.buttons[port]);
  for (size_t channel = 0; channel < frame.analog.size(); ++channel)
    if (board.io_window().analog_live(static_cast<int>(channel)))
      frame.analog[channel] = inputs.analog[channel];
  if (const auto& state = board.gameplay().state) frame.cheat_bits = state->cheat_bits;
  return frame;
}

std::string apply_frame(karvex& board, const input_frame& frame) {
  const game::gameplay_callbacks& hooks = board.gameplay();
  // Tested before anything is written, so unsupported cheats leave the board untouched.
  if ((frame.cheat_bits & ~hooks.supported_cheats) != 0) return "replay uses unsupported cheats";
  if (hooks.state) {
    hooks.state->cheat_bits = frame.cheat_bits;
  } else if (frame.cheat_bits != 0) {
    return "replay uses unsupported cheats";
  }
  for (size_t channel = 0; channel < frame.analog.size(); ++channel) {
    const int32_t value = frame.analog[channel];
    // A negative value marks a channel that was not driven; the board keeps its present value
    // there.
    if (value < 0) continue;
    // A value above a byte never comes from the reader; it is refused like
    // a channel the board does not serve.
    if (value > 255 ||
        !board.io_window().set_analog(static_cast<int>(channel), static_cast<uint8_t>(value)))
      return "replay uses unavailable analog channel " + std::to_string(channel);
  }
  auto& buttons = board.io_window().inputs.buttons;
  for (size_t port = 0; port < buttons.size(); ++port)
    buttons[port] = static_cast<uint8_t>(~frame.buttons[port]);
  return {};
}

}  // namespace input_replay
