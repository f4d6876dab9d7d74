// Our renderer on the Vulkan layer ("gpu"): the window's renderer with a GPU
// device that the 3D may share, render states (fragment shaders of the
// host's own passes), and ABGR8888 textures over the device's textures.
//
// It draws every picture into a window picture of the window's drawable size
// and copies that into the swapchain at present, so reading the window back
// reads the picture as drawn; without a window (create_offscreen) the window
// picture is all there is. One frame is in flight: the next frame's first
// command waits for the last one. Draws go through one textured-quad vertex
// shader; nearest copies pick their texels with the picture parts' own rule,
// everything else samples. A swapchain that went out of date or suboptimal
// is made again at the next present; a lost device fails every operation
// from then on with "the GPU device was lost" (lost() says so).
#pragma once

#include <SDL.h>

#include <memory>

#include "host/render/renderer.h"

namespace kxr {

class vk_renderer final : public renderer {
 public:
  // On a window made with SDL_WINDOW_VULKAN, on the device the driver name
  // gives (gpu::create_device: "vulkan" or null). Null, with SDL's error,
  // when none can be made.
  static std::unique_ptr<vk_renderer> create(SDL_Window* window, const char* driver, bool debug);
  // Drawing into a picture of its own, on a device of its own.
  static std::unique_ptr<vk_renderer> create_offscreen(int width, int height, bool debug);
  ~vk_renderer() override;
  vk_renderer(const vk_renderer&) = delete;
  vk_renderer& operator=(const vk_renderer&) = delete;

  const char* name() const override { return "gpu"; }
  int max_texture_size() const override;
  gpu::device* gpu_device() const override;

  texture* create_texture(pixel_format format, texture_access access, int width,
                          int height) override;
  texture* wrap_gpu_texture(gpu::texture* source) override;
  void destroy_texture(texture* tex) override;
  bool update_texture(texture* tex, const SDL_Rect* area, const void* pixels, int pitch) override;
  bool set_texture_blend(texture* tex, blend_mode mode) override;
  bool set_texture_scale(texture* tex, scale_mode mode) override;

  bool set_target(texture* target) override;
  texture* target() const override;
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

  render_state* create_render_state(const render_state_info& info) override;
  void destroy_render_state(render_state* state) override;
  bool set_render_state_uniforms(render_state* state, const void* data, uint32_t bytes) override;
  bool set_render_state(render_state* state) override;

  bool present() override;
  bool set_vsync(bool on) override;
  bool vsync() const override;

  // Whether the device was lost; nothing draws on it any more.
  bool lost() const;
  // Treats the device as lost from now on, as a lost device's first failed
  // call would (the fall-back's tests use it).
  void declare_lost();
  // Swapchains made so far (the first one included).
  int swapchains_made() const;

  struct state;

 private:
  explicit vk_renderer(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace kxr
