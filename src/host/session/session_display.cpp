/*
 * Opens a window with a renderer for each display, and moves each cabinet's picture from the
 * board's memory to the screen. Opening tries the Vulkan renderer if wanted and falls back to
 * SDL's usual one, which may mean making the window again. For each picture, the board's pixels
 * are scaled down if supersampled, streamed into the view's texture, then drawn through the
 * display's colour pass with the screen filter on top. Textures belong to the renderer that made
 * them, so they have to be released before it is replaced. Failures are logged here and reported
 * as false or null.
 */
#include "host/session/session_display.h"

#include "base/log/log.h"
#include "host/display/display_settings.h"
#include "host/display/window_icon.h"
#include "host/pictures/picture_downscale.h"
#include "host/render/sdl2_renderer.h"
#include "host/render/vk_renderer.h"
#include "host/session/cabinet_log.h"
#include "host/settings/host_settings.h"
#include "host/start/start_folders.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

// A display's line: a players' window's under the session's topic, the
// spectator window's under the Live Monitor's. `format` starts with "%s",
// which takes the topic's words.
template <typename... Values>
void tell(const display_open_request& request, const char* format, Values... values) {
  if (request.spectator)
    log_event("Live Monitor", format, "Live Monitor: ", values...);
  else
    say(format, "two cabinets: ", values...);
}

// The window, made again when it is there: SDL2 fixes a window's kind
// (Vulkan or not) when it is made.
bool make_session_window(local_display& display, const display_open_request& request, bool vulkan) {
  // No renderer may still be using the old window: on opening there is none yet, and the fallback
  // drops its renderer first. The fullscreen state described the old window, so it starts afresh
  // with the new one.
  if (display.window) {
    SDL_DestroyWindow(display.window);
    display.window = nullptr;
    display.fullscreen = fullscreen_state{};
  }
  const session_window_shape shape =
      request.spectator ? spectator_window_shape : session_window_for(request.layout);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (shape.high_density) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (request.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (vulkan) flags |= SDL_WINDOW_VULKAN;
  const std::string title =
      request.spectator ? request.product + " - Live Monitor"
                        : session_window_title(request.product, request.layout, request.slot);
  display.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    shape.width, shape.height, flags);
  if (!display.window) {
    // A failed Vulkan window is not logged here, since the caller still has the usual renderer to
    // try and reports SDL's error along with that fallback.
    if (!vulkan) tell(request, "%swindow: %s\n", SDL_GetError());
    return false;
  }
  // A refused fullscreen is only logged; the window stays usable, so the display still opens.
  if (request.fullscreen && !request.spectator &&
      !set_borderless_fullscreen(display.fullscreen, display.window, true))
    say("two cabinets: initial fullscreen: %s\n", SDL_GetError());
  display.icon_set =
      set_window_icon(display.window, app_base_path(), request.assets, request.game_id);
  return true;
}

// Our Vulkan renderer on a Vulkan window, on the "vulkan" device choice
// first (`first_choice` then set), then on the first device listed; null
// when neither starts.
std::unique_ptr<kxr::renderer> start_gpu_renderer(local_display& display,
                                                  const display_open_request& request,
                                                  bool& first_choice) {
  first_choice = false;
  if (!make_session_window(display, request, true)) return nullptr;
  // Without `hardware_gpu` the named choice is passed over and the first listed device is tried
  // straight away. Both attempts use the same window.
  if (request.hardware_gpu) {
    std::unique_ptr<kxr::vk_renderer> made =
        kxr::vk_renderer::create(display.window, "vulkan", false);
    if (made) {
      tell(request, "%sSDL's gpu renderer: Vulkan (first): started\n");
      first_choice = true;
      return made;
    }
  }
  std::unique_ptr<kxr::vk_renderer> made = kxr::vk_renderer::create(display.window, nullptr, false);
  if (made) tell(request, "%sSDL's gpu renderer: Vulkan (the first device listed): started\n");
  return made;
}

bool set_display_vsync(local_display& display, int slot) {
  const int number = slot + 1;
  // A refusal is not fatal. The renderer's own reading is returned instead of the wish, so the log
  // shows what is really in force.
  if (!display.renderer->set_vsync(display.vsync))
    say("two cabinets: could not set cabinet %d vsync: %s\n", number, SDL_GetError());
  return display.renderer->vsync();
}

}  // namespace

// Null means that no display exists at all: whatever was made so far goes with the shared pointer.
// A failed Vulkan start is not such a case, as the usual renderer is tried next.
std::shared_ptr<local_display> open_local_display(const display_open_request& request) {
  auto display = std::make_shared<local_display>();
  display->request = request;
  // Ours on Vulkan when the cabinet wants the GPU and nothing asks for SDL's
  // usual renderer (SDL2 has no "gpu" renderer of its own and no second GPU
  // driver to try); SDL's usual one otherwise and when ours cannot start.
  if (request.gpu_wanted) {
    bool first_choice = false;
    display->renderer = start_gpu_renderer(*display, request, first_choice);
    display->gpu_renderer = display->renderer != nullptr;
    display->first_choice = first_choice && !request.spectator;
    if (!display->renderer)
      tell(request, "%sSDL's gpu renderer unavailable (%s); trying SDL's usual renderer\n",
           SDL_GetError());
  }
  if (!display->renderer && !replace_with_usual_renderer(*display)) return nullptr;
  // Only the first players' display asks for vsync; other players' displays have it set to off,
  // but unlike the spectator window they survive a failure to set it.
  display->vsync = request.first && !request.spectator;
  if (request.spectator) {
    // The spectator window never waits for the screen.
    if (!display->renderer->set_vsync(false)) {
      tell(request, "%srenderer: %s\n", SDL_GetError());
      return nullptr;
    }
    return display;
  }
  const bool vsync = set_display_vsync(*display, request.slot);
  say("two cabinets: cabinet %d vsync %d\n", request.slot + 1, vsync ? 1 : 0);
  return display;
}

