// The window's renderer: the one interface everything that draws in the host
// goes through (the loop's picture, the menu and its overlay, screenshots and
// read-backs, the colour pass). Two renderers stand behind it: SDL2's own
// (sdl2_renderer.h: "opengl" or "software") and ours on the Vulkan layer
// (vk_renderer.h: "gpu"), which alone offers a GPU device and render states.
//
// Every operation that fails returns false (or null) and leaves its reason in
// SDL's error text (SDL_GetError), as SDL's renderer does. Rectangles are in
// target pixels, or in logical units while a logical size is set (the
// picture is then letterboxed into the output, as SDL's logical size does).
// One thread, the one that made it, works a renderer.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <span>

namespace gpu {
struct device;
struct texture;
}  // namespace gpu

namespace kxr {

// ARGB8888: the 32-bit value 0xAARRGGBB per pixel; ABGR8888: 0xAABBGGRR, that
// is bytes R, G, B, A in memory (the Vulkan layer's r8g8b8a8 textures).
enum class pixel_format : uint8_t { argb8888, abgr8888 };
// Streaming textures are written with update_texture; targets are drawn into.
enum class texture_access : uint8_t { streaming, target };
enum class scale_mode : uint8_t { nearest, linear };
// none: the source replaces the destination; alpha: the usual "over" with the
// source's alpha; parts: colour = source x (1 - A) + destination x A, the
// destination's alpha kept (A = the source alpha), the picture parts' rule
// that 0 replaces, 0xff keeps and other values blend; filter: colour =
// source x destination + destination x source (twice their product), the
// destination's alpha kept, which a renderer may refuse; modulate: colour =
// source x destination, the destination's alpha kept.
enum class blend_mode : uint8_t { none, alpha, parts, filter, modulate };

struct texture {
  virtual ~texture() = default;
  pixel_format format = pixel_format::argb8888;
  texture_access access = texture_access::streaming;
  int width = 0;
  int height = 0;
};

// A fragment shader that replaces the renderer's own in the draws made while
// the state is set: SPIR-V with entry "main", sampling the drawn texture at
// (set 0, binding 0) and `extra_samplers` more textures at the bindings
// after it, with the vertex colour at input location 0 and the texture
// coordinate at location 1, and reading a uniform block of at most 64 bytes
// as its push-constant block. The extra samplers read `extra_textures` (one
// per extra sampler; null: the drawn texture) with nearest sampling clamped to
// the edge.
struct texture;
struct render_state_info {
  std::span<const uint32_t> spirv;
  int extra_samplers = 0;
  std::array<texture*, 2> extra_textures{};
};
struct render_state;

class renderer {
 public:
  virtual ~renderer() = default;

  // "gpu", "opengl", "software" ...
  virtual const char* name() const = 0;
  // The widest and tallest texture it makes (0: no limit known).
  virtual int max_texture_size() const = 0;
  // The GPU device the renderer draws on, null for a renderer without one.
  virtual gpu::device* gpu_device() const { return nullptr; }

  // ---- textures
  virtual texture* create_texture(pixel_format format, texture_access access, int width,
                                  int height) = 0;
  // A renderer texture over a texture of the GPU device (R8G8B8A8 with
  // sampler use): ABGR8888, drawn from, never written by the renderer. Only
  // on a renderer with a GPU device.
  virtual texture* wrap_gpu_texture(gpu::texture* source);
  virtual void destroy_texture(texture* tex) = 0;
  // Rows of 32-bit pixels (`pitch` bytes apart) into `area` (null: all).
  virtual bool update_texture(texture* tex, const SDL_Rect* area, const void* pixels,
                              int pitch) = 0;
  virtual bool set_texture_blend(texture* tex, blend_mode mode) = 0;
  virtual bool set_texture_scale(texture* tex, scale_mode mode) = 0;

  // ---- targets, clip and logical size
  // Null: the window (or the offscreen picture).
  virtual bool set_target(texture* target) = 0;
  virtual texture* target() const = 0;
  // The size drawn into: the target's, else the window's in pixels.
  virtual bool output_size(int& width, int& height) const = 0;
  // Null: no clip.
  virtual bool set_clip(const SDL_Rect* clip) = 0;
  // False when no clip is set.
  virtual bool clip(SDL_Rect& clip) const = 0;
  // 0 x 0: none. With one, draws are scaled into the largest centred
  // rectangle of the output that keeps this shape.
  virtual bool set_logical_size(int width, int height) = 0;
  virtual void logical_size(int& width, int& height) const = 0;
  // A point in logical units back to window units (itself without one).
  virtual void logical_to_window(float x, float y, int& window_x, int& window_y) const = 0;
  // The rectangle of the output, in pixels, that the logical size's picture
  // fills (the whole output without one). False when the output size is
  // unknown.
  bool logical_rect(SDL_FRect& rect) const;

  // ---- drawing
  virtual bool set_draw_colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
  virtual bool set_draw_blend(blend_mode mode) = 0;
  // The whole target (the clip ignored, as SDL's clear does) in the draw colour.
  virtual bool clear() = 0;
  virtual bool fill_rect(const SDL_FRect& rect) = 0;
  // `source` null: the whole texture; `destination` null: the whole target.
  virtual bool copy(texture* tex, const SDL_Rect* source, const SDL_FRect* destination) = 0;
  // Triangles of vertices (positions in target units, texture coordinates
  // 0..1, colours multiplied in), three indices each; `tex` may be null.
  virtual bool geometry(texture* tex, std::span<const SDL_Vertex> vertices,
                        std::span<const int> indices) = 0;
  // The target's pixels in `area` (null: all) as `format`, `pitch` bytes a row.
  virtual bool read_pixels(const SDL_Rect* area, pixel_format format, void* pixels, int pitch) = 0;

  // ---- render states (only on a renderer with a GPU device)
  virtual render_state* create_render_state(const render_state_info& info);
  virtual void destroy_render_state(render_state* state);
  // The uniform block the state's shader reads (copied).
  virtual bool set_render_state_uniforms(render_state* state, const void* data, uint32_t bytes);
  // Null: the renderer's own shader again.
  virtual bool set_render_state(render_state* state);

  // ---- presenting
  virtual bool present() = 0;
  virtual bool set_vsync(bool on) = 0;
  virtual bool vsync() const = 0;
};

}  // namespace kxr
