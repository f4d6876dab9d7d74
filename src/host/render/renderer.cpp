#include "host/render/renderer.h"

namespace kxr {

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
