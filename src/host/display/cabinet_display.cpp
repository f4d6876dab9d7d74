/*
 * Settles whether a cabinet window can compose on the GPU, and takes a window's resources down in
 * the order they depend on each other.
 */
#include "host/display/cabinet_display.h"

#include <cstring>
#include <string>

#include "base/log/log.h"
#include "base/switches/switch_record.h"
#include "host/compositor/gpu_compositor.h"

bool try_gpu_composition(gpu_compositor& compositor, kxr::renderer& renderer, bool checked,
                         const host_switches& switches) {
  if ((switches.test_fail_compose && checked) || switches.cpu_2d) return false;
  const char* name = renderer.name();
  if (name == nullptr || name[0] == '\0' || std::strcmp(name, "software") == 0) return false;
  if (!compositor.attach(renderer, switches)) return false;
  std::string reason;
  if (compositor.self_test(reason)) return true;
  log_event("renderer", "two cabinets: compositor rejected %s (%s)\n", name, reason.c_str());
  // The compositor was attached above, so a failed self test has to undo that before false is
  // returned.
  compositor.release();
  return false;
}

local_display::~local_display() {
  // The render state lives on the renderer's device: it goes while both do.
  colours.release();
  colour_state_marker = -1;
  for (kxr::texture*& texture : textures) {
    // Textures are given back through their renderer, so this loop must run before the reset
    // below.
    if (texture && renderer) renderer->destroy_texture(texture);
    texture = nullptr;
  }
  renderer.reset();
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
}
