#include "host/display/picture_fallbacks.h"

#include <SDL.h>

#include "base/log/log.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace {

constexpr double fallback_toast_seconds = 12.0;

}  // namespace

const char* gpu_fallback_advice(int render_scale) {
  return render_scale <= 1 ? "The next start tries the GPU again."
                           : "A lower Display > Render scale puts it back on the GPU.";
}

void tell_cpu_fallback(cabinet_run& run, const char* reason, const char* advice) {
  std::string text = std::string(reason) + ".";
  if (advice && *advice) text += std::string(" ") + advice;
  if (run.renderer_3d && run.settings.renderer_3d != 0) {
    gpu3d_notice& notice = run.renderer_3d->notice;
    set_gpu3d_notice(notice, run.renderer_3d->switches.render_driver_set, reason, advice);
    // Shown here as the fall-back's toast, not again as the 3D's.
    if (notice.text == text) notice.is_new = false;
  }
  log_event("display", "the notice: Drawing on the CPU: %s\n", text.c_str());
  if (run.menu) run.menu->show_toast("Drawing on the CPU: " + text, fallback_toast_seconds, 0);
}

void gpu_composition_failed(cabinet_run& run, failed_picture kind) {
  const int scale = run.machine.compositor().geometry.render_scale;
  if (kind == failed_picture::interpolated)
    log_event("display",
              "pictures drawn on the CPU at %dx: the GPU couldn't put them together (%s)\n", scale,
              SDL_GetError());
  else
    log_event("display",
              "arcade picture composition failed at %dx (%s); drawing whole pictures at this "
              "scale\n",
              scale, SDL_GetError());
  run.compositor.release_textures();
  run.composed_picture = nullptr;
  run.cpu_render_scales.insert(scale);
  run.machine.compositor().compose_parts = false;
  tell_cpu_fallback(run, "the GPU couldn't put the pictures together at this size",
                    gpu_fallback_advice(scale));
}
