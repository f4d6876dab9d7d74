// The session's virtual test controllers: up to four SDL virtual joysticks
// described as gamepads ("Split-screen regression pad", vendor 0x1209,
// product 0x0001, 6 axes and 26 buttons), attached, pressed and detached by
// the test timeline. SDL2's gamepad mapping covers buttons 0 to 20 only, so
// a test pad's buttons 21 to 25 never arrive as gamepad buttons.
#pragma once

#include <SDL.h>

#include <array>
#include <string>

class session_test_pads {
 public:
  static constexpr int count = 4;
  static constexpr const char* name = "Split-screen regression pad";

  session_test_pads() = default;
  ~session_test_pads();
  session_test_pads(const session_test_pads&) = delete;
  session_test_pads& operator=(const session_test_pads&) = delete;

  // Attaches test pads into the first `wanted` slots that have none, then
  // drops the pending joystick-added, gamepad-added and gamepad-remapped
  // events. False, with `error` (SDL's), when an attach failed.
  bool attach(int wanted, std::string& error);
  // The instance id of test pad `pad` (0 to 3), -1 when it has none.
  SDL_JoystickID id(int pad) const { return valid(pad) ? ids_[static_cast<size_t>(pad)] : -1; }
  // Test pad `pad` opened as a joystick (kept), and also as a gamepad when
  // `gamepad`. False, with `error`, when it has no pad or an open failed.
  bool open(int pad, bool gamepad, std::string& error);
  // One button of test pad `pad` pressed or released on its open joystick
  // (opened as a gamepad first), the joysticks updated so that the events
  // follow. False, with `error`.
  bool set_button(int pad, int button, bool pressed, std::string& error);
  bool set_axis(int pad, int axis, int value, std::string& error);
  // Test pad `pad` detached by its device index and its slot cleared.
  bool detach(int pad, std::string& error);
  // Every gamepad and joystick the test pads opened closed, every test pad
  // detached. False, with `error`, when a detach failed (the others still are).
  bool detach_all(std::string& error);

 private:
  static bool valid(int pad) { return pad >= 0 && pad < count; }
  void close_open();

  std::array<SDL_JoystickID, count> ids_{-1, -1, -1, -1};
  // The one test pad open for the runner's own presses.
  int open_pad_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  SDL_GameController* gamepad_ = nullptr;
};
