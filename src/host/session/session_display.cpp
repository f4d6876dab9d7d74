#include "host/session/session_display.h"

#include "base/log/log.h"
#include "host/display/display_settings.h"
#include "host/display/window_icon.h"
#include "host/pictures/picture_downscale.h"
#include "host/render/sdl2_renderer.h"
#include "host/session/cabinet_log.h"
#include "host/settings/host_settings.h"
#include "host/start/start_folders.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

}  // namespace

std::shared_ptr<local_display> open_local_display(const display_open_request& request) {
  auto display = std::make_shared<local_display>();
  const session_window_shape shape = session_window_for(request.layout);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (shape.high_density) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (request.hidden) flags |= SDL_WINDOW_HIDDEN;
  const std::string title = session_window_title(request.product, request.layout, request.slot);
  display->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     shape.width, shape.height, flags);
  if (!display->window) {
    say("two cabinets: window: %s\n", SDL_GetError());
    return nullptr;
  }
  if (request.fullscreen && !set_borderless_fullscreen(display->fullscreen, display->window, true))
    say("two cabinets: initial fullscreen: %s\n", SDL_GetError());
  display->icon_set =
      set_window_icon(display->window, app_base_path(), request.assets, request.game_id);
  // SDL2 has no "gpu" renderer of its own and no second GPU driver to try:
  // the session draws with SDL's usual renderer.
  display->renderer = kxr::sdl2_renderer::create(display->window);
  if (!display->renderer) {
    say("two cabinets: renderer: %s\n", SDL_GetError());
    return nullptr;
  }
  display->vsync = request.first;
  const int number = request.slot + 1;
  if (!display->renderer->set_vsync(display->vsync))
    say("two cabinets: could not set cabinet %d vsync: %s\n", number, SDL_GetError());
  say("two cabinets: cabinet %d vsync %d\n", number, display->renderer->vsync() ? 1 : 0);
  say("two cabinets: pictures drawn on the CPU (renderer can't compose them)\n");
  return display;
}

void cabinet_view::release(kxr::renderer* renderer) {
  filter.release();
  if (picture && renderer) renderer->destroy_texture(picture);
  picture = nullptr;
  picture_width = 0;
  picture_height = 0;
}

bool prepare_cabinet_picture(cabinet_view& view, karvex& machine, const host_settings& settings,
                             kxr::renderer& renderer, double t) {
  if (machine.smoothing()) machine.render_smooth(t, true);
  const bitmap_rgb32& taken = machine.take_picture();
  if (taken.width <= 0 || taken.height <= 0) return true;
  const picture_size size = display_picture_size(machine, settings);
  if (!view.picture || view.picture_width != size.width || view.picture_height != size.height) {
    if (view.picture) renderer.destroy_texture(view.picture);
    view.picture = renderer.create_texture(kxr::pixel_format::argb8888,
                                           kxr::texture_access::streaming, size.width, size.height);
    if (!view.picture) {
      say("two cabinets: texture: %s\n", SDL_GetError());
      view.picture_width = view.picture_height = 0;
      return false;
    }
    view.picture_width = size.width;
    view.picture_height = size.height;
    renderer.set_texture_blend(view.picture, kxr::blend_mode::none);
    renderer.set_texture_scale(view.picture, settings.scale >= 2 ? kxr::scale_mode::linear
                                                                 : kxr::scale_mode::nearest);
  }
  const uint32_t* pixels = taken.pixels.data();
  const int n = supersampling_factor(machine, settings);
  if (n > 1) {
    view.scratch.resize(size.width, size.height);
    downscale_picture(taken, n, view.scratch.pixels.data(), size.width);
    pixels = view.scratch.pixels.data();
  }
  if (!renderer.update_texture(view.picture, nullptr, pixels, size.width * 4)) {
    say("two cabinets: texture upload: %s\n", SDL_GetError());
    return false;
  }
  view.fresh = true;
  return true;
}

bool draw_cabinet_view(local_display& display, cabinet_view& view, const host_settings& settings,
                       int slot) {
  if (!view.picture || view.place.rect.w <= 0 || view.place.rect.h <= 0) return true;
  kxr::renderer& renderer = *display.renderer;
  const SDL_FRect to = fit_rect_to_aspect(view.place.rect, view.place.machine_aspect);
  if (!display.colours.draw(renderer, view.picture, &to, settings.crt_colours,
                            settings.brightness, settings.gamma)) {
    say("two cabinets: draw cabinet %d: %s\n", slot + 1, SDL_GetError());
    return false;
  }
  if (settings.screen_filter != screen_filter_mode::off)
    view.filter.draw_at(renderer, settings.screen_filter, to);
  return true;
}
