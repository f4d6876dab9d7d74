/*
 * Works out which part of the output a logical picture fills, and gives the answers of a renderer
 * without a GPU device. Those refuse with a reason in SDL's error text, but destroying a state
 * does nothing and setting a null state succeeds, so shared drawing code can unset one on either
 * kind of renderer.
 */
#include "host/render/renderer.h"

#include <cmath>

namespace kxr {

// As SDL's logical size letterboxes: the largest centred rectangle of the
// logical shape, its long side the output's and its short side cut down to
// whole pixels.
bool renderer::logical_rect(SDL_FRect& rect) const {
  int width = 0;
  int height = 0;
  if (!output_size(width, height) || width <= 0 || height <= 0) return false;
  int logical_w = 0;
  int logical_h = 0;
  logical_size(logical_w, logical_h);
  rect = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  if (logical_w <= 0 || logical_h <= 0) return true;
  const float want = static_cast<float>(logical_w) / static_cast<float>(logical_h);
  const float have = static_cast<float>(width) / static_cast<float>(height);
  // Shapes this close count as equal, so float error can't floor a pixel off a full picture.
  if (std::fabs(want - have) < 0.0001f) return true;
  if (want > have) {
    rect.h = std::floor(static_cast<float>(logical_h) * (rect.w / static_cast<float>(logical_w)));
    rect.y = std::floor((static_cast<float>(height) - rect.h) / 2.0f);
  } else {
    // A 640 x 480 picture in 1920 x 1080 gets the width 640 x 2.25 = 1440 and starts at x = 240.
    rect.w = std::floor(static_cast<float>(logical_w) * (rect.h / static_cast<float>(logical_h)));
    rect.x = std::floor((static_cast<float>(width) - rect.w) / 2.0f);
  }
  return true;
}

texture* renderer::wrap_gpu_texture(gpu::texture*) {
  SDL_SetError("no GPU device on this renderer");
  return nullptr;
}

render_state* renderer::create_render_state(const render_state_info&) {
  SDL_SetError("SDL's GPU renderer only");
  return nullptr;
}

void renderer::destroy_render_state(render_state*) {}

bool renderer::set_render_state_uniforms(render_state*, const void*, uint32_t) {
  SDL_SetError("SDL's GPU renderer only");
  return false;
}

bool renderer::set_render_state(render_state* state) {
  if (!state) return true;
  SDL_SetError("SDL's GPU renderer only");
  return false;
}

}  // namespace kxr
