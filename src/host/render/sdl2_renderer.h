// SDL2's own renderer behind the window's renderer interface: "opengl" where
// there is one, else "software". It has no GPU device and refuses render
// states ("SDL's GPU renderer only").
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/render/renderer.h"

namespace kxr {

class sdl2_renderer final : public renderer {
 public:
  // On a window: SDL's usual choice (which follows SDL_RENDER_DRIVER), or
  // the driver named. Null, with SDL's error, when none can be made.
  static std::unique_ptr<sdl2_renderer> create(SDL_Window* window, const char* driver = nullptr);
  // The software renderer drawing into a picture of its own (no window), or
  // into `surface`, which outlives the renderer.
  static std::unique_ptr<sdl2_renderer> create_offscreen(int width, int height);
  static std::unique_ptr<sdl2_renderer> create_on_surface(SDL_Surface* surface);
  ~sdl2_renderer() override;
  sdl2_renderer(const sdl2_renderer&) = delete;
  sdl2_renderer& operator=(const sdl2_renderer&) = delete;

  const char* name() const override;
  int max_texture_size() const override;

  texture* create_texture(pixel_format format, texture_access access, int width,
                          int height) override;
  void destroy_texture(texture* tex) override;
  bool update_texture(texture* tex, const SDL_Rect* area, const void* pixels, int pitch) override;
  bool set_texture_blend(texture* tex, blend_mode mode) override;
  bool set_texture_scale(texture* tex, scale_mode mode) override;

  bool set_target(texture* target) override;
  texture* target() const override { return target_; }
  bool output_size(int& width, int& height) const override;
  bool set_clip(const SDL_Rect* clip) override;
  bool clip(SDL_Rect& clip) const override;
  bool set_logical_size(int width, int height) override;
  void logical_size(int& width, int& height) const override;
  void logical_to_window(float x, float y, int& window_x, int& window_y) const override;

  bool set_draw_colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  bool set_draw_blend(blend_mode mode) override;
  bool clear() override;
  bool fill_rect(const SDL_FRect& rect) override;
  bool copy(texture* tex, const SDL_Rect* source, const SDL_FRect* destination) override;
  bool geometry(texture* tex, std::span<const SDL_Vertex> vertices,
                std::span<const int> indices) override;
  bool read_pixels(const SDL_Rect* area, pixel_format format, void* pixels, int pitch) override;

  bool present() override;
  bool set_vsync(bool on) override;
  bool vsync() const override;

 private:
  sdl2_renderer(SDL_Renderer* renderer, SDL_Surface* surface);
  SDL_Renderer* renderer_;
  SDL_Surface* surface_;  // the offscreen picture, else null
  texture* target_ = nullptr;
  std::string name_;
  int max_texture_size_ = 0;
};

}  // namespace kxr
