/*
 * Copies a picture through a render state whose uniforms hold a colour matrix and a gamma, or
 * plainly when nothing is to change or no state can be made. The state and the values last
 * uploaded are kept for one renderer at a time. The release destroys the state through that
 * renderer, so it must run while the renderer still exists.
 */
#include "host/render/colour_pass.h"

#include <cmath>

#include "base/log/log.h"
#include "kx_host_render_shaders.h"

const std::array<crt_colour_mode, crt_colour_mode_count> crt_colour_modes{{
    {"Off", 0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"Orva arcade (ARI, 9300 K)",
     2.5f,
     {1.3272128f, -0.3802109f, -0.1003608f, -0.0241849f, 0.9544506f, 0.0807359f, -0.0239586f,
      -0.0409736f, 1.4076564f}},
    {"Studio monitor (9300 K)",
     2.25f,
     {0.9241392f, -0.0690701f, -0.0084279f, 0.0231962f, 0.9729222f, 0.0148832f, -0.0054876f,
      0.0098221f, 1.3383898f}},
    {"BT.601 NTSC (9300 K, Japan)",
     0.0f,
     {0.7822491f, 0.0506169f, 0.0137752f, 0.0147969f, 0.9741745f, 0.0220302f, -0.0013501f,
      -0.0044077f, 1.348482f}},
    {"BT.601 NTSC (6500 K, US)",
     0.0f,
     {0.9395421f, 0.0501814f, 0.0102766f, 0.0177722f, 0.9657929f, 0.0164349f, -0.0016216f,
      -0.0043697f, 1.0059913f}},
    {"BT.601 PAL (6500 K, Europe, Australia)",
     0.0f,
     {1.0440432f, -0.0440432f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0117934f, 0.9882066f}},
}};

colour_uniforms make_colour_uniforms(int mode, int brightness, int gamma) {
  // A mode outside the table takes row 0, whose matrix changes nothing.
  const crt_colour_mode& row =
      crt_colour_modes[mode >= 0 && mode < crt_colour_mode_count ? mode : 0];
  // The percentage is raised to 2.2 before it scales the matrix: 50 gives about 0.22, 100 gives 1.
  const float k = std::pow(static_cast<float>(brightness) / 100.0f, 2.2f);
  float g = row.decode_gamma;
  // At 100 the row's own value stays, even 0. Otherwise 0 counts as 2.2 and the setting divides
  // it: 2.5 at 125 gives 2.0, and 0 at 110 also gives 2.0.
  if (gamma != 100) {
    const float power = row.decode_gamma > 0.0f ? row.decode_gamma : 2.2f;
    g = power / (static_cast<float>(gamma) / 100.0f);
  }
  colour_uniforms block{};
  float* rows[3] = {block.first, block.second, block.third};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rows[i][j] = row.matrix[i * 3 + j] * k;
  }
  // The matrix fills three places of each row; the gamma travels in the first row's fourth.
  block.first[3] = g;
  return block;
}

bool colour_pass::draw(kxr::renderer& renderer, kxr::texture* picture, const SDL_FRect* destination,
                       int mode, int brightness, int gamma) {
  if (brightness == 100 && gamma == 100 && mode <= 0)
    return renderer.copy(picture, nullptr, destination);
  if (!make_state(renderer)) return renderer.copy(picture, nullptr, destination);
  if (mode != cached_mode_ || brightness != cached_brightness_ || gamma != cached_gamma_) {
    const colour_uniforms block = make_colour_uniforms(mode, brightness, gamma);
    if (!renderer.set_render_state_uniforms(state_, &block, sizeof block)) return false;
    // Remembered only after the upload succeeded, so a failed one is tried again at the next draw.
    cached_mode_ = mode;
    cached_brightness_ = brightness;
    cached_gamma_ = gamma;
  }
  if (!renderer.set_render_state(state_)) return false;
  const bool drawn = renderer.copy(picture, nullptr, destination);
  // Reset even when the copy failed, or later drawing would go through this state too.
  const bool reset = renderer.set_render_state(nullptr);
  return drawn && reset;
}

bool colour_pass::make_state(kxr::renderer& renderer) {
  if (state_ && renderer_ == &renderer) return true;
  if (renderer_ != &renderer) {
    // Whatever is kept belongs to the earlier renderer.
    failed_ = false;
    cached_mode_ = -1;
    state_ = nullptr;
  } else if (failed_) {
    return false;
  }
  renderer_ = &renderer;
  const char* reason = "SDL's GPU renderer only";
  if (renderer.gpu_device()) {
    state_ = renderer.create_render_state({kx_host_render_shaders::colour_pass, 0});
    if (state_) return true;
    reason = SDL_GetError();
  }
  log_event("display", "CRT colours, brightness and gamma: not on this renderer (%s)\n", reason);
  // Remembered so that later draws on this renderer go straight to the plain copy and the message
  // is not logged each time.
  failed_ = true;
  return false;
}

void colour_pass::release() {
  if (state_ && renderer_) renderer_->destroy_render_state(state_);
  state_ = nullptr;
  renderer_ = nullptr;
  // A state made after this has no uniforms yet; -1 matches no row of the table, so the next draw
  // uploads them.
  cached_mode_ = -1;
}
