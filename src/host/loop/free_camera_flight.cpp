// The free camera's keyboard flight (see free_camera_flight.h).
#include "host/loop/free_camera_flight.h"

#include <SDL.h>

#include <algorithm>

namespace {

constexpr double move_per_second = 35.0;
constexpr double turn_per_second = 1.5;

}  // namespace

free_camera_step free_camera_flight(std::span<const uint8_t> keys, double seconds) {
  // Gives 1 or 0 so that opposite keys cancel when subtracted. A scancode beyond the span counts
  // as released, which makes an empty keyboard state valid.
  const auto held = [keys](SDL_Scancode code) -> double {
    const auto index = static_cast<size_t>(code);
    return index < keys.size() && keys[index] ? 1.0 : 0.0;
  };
  // The cap keeps a long pass from making the camera jump: at most 3.5 units, or 14 with Shift. A
  // negative time counts as zero.
  const double dt = std::clamp(seconds, 0.0, 0.1);
  // Shift scales only the moves; the turn rates below ignore it.
  const double speed =
      held(SDL_SCANCODE_LSHIFT) != 0.0 || held(SDL_SCANCODE_RSHIFT) != 0.0 ? 4.0 : 1.0;
  const double move = move_per_second * speed * dt;
  free_camera_step step;
  step.forward = static_cast<float>((held(SDL_SCANCODE_W) - held(SDL_SCANCODE_S)) * move);
  step.sideways = static_cast<float>((held(SDL_SCANCODE_D) - held(SDL_SCANCODE_A)) * move);
  step.up = static_cast<float>((held(SDL_SCANCODE_E) - held(SDL_SCANCODE_Q)) * move);
  step.yaw = static_cast<float>((held(SDL_SCANCODE_RIGHT) - held(SDL_SCANCODE_LEFT)) *
                                turn_per_second * dt);
  step.pitch =
      static_cast<float>((held(SDL_SCANCODE_UP) - held(SDL_SCANCODE_DOWN)) * turn_per_second * dt);
  return step;
}
