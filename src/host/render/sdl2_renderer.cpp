/*
 * Carries out the renderer interface with an SDL_Renderer on a window, a caller's surface or an
 * offscreen surface of its own. The create functions make the SDL object first and wrap it once
 * that worked. After that, calls have their arguments translated and SDL's result turned into a
 * bool, with the reason for a failure left in SDL's error text. Textures travel as wrappers that
 * own their SDL handle, and the current target is remembered here because output_size() and
 * destroy_texture() depend on it.
 */
#include "host/render/sdl2_renderer.h"

#include <algorithm>
#include <cmath>

namespace kxr {
namespace {

// Owns its handle. SDL_DestroyRenderer frees the renderer's textures as well, so a wrapper has to
// be destroyed before its renderer.
struct sdl2_texture final : texture {
  SDL_Texture* handle = nullptr;
  ~sdl2_texture() override {
    if (handle) SDL_DestroyTexture(handle);
  }
};

SDL_Texture* handle_of(texture* tex) {
  // The cast is unchecked, so the texture must come from this kind of renderer. Null stays null,
  // which SDL reads as the default target in set_target() and as untextured in geometry().
  return tex ? static_cast<sdl2_texture*>(tex)->handle : nullptr;
}

Uint32 sdl_format(pixel_format format) {
  return format == pixel_format::abgr8888 ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_ARGB8888;
}

SDL_BlendMode sdl_blend(blend_mode mode) {
  switch (mode) {
    case blend_mode::none:
      return SDL_BLENDMODE_NONE;
    case blend_mode::alpha:
      return SDL_BLENDMODE_BLEND;
    case blend_mode::parts:
      // With a source alpha of 0.25 the result is 0.75 of the source plus 0.25 of the destination.
      // The second triple, zero and one, keeps the destination's alpha.
      return SDL_ComposeCustomBlendMode(
          SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
          SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    case blend_mode::filter:
      // A source of 0.6 over 0.5 gives 0.3 + 0.3 = 0.6. Composing doesn't test for support; a
      // driver that lacks the mode refuses it when it is set, which screen_filter::make relies on
      // to choose modulate.
      return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR,
                                        SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
                                        SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    case blend_mode::modulate:
      return SDL_BLENDMODE_MOD;
  }
  return SDL_BLENDMODE_NONE;
}

bool ok(int sdl_result) {
  return sdl_result == 0;
}

}  // namespace

std::unique_ptr<sdl2_renderer> sdl2_renderer::create(SDL_Window* window, const char* driver) {
  int index = -1;
  if (driver && *driver) {
    // An index of -1 lets SDL choose a driver, so a different value has to mark a name that wasn't
    // found; otherwise a missing driver would silently become SDL's choice.
    index = -2;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
      SDL_RendererInfo info{};
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && SDL_strcmp(info.name, driver) == 0)
        index = i;
    }
    if (index == -2) {
      SDL_SetError("no %s renderer here", driver);
      return nullptr;
    }
  }
  SDL_Renderer* made = SDL_CreateRenderer(window, index, 0);
  if (!made) return nullptr;
  return std::unique_ptr<sdl2_renderer>(new sdl2_renderer(made, nullptr));
}

std::unique_ptr<sdl2_renderer> sdl2_renderer::create_on_surface(SDL_Surface* surface) {
  SDL_Renderer* made = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  if (!made) return nullptr;
  // The null surface argument means the caller keeps ownership, and its surface must outlive the
  // renderer.
  return std::unique_ptr<sdl2_renderer>(new sdl2_renderer(made, nullptr));
}

std::unique_ptr<sdl2_renderer> sdl2_renderer::create_offscreen(int width, int height) {
  // Sizes below 1 are raised to 1, so a zero or negative request still gives a picture to draw
  // into.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height),
                                                        32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  SDL_Renderer* made = SDL_CreateSoftwareRenderer(surface);
  if (!made) {
    // No object owns the surface yet, so it is freed here.
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return std::unique_ptr<sdl2_renderer>(new sdl2_renderer(made, surface));
}

sdl2_renderer::sdl2_renderer(SDL_Renderer* renderer, SDL_Surface* surface)
    : renderer_(renderer), surface_(surface) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    name_ = info.name ? info.name : "?";
    max_texture_size_ = std::max(info.max_texture_width, info.max_texture_height);
  } else {
    name_ = "?";
  }
}

