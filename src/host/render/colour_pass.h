// The colour pass: the last draw of the game picture into the window, routed
// through a fragment shader that imitates an arcade or studio monitor's
// colours (the CRT colour mode) and applies the player's brightness and
// gamma. Drawn plainly when the three settings change nothing or the
// renderer has no render states. One per window renderer, main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "host/render/renderer.h"

struct crt_colour_mode {
  const char* name;    // the value text of the menu's "CRT colours" setting
  float decode_gamma;  // 0: decode with the sRGB curve
  float matrix[9];     // linear RGB in -> linear RGB out, row by row
};
inline constexpr int crt_colour_mode_count = 6;
extern const std::array<crt_colour_mode, crt_colour_mode_count> crt_colour_modes;

// The shader's uniform block: three vectors (row 0 x k, g), (row 1 x k, 0),
// (row 2 x k, 0) with k = (brightness / 100)^2.2 and g the decode gamma (the
// row's when gamma is 100, else the row's power or 2.2 divided by gamma / 100).
// A mode outside 0..5 uses row 0.
struct colour_uniforms {
  float first[4];
  float second[4];
  float third[4];
};
colour_uniforms make_colour_uniforms(int mode, int brightness, int gamma);

class colour_pass {
 public:
  colour_pass() = default;
  colour_pass(const colour_pass&) = delete;
  colour_pass& operator=(const colour_pass&) = delete;

  // Draws `picture` into `destination` (null: the whole target). Plain when
  // mode <= 0 and brightness and gamma are 100, or when the renderer cannot
  // run the shader; false when a draw failed (SDL's error says why).
  bool draw(kxr::renderer& renderer, kxr::texture* picture, const SDL_FRect* destination, int mode,
            int brightness, int gamma);
  // The render state for this renderer; one message on the first failure,
  // after which the renderer draws plainly without another attempt.
  bool make_state(kxr::renderer& renderer);
  // Drops the render state; called before the renderer is shut down.
  void release();
  // The renderer could not run the shader: colours are drawn plainly.
  bool gave_up() const { return failed_; }

 private:
  kxr::render_state* state_ = nullptr;
  kxr::renderer* renderer_ = nullptr;
  bool failed_ = false;
  int cached_mode_ = -1;
  int cached_brightness_ = 0;
  int cached_gamma_ = 0;
};
