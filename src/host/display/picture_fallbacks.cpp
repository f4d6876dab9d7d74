/*
 * Moves drawing from the GPU to the CPU when something on the GPU has failed, and tells the
 * player. There are three reaches: a failed composition gives up one render scale, a failed
 * picture check gives up composition at all scales, and a failed replay gives up the replay
 * board's 3D alone. Each handler logs the cause, changes the run's state and ends in
 * tell_cpu_fallback, which builds the message for the log, the toast and the stored notice.
 */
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
  // At scale 1 there is no lower scale to advise, so the text points to the next start; at 2 or
  // more a lower scale has its own decision and may still work.
  return render_scale <= 1 ? "The next start tries the GPU again."
                           : "A lower Display > Render scale puts it back on the GPU.";
}

void tell_cpu_fallback(cabinet_run& run, const char* reason, const char* advice) {
  // The text is put together exactly as set_gpu3d_notice does it, since the comparison below
  // relies on equal strings. If an earlier, different notice is being kept, the texts differ and
  // its `is_new` stays as it was.
  std::string text = std::string(reason) + ".";
  if (advice && *advice) text += std::string(" ") + advice;
  if (run.renderer_3d && run.settings.renderer_3d != 0) {
    gpu3d_notice& notice = run.renderer_3d->notice;
    set_gpu3d_notice(notice, run.renderer_3d->switches.render_driver_set, reason, advice);
    // Shown here as the fall-back's toast, not again as the 3D's.
    if (notice.text == text) notice.is_new = false;
  }
  log_event("display", "the notice: Drawing on the CPU: %s\n", text.c_str());
  // The log line above is written even in a run without a menu, where no toast can be shown.
  if (run.menu) run.menu->show_toast("Drawing on the CPU: " + text, fallback_toast_seconds, 0);
}

void gpu_composition_failed(cabinet_run& run, failed_picture kind) {
  // The scale is read once, so the log, the set of CPU scales and the advice all speak of the same
  // one. The switch also reads SDL's error before the textures are released, because later SDL
  // calls may replace it.
  const int scale = run.machine.compositor().geometry.render_scale;
  switch (kind) {
    case failed_picture::interpolated:
      log_event("display",
                "pictures drawn on the CPU at %dx: the GPU couldn't put them together (%s)\n",
                scale, SDL_GetError());
      break;
    case failed_picture::arcade:
      log_event("display",
                "arcade picture composition failed at %dx (%s); drawing whole pictures at this "
                "scale\n",
                scale, SDL_GetError());
      break;
    case failed_picture::replay:
      log_event("display", "replay GPU composition failed at %dx (%s); drawing whole pictures\n",
                scale, SDL_GetError());
      break;
  }
  run.compositor.release_textures();
  run.composed_picture = nullptr;
  // Only this scale is recorded. A failure at 4x puts 4 in the set and leaves 2x to be decided for
  // itself.
  run.cpu_render_scales.insert(scale);
  run.machine.compositor().compose_parts = false;
  tell_cpu_fallback(run,
                    kind == failed_picture::replay
                        ? "the GPU couldn't put the replay together at this size"
                        : "the GPU couldn't put the pictures together at this size",
                    gpu_fallback_advice(scale));
}

namespace {

constexpr const char* next_start_advice = "The next start tries the GPU again.";

// No more composition on the GPU in this run, at any scale.
void pictures_on_cpu_for_run(cabinet_run& run) {
  // Unlike the fall-back for one scale, this clears the run-wide flag and adds nothing to
  // `cpu_render_scales`. The checks go off too, including one due for the current picture, since
  // there is no GPU composition left to compare.
  run.pictures_on_gpu = false;
  run.gpu_checks.off = true;
  run.gpu_checks.this_picture = false;
  run.machine.compositor().compose_parts = false;
  run.compositor.release_textures();
  run.composed_picture = nullptr;
}

}  // namespace

void gpu_check_read_back_failed(cabinet_run& run, int64_t number) {
  log_event("display",
            "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n",
            static_cast<int>(number));
  pictures_on_cpu_for_run(run);
  tell_cpu_fallback(run, "the GPU's pictures couldn't be read back here", next_start_advice);
}

void gpu_check_differed(cabinet_run& run, int64_t number, const picture_difference& difference,
                        int width, int height) {
  log_event("display",
            "pictures drawn on the CPU from now on: the GPU's picture %d differs from the CPU's "
            "(%lld of %d x %d pixels, %lld by more than 8, colours by %d at most)\n",
            static_cast<int>(number), static_cast<long long>(difference.differing), width, height,
            static_cast<long long>(difference.beyond_8), static_cast<int>(difference.largest));
  pictures_on_cpu_for_run(run);
  tell_cpu_fallback(run, "the GPU put the pictures together wrongly here", next_start_advice);
}

void replay_gpu3d_failed(cabinet_run& run, karvex& replay_board) {
  log_event("renderer", "3D renderer: the replay GPU failed: the CPU for this run\n");
  // Two flags are needed: the board's stops the GPU 3D at once, and the run's outlasts that
  // board's setup. The main machine's renderer isn't touched.
  run.replay_gpu3d_on_cpu = true;
  replay_board.renderer().gpu.gpu3d_on = false;
  tell_cpu_fallback(run, "the GPU's 3D stopped working", next_start_advice);
}