sdl2_renderer::~sdl2_renderer() {
  // The renderer goes first because a software renderer draws into the surface.
  SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

const char* sdl2_renderer::name() const {
  return name_.c_str();
}

int sdl2_renderer::max_texture_size() const {
  return max_texture_size_;
}

texture* sdl2_renderer::create_texture(pixel_format format, texture_access access, int width,
                                       int height) {
  SDL_Texture* made = SDL_CreateTexture(
      renderer_, sdl_format(format),
      access == texture_access::target ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STREAMING,
      width, height);
  if (!made) return nullptr;
  auto* tex = new sdl2_texture;
  tex->handle = made;
  tex->format = format;
  tex->access = access;
  tex->width = width;
  tex->height = height;
  // A new texture replaces what it is drawn over until set_texture_blend() says otherwise.
  SDL_SetTextureBlendMode(made, SDL_BLENDMODE_NONE);
  return tex;
}

void sdl2_renderer::destroy_texture(texture* tex) {
  if (!tex) return;
  // Without this, target_ would point at the deleted wrapper and output_size() would read its
  // size.
  if (tex == target_) set_target(nullptr);
  delete tex;
}

bool sdl2_renderer::update_texture(texture* tex, const SDL_Rect* area, const void* pixels,
                                   int pitch) {
  return ok(SDL_UpdateTexture(handle_of(tex), area, pixels, pitch));
}

bool sdl2_renderer::set_texture_blend(texture* tex, blend_mode mode) {
  return ok(SDL_SetTextureBlendMode(handle_of(tex), sdl_blend(mode)));
}

bool sdl2_renderer::set_texture_scale(texture* tex, scale_mode mode) {
  return ok(SDL_SetTextureScaleMode(
      handle_of(tex), mode == scale_mode::linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest));
}

bool sdl2_renderer::set_target(texture* target) {
  if (!ok(SDL_SetRenderTarget(renderer_, handle_of(target)))) return false;
  // Recorded after SDL has accepted the change, so a refused target leaves the old one in force in
  // both places.
  target_ = target;
  return true;
}

bool sdl2_renderer::output_size(int& width, int& height) const {
  if (target_) {
    width = target_->width;
    height = target_->height;
    return true;
  }
  return ok(SDL_GetRendererOutputSize(renderer_, &width, &height));
}

bool sdl2_renderer::set_clip(const SDL_Rect* clip) {
  return ok(SDL_RenderSetClipRect(renderer_, clip));
}

bool sdl2_renderer::clip(SDL_Rect& clip) const {
  SDL_RenderGetClipRect(renderer_, &clip);
  // The return value tells a disabled clip from an enabled empty one, which the rectangle alone
  // can't.
  return SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
}

bool sdl2_renderer::set_logical_size(int width, int height) {
  return ok(SDL_RenderSetLogicalSize(renderer_, width, height));
}

void sdl2_renderer::logical_size(int& width, int& height) const {
  SDL_RenderGetLogicalSize(renderer_, &width, &height);
}

void sdl2_renderer::logical_to_window(float x, float y, int& window_x, int& window_y) const {
  int width = 0;
  int height = 0;
  SDL_RenderGetLogicalSize(renderer_, &width, &height);
  // Without a logical size the point passes through with its fraction cut off, so 10.9 becomes 10.
  if (width <= 0 || height <= 0) {
    window_x = static_cast<int>(x);
    window_y = static_cast<int>(y);
    return;
  }
  SDL_RenderLogicalToWindow(renderer_, x, y, &window_x, &window_y);
}

bool sdl2_renderer::set_draw_colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return ok(SDL_SetRenderDrawColor(renderer_, r, g, b, a));
}

bool sdl2_renderer::set_draw_blend(blend_mode mode) {
  return ok(SDL_SetRenderDrawBlendMode(renderer_, sdl_blend(mode)));
}

bool sdl2_renderer::clear() {
  return ok(SDL_RenderClear(renderer_));
}

bool sdl2_renderer::fill_rect(const SDL_FRect& rect) {
  return ok(SDL_RenderFillRectF(renderer_, &rect));
}

bool sdl2_renderer::copy(texture* tex, const SDL_Rect* source, const SDL_FRect* destination) {
  return ok(SDL_RenderCopyF(renderer_, handle_of(tex), source, destination));
}

bool sdl2_renderer::geometry(texture* tex, std::span<const SDL_Vertex> vertices,
                             std::span<const int> indices) {
  // The last count is of indices, not triangles: two triangles pass 6.
  return ok(SDL_RenderGeometry(renderer_, handle_of(tex), vertices.data(),
                               static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size())));
}

bool sdl2_renderer::read_pixels(const SDL_Rect* area, pixel_format format, void* pixels,
                                int pitch) {
  // Reads the current target. For the window this belongs before present(), after which SDL no
  // longer guarantees the back buffer's contents.
  return ok(SDL_RenderReadPixels(renderer_, area, sdl_format(format), pixels, pitch));
}

bool sdl2_renderer::present() {
  SDL_RenderPresent(renderer_);
  // SDL_RenderPresent returns nothing, so there is no failure to report.
  return true;
}

bool sdl2_renderer::set_vsync(bool on) {
  return ok(SDL_RenderSetVSync(renderer_, on ? 1 : 0));
}

bool sdl2_renderer::vsync() const {
  SDL_RendererInfo info{};
  // Asks SDL each time and remembers nothing, so a refused set_vsync() isn't reported as on. A
  // failed query counts as off.
  return SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

}  // namespace kxr
