/*
 * Keeps up to four virtual SDL pads and feeds them button and axis changes. Pads are remembered by
 * instance id, and the device index SDL wants is looked up at each use, because indices shift as
 * devices come and go. One pad at a time is held open, and a press on another pad closes the
 * first.
 */
#include "host/session/session_test_pads.h"

namespace {

// The device index of the joystick with instance id `id`, -1 when none.
int device_index_of(SDL_JoystickID id) {
  for (int index = 0; index < SDL_NumJoysticks(); ++index)
    if (SDL_JoystickGetDeviceInstanceID(index) == id) return index;
  return -1;
}

bool sdl_failed(std::string& error) {
  error = SDL_GetError();
  return false;
}

}  // namespace

// The handles are closed here, so SDL's joystick part must still be running. A destructor can't
// report the error, so it is dropped.
session_test_pads::~session_test_pads() {
  std::string ignored;
  detach_all(ignored);
}

bool session_test_pads::attach(int wanted, std::string& error) {
  // With pads 0 and 1 attached, a wanted 3 adds only pad 2. A failure leaves the pads attached
  // before it in place.
  for (int pad = 0; pad < wanted && pad < count; ++pad) {
    SDL_JoystickID& id = ids_[static_cast<size_t>(pad)];
    if (id >= 0) continue;
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    description.naxes = 6;
    description.nbuttons = 26;
    description.vendor_id = 0x1209;
    description.product_id = 0x0001;
    description.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&description);
    if (index < 0) return sdl_failed(error);
    id = SDL_JoystickGetDeviceInstanceID(index);
  }
  // The pump queues the pending events first, so that the flushes find them. They drop these event
  // types for every device.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_JOYDEVICEADDED);
  SDL_FlushEvent(SDL_CONTROLLERDEVICEADDED);
  SDL_FlushEvent(SDL_CONTROLLERDEVICEREMAPPED);
  return true;
}

bool session_test_pads::open(int pad, bool gamepad, std::string& error) {
  if (id(pad) < 0) {
    error = "no test pad " + std::to_string(pad + 1);
    return false;
  }
  if (open_pad_ != pad) {
    close_open();
    const int index = device_index_of(id(pad));
    joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick_) return sdl_failed(error);
    // Set only after the open succeeded, so a failed open is tried again next time.
    open_pad_ = pad;
  }
  if (gamepad && !gamepad_) {
    const int index = device_index_of(id(pad));
    gamepad_ = index >= 0 ? SDL_GameControllerOpen(index) : nullptr;
    if (!gamepad_) return sdl_failed(error);
  }
  return true;
}

bool session_test_pads::set_button(int pad, int button, bool pressed, std::string& error) {
  if (!open(pad, true, error)) return false;
  if (SDL_JoystickSetVirtualButton(joystick_, button, pressed ? 1 : 0) != 0)
    return sdl_failed(error);
  SDL_JoystickUpdate();
  return true;
}

bool session_test_pads::set_axis(int pad, int axis, int value, std::string& error) {
  if (!open(pad, true, error)) return false;
  // The value is narrowed to 16 bits, so callers keep it within -32768 to 32767.
  if (SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value)) != 0)
    return sdl_failed(error);
  SDL_JoystickUpdate();
  return true;
}

void session_test_pads::close_open() {
  if (gamepad_) SDL_GameControllerClose(gamepad_);
  if (joystick_) SDL_JoystickClose(joystick_);
  gamepad_ = nullptr;
  joystick_ = nullptr;
  open_pad_ = -1;
}

bool session_test_pads::detach(int pad, std::string& error) {
  if (id(pad) < 0) {
    error = "no test pad " + std::to_string(pad + 1);
    return false;
  }
  // The handles go before the device they belong to.
  if (open_pad_ == pad) close_open();
  const int index = device_index_of(id(pad));
  // Cleared even if the detach below fails, so the slot can take a new pad.
  ids_[static_cast<size_t>(pad)] = -1;
  if (index < 0 || SDL_JoystickDetachVirtual(index) != 0) return sdl_failed(error);
  return true;
}

// Goes on past a failure; `error` keeps the last one's text.
bool session_test_pads::detach_all(std::string& error) {
  close_open();
  bool good = true;
  for (int pad = 0; pad < count; ++pad) {
    if (id(pad) < 0) continue;
    std::string failure;
    if (!detach(pad, failure)) {
      error = failure;
      good = false;
    }
  }
  return good;
}