bool replace_with_usual_renderer(local_display& display) {
  // The order matters: the colour pass lets go of its state while its renderer exists, and the
  // renderer goes before its window may be destroyed. The views are not touched here, so their
  // textures must have been released already. On false the display is left without a renderer.
  display.colours.release();
  display.renderer.reset();
  display.gpu_renderer = false;
  display.first_choice = false;
  // A window that isn't a Vulkan one is kept, and with it its place and fullscreen state. A
  // missing window, as after a failed Vulkan attempt, is made here.
  if ((!display.window || (SDL_GetWindowFlags(display.window) & SDL_WINDOW_VULKAN)) &&
      !make_session_window(display, display.request, false))
    return false;
  display.renderer = kxr::sdl2_renderer::create(display.window);
  if (!display.renderer) {
    tell(display.request, "%srenderer: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void cabinet_view::release(kxr::renderer* renderer) {
  filter.release();
  // With a null renderer the texture is just forgotten. `composed` is cleared without being
  // destroyed, as the view only borrows it.
  if (picture && renderer) renderer->destroy_texture(picture);
  picture = nullptr;
  composed = nullptr;
  picture_width = 0;
  picture_height = 0;
}

bool prepare_cabinet_picture(cabinet_view& view, karvex& machine, const host_settings& settings,
                             kxr::renderer& renderer, double t) {
  // Without smoothing `t` has no effect, and the picture is uploaded as the board last left it.
  if (machine.smoothing()) machine.render_smooth(t, true);
  return upload_cabinet_picture(view, machine, settings, renderer);
}

bool upload_cabinet_picture(cabinet_view& view, karvex& machine, const host_settings& settings,
                            kxr::renderer& renderer) {
  // Drawing prefers `composed`, so it has to be cleared or the compositor's earlier picture would
  // hide the one uploaded here.
  view.composed = nullptr;
  const bitmap_rgb32& taken = machine.take_picture();
  // An empty picture counts as success: the texture keeps its earlier content and `fresh` isn't
  // set.
  if (taken.width <= 0 || taken.height <= 0) return true;
  const picture_size size = display_picture_size(machine, settings);
  if (!view.picture || view.picture_width != size.width || view.picture_height != size.height) {
    if (view.picture) renderer.destroy_texture(view.picture);
    view.picture = renderer.create_texture(kxr::pixel_format::argb8888,
                                           kxr::texture_access::streaming, size.width, size.height);
    if (!view.picture) {
      say("two cabinets: texture: %s\n", SDL_GetError());
      // With the texture null and the size zero, the next call tries to create it again.
      view.picture_width = view.picture_height = 0;
      return false;
    }
    view.picture_width = size.width;
    view.picture_height = size.height;
    renderer.set_texture_blend(view.picture, kxr::blend_mode::none);
    renderer.set_texture_scale(
        view.picture, settings.scale >= 2 ? kxr::scale_mode::linear : kxr::scale_mode::nearest);
  }
  const uint32_t* pixels = taken.pixels.data();
  const int n = supersampling_factor(machine, settings);
  // The texture has the scaled-down size, so a supersampled picture is reduced by `n` each way
  // into `scratch` first. Otherwise the board's pixels go up directly, and their rows must be
  // exactly `size.width` wide, as the upload steps 4 bytes a pixel: 400 bytes a row for a width of
  // 100.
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

std::function<bool()> colours_gave_up_query(const std::shared_ptr<local_display>& display) {
  // The weak pointer lets the query outlive the display without keeping its window and renderer
  // alive; the lock holds the display just for the call.
  return [weak = std::weak_ptr<local_display>(display)] {
    const std::shared_ptr<local_display> held = weak.lock();
    return held && held->colours.gave_up();
  };
}

bool draw_cabinet_view(local_display& display, cabinet_view& view, const host_settings& settings,
                       int slot) {
  kxr::texture* shown = view.composed ? view.composed : view.picture;
  // A view with no picture yet, or with no area, is skipped as a success, so it can't be mistaken
  // for a renderer failure.
  if (!shown || view.place.rect.w <= 0 || view.place.rect.h <= 0) return true;
  kxr::renderer& renderer = *display.renderer;
  const SDL_FRect to = fit_rect_to_aspect(view.place.rect, view.place.machine_aspect);
  if (!display.colours.draw(renderer, shown, &to, settings.crt_colours, settings.brightness,
                            settings.gamma)) {
    say("two cabinets: draw cabinet %d: %s\n", slot + 1, SDL_GetError());
    return false;
  }
  // Drawn after the picture and into the same fitted rectangle, so the filter lies over the
  // picture and not over the bars around it.
  if (settings.screen_filter != screen_filter_mode::off)
    view.filter.draw_at(renderer, settings.screen_filter, to);
  return true;
}
