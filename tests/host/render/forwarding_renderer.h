// A renderer for tests that passes every operation to another one (SDL2's
// software renderer, say) and claims a GPU device; a test overrides the
// operations it watches or changes.
#pragma once

#include <memory>
#include <span>
#include <utility>

#include "host/render/renderer.h"

namespace kx_test {

// Holds no drawing state of its own: target, clip, logical size and colours live in the inner
// renderer, so setters and getters agree however a test mixes wrapper and inner calls. The
// render-state calls are not forwarded; a test that needs them overrides them.
class forwarding_renderer : public kxr::renderer {
 public:
  // Takes ownership. The pointer must not be null, as the forwarding methods use it unchecked.
  explicit forwarding_renderer(std::unique_ptr<kxr::renderer> to) : inner(std::move(to)) {}
  // Open to derived classes and tests, so an override can do its own counting and then draw
  // through it. It is destroyed together with the wrapper.
  std::unique_ptr<kxr::renderer> inner;

  const char* name() const override { return "gpu"; }
  int max_texture_size() const override { return 0; }
  // A non-null token made from the wrapper's own address, enough for code that only asks whether a
  // device exists. There is no device behind it, so it must not be passed to real GPU calls.
  gpu::device* gpu_device() const override {
    return reinterpret_cast<gpu::device*>(const_cast<forwarding_renderer*>(this));
  }
  // The texture belongs to the inner renderer, so it has to be destroyed before the wrapper goes.
  kxr::texture* create_texture(kxr::pixel_format f, kxr::texture_access a, int w, int h) override {
    return inner->create_texture(f, a, w, h);
  }
  void destroy_texture(kxr::texture* t) override { inner->destroy_texture(t); }
  bool update_texture(kxr::texture* t, const SDL_Rect* r, const void* p, int pitch) override {
    return inner->update_texture(t, r, p, pitch);
  }
  bool set_texture_blend(kxr::texture* t, kxr::blend_mode m) override {
    return inner->set_texture_blend(t, m);
  }
  bool set_texture_scale(kxr::texture* t, kxr::scale_mode m) override {
    return inner->set_texture_scale(t, m);
  }
  bool set_target(kxr::texture* t) override { return inner->set_target(t); }
  kxr::texture* target() const override { return inner->target(); }
  bool output_size(int& w, int& h) const override { return inner->output_size(w, h); }
  bool set_clip(const SDL_Rect* c) override { return inner->set_clip(c); }
  bool clip(SDL_Rect& c) const override { return inner->clip(c); }
  bool set_logical_size(int w, int h) override { return inner->set_logical_size(w, h); }
  void logical_size(int& w, int& h) const override { inner->logical_size(w, h); }
  // The inner renderer does the conversion, using the logical size that set_logical_size() passed
  // on to it.
  void logical_to_window(float x, float y, int& wx, int& wy) const override {
    inner->logical_to_window(x, y, wx, wy);
  }
  bool set_draw_colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override {
    return inner->set_draw_colour(r, g, b, a);
  }
  bool set_draw_blend(kxr::blend_mode m) override { return inner->set_draw_blend(m); }
  bool clear() override { return inner->clear(); }
  bool fill_rect(const SDL_FRect& r) override { return inner->fill_rect(r); }
  bool copy(kxr::texture* t, const SDL_Rect* s, const SDL_FRect* d) override {
    return inner->copy(t, s, d);
  }
  bool geometry(kxr::texture* t, std::span<const SDL_Vertex> v, std::span<const int> i) override {
    return inner->geometry(t, v, i);
  }
  bool read_pixels(const SDL_Rect* r, kxr::pixel_format f, void* p, int pitch) override {
    return inner->read_pixels(r, f, p, pitch);
  }
  bool present() override { return inner->present(); }
  bool set_vsync(bool on) override { return inner->set_vsync(on); }
  bool vsync() const override { return inner->vsync(); }
};

}  // namespace kx_test
