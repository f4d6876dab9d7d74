// The window, the renderer, the picture texture, the sound, the menu, the
// test switches and the game thread, in the order the start makes them.
//
// Our Vulkan renderer and the 3D's GPU backend start under the GPU start
// marker; the picture compositor is attached and self-tested on the renderer
// between them, and the 3D is made on the renderer's device when the
// pictures are put together there. The choice of who draws the 3D follows.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "base/threads/game_thread.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/display/gpu_pictures.h"
#include "host/display/gpu_start_marker.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/display/window_icon.h"
#include "host/menu/menu_ui.h"
#include "host/render/sdl2_renderer.h"
#include "host/render/vk_renderer.h"
#include "host/settings/host_settings.h"
#include "host/start/game_host_instance.h"
#include "host/start/start_folders.h"
#include "host/start/start_messages.h"
#include "host/test_driver/test_driver.h"
#include "machine/karvex.h"

namespace {

// Makes the window, or makes it again: SDL2 fixes a window's kind (Vulkan
// or not) when it is made. False, with the start error shown, on failure.
bool make_window(cabinet_run& run, const window_size& size, bool vulkan) {
  if (run.window) {
    SDL_DestroyWindow(run.window);
    run.window = nullptr;
    run.fullscreen = fullscreen_state{};
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (run.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (vulkan) flags |= SDL_WINDOW_VULKAN;
  run.window = SDL_CreateWindow(product_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                size.width, size.height, flags);
  if (!run.window) {
    // A Vulkan window that cannot be made leaves the plain one to try.
    if (!vulkan) show_start_error("Couldn't open the window", run.hidden);
    return false;
  }
  set_window_icon(run.window, app_base_path(), run.assets, std::string(current_game_id()));
  if (run.settings.fullscreen && !set_borderless_fullscreen(run.fullscreen, run.window, true)) {
    show_start_error("Couldn't enter fullscreen", run.hidden);
    SDL_DestroyWindow(run.window);
    run.window = nullptr;
    return false;
  }
  SDL_ShowCursor(SDL_DISABLE);
  if (!run.hidden) SDL_RaiseWindow(run.window);
  return true;
}

window_size first_window_size(const cabinet_run& run) {
  const char* kx_window = run.switches.window ? run.switches.window->c_str() : nullptr;
  SDL_Rect usable{};
  const bool bounds = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  return start_window_size(kx_window, bounds ? usable.w : 0, bounds ? usable.h : 0);
}

// Our Vulkan renderer on a Vulkan window: on the device the "vulkan" choice
// gives, then on the first device listed. Null (the window left as it is)
// when neither starts.
std::unique_ptr<kxr::renderer> start_gpu_renderer(cabinet_run& run, const window_size& size) {
  if (!make_window(run, size, true)) return nullptr;
  const char* const drivers[] = {"vulkan", nullptr};
  for (const char* driver : drivers) {
    std::unique_ptr<kxr::vk_renderer> made = kxr::vk_renderer::create(run.window, driver, false);
    log_event("renderer",
              driver ? "SDL's gpu renderer: Vulkan (first): %s\n"
                     : "SDL's gpu renderer: Vulkan (the first device listed): %s\n",
              made ? "started" : SDL_GetError());
    if (made) return made;
  }
  return nullptr;
}

// SDL's usual renderer (which follows SDL_RENDER_DRIVER) on a plain window.
bool start_usual_renderer(cabinet_run& run, const window_size& size) {
  if ((!run.window || (SDL_GetWindowFlags(run.window) & SDL_WINDOW_VULKAN)) &&
      !make_window(run, size, false))
    return false;
  run.renderer = kxr::sdl2_renderer::create(run.window);
  return run.renderer != nullptr;
}

// The compositor attached and self-tested on the current renderer; false,
// with the reason, when the pictures stay on the CPU.
bool compositor_passes(cabinet_run& run, std::string& reason) {
  if (!run.compositor.attach(*run.renderer, run.switches)) {
    reason = "this renderer can't";
    return false;
  }
  karvex& machine = run.machine;
  run.compositor.compose_on_cpu = [&machine](const picture::gpu_parts& parts, int w, int h,
                                             std::vector<unsigned>& out) {
    machine.compose_cpu(parts, w, h, out);
  };
  return run.compositor.self_test(reason);
}

}  // namespace

void release_picture_compositor(cabinet_run& run) {
  picture::compositor& board = run.machine.compositor();
  board.compose_parts = false;
  board.gpu_edge_pass_allowed = false;
  run.pictures_on_gpu = false;
  run.composed_picture = nullptr;
  release_gpu3d_textures(run);
  run.compositor.release();
}

bool start_picture_compositor(cabinet_run& run, int width, int height) {
  release_picture_compositor(run);
  std::string reason = "KX_CPU_2D";
  bool on_gpu = !run.switches.cpu_2d && compositor_passes(run, reason);
  if (!on_gpu && !run.switches.cpu_2d && run.renderer->gpu_device() != nullptr) {
    // No other GPU driver is here to try the renderer on.
    log_event("renderer",
              "SDL's gpu renderer on Vulkan can't put pictures together exactly (%s): no other "
              "GPU driver here to try it on\n",
              reason.c_str());
    log_event("renderer",
              "SDL's gpu renderer can't put pictures together exactly (%s): SDL's usual renderer "
              "instead\n",
              reason.c_str());
    release_picture_compositor(run);
    if (run.menu) run.menu->start(nullptr, nullptr, run.assets);
    if (run.picture) run.renderer->destroy_texture(run.picture);
    run.picture = nullptr;
    run.colours.release();
    run.filter.release();
    run.renderer.reset();
    if (!start_usual_renderer(run, {width, height})) return false;
    run.renderer->set_vsync(true);
    run.renderer_name = run.renderer->name();
    if (run.menu) run.menu->start(run.window, run.renderer.get(), run.assets);
    on_gpu = compositor_passes(run, reason);
  }
  run.pictures_on_gpu = on_gpu;
  picture::compositor& board = run.machine.compositor();
  board.compose_parts = on_gpu;
  if (!on_gpu) {
    run.compositor.release();
    log_event("renderer", "pictures drawn on the CPU (renderer: %s; %s)\n",
              run.renderer_name.c_str(), reason.c_str());
    return true;
  }
  log_event("renderer", "pictures put together on the GPU (renderer: %s)\n",
            run.renderer_name.c_str());
  if (run.compositor.make_edge_shader()) {
    log_event("renderer", "Low antialiasing's edges smoothed on the GPU\n");
    board.gpu_edge_pass_allowed = true;
  }
  return true;
}

bool fall_back_to_usual_renderer(cabinet_run& run) {
  log_event("renderer", "SDL's gpu renderer: %s: SDL's usual renderer from now on\n",
            SDL_GetError());
  // What was made on the lost renderer goes with it, the menu's drawings
  // too, and a 3D backend on its device: the CPU draws the 3D from now on.
  release_picture_compositor(run);
  if (run.renderer_3d && run.renderer_3d->shares_device) {
    release_gpu3d(*run.renderer_3d);
    run.renderer_3d->shares_device = false;
    choose_3d_renderer(*run.renderer_3d, "the lost GPU device");
  }
  if (run.picture) run.renderer->destroy_texture(run.picture);
  run.picture = nullptr;
  run.colours.release();
  run.filter.release();
  if (run.menu) run.menu->start(nullptr, nullptr, run.assets);
  run.renderer.reset();
  const window_size size = first_window_size(run);
  if (!start_usual_renderer(run, size)) {
    log_event("renderer", "SDL's usual renderer: %s\n", SDL_GetError());
    return false;
  }
  run.renderer->set_vsync(true);
  run.renderer_name = run.renderer->name();
  if (!start_picture_compositor(run, size.width, size.height)) return false;
  if (run.menu) run.menu->start(run.window, run.renderer.get(), run.assets);
  apply_picture_aspect(run);
  update_window_title(run);
  return recreate_picture_texture(run);
}

window_size start_window_size(const char* kx_window, int usable_width, int usable_height) {
  window_size size;
  if (kx_window) {
    int width = 0;
    int height = 0;
    const int read = std::sscanf(kx_window, "%dx%d", &width, &height);
    if (read == 2) return {width, height};
    if (read == 1) size.width = width;
  }
  if (usable_width > 0 && usable_height > 0) {
    const float factor = std::min({1.0f, 0.9f * static_cast<float>(usable_width) / 1366.0f,
                                   0.9f * static_cast<float>(usable_height) / 768.0f});
    size.width = static_cast<int>(static_cast<float>(size.width) * factor);
    size.height = static_cast<int>(static_cast<float>(size.height) * factor);
  }
  return size;
}

int open_cabinet_window(cabinet_run& run) {
  host_settings& settings = run.settings;
  const host_switches& switches = run.switches;

  // The GPU's first steps: after a crash on Vulkan first, the other driver
  // first from now on.
  run.renderer_3d = std::make_unique<solo_renderer_3d>(run.machine, settings, run.settings_changed,
                                                       run.data_folder);
  solo_renderer_3d& choice = *run.renderer_3d;
  choice.switches = renderer_choice_switches_of(switches, run.gpu3d_validate);
  choice.save_settings = [&run] {
    return run.settings.write(run.data_folder + "/settings.ini", run.host);
  };
  prepare_gpu_start(choice);

  // The window and its renderer: ours on Vulkan unless the 3D is the CPU's,
  // SDL_RENDER_DRIVER or KX_NO_GPU_RENDERER asks for SDL's usual renderer, or
  // the last start closed while starting the GPU; SDL's usual one otherwise
  // and when ours cannot start.
  const window_size size = first_window_size(run);
  const bool usual =
      settings.renderer_3d == 0 || SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr ||
      switches.no_gpu_renderer ||
      check_gpu_start_marker(choice.notice, choice.switches.render_driver_set, choice.marker);
  if (!usual) {
    write_gpu_start_marker_once(choice.marker_written, choice.marker);
    run.renderer = start_gpu_renderer(run, size);
    if (!run.renderer)
      log_event("renderer", "SDL's gpu renderer: %s (SDL's usual renderer instead)\n",
                SDL_GetError());
  }
  if (!run.renderer && !start_usual_renderer(run, size)) {
    if (run.window) show_start_error("Couldn't start the graphics", run.hidden);
    return 1;
  }
  run.renderer->set_vsync(true);
  run.renderer_name = run.renderer->name();
  // Who puts the pictures together: the GPU when the compositor's self test
  // passes on this renderer.
  if (!start_picture_compositor(run, size.width, size.height)) {
    if (run.window) show_start_error("Couldn't start the graphics", run.hidden);
    return 1;
  }

  // The 3D: the backend under the marker (on the renderer's device when the
  // pictures are put together there), the choice of who draws, and the
  // marker gone.
  start_gpu3d(choice, run.renderer->gpu_device(), run.pictures_on_gpu);
  choose_3d_renderer(choice, "the start");
  finish_gpu_start(choice);

  // The picture texture, the displayed aspect from the picture shape (the
  // board's aspect may change with it, and the texture with the board), the
  // title and the letterboxed presentation. The window shows black until the
  // loop's first picture, so that the window system's first showing of it is
  // not paid for inside the paced loop.
  recreate_picture_texture(run);
  apply_picture_aspect(run);
  if (!recreate_picture_texture(run)) {
    show_start_error("Couldn't start the graphics", run.hidden);
    return 1;
  }
  update_window_title(run);
  run.renderer->set_draw_colour(0, 0, 0, 255);
  run.renderer->clear();
  run.renderer->present();

  // The sound.
  const float gain = run.hidden ? 0.0f : static_cast<float>(settings.volume) / 100.0f;
  if (run.sound.open(gain)) {
    run.machine.set_sound_volumes(static_cast<float>(settings.music_volume) / 100.0f,
                                  static_cast<float>(settings.effects_volume) / 100.0f);
  } else {
    log_event("sound", "no audio: %s\n", SDL_GetError());
  }

  // The menu.
  run.menu = std::make_unique<menu_ui>();
  if (!run.menu->start(run.window, run.renderer.get(), run.assets)) {
    log_event("menu", "menu: couldn't load assets/ui (the game runs without it)\n");
    run.menu.reset();
  } else {
    run.menu->set_version_text(menu_version_text());
  }

  // The test switches' driver, the pacing switches and the game thread.
  run.tests = make_test_driver(switches);
  run.no_even_pace = switches.no_even_pace;
  run.hidden_hz = switches.hidden_hz > 0.0 ? switches.hidden_hz : 120.0;
  run.thread = std::make_unique<game_thread>();
  run.no_early_frame = switches.no_early_frame;
  return 0;
}
