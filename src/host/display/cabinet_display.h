// A cabinet window of a session that runs several cabinets: whether its
// pictures are put together on the GPU, and what one window owns with the
// order it goes in. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <memory>
#include <string>

#include "host/display/fullscreen.h"
#include "host/render/colour_pass.h"
#include "host/render/renderer.h"

class gpu_compositor;
struct host_switches;

// Whether a cabinet's pictures are put together on the GPU by `compositor`
// on the cabinet window's renderer: never under KX_CPU_2D, nor under
// KX_TEST_FAIL_COMPOSE when the cabinet's compositor is checked
// (`checked`), nor on a renderer without a name or SDL's software one. Else
// the compositor is bound to the renderer (with KX_GPU_MAX's limit) and
// runs its self test; a failed test is logged ("two cabinets: compositor
// rejected ...") and the compositor released.
bool try_gpu_composition(gpu_compositor& compositor, kxr::renderer& renderer, bool checked,
                         const host_switches& switches);

// How a session window is opened (and opened again for another renderer).
struct display_open_request {
  int layout = 1;
  int slot = 0;
  bool hidden = false;
  bool fullscreen = false;
  bool first = true;         // the session's first display: vsync on
  bool gpu_wanted = false;   // our Vulkan renderer first
  bool hardware_gpu = true;  // its "vulkan" device choice tried first
  // The Live Monitor's spectator window: 640 x 480 under its own title, its
  // lines under the Live Monitor's topic, vsync off (a failure to switch it
  // off fails the window) and no fullscreen.
  bool spectator = false;
  std::string product;
  std::string assets;
  std::string game_id;
};

// One window of the session: the SDL window, its renderer, the colour pass
// with its render state on the renderer's device, a marker that is -1 once
// that state is released, and five textures on the renderer. The last owner
// letting go tears it down: the colour pass's state first, then the
// textures, the renderer and the window.
struct local_display {
  local_display() = default;
  ~local_display();
  local_display(const local_display&) = delete;
  local_display& operator=(const local_display&) = delete;

  SDL_Window* window = nullptr;
  std::unique_ptr<kxr::renderer> renderer;
  colour_pass colours;
  int colour_state_marker = 0;
  std::array<kxr::texture*, 5> textures{};
  // The window's fullscreen record, whether its icon was set, whether the
  // renderer is our GPU one, and the vsync asked for (the first window only).
  fullscreen_state fullscreen;
  bool icon_set = false;
  bool gpu_renderer = false;
  bool vsync = true;
  // Our GPU renderer started on the "vulkan" device choice in a players'
  // window: a compositor that fails there would try a second GPU driver,
  // which this platform lacks. Never set on the spectator window.
  bool first_choice = false;
  // A cabinet's compositor was set up on this renderer: a later cabinet
  // shares it and never changes the renderer.
  bool compositor_set_up = false;
  display_open_request request;
};
